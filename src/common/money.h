#pragma once

#include "common/error.h"

#include <string>
#include <string_view>

namespace evrelle {

// A money rule was given a value it cannot take ("Invalid money amount.", "Use whole cents for
// support amounts."). It is the author's input that is wrong, not the service or the disk, so the
// callers tell it apart from failures worth retrying.
class ValueError : public Error {
public:
    using Error::Error;
};

// An exact amount of money in whole cents. Amounts are decimals, never doubles: 0.1 is one tenth.
// Up to 28 significant digits (26 before the point), which is more than a 64-bit count of cents
// holds, hence the 128-bit integer.
class Money {
public:
    Money() = default;
    static Money from_cents(__int128 cents);

    __int128 cents() const { return cents_; }
    // Two places, a leading "-" for negative amounts: "5.00", "-0.01".
    std::string text() const;

    // This amount times numerator / denominator, rounded to the cent with halves away from zero.
    Money scaled(long long numerator, long long denominator) const;

    friend Money operator+(Money a, Money b) { return from_cents(a.cents_ + b.cents_); }
    friend Money operator-(Money a, Money b) { return from_cents(a.cents_ - b.cents_); }
    friend bool operator==(Money a, Money b) = default;
    friend auto operator<=>(Money a, Money b) = default;

private:
    __int128 cents_ = 0;
};

// The largest magnitude in cents: 28 significant digits.
inline constexpr __int128 MONEY_LIMIT_CENTS =
    static_cast<__int128>(10'000'000'000'000LL) * 1'000'000'000'000'000LL;  // 10^28

// Decimal text (sign, digits, point, exponent, surrounding white space) rounded to the cent,
// halves away from zero. Throws ValueError "Invalid money amount." for anything else or an amount
// past 28 digits, "Amount must be finite." for infinities and not-a-number.
Money money(std::string_view text);
// A number is read through its shortest round-trip text, so 2.675 gives 2.68.
Money money(double value);
Money money(long long value);

// Whether text is exactly the amount, with no rounding needed (5.5 and 5.50: yes; 5.555: no).
bool is_whole_cents(std::string_view text);

}  // namespace evrelle
