/*
 * Reads the service's answers and finds the words to show when a request fails. decode_answer and
 * decode_ordered_answer share one path, from detecting the encoding through conversion to UTF-8,
 * and differ only in the parser at its end. error_detail parses the bytes directly, without that
 * detection. detail_key cuts a detail down to the bare key that identity_message looks up, while
 * status_message needs nothing but the HTTP status.
 */
#include "accounts/answer.h"

#include <array>
#include <string>

namespace evrelle::accounts {

namespace {

enum class Encoding { UTF8, UTF16LE, UTF16BE, UTF32LE, UTF32BE };

struct Detected {
    Encoding encoding = Encoding::UTF8;
    qsizetype skip = 0;  // bytes of a byte-order mark
};

// Looks for a byte-order mark first and, failing that, for the pattern of zero bytes. UTF-8 is the
// answer when nothing else fits, also for an empty body.
Detected detect(const QByteArray& body) {
    // Past the end this gives 0x100, which no byte can equal, so the tests below need no length
    // checks of their own.
    const auto at = [&](qsizetype i) { return i < body.size() ? std::uint8_t(body[i]) : 0x100; };
    // Must come before the UTF-16 test: the little-endian UTF-32 mark FF FE 00 00 starts with the
    // UTF-16 mark FF FE.
    if (at(0) == 0xFF && at(1) == 0xFE && at(2) == 0 && at(3) == 0) return {Encoding::UTF32LE, 4};
    if (at(0) == 0 && at(1) == 0 && at(2) == 0xFE && at(3) == 0xFF) return {Encoding::UTF32BE, 4};
    if (at(0) == 0xFF && at(1) == 0xFE) return {Encoding::UTF16LE, 2};
    if (at(0) == 0xFE && at(1) == 0xFF) return {Encoding::UTF16BE, 2};
    if (at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) return {Encoding::UTF8, 3};
    // JSON text starts with an ASCII character, so the zero bytes around it give the width.
    if (body.size() >= 4) {
        // An opening brace is 00 00 00 7B in big-endian UTF-32; in big-endian UTF-16 its second
        // byte is already 7B.
        if (at(0) == 0) return {at(1) == 0 ? Encoding::UTF32BE : Encoding::UTF16BE, 0};
        // 7B 00 22 00 is UTF-16, as the next character follows at once; 7B 00 00 00 is UTF-32.
        if (at(1) == 0) return {at(2) != 0 || at(3) != 0 ? Encoding::UTF16LE : Encoding::UTF32LE, 0};
    } else if (body.size() == 2) {
        // Two bytes can hold a single UTF-16 character, such as the digit 7 as 00 37.
        if (at(0) == 0) return {Encoding::UTF16BE, 0};
        if (at(1) == 0) return {Encoding::UTF16LE, 0};
    }
    return {Encoding::UTF8, 0};
}

// Spreads the bits over one to four bytes, six to each byte after the first: U+20AC becomes E2 82
// AC. It does not check its input; to_utf8 has already refused surrogates and values past the
// range.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Strict conversion of a wide encoding to UTF-8: a cut unit, a lone surrogate or a code point
// past U+10FFFF fails it.
std::optional<std::string> to_utf8(const QByteArray& body, qsizetype from, Encoding encoding) {
    const bool wide = encoding == Encoding::UTF32LE || encoding == Encoding::UTF32BE;
    const bool little = encoding == Encoding::UTF16LE || encoding == Encoding::UTF32LE;
    const qsizetype unit = wide ? 4 : 2;
    // Five bytes after a two-byte mark, for example, cannot be whole UTF-16 units.
    if ((body.size() - from) % unit != 0) return std::nullopt;
    const auto read = [&](qsizetype i) {
        char32_t value = 0;
        for (qsizetype b = 0; b < unit; ++b) {
            // Takes the most significant byte first in both orders, so the shift below fits
            // either: the little-endian bytes 3D D8 give D83D.
            const char32_t byte = std::uint8_t(body[i + (little ? unit - 1 - b : b)]);
            value = (value << 8) | byte;
        }
        return value;
    };
    std::string out;
    out.reserve(size_t(body.size() - from));
    for (qsizetype i = from; i < body.size(); i += unit) {
        char32_t c = read(i);
        if (!wide && c >= 0xD800 && c <= 0xDBFF) {
            // A high surrogate as the last unit has no partner, and reading on would run past the
            // end.
            if (i + unit >= body.size()) return std::nullopt;
            const char32_t low = read(i + unit);
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            // Joins the pair into one code point: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
            // 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            // Steps over the low half, on top of the loop's own step.
            i += unit;
        } else if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
            // Reached by a low surrogate with no high one before it, by any surrogate in UTF-32
            // and by values out of range.
            return std::nullopt;
        }
        append_utf8(out, c);
    }
    return out;
}

// The answer's text in UTF-8, without its byte-order mark.
std::optional<std::string> answer_text(const QByteArray& body) {
    const Detected detected = detect(body);
    // UTF-8 is copied without being checked; judging it is left to the parser.
    if (detected.encoding == Encoding::UTF8)
        return std::string(body.constData() + detected.skip, size_t(body.size() - detected.skip));
    return to_utf8(body, detected.skip, detected.encoding);
}

}  // namespace

std::optional<Json> decode_answer(const QByteArray& body) {
    const std::optional<std::string> text = answer_text(body);
    // A body that cannot be converted gives nullopt without reaching the parser.
    if (!text) return std::nullopt;
    return parse_json(*text);
}

std::optional<OrderedJson> decode_ordered_answer(const QByteArray& body) {
    const std::optional<std::string> text = answer_text(body);
    if (!text) return std::nullopt;
    return parse_ordered_json(*text);
}

std::optional<Json> error_detail(const QByteArray& body) {
    const std::optional<Json> value = parse_json(std::string_view(body.constData(), size_t(body.size())));
    if (!value || !value->is_object()) return std::nullopt;
    const auto error = value->find("error");
    if (error == value->end()) return std::nullopt;
    // An error that is not an object is itself the detail, whatever its JSON type, so "error": "X"
    // gives "X". From an object only its "message" counts, and without one there is no detail.
    if (!error->is_object()) return *error;
    const auto message = error->find("message");
    if (message == error->end()) return std::nullopt;
    return *message;
}

QString detail_key(const QString& detail) {
    // "WEAK_PASSWORD : too short" gives "WEAK_PASSWORD". The separator needs its spaces; a detail
    // without it is returned whole, trimmed.
    const qsizetype cut = detail.indexOf(QStringLiteral(" : "));
    return (cut < 0 ? detail : detail.left(cut)).trimmed();
}

QString identity_message(const QString& key) {
    // The size must match the number of rows: a larger one would leave null names at the end for
    // the loop to compare.
    static const std::array<std::pair<const char*, const char*>, 11> table{{
        {"TOKEN_EXPIRED", "Your session has expired. Please sign out and sign in again."},
        {"INVALID_REFRESH_TOKEN", "Your saved session is no longer valid. Please sign out and sign in again."},
        {"USER_NOT_FOUND", "This account is no longer available. Please sign out and sign in again."},
        {"EMAIL_EXISTS", "An Evrelle account already exists with this email. Sign in instead or reset your password."},
        {"INVALID_LOGIN_CREDENTIALS", "The email or password is incorrect."},
        {"INVALID_PASSWORD", "The email or password is incorrect."},
        {"EMAIL_NOT_FOUND", "No Evrelle account was found with this email."},
        {"WEAK_PASSWORD", "That password is too weak. Choose a stronger password."},
        {"INVALID_EMAIL", "Enter a valid email address."},
        {"USER_DISABLED", "This Evrelle account has been disabled."},
        {"TOO_MANY_ATTEMPTS_TRY_LATER", "Too many attempts. Please try again later."},
    }};
    for (const auto& [name, message] : table)
        if (key == QLatin1String(name)) return QString::fromUtf8(message);
    // An empty text tells the caller that the key is unknown. The match is exact, case included.
    return {};
}

QString status_message(int status) {
    switch (status) {
    case 400: return QStringLiteral("Check the information you entered and try again.");
    case 401: return QStringLiteral("Please sign out and sign in again.");
    case 403: return QStringLiteral("Verify your email before continuing.");
    case 404:
        return QStringLiteral("This account feature is not available on the server yet. The account service needs an update.");
    case 409: return QStringLiteral("Account data changed. Please retry.");
    case 413: return QStringLiteral("The invitation preview is too large for the account service. Please try again.");
    case 429: return QStringLiteral("Too many attempts. Please try again later.");
    // Covers every other status and shows its number, as in "HTTP 503".
    default: return QStringLiteral("Account service is unavailable (HTTP %1). Please try again.").arg(status);
    }
}

}  // namespace evrelle::accounts
