/*
 * Decides how long a failed write waits and what state it ends in. retry_after() reads the header
 * first as a whole number of seconds and then as a date, and its result can be passed to
 * retry_delay(), which takes the longer of that and its own back-off. failure_state() sorts an
 * exception by type and HTTP status. The functions keep no state between calls.
 */
#include "accounts/reliability.h"

#include "accounts/account_error.h"

#include <QStringList>
#include <QTimeZone>
#include <algorithm>
#include <array>
#include <cmath>

namespace evrelle::accounts {

namespace {

double clamp_wait(double seconds) { return std::clamp(seconds, 0.0, MAX_RETRY_AFTER_SECONDS); }

// A whole decimal number with an optional sign; digits beyond any day only saturate.
std::optional<double> whole_seconds(const QString& text) {
    qsizetype at = 0;
    bool negative = false;
    // Steps past either sign. A sign with nothing after it is refused below.
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) negative = text[at++] == u'-';
    if (at == text.size()) return std::nullopt;
    double value = 0;
    for (; at < text.size(); ++at) {
        const char16_t c = text[at].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        // The cap at each step keeps a very long number finite. "120" builds up as 1, 12, 120;
        // "-5" is still a number and is clamped to 0 rather than refused.
        value = std::min(value * 10 + (c - u'0'), 1e12);
    }
    return clamp_wait(negative ? -value : value);
}

// Returns 1 to 12, or 0 for anything but a three-letter English month name in any case.
// http_date() also uses the 0 to recognise a weekday.
int month_number(const QString& name) {
    static const std::array<const char*, 12> months{"jan", "feb", "mar", "apr", "may", "jun",
                                                    "jul", "aug", "sep", "oct", "nov", "dec"};
    const QString lower = name.toLower();
    for (int i = 0; i < 12; ++i)
        if (lower == QLatin1String(months[size_t(i)])) return i + 1;
    return 0;
}

// The zone of a mail-style date as minutes east of UTC; nullopt when there is none we know.
std::optional<int> zone_minutes(const QString& zone) {
    const QString upper = zone.toUpper();
    if (upper == u"GMT" || upper == u"UT" || upper == u"UTC" || upper == u"Z") return 0;
    static const std::array<std::pair<const char*, int>, 8> named{{{"EST", -5}, {"EDT", -4}, {"CST", -6}, {"CDT", -5},
                                                                   {"MST", -7}, {"MDT", -6}, {"PST", -8}, {"PDT", -7}}};
    for (const auto& [name, hours] : named)
        if (upper == QLatin1String(name)) return hours * 60;
    if (zone.size() == 5 && (zone[0] == u'+' || zone[0] == u'-')) {
        bool ok = false;
        // The four digits are read as one number and split: "+0530" gives 530, then 5 * 60 + 30 =
        // 330; "-0800" gives -480.
        const int digits = zone.mid(1).toInt(&ok);
        // toInt() accepts a sign of its own, so without the digit test "+-530" would pass.
        if (!ok || !zone.mid(1).front().isDigit()) return std::nullopt;
        const int minutes = (digits / 100) * 60 + digits % 100;
        return zone[0] == u'-' ? -minutes : minutes;
    }
    return std::nullopt;
}

// Leaves `out` alone on failure. The length limit comes first, so toInt() cannot overflow at the
// sizes used here, and only ASCII digits pass.
bool small_number(const QString& text, int digits_min, int digits_max, int& out) {
    if (text.size() < digits_min || text.size() > digits_max) return false;
    for (QChar c : text)
        if (c < u'0' || c > u'9') return false;
    out = text.toInt();
    return true;
}

// The date forms of HTTP ("Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
// and mail dates with a numeric zone). A date without a zone (the asctime form) is no answer.
std::optional<QDateTime> http_date(const QString& text) {
    QString rest = text;
    rest.replace(u',', u' ');
    QStringList parts = rest.split(u' ', Qt::SkipEmptyParts);
    if (!parts.isEmpty() && parts.front().size() >= 3 && parts.front()[0].isLetter() && month_number(parts.front()) == 0)
        parts.removeFirst();  // the weekday says nothing the date does not
    // Splits the dashed form into the same five parts as the spaced one: "06-Nov-94 08:49:37 GMT"
    // becomes 06, Nov, 94, 08:49:37, GMT.
    if (parts.size() == 3 && parts[0].count(u'-') == 2) {
        const QStringList dmy = parts[0].split(u'-');
        parts = QStringList{dmy[0], dmy[1], dmy[2], parts[1], parts[2]};
    }
    if (parts.size() != 5) return std::nullopt;
    int day = 0, year = 0;
    const int month = month_number(parts[1]);
    if (!small_number(parts[0], 1, 2, day) || month == 0 || !small_number(parts[2], 2, 4, year)) return std::nullopt;
    // Two digits pivot at 68: 94 is 1994, 69 is 1969 and 68 is 2068. Three digits count from 1900,
    // so 103 is 2003.
    if (parts[2].size() == 2) year += year > 68 ? 1900 : 2000;
    else if (parts[2].size() == 3) year += 1900;
    const QStringList clock = parts[3].split(u':');
    int hour = 0, minute = 0, second = 0;
    if (clock.size() < 2 || clock.size() > 3 || !small_number(clock[0], 1, 2, hour) || !small_number(clock[1], 2, 2, minute) ||
        (clock.size() == 3 && !small_number(clock[2], 2, 2, second)))
        return std::nullopt;
    const std::optional<int> zone = zone_minutes(parts[4]);
    if (!zone) return std::nullopt;
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    // The digit checks let 31 Feb or 25:00 through; Qt's validity tests catch them here.
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    // The clock time is local to its zone, so the offset is taken away: 10:00 +0200 is 120 minutes
    // east, hence 08:00 UTC.
    return QDateTime(date, time, QTimeZone::utc()).addSecs(-qint64(*zone) * 60);
}

}  // namespace

std::optional<double> retry_after(const std::optional<QString>& value, const std::optional<QDateTime>& now) {
    if (!value) return std::nullopt;
    const QString text = value->trimmed();
    if (text.isEmpty()) return std::nullopt;
    if (const auto seconds = whole_seconds(text)) return seconds;
    const std::optional<QDateTime> date = http_date(text);
    if (!date) return std::nullopt;
    const QDateTime from = now ? now->toUTC() : QDateTime::currentDateTimeUtc();
    // A date already past gives a negative span, which the clamp turns into 0: try at once.
    return clamp_wait(double(from.msecsTo(*date)) / 1000.0);
}

double retry_delay(int failures, std::optional<double> retry_after_seconds) {
    // The bound also keeps the shift valid for negative or huge counts. Failures 0 to 4 give 30,
    // 60, 120, 240 and 480 seconds, the last cut to 300.
    const int doublings = std::clamp(failures, 0, 4);
    const double wait = std::min(30.0 * double(1 << doublings), 300.0);
    // The 300-second limit holds only for the back-off: a server asking for 3600 gets 3600.
    return std::max(wait, retry_after_seconds.value_or(0.0));
}

QString failure_state(const std::exception& error) {
    if (dynamic_cast<const ValueError*>(&error)) return QStringLiteral("rejected");
    const auto* account = dynamic_cast<const AccountError*>(&error);
    // Stays empty when the error carries no HTTP status, which ends as "failed" below.
    const std::optional<int> status = account ? account->status : std::nullopt;
    if (status == 401) return QStringLiteral("auth_required");
    // 408, 425 and 429 are refusals of the moment (time-out, too early, too many requests), so
    // they are retried like a 5xx; a 404 is final.
    if (status && *status >= 400 && *status <= 499 && *status != 408 && *status != 425 && *status != 429)
        return QStringLiteral("rejected");
    return QStringLiteral("failed");
}

}  // namespace evrelle::accounts
