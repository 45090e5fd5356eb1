// The preflight's tables: a table's cells and caption as one element, the pictures its cells
// hold, and why a cell cannot be laid out.
#include "publishing/preflight_pass.h"

#include "common/json.h"
#include "common/text.h"
#include "model/record/links.h"
#include "publishing/block_values.h"
#include "publishing/book.h"
#include "publishing/image_info.h"
#include "publishing/map_values.h"
#include "publishing/preflight_rules.h"

#include <QByteArray>
#include <QLatin1Char>
#include <QLatin1String>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace evrelle::publishing::preflight_pass {

using namespace map_values;
using namespace preflight_rules;

// A caption paragraph beside a table: one in a caption style, or one that names the table
// ("Table 4.", "Table 2.3:"), as captions keep their wording when a Word file drops their style.
bool Preflight::caption(int i) const {
    if (i < 0 || i >= int(facts_.size())) return false;
    const BlockFacts& facts = facts_[size_t(i)];
    if (facts.cell || facts.objects || facts.list || facts.trimmed.isEmpty() || facts.type != QLatin1String("paragraph") ||
        code_point_count(facts.trimmed) > 300)
        return false;
    const Json& paragraph = json_member(blocks_[size_t(i)], "paragraph", null_json());
    static const QRegularExpression named(QStringLiteral("^(?:table|TABLE|Table)\\s+(?:[0-9]+|[IVXLC]+)(?:[.\\-][0-9]+)*\\b"));
    return text(paragraph, "style").contains(QLatin1String("caption"), Qt::CaseInsensitive) ||
           text(paragraph, "styleId").contains(QLatin1String("caption"), Qt::CaseInsensitive) ||
           named.match(facts.trimmed).hasMatch();
}

// One "Table" element for the table whose first paragraph is `first`, with its caption when a
// caption paragraph stands right before it; returns the index of the table's last paragraph.
int Preflight::add_table(int first) {
    const Json& id = json_member(json_member(blocks_[size_t(first)], "tableCell", null_json()), "tableId", null_json());
    Json cells = Json::array();
    QStringList rows;
    int last = first;
    long long row_of_text = -1;
    QString refusal;  // why the first cell that cannot be laid out cannot
    for (int n = first; n < int(facts_.size()); ++n) {
        const Json& block = blocks_[size_t(n)];
        const Json& cell = json_member(block, "tableCell", null_json());
        if (cell.is_null() || json_member(cell, "tableId", null_json()) != id) break;
        last = n;
        const Json& row = json_member(cell, "row", null_json());
        const Json& column = json_member(cell, "column", null_json());
        Json paragraph = {{"id", to_std(facts_[size_t(n)].id)},
                          {"text", to_std(facts_[size_t(n)].text)},
                          {"runs", semantic_runs(block, base_font_)},
                          {"alignment", optional_integer(json_member(block, "paragraph", null_json()), "alignment").value_or(0)}};
        if (facts_[size_t(n)].objects && refusal.isEmpty()) refusal = cell_refusal(n, row, column);
        if (const Json pictures = cell_pictures(n); !pictures.empty()) paragraph["images"] = pictures;
        if (!cells.empty() && cells.back()["row"] == row && cells.back()["column"] == column) {
            cells.back()["paragraphs"].push_back(paragraph);
        } else {
            cells.push_back({{"row", row}, {"column", column}, {"paragraphs", Json::array({paragraph})}});
        }
        // The element's text reads the cells row by row: tabs between cells, line feeds between rows.
        const long long row_number = json_number(row).value_or(0);
        if (row_number != row_of_text) rows << QString();
        else rows.back() += QLatin1Char('\t');
        rows.back() += facts_[size_t(n)].text;
        row_of_text = row_number;
    }
    if (!section()) open_opening_material(first);
    Section& target = *section();
    if (!refusal.isEmpty()) {
        add_issue("unsupported", first, refusal + QStringLiteral(" Then return to Format and choose Recheck Manuscript."),
                  QString::fromUtf8(UNSUPPORTED[0].title));
        // Named by the nearest heading above the table, the one the author finds it under.
        for (auto element = target.elements.rbegin(); element != target.elements.rend(); ++element)
            if (element->kind == QLatin1String("Heading") && !element->text.trimmed().isEmpty()) {
                issues_.back().location = element->text.trimmed();
                break;
            }
    }
    Element table = element_of(first, QStringLiteral("Table"));
    table.text = rows.join(QLatin1Char('\n'));
    table.runs = Json::array();
    const Json& spec = json_member(blocks_[size_t(first)], "tableSpec", null_json());
    Json record = {{"spec", spec.is_object() ? spec : Json::object()}, {"cells", std::move(cells)}};
    // A caption just before the table was read as a paragraph; it travels with the table instead.
    if (caption(first - 1) && !target.elements.empty() && target.elements.back().source &&
        target.elements.back().source->block_id == facts_[size_t(first - 1)].id) {
        const Element above = target.elements.back();
        target.elements.pop_back();
        record["caption"] = {{"text", to_std(above.text)}, {"runs", above.runs}, {"position", "above"}};
    }
    table.table = std::move(record);
    target.elements.push_back(std::move(table));
    opening_role_.clear();
    return last;
}

// The pictures of a cell's paragraph, in run order, each a readable image: its id, its alternative
// text, the size the manuscript shows it at (twips) when it has one, and its link. Each is an asset
// of the book.
Json Preflight::cell_pictures(int i) {
    Json pictures = Json::array();
    for (const Json& run : json_member(blocks_[size_t(i)], "runs", empty_list())) {
        const Json& picture = json_member(run, "image", null_json());
        if (!picture.is_object()) continue;
        const QString image_id = json_text(picture, "id");
        const std::optional<ImageInfo> info = image(image_id);
        if (!info) continue;
        Json entry = {{"id", to_std(image_id)}, {"altText", to_std(json_text(picture, "altText"))}};
        model::links::carry(run, entry);
        for (const char* key : {"width", "height"})
            if (const std::optional<double> size = json_number(json_member(picture, key, null_json())); size && *size > 0)
                entry[key] = *size;
        pictures.push_back(std::move(entry));
        if (asset_ids_.insert(image_id).second)
            assets_.push_back({image_id, QStringLiteral("images/") + image_id, info->width, info->height});
    }
    return pictures;
}

// Why the cell paragraph `i` cannot be laid out in a table, naming its row and column; empty when
// it can (pictures that read are scaled to their cell).
QString Preflight::cell_refusal(int i, const Json& row, const Json& column) {
    const QString place = QStringLiteral("row %1, column %2").arg(json_number(row).value_or(0) + 1).arg(json_number(column).value_or(0) + 1);
    const BlockFacts& facts = facts_[size_t(i)];
    if (facts.text_box)
        return QStringLiteral("The cell in %1 of this table holds a text box, which a table in the book cannot lay out. In the "
                              "manuscript, copy the text box's text into the cell and remove the text box.")
            .arg(place);
    for (const QString& image_id : facts.images) {
        const QByteArray* bytes = project_.extra.get("images/" + to_std(image_id));
        if (!bytes || bytes->isEmpty())
            return QStringLiteral("The picture in %1 of this table is missing from the project. Reinsert the picture in "
                                  "the manuscript, or remove its placeholder.")
                .arg(place);
        if (!readable(image_id))
            return QStringLiteral("The picture in %1 of this table is damaged or uses an unsupported format. Replace it "
                                  "with a still PNG or JPEG.")
                .arg(place);
    }
    return {};
}

}  // namespace evrelle::publishing::preflight_pass
