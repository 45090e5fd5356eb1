/*
 * Pins down how amounts are read from text and from doubles, how they print with two decimals, and
 * where scaling, sums and differences round or are refused. Accepted input is compared through its
 * printed text or its cents. Refused input goes through a helper that turns the thrown ValueError
 * into its message, so the exact wording is checked too.
 */
#include "common/money.h"

#include <gtest/gtest.h>

#include <limits>

using namespace evrelle;

namespace {

// Catches the ValueError here, so a refusal can be compared as text. A call that throws nothing
// gives "no error", which matches no expected sentence, so a missing refusal fails as well.
std::string error_of(const auto& call) {
    try {
        call();
    } catch (const ValueError& error) {
        return error.message().toStdString();
    }
    return "no error";
}

}  // namespace

TEST(Money, ReadsDecimalTextRoundingHalvesAwayFromZero) {
    const struct {
        const char* text;
        const char* amount;
    } cases[] = {
        {"5", "5.00"},          {"1e2", "100.00"},      {"  2.345\n", "2.35"},  {"2.344", "2.34"},
        {"-0.005", "-0.01"},    {"-2.345", "-2.35"},    {"+.5", "0.50"},        {"5.", "5.00"},
        {"0.004999", "0.00"},   {"0.005", "0.01"},      {"1E-2", "0.01"},       {"12345e-5", "0.12"},
        {"0.0049999999999999999999999999999999", "0.00"},
        {"00012.1", "12.10"},   {"1e-1000000000000", "0.00"},
        {"99999999999999999999999999.99", "99999999999999999999999999.99"},
    };
    for (const auto& c : cases) EXPECT_EQ(money(c.text).text(), c.amount) << c.text;
}

TEST(Money, NumbersGoThroughTheirShortestText) {
    EXPECT_EQ(money(0.1).cents(), 10);
    EXPECT_EQ(money(2.675).text(), "2.68");  // the double is a little below 2.675, its text is not
    EXPECT_EQ(money(5LL).text(), "5.00");
    EXPECT_EQ(money(1e16).text(), "10000000000000000.00");
}

TEST(Money, RefusesWhatIsNoAmount) {
    // The largest amount has 26 digits before the point. 1e26 needs 27, and the value ending in
    // .995 would round up to 1e26, so the bound has to hold after rounding.
    for (const char* text : {"", " ", "five", "1..2", "1e", "1e+", "--1", "1 2", "0x10", ".", "1,5",
                             "100000000000000000000000000", "99999999999999999999999999.995", "1e26", "1e1000000000"})
        EXPECT_EQ(error_of([&] { money(text); }), "Invalid money amount.") << text;
    for (const char* text : {"inf", "-Infinity", "NaN", "snan"})
        EXPECT_EQ(error_of([&] { money(text); }), "Amount must be finite.") << text;
    EXPECT_EQ(error_of([] { money(std::numeric_limits<double>::infinity()); }), "Amount must be finite.");
    EXPECT_EQ(error_of([] { money(std::numeric_limits<double>::quiet_NaN()); }), "Amount must be finite.");
}

TEST(Money, WholeCentsAndScaling) {
    EXPECT_TRUE(is_whole_cents("5.5"));
    EXPECT_TRUE(is_whole_cents("5.50"));
    EXPECT_TRUE(is_whole_cents("5.5000"));
    EXPECT_FALSE(is_whole_cents("5.555"));
    EXPECT_FALSE(is_whole_cents("0.001"));

    // A share in basis points: halves go away from zero, the remainder is exact.
    EXPECT_EQ(money("8.41").scaled(2000, 10000).text(), "1.68");
    // 15 % of 5 cents is 0.75 cents, which rounds to 1.
    EXPECT_EQ(money("0.05").scaled(1500, 10000).text(), "0.01");
    EXPECT_EQ(money("-2.00").scaled(2000, 10000).text(), "-0.40");
    EXPECT_EQ(money("-0.05").scaled(1500, 10000).text(), "-0.01");
    // The rest is taken by subtracting the rounded share: 8.41 - 1.68 = 6.73, so both parts add up
    // to the whole again.
    EXPECT_EQ((money("8.41") - money("8.41").scaled(2000, 10000)).text(), "6.73");
    // Sums and shares stay within 28 digits, as amounts read do.
    const Money largest = money("99999999999999999999999999.99");
    EXPECT_EQ(error_of([&] { largest + money("0.01"); }), "Invalid money amount.");
    EXPECT_EQ(error_of([&] { money("-0.01") - largest; }), "Invalid money amount.");
    // The product before the division is about 9e46 cents, more than 128 bits hold, so the
    // intermediate step must not wrap unnoticed.
    EXPECT_EQ(error_of([&] { largest.scaled(std::numeric_limits<long long>::max(), 3); }), "Invalid money amount.");
}
