/*
 * Checks that a JSON payload is reduced to one fixed byte form, whose SHA-256 and length identify
 * it. Reference digests cover whole payloads, direct looks at the bytes show how doubles are
 * written, and numbers that are not finite must be refused.
 */
#include "common/json_value_error.h"
#include "common/payload_hash.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace evrelle;

// Digests and sizes written down from an independent implementation of the same rule.
TEST(PayloadHash, MatchesReferenceDigests) {
    struct Case {
        const char* payload;
        const char* sha256;
        std::int64_t size;
    };
    // Sizes count the bytes hashed, not the source text: [1e300] gives 301 digits and two
    // brackets, 303 in all. The integer 9007199254740993 is 2^53 + 1, which would lose its last
    // digit on a way through double.
    const Case cases[] = {
        {"{}", "44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a", 2},
        {R"({"b":2.0,"a":[1.5,-0.0,1e16,0.1]})", "afbec1c311730dea402478e5f762522ed6a83551d0d07249688759f9f10851f3", 41},
        {"{\"text\":\"Zo\xc3\xab \xe2\x80\x94 \xe2\x80\x9cquoted\xe2\x80\x9d \xf0\x9d\x84\x9e\\n\",\"n\":null,\"t\":true}",
         "1eeb1b2cf0380d1fbcfd4982aa6431d28458acfa3e71bb3b7296df1ee1c70957", 57},
        {"[1e300]", "f27af74d81a9f917415a42aa7ce88f7aee4188053fd7c658b7610955557b6d37", 303},
        {R"({"count":12.0,"big":9007199254740993})", "ca1f442c928105699c0b19a25d9da19d7428726edae29410dbe491ff72f57bfa", 35},
    };
    for (const Case& c : cases) {
        const PayloadHash hash = payload_hash(Json::parse(c.payload));
        EXPECT_EQ(hash.sha256.toStdString(), c.sha256) << c.payload;
        EXPECT_EQ(hash.size, c.size) << c.payload;
    }
}

TEST(PayloadHash, IntegralDoublesBecomeTheIntegersTheyHold) {
    EXPECT_EQ(payload_bytes(Json(-0.0)), "0");
    EXPECT_EQ(payload_bytes(Json::parse("[2.0,-3.0,2.5]")), "[2,-3,2.5]");
    const QByteArray huge = payload_bytes(Json(1e300));
    EXPECT_EQ(huge.size(), 301);
    // The digits are the exact value the double holds, not a 1 followed by zeros.
    EXPECT_TRUE(huge.startsWith("1000000000000000052504760255204420248704468581108")) << huge.toStdString();
    const QByteArray largest = payload_bytes(Json(-std::numeric_limits<double>::max()));
    // 309 digits and the minus sign.
    EXPECT_EQ(largest.size(), 310);
    EXPECT_TRUE(largest.startsWith("-17976931348623157")) << largest.toStdString();
}

TEST(PayloadHash, RefusesNanAndInfinities) {
    // The value sits in an array inside an object, so the refusal must reach nested values.
    for (const double value : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        EXPECT_THROW(payload_hash(Json{{"nested", Json::array({1, value})}}), JsonValueError) << value;
    }
}
