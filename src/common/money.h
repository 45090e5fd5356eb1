#pragma once

#include "common/error.h"

#include <string>
#include <string_view>

namespace evrelle {

// A count of cents past 64 bits (GCC's 128-bit integer, marked so pedantic builds accept it).
__extension__ typedef __int128 Cents;

// An exact amount of money in whole cents. Amounts are decimals, never doubles: 0.1 is one tenth.
// Up to 28 significant digits (26 before the point), which is more than a 64-bit count of cents
// holds, hence the 128-bit integer.
class Money {
public:
    Money() = default;
    static Money from_cents(Cents cents);

    Cents cents() const { return cents_; }
    // Two places, a leading "-" for negative amounts: "5.00", "-0.01".
    std::string text() const;

    // This amount times numerator / denominator, rounded to the cent with halves away from zero.
    // Results past 28 digits throw ValueError "Invalid money amount.", as sums and differences do.
    Money scaled(long long numerator, long long denominator) const;

    friend Money operator+(Money a, Money b);
    friend Money operator-(Money a, Money b);
    friend bool operator==(Money a, Money b) = default;
    friend auto operator<=>(Money a, Money b) = default;

private:
    Cents cents_ = 0;
};

// The largest magnitude in cents: 28 significant digits.
inline constexpr Cents MONEY_LIMIT_CENTS =
    static_cast<Cents>(10'000'000'000'000LL) * 1'000'000'000'000'000LL;  // 10^28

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
