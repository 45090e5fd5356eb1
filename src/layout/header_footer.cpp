#include "layout/header_footer.h"

#include "layout/book_layout.h"

#include <QDate>

namespace evrelle::layout {

FieldValues field_values(BookLayout& book, int page, const Json* definition, bool include_section) {
    const Json& settings = book.settings();
    const Json& own_start = definition ? json_member(*definition, "pageStart", null_json()) : null_json();
    const Json& start_value = own_start.is_null() ? json_member(settings, "pageStart", null_json()) : own_start;
    const long long start = static_cast<long long>(json_number(start_value).value_or(1));

    const bool follows = definition && definition->is_object() && !definition->empty() &&
                         json_member(*definition, "numberFollowing", null_json()) != Json(false);
    const long long number = start + page - (follows ? 1 : 0);

    // The section (the last heading that starts on or before the page) needs the paragraph-style
    // registry's outline levels; it stays empty until the registry is available here.
    (void)include_section;
    const Json& manifest = book.project().manifest;
    return {{QStringLiteral("page"), QString::number(number)},
            {QStringLiteral("pages"), QString::number(book.pages())},
            {QStringLiteral("title"), json_text(manifest, "title", {})},
            {QStringLiteral("author"), json_text(manifest, "author", {})},
            {QStringLiteral("section"), QString()},
            {QStringLiteral("date"), QDate::currentDate().toString(Qt::ISODate)}};
}

QString expand(const QString& text, const FieldValues& values) {
    QString result = text;
    for (const auto& [name, value] : values) result.replace(QLatin1Char('{') + name + QLatin1Char('}'), value);
    return result;
}

std::array<QString, 3> regions_for(BookLayout& book, int page, const QString& kind) {
    // Master definitions choose their own texts per page; without one the settings' texts apply.
    (void)page;
    const Json& texts = json_member(book.settings(), kind.toStdString(), null_json());
    std::array<QString, 3> result;
    if (texts.is_array())
        for (size_t i = 0; i < result.size() && i < texts.size(); ++i) result[i] = json_text(texts[i]);
    return result;
}

}  // namespace evrelle::layout
