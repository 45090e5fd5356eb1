/*
 * Pins the exact text the JSON writer produces, first in canonical form and then in its other
 * styles. Inputs are parsed and written again, so the expected text shows what is normalised on
 * the way, such as key order and number spelling.
 */
#include "common/json_writer.h"

#include <gtest/gtest.h>

using namespace evrelle;

TEST(JsonWriter, CanonicalBytes) {
    struct Case {
        const char* input;
        const char* expected;
    };
    // Doubles keep a ".0" and switch to an exponent at 1e16 and below 0.0001. Integers stay exact
    // beyond 2^53, up to the unsigned 64-bit limit. 1234567890123456.7 comes back ending in .8
    // because the nearest double is .75 and the shortest digits that identify it are written.
    const Case cases[] = {
        {R"({"b":1,"a":{"d":[1,2.0,null],"c":true}})", R"({"a":{"c":true,"d":[1,2.0,null]},"b":1})"},
        {R"({"text":"Zoë — “quoted” 𝄞"})", R"({"text":"Zoë — “quoted” 𝄞"})"},
        {R"(["a\"b\\c","\n\r\t\b\f","\u0001\u001f","\u007f"])", "[\"a\\\"b\\\\c\",\"\\n\\r\\t\\b\\f\",\"\\u0001\\u001f\",\"\x7f\"]"},
        {"[12.0,0.25,1e-05,1e16,1000000000000000.0,1.5e-07,0.0001,-3.5,123456.789]",
         "[12.0,0.25,1e-05,1e+16,1000000000000000.0,1.5e-07,0.0001,-3.5,123456.789]"},
        {"[0,-7,9007199254740993,18446744073709551615]", "[0,-7,9007199254740993,18446744073709551615]"},
        {"[1.7976931348623157e308,5e-324,0.1,2.5e15,1234567890123456.7]",
         "[1.7976931348623157e+308,5e-324,0.1,2500000000000000.0,1234567890123456.8]"},
        {R"({"":{},"x":[]})", R"({"":{},"x":[]})"},
        // Keys sort by code point: "é" (U+00E9) after "z", "𝄞" (U+1D11E) after "\uffff".
        {"{\"\xef\xbf\xbf\":1,\"\xf0\x9d\x84\x9e\":2,\"z\":3,\"\xc3\xa9\":4}",
         "{\"z\":3,\"\xc3\xa9\":4,\"\xef\xbf\xbf\":1,\"\xf0\x9d\x84\x9e\":2}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encoded(Json::parse(c.input)).toStdString(), c.expected) << c.input;
    }
}

TEST(JsonWriter, Dialects) {
    const Json value = Json::parse(R"({"b":[1,2],"a":"é𝄞"})");
    EXPECT_EQ(write_json(value, JsonStyle::sorted_spaced()), R"({"a": "é𝄞", "b": [1, 2]})");

    // The ordered type keeps z, a, m as read, and this style escapes non-ASCII text, with 𝄞 as a
    // surrogate pair.
    OrderedJson ordered = OrderedJson::parse(R"({"z":1,"a":"é𝄞","m":2.0})");
    EXPECT_EQ(write_json(ordered, JsonStyle::ordinary()), R"({"z": 1, "a": "\u00e9\ud834\udd1e", "m": 2.0})");

    EXPECT_EQ(write_json(value, JsonStyle::indented()), "{\n  \"a\": \"é𝄞\",\n  \"b\": [\n    1,\n    2\n  ]\n}");

    JsonStyle whole = JsonStyle::canonical();
    whole.integral_doubles_as_integers = true;
    // Negative zero loses its sign, and 1e20 is written out in full although it exceeds 64 bits.
    EXPECT_EQ(write_json(Json::parse("[2.0,2.5,-0.0,1e20]"), whole), "[2,2.5,0,100000000000000000000]");

    whole.allow_nan = false;
    EXPECT_THROW(write_json(Json(std::nan("")), whole), std::exception);
    EXPECT_EQ(write_json(Json(std::nan(""))), "NaN");
}
