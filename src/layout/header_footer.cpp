/*
 * Works out the header and footer texts of a page, counted from 0, and the values for their
 * placeholders. definition_for picks the page's master from the JSON state, and regions_for reads
 * three texts from it, or from the book settings when there is no usable master. Those texts still
 * hold placeholders such as {page}; expand replaces them with the values that field_values
 * collects.
 */
#include "layout/header_footer.h"

#include "layout/book_layout.h"
#include "model/mapping/block_steps.h"

#include <QDate>
#include <algorithm>

namespace evrelle::layout {

Json empty_state() { return model::steps::empty_master_state(); }
Json read_state(const QTextDocument& document) { return model::steps::read_master_state(document); }
void write_state(QTextDocument& document, const Json& state) { model::steps::write_master_state(document, state); }

PageMaster definition_for(const Json& state, int page) {
    const std::string index = std::to_string(page);
    const Json& assignments = json_member(state, "assignments", null_json());
    // Without an entry under the page's decimal index, page 0 uses the definition named "first"
    // and all others "following".
    Json assignment = page == 0 ? Json("first") : Json("following");
    if (assignments.is_object())
        if (auto it = assignments.find(index); it != assignments.end()) assignment = *it;
    // An object stored in the assignment is itself the definition, so no lookup by name takes
    // place.
    if (assignment.is_object()) return {assignment, QStringLiteral("detached")};
    if (!assignment.is_string()) return {};
    const QString name = json_text(assignment);
    const Json& definition = json_member(json_member(state, "definitions", null_json()), assignment.get<std::string>(),
                                         null_json());
    // The name is kept even though nothing is defined under it; regions_for then falls back to the
    // book settings.
    if (definition.is_null()) return {std::nullopt, name};
    return {definition, name};
}

FieldValues field_values(BookLayout& book, int page, const Json* definition, bool include_section) {
    const Json& settings = book.settings();
    const bool given = definition && definition->is_object();
    const Json& own_start = given ? json_member(*definition, "pageStart", null_json()) : null_json();
    // The definition's own start number wins over the one in the settings; if neither gives a
    // number, counting starts at 1.
    const Json& start_value = own_start.is_null() ? json_member(settings, "pageStart", null_json()) : own_start;
    const long long start = static_cast<long long>(json_number(start_value).value_or(1));

    // With `numberFollowing` the page after the first shows the start number.
    const bool follows = given && !definition->empty() &&
                         json_member(*definition, "numberFollowing", null_json()) != Json(false);
    // With start 5, page 1 shows 5 when `follows` holds and 6 otherwise. A definition that isn't
    // empty follows unless `numberFollowing` is exactly false.
    const long long number = start + page - (follows ? 1 : 0);

    const Json& manifest = book.project().manifest;
    return {{QStringLiteral("page"), QString::number(number)},
            {QStringLiteral("pages"), QString::number(book.pages())},
            {QStringLiteral("title"), json_text(manifest, "title", {})},
            {QStringLiteral("author"), json_text(manifest, "author", {})},
            {QStringLiteral("section"), include_section ? book.section_text(page) : QString()},
            {QStringLiteral("date"), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))}};
}

QString expand(const QString& text, const FieldValues& values) {
    QString result = text;
    // The braces are part of the match, so {page} leaves {pages} alone. Fields are replaced one
    // after another, so a placeholder inside an inserted value is expanded too if its turn is
    // still to come.
    for (const auto& [name, value] : values) result.replace(QLatin1Char('{') + name + QLatin1Char('}'), value);
    return result;
}

namespace {

std::array<QString, 3> three_texts(const Json& texts) {
    std::array<QString, 3> result;
    // Missing entries stay empty and entries after the third are ignored; anything but an array
    // gives three empty texts.
    if (texts.is_array())
        for (size_t i = 0; i < result.size() && i < texts.size(); ++i) result[i] = json_text(texts[i]);
    return result;
}

}  // namespace

void add_footer_number(std::array<QString, 3>& texts, const Json& definition, bool even_page) {
    if (json_member(definition, "numbering", null_json()) != Json(true)) return;
    int index = int(json_number(json_member(definition, "numberPosition", null_json())).value_or(1));
    // Clamped before mirroring, so that `2 - index` stays a valid index. On an even page position
    // 0 becomes 2, while the middle stays put.
    index = std::clamp(index, 0, 2);
    if (json_member(definition, "mirrorNumbers", null_json()) == Json(true) && even_page && index != 1)
        index = 2 - index;
    QString& text = texts[size_t(index)];
    // A text that already holds {page} is left alone, so the number isn't shown twice. Trimming
    // drops the leading space when the text was empty.
    if (!text.contains(QLatin1String("{page}"))) text = (text + QStringLiteral(" {page}")).trimmed();
}

std::array<QString, 3> regions_for(BookLayout& book, int page, const QString& kind) {
    const std::string key = kind.toStdString();
    const PageMaster master = definition_for(book.master_state(), page);
    // Texts from the settings are returned as they are, without the footer number that a
    // definition can add.
    if (!master.definition || !master.definition->is_object()) return three_texts(json_member(book.settings(), key, null_json()));
    const Json& definition = *master.definition;

    const QString mode = json_text(definition, key + "Mode", QStringLiteral("same"));
    // Returns before add_footer_number, so this mode also suppresses the page number.
    if (mode == QLatin1String("none")) return {};
    // Parity follows the page's place in the book, not its displayed number: page 0 is odd, and
    // page 1 in "oddEven" mode reads "footerEven".
    const bool odd = (page + 1) % 2 == 1;
    const std::string field = mode == QLatin1String("oddEven") ? key + (odd ? "Odd" : "Even") : key;
    std::array<QString, 3> texts = three_texts(json_member(definition, field, null_json()));

    if (kind == QLatin1String("footer")) add_footer_number(texts, definition, !odd);
    return texts;
}

}  // namespace evrelle::layout
