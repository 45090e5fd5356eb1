/*
 * Checks the values the reader protocol carries: identifiers, texts, timestamps, e-mail addresses
 * and selection ranges. The JSON overloads first make sure the value is a string, then pass a
 * QString to the overload that holds the rule, so JSON values and plain texts meet the same test.
 * A timestamp goes through the text check before parse_stamp reads it; stamp_instant shares that
 * parser but reports a failure as nullopt instead of throwing.
 */
#include "reader_integration/validators.h"

#include "common/error.h"
#include "common/ids.h"

#include <QRegularExpression>
#include <chrono>
#include <string>

namespace evrelle::reader {

namespace {

const char* const TEXT_ERROR = "Invalid text or text length";
const char* const STAMP_ERROR = "Invalid timestamp";

bool blank(const QString& value) {
    // An empty text runs through no character and counts as blank, so text() refuses it too when
    // allow_empty is false.
    for (const QChar c : value)
        if (!c.isSpace()) return false;
    return true;
}

template <class J>
QString json_string_value(const J& value) {
    // get_ref needs a string value, so the callers test is_string() first.
    const auto& utf8 = value.template get_ref<const std::string&>();
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

// Valid UTF-8 only: a value built in code may hold bytes no JSON reader lets in.
bool valid_utf8(const std::string& bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        size_t extra = 0;
        char32_t code = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // The lead byte's high bits tell how many continuation bytes follow; its low bits start
        // the code point.
        if ((lead & 0xE0) == 0xC0) extra = 1, code = lead & 0x1F;
        else if ((lead & 0xF0) == 0xE0) extra = 2, code = lead & 0x0F;
        else if ((lead & 0xF8) == 0xF0) extra = 3, code = lead & 0x07;
        else return false;
        if (i + extra >= bytes.size()) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        // Indexed by the number of continuation bytes: a smaller code would have a shorter
        // encoding. The bytes C1 BF decode to 0x7F, below 0x80, and are refused, as are surrogates
        // and codes past 0x10FFFF.
        static constexpr char32_t SMALLEST[] = {0, 0x80, 0x800, 0x10000};
        if (code < SMALLEST[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

template <class J>
QString checked_text(const J& value, qsizetype limit, bool allow_empty) {
    // Tested before the conversion, because fromUtf8 replaces bad bytes with a substitute
    // character and would hide them.
    if (!value.is_string() || !valid_utf8(value.template get_ref<const std::string&>())) throw Error(TEXT_ERROR);
    return text(json_string_value(value), limit, allow_empty);
}

template <class J>
QString checked_identifier(const J& value) {
    if (!value.is_string()) throw Error("Expected an identifier");
    return identifier(json_string_value(value));
}

template <class J>
QString checked_stamp(const J& value) {
    return stamp(checked_text(value, 64, false));
}

struct Parsed {
    std::int64_t micros = 0;
    bool has_offset = false;
};

// The extended ISO-8601 form: date, "T" or a space, hours and minutes, optional seconds with up
// to six fraction digits, and an optional offset. nullopt when the text is not of that form or
// names a date or time that does not exist.
std::optional<Parsed> parse_stamp(const QString& value) {
    static const QRegularExpression form(QStringLiteral(
        "^([0-9]{4})-([0-9]{2})-([0-9]{2})[T ]([0-9]{2}):([0-9]{2})(?::([0-9]{2})(?:\\.([0-9]{1,6}))?)?"
        "(?:([+-])([0-9]{2}):([0-9]{2}))?$"));
    // One pattern then serves both spellings of UTC. The replacement works on a copy, so the
    // caller's text keeps its "Z".
    const QString normalised = QString(value).replace(u'Z', QLatin1String("+00:00"));
    const auto match = form.match(normalised);
    if (!match.hasMatch()) return std::nullopt;
    const auto number = [&](int group) { return match.captured(group).toInt(); };
    using namespace std::chrono;
    // date.ok() refuses days the calendar lacks, such as 30 February. Year 0 needs its own test,
    // since chrono accepts it.
    const year_month_day date{year(number(1)), month(unsigned(number(2))), day(unsigned(number(3)))};
    if (number(1) < 1 || !date.ok()) return std::nullopt;
    const int hours = number(4), minutes = number(5), seconds = match.captured(6).isEmpty() ? 0 : number(6);
    if (hours > 23 || minutes > 59 || seconds > 59) return std::nullopt;
    std::int64_t fraction = 0;
    // Pads the digits to microseconds: ".5" becomes "500000", not 5.
    if (const QString digits = match.captured(7); !digits.isEmpty())
        fraction = (digits + QString(6 - digits.size(), u'0')).toLongLong();
    Parsed parsed;
    std::int64_t offset_seconds = 0;
    if (!match.captured(8).isEmpty()) {
        parsed.has_offset = true;
        const int offset_hours = number(9), offset_minutes = number(10);
        if (offset_hours > 23 || offset_minutes > 59) return std::nullopt;
        // The offset is subtracted below to reach UTC: 12:00+02:00 gives 7200 seconds and the
        // instant 10:00 UTC.
        offset_seconds = (offset_hours * 3600 + offset_minutes * 60) * (match.captured(8) == u'-' ? -1 : 1);
    }
    const std::int64_t day_seconds = std::int64_t(sys_days(date).time_since_epoch().count()) * 86400;
    parsed.micros = (day_seconds + hours * 3600 + minutes * 60 + seconds - offset_seconds) * 1000000 + fraction;
    return parsed;
}

}  // namespace

QString identifier(const Json& value) { return checked_identifier(value); }
QString identifier(const OrderedJson& value) { return checked_identifier(value); }

QString identifier(const QString& value) {
    if (!is_uuid(value)) throw Error("Invalid identifier");
    return value;
}

bool reader_email_shaped(const QString& address) {
    static const QRegularExpression form(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    return form.match(address).hasMatch();
}

std::optional<qsizetype> code_points(const QString& value) {
    qsizetype count = 0;
    const qsizetype size = value.size();
    // A surrogate pair takes two units but counts once: the extra ++i steps over its second half.
    for (qsizetype i = 0; i < size; ++i, ++count) {
        const QChar c = value[i];
        if (c.isHighSurrogate() && i + 1 < size && value[i + 1].isLowSurrogate()) ++i;
        else if (c.isSurrogate()) return std::nullopt;
    }
    return count;
}

QString text(const Json& value, qsizetype limit, bool allow_empty) { return checked_text(value, limit, allow_empty); }
QString text(const OrderedJson& value, qsizetype limit, bool allow_empty) {
    return checked_text(value, limit, allow_empty);
}

QString text(const QString& value, qsizetype limit, bool allow_empty) {
    // More UTF-16 units than twice the limit cannot fit: refused before counting.
    if (value.size() > 2 * limit) throw Error(TEXT_ERROR);
    // A text with an unpaired surrogate has no UTF-8 form, so a missing count is refused like one
    // over the limit.
    const auto count = code_points(value);
    if (!count || *count > limit) throw Error(TEXT_ERROR);
    if (!allow_empty && blank(value)) throw Error(TEXT_ERROR);
    return value;
}

QString stamp(const Json& value) { return checked_stamp(value); }
QString stamp(const OrderedJson& value) { return checked_stamp(value); }

QString stamp(const QString& value) {
    text(value, 64, false);
    const auto parsed = parse_stamp(value);
    if (!parsed) throw Error(STAMP_ERROR);
    // Without an offset the text names no definite instant, so it gets a message of its own.
    if (!parsed->has_offset) throw Error("Timestamp must include timezone");
    return value;
}

std::optional<std::int64_t> stamp_instant(const QString& value) {
    // A full stamp takes 32 characters, so this bound turns away only texts that could not match
    // and spares the pattern long input.
    if (value.size() > 128) return std::nullopt;
    const auto parsed = parse_stamp(value);
    if (!parsed || !parsed->has_offset) return std::nullopt;
    return parsed->micros;
}

QString utf16_slice(const QString& value, qint64 start, qint64 end) {
    if (start < 0 || start > end || end > value.size()) throw Error("Invalid selection range");
    return value.mid(start, end - start);
}

QString utf16_slice(const QString& value, const Json& start, const Json& end) {
    const auto position = [](const Json& number) -> qint64 {
        // Tested first, because is_number_integer() also holds for unsigned numbers. An oversized
        // value becomes INT64_MAX, which the range check then refuses.
        if (number.is_number_unsigned()) {
            const auto big = number.get<std::uint64_t>();
            // Past any text's length; kept out of the signed range it would wrap in.
            return big > std::uint64_t(INT64_MAX) ? INT64_MAX : qint64(big);
        }
        if (!number.is_number_integer()) throw Error("Invalid selection range");
        return number.get<std::int64_t>();
    };
    return utf16_slice(value, position(start), position(end));
}

}  // namespace evrelle::reader
