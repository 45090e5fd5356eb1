/*
 * Turns stored record values into short display texts: dates, author names, and a loader message
 * parted from its beta notes. The JSON overloads hand only string values to the text overloads, so
 * a value of another type ends as an invalid date or an empty text, just like text that does not
 * parse.
 */
#include "library/library_text.h"

#include "library/works.h"

namespace evrelle::library {

namespace {

const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

QString name_of(const OrderedJson* value) {
    if (!value) return {};
    if (value->is_string()) return to_qstring(value->get_ref<const std::string&>()).trimmed();
    if (value->is_object()) {
        const auto name = value->find("name");
        if (name != value->end() && name->is_string()) return to_qstring(name->get_ref<const std::string&>()).trimmed();
    }
    return {};
}

}  // namespace

QDateTime parsed_date(const QString& value) {
    QDateTime parsed = QDateTime::fromString(value, Qt::ISODateWithMs);
    if (!parsed.isValid()) parsed = QDateTime::fromString(value, Qt::ISODate);
    return parsed;
}

QDateTime parsed_date(const OrderedJson& value) {
    if (!value.is_string()) return {};
    return parsed_date(to_qstring(value.get_ref<const std::string&>()));
}

QString human_date(const QString& value, const std::optional<QTimeZone>& zone) {
    const QDateTime parsed = parsed_date(value);
    if (!parsed.isValid()) return {};
    // The zone is applied before the date is taken, so 2024-01-01T02:00Z reads "Dec 31, 2023" in a
    // zone five hours behind UTC.
    const QDate date = (zone ? parsed.toTimeZone(*zone) : parsed.toLocalTime()).date();
    // QDate counts months from 1 and the table from 0.
    return QStringLiteral("%1 %2, %3")
        .arg(QString::fromLatin1(MONTHS[date.month() - 1]))
        .arg(date.day())
        .arg(date.year(), 4, 10, QLatin1Char('0'));
}

QString human_date(const OrderedJson& value, const std::optional<QTimeZone>& zone) {
    if (!value.is_string()) return {};
    return human_date(to_qstring(value.get_ref<const std::string&>()), zone);
}

QString author_name(const author_hub::AuthorProject& record) {
    const QString name = name_of(extra_value(record, "authorName"));
    // An `authorName` that is blank after trimming counts as absent, so `author` is still tried.
    return name.isEmpty() ? name_of(extra_value(record, "author")) : name;
}

std::pair<QString, QString> split_notices(const QString& message) {
    QString rest = message;
    QStringList notes;
    for (const char* note : {CLOUD_BETA_NOTE, LOCAL_BETA_NOTE}) {
        const QString text = QString::fromUtf8(note);
        if (!rest.contains(text)) continue;
        // Drops every occurrence of the note, while the list below names it once.
        rest.remove(text);
        notes << text;
    }
    return {rest.trimmed(), notes.join(QLatin1Char(' '))};
}

}  // namespace evrelle::library
