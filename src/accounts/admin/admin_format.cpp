/*
 * Turns the service's JSON members into the texts of the administrators' page and compares change
 * payloads. Times pass through one parser, which serves both the displayed date and the expiry
 * test, and role lists end in one joining step, so the same roles read alike in the list and in
 * the activity details. Unreadable input gives a fallback text rather than an error. The functions
 * keep no state between calls and can be called in any order.
 */
#include "accounts/admin/admin_format.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <QTimeZone>
#include <QUuid>

namespace evrelle::accounts::admin {

namespace {

// Trimming makes a name of blanks count as empty, so `account_name` moves on to its next
// candidate.
QString trimmed_text(const Json& object, const char* key) { return json_text(object, key).trimmed(); }

// ISO-8601 with any number of fraction digits (the service writes microseconds; Qt reads at most
// milliseconds), "Z" or an offset for a fixed instant, none for local time.
std::optional<QDateTime> parse_instant(const QString& value) {
    // Digits after the third are cut, not rounded: "12:00:00.123987Z" becomes "12:00:00.123Z".
    // Shorter fractions do not match and stay as they are.
    static const QRegularExpression FRACTION(QStringLiteral("(\\.\\d{3})\\d+"));
    QString text = value.trimmed();
    text.replace(FRACTION, QStringLiteral("\\1"));
    const QDateTime moment = QDateTime::fromString(text, Qt::ISODateWithMs);
    // A date alone, such as "2025-03-05", would parse as midnight; without a "T" it is refused, so
    // no invented time is shown.
    if (!moment.isValid() || !text.contains(QLatin1Char('T'))) return std::nullopt;
    return moment;
}

// The roles of a history side are a JSON array written inside a string, so they are parsed a
// second time. A missing side, another type or broken text gives an empty list.
QStringList roles_of_text(const Json& side) {
    QStringList roles;
    if (!side.is_object()) return roles;
    const Json& text = json_member(side, "roles", null_json());
    if (!text.is_string()) return roles;
    const std::optional<Json> list = parse_json(text.get<std::string>(), 2);
    if (!list || !list->is_array()) return roles;
    for (const Json& role : *list) roles.append(json_text(role));
    return roles;
}

QString join_roles(const QStringList& roles) {
    QStringList labels;
    for (const QString& role : roles) {
        // USER and empty keys are dropped before joining, so they leave no stray separator: USER,
        // READER, AUTHOR gives "Reader · Author".
        if (role != QLatin1String("USER") && !role.isEmpty()) labels.append(role_label(role));
    }
    return labels.join(QStringLiteral(" · "));
}

}  // namespace

QString account_name(const Json& account) {
    // The outer trim removes the joining blank when one of the two names is missing, and leaves
    // nothing when both are.
    const QString full = (trimmed_text(account, "firstName") + QLatin1Char(' ') + trimmed_text(account, "lastName")).trimmed();
    for (const QString& name : {trimmed_text(account, "displayName"), trimmed_text(account, "authorName"), full}) {
        if (!name.isEmpty()) return name;
    }
    // Text without an "@" is returned whole by `section`, so it still serves as the name.
    const QString local = json_text(account, "email").section(QLatin1Char('@'), 0, 0);
    return local.isEmpty() ? QStringLiteral("Unnamed account") : local;
}

QString initials(const QString& name) {
    QString spaced = name;
    spaced.replace(QLatin1Char('.'), QLatin1Char(' ')).replace(QLatin1Char('_'), QLatin1Char(' '));
    QString letters;
    // Empty parts are skipped before the first two are taken: "mary__ann.lee" gives the words
    // "mary" and "ann", hence "MA".
    for (const QString& word : spaced.split(QLatin1Char(' '), Qt::SkipEmptyParts).mid(0, 2)) {
        // The first code point is taken instead of the first UTF-16 unit, so a surrogate pair is
        // not cut in half.
        const char32_t first = word.toUcs4().value(0);
        letters += QString::fromUcs4(&first, 1);
    }
    return letters.toUpper();
}

QString display_date(const QString& value) {
    if (value.isEmpty()) return QStringLiteral("Not available");
    const std::optional<QDateTime> moment = parse_instant(value);
    if (!moment) return value;
    return QLocale(QLocale::English, QLocale::UnitedStates)
        .toString(moment->toLocalTime(), QStringLiteral("MMM dd, yyyy hh:mm AP"));
}

QString readable(const QString& value) {
    if (value == QLatin1String("note")) return QStringLiteral("Internal Note Added");
    if (value == QLatin1String("roles")) return QStringLiteral("Roles Updated");
    if (value == QLatin1String("status")) return QStringLiteral("Account Status Updated");
    // The text is copied first because `replace` changes it in place. Empty parts are kept, so two
    // underscores in a row become two blanks; the loop passes over them.
    QStringList words = QString(value).replace(QLatin1Char('_'), QLatin1Char(' ')).split(QLatin1Char(' '));
    for (QString& word : words) {
        if (!word.isEmpty()) word = word.left(1).toUpper() + word.mid(1).toLower();
    }
    return words.join(QLatin1Char(' '));
}

QString role_label(const QString& key) {
    if (key == QLatin1String("READER")) return QStringLiteral("Reader");
    if (key == QLatin1String("AUTHOR")) return QStringLiteral("Author");
    if (key == QLatin1String("ADMIN")) return QStringLiteral("Admin");
    if (key == QLatin1String("STAFF")) return QStringLiteral("Staff");
    return key.left(1).toUpper() + key.mid(1).toLower();
}

QString roles_text(const Json& roles) {
    QStringList keys;
    if (roles.is_array()) {
        for (const Json& role : roles) keys.append(json_text(role));
    }
    return join_roles(keys);
}

QString activity_details(const Json& event) {
    const Json& details = json_member(event, "details", null_json());
    // The last entry of `details` supplies both sides of a role change. With an empty or missing
    // list the event falls through to its note or action.
    if (details.is_array() && !details.empty() && json_text(event, "action") == QLatin1String("roles")) {
        const Json& last = details.back();
        return join_roles(roles_of_text(json_member(last, "previous", null_json()))) + QStringLiteral(" → ") +
               join_roles(roles_of_text(json_member(last, "next", null_json())));
    }
    const QString note = json_text(event, "note");
    return note.isEmpty() ? readable(json_text(event, "action")) : note;
}

QString announcement_status(const Json& item, const QDateTime& now) {
    const std::optional<QDateTime> expires = parse_instant(json_text(item, "expires_at"));
    // The comparison is strict: an announcement that expires exactly at `now` still reads "Sent".
    return expires && *expires < now ? QStringLiteral("Expired") : QStringLiteral("Sent");
}

// `Id128` writes the UUID without braces and hyphens.
QString new_request_id() { return QUuid::createUuid().toString(QUuid::Id128); }

bool same_but_request_id(const Json& left, const Json& right) {
    // This test must come before the erasing, since `erase` by key throws on a value that is no
    // object.
    if (!left.is_object() || !right.is_object()) return false;
    // Copies are compared so that the callers' payloads keep their ids; erasing an absent key
    // changes nothing.
    Json a = left;
    Json b = right;
    a.erase("requestId");
    b.erase("requestId");
    return a == b;
}

}  // namespace evrelle::accounts::admin
