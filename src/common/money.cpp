/*
 * Reads, rounds, prints and calculates amounts as integer cents. Text goes through parse_decimal,
 * which yields digits and a power of ten, and then to_cents, which shifts them to cents, rounds
 * once and checks the limit. A double joins that path through its format_double text. Sums,
 * differences and scaled amounts are checked by within_limit, while from_cents takes any count
 * unchecked.
 */
#include "common/money.h"

#include "common/json_writer.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace evrelle {
namespace {

constexpr const char* INVALID = "Invalid money amount.";
constexpr const char* NOT_FINITE = "Amount must be finite.";

// A decimal as written: its significant digits (no leading zeros) times ten to `exponent`.
struct Decimal {
    bool negative = false;
    // Empty for zero.
    std::string digits;
    // "12.345" is digits "12345" with exponent -3.
    long long exponent = 0;
};

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trimmed(std::string_view text) {
    const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

Decimal parse_decimal(std::string_view text) {
    text = trimmed(text);
    Decimal value;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        value.negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Tested after the sign is removed, so "-inf" is reported as not finite too.
    for (const char* word : {"inf", "infinity", "nan", "snan"})
        if (equals_ignoring_case(text, word)) throw ValueError(NOT_FINITE);

    std::size_t at = 0;
    std::string digits;
    long long fraction_digits = 0;
    bool any_digit = false;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
        digits += text[at];
        any_digit = true;
    }
    if (at < text.size() && text[at] == '.') {
        for (++at; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
            digits += text[at];
            ++fraction_digits;
            any_digit = true;
        }
    }
    // "5." and ".5" pass; "." and "e5" have no digit and are refused.
    if (!any_digit) throw ValueError(INVALID);

    long long exponent = 0;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        bool negative_exponent = false;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative_exponent = text[at++] == '-';
        bool any_exponent_digit = false;
        for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
            any_exponent_digit = true;
            // Past a million the amount is zero or far beyond the limit either way.
            exponent = std::min<long long>(exponent * 10 + (text[at] - '0'), 1'000'000'000);
        }
        if (!any_exponent_digit) throw ValueError(INVALID);
        if (negative_exponent) exponent = -exponent;
    }
    // Anything left over, as in "1,000" or "5 x", makes the whole text invalid.
    if (at != text.size()) throw ValueError(INVALID);

    const auto first = digits.find_first_not_of('0');
    value.digits = first == std::string::npos ? std::string() : digits.substr(first);
    // "1.25e3" gives digits "125" and exponent 3 - 2 = 1, which is 1250.
    value.exponent = exponent - fraction_digits;
    return value;
}

// Cents of a decimal, rounded half away from zero; `exact` tells whether nothing was rounded off.
Money to_cents(const Decimal& value, bool* exact) {
    // "5.5" has exponent -1, so shift is 1 and "55" becomes 550 cents.
    const long long shift = value.exponent + 2;  // the power of ten of the digits' last place, in cents
    std::string whole = value.digits;
    bool round_up = false;
    bool dropped_any = false;
    if (shift >= 0) {
        if (!whole.empty()) {
            // Checked before the zeros are appended, or a huge exponent would ask for a string of
            // that length. Zero has no digits and skips this, so "0e999" is still zero.
            if (static_cast<long long>(whole.size()) + shift > 28) throw ValueError(INVALID);
            whole.append(static_cast<std::size_t>(shift), '0');
        }
    } else {
        const auto dropped = static_cast<std::size_t>(-shift);
        if (dropped >= whole.size()) {
            // "0.005" drops its only digit, a 5, and rounds up to one cent. When more places are
            // dropped than there are digits, the first one dropped is an unwritten zero, so the
            // value is below half a cent.
            round_up = dropped == whole.size() && whole.front() >= '5';
            dropped_any = !whole.empty();
            whole.clear();
        } else {
            // "5.555" drops the tail "5" and keeps "555", which rounds up to 556; "5.550" drops
            // only a zero and stays exact.
            const std::string_view tail = std::string_view(whole).substr(whole.size() - dropped);
            round_up = tail.front() >= '5';
            dropped_any = tail.find_first_not_of('0') != std::string_view::npos;
            whole.resize(whole.size() - dropped);
        }
    }
    // Must come before the loop: 28 digits fit a 128-bit integer, an unbounded count would not.
    if (whole.size() > 28) throw ValueError(INVALID);
    Cents cents = 0;
    for (const char digit : whole) cents = cents * 10 + (digit - '0');
    if (round_up) ++cents;
    // Rounding up can carry 28 nines to 10^28, which the digit count above cannot notice.
    if (cents >= MONEY_LIMIT_CENTS) throw ValueError(INVALID);
    if (exact) *exact = !dropped_any;
    return Money::from_cents(value.negative ? -cents : cents);
}

}  // namespace

Money Money::from_cents(Cents cents) {
    Money amount;
    amount.cents_ = cents;
    return amount;
}

std::string Money::text() const {
    Cents magnitude = cents_ < 0 ? -cents_ : cents_;
    std::string digits;
    // Runs at least once, so zero yields a digit.
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude != 0);
    // Padding to three digits leaves one before the point: 5 becomes "005" and then "0.05".
    if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
    digits.insert(digits.size() - 2, 1, '.');
    return cents_ < 0 ? "-" + digits : digits;
}

namespace {
// An amount of 28 digits at most, like every amount read.
Money within_limit(Cents cents) {
    // Checking after the arithmetic is enough for sums: two amounts below 10^28 add up to far less
    // than 128 bits hold.
    if (cents >= MONEY_LIMIT_CENTS || cents <= -MONEY_LIMIT_CENTS) throw ValueError(INVALID);
    return Money::from_cents(cents);
}
}  // namespace

Money operator+(Money a, Money b) { return within_limit(a.cents_ + b.cents_); }
Money operator-(Money a, Money b) { return within_limit(a.cents_ - b.cents_); }

Money Money::scaled(long long numerator, long long denominator) const {
    if (denominator == 0) throw ValueError(INVALID);
    Cents product = 0;
    // An amount near the limit times a large numerator can exceed even 128 bits, so the
    // multiplication itself reports overflow.
    if (__builtin_mul_overflow(cents_, static_cast<Cents>(numerator), &product)) throw ValueError(INVALID);
    // Widened before it is negated, because the smallest long long has no positive counterpart in
    // 64 bits.
    Cents divisor = denominator;
    if (divisor < 0) {
        divisor = -divisor;
        product = -product;
    }
    const bool negative = product < 0;
    const Cents magnitude = negative ? -product : product;
    Cents quotient = magnitude / divisor;
    // Works on magnitudes so halves go away from zero: 5 cents times 1/2 leaves quotient 2 and
    // remainder 1, giving 3, and -5 gives -3.
    if ((magnitude % divisor) * 2 >= divisor) ++quotient;
    return within_limit(negative ? -quotient : quotient);
}

Money money(std::string_view text) { return to_cents(parse_decimal(text), nullptr); }

Money money(double value) {
    if (!std::isfinite(value)) throw ValueError(NOT_FINITE);
    return money(format_double(value));
}

// The cast comes first so that the product is formed in 128 bits; it stays below 10^21, so no
// limit check is needed.
Money money(long long value) { return Money::from_cents(static_cast<Cents>(value) * 100); }

bool is_whole_cents(std::string_view text) {
    bool exact = false;
    // Text that is no amount, or one past the limit, throws ValueError here as in money and does
    // not return false.
    to_cents(parse_decimal(text), &exact);
    return exact;
}

}  // namespace evrelle
