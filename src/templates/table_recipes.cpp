/*
 * Builds tables as JSON and flattens them into the paragraph entries a document is made from. A
 * recipe collects cells with their position, spans, edges and paragraphs, and table() wraps them
 * under one "table" key. table_recipe() picks a recipe by name, while invoice_template() places
 * its two tables straight into a template's content. expand() later emits the cells' paragraphs in
 * the order the cells were pushed, so that order becomes the order of the text. Nothing here
 * checks that the cells fill the grid: rows, columns and spans have to be kept in step by hand.
 */
#include "templates/table_recipes.h"

#include "common/ids.h"

#include <QStringList>
#include <initializer_list>
#include <utility>

namespace evrelle::workspace::templates {

Json _paragraph(const QString& text, const QString& style, const Json& overrides) {
    return paragraph(text, style, overrides);
}

// Position and content are written after the properties are copied, so they win over keys of the
// same name in `properties`; spans, edges and background pass through untouched.
Json _content_cell(int row, int column, const Json& content, const Json& properties) {
    Json cell = properties;
    cell["row"] = row;
    cell["column"] = column;
    cell["content"] = content;
    return cell;
}

Json _cell(int row, int column, const QString& text, const QString& style, const Json& properties) {
    return _content_cell(row, column, Json::array({_paragraph(text, style)}), properties);
}

Json _edge(const QString& color, int border, int style) {
    return {{"border", border}, {"style", style}, {"color", to_std(color)}};
}

// Sets the same edge on all four sides, replacing one that `properties` already had there, and
// keeps its other keys. Callers may pass empty braces: that is a null value, which the first
// assignment turns into an object.
Json _boxed(const Json& properties, const QString& color, int border, int style) {
    Json boxed = properties;
    for (const char* side : {"top", "bottom", "left", "right"}) boxed[side] = _edge(color, border, style);
    return boxed;
}

namespace {

const QString H1 = QStringLiteral("heading1");
const QString H2 = QStringLiteral("heading2");
const QString N = QStringLiteral("normal");
const Json CENTRED = {{"alignment", 4}};
const Json RIGHT = {{"alignment", 2}};

// The edges of the recipes besides the standard one.
const QString ITEMS_HEADER_EDGE = QStringLiteral("#9aaab3");
const QString ITEMS_BODY_EDGE = QStringLiteral("#c5ced3");
const QString CARD_FRAME_EDGE = QStringLiteral("#9aa0a3");
constexpr int CARD_FRAME_BORDER = 6;
const QString CARD_RULING_EDGE = QStringLiteral("#b0b5b8");
constexpr int CARD_RULING_BORDER = 5;
const QString FIXTURE_EDGE = QStringLiteral("#748591");
constexpr int FIXTURE_BORDER = 10;

// The amount goes second in a pair that starts with 2: percent(60) gives [2, 60.0].
Json percent(double amount) { return Json::array({2, amount}); }

// A table entry; every recipe draws its borders per cell, so the frame is 0.
Json table(int rows, int columns, std::initializer_list<double> widths, int padding, Json cells, double width = 100) {
    // The widths are not compared with `columns`. Each caller here passes one width per column,
    // adding up to 100, and a changed column count needs its widths changed too.
    Json column_widths = Json::array();
    for (double amount : widths) column_widths.push_back(percent(amount));
    return {{"table",
             {{"rows", rows},
              {"columns", columns},
              {"width", percent(width)},
              {"widths", std::move(column_widths)},
              {"padding", padding},
              {"border", 0},
              {"cells", std::move(cells)}}}};
}

// A label above its value, both with the same alignment.
Json labelled(int row, int column, const QString& label, const QString& value, const Json& alignment,
              const Json& properties) {
    return _content_cell(row, column, Json::array({_paragraph(label, H2, alignment), _paragraph(value, N, alignment)}),
                         properties);
}

// The row span is written only when it exceeds one: spanned(6) holds just columnSpan 6, while
// spanned(2, 9) adds rowSpan 9.
Json spanned(int columns, int rows = 1) {
    Json properties = {{"columnSpan", columns}};
    if (rows > 1) properties["rowSpan"] = rows;
    return properties;
}

// A cell without content: one empty Normal paragraph.
Json empty_cell(int row, int column, Json properties) {
    // No "content" key is written; expand() supplies the empty paragraph when it meets a cell
    // without one.
    properties["row"] = row;
    properties["column"] = column;
    return properties;
}

// Three cells of a label and a value side by side, centred, shaded and boxed.
Json three_labels(const QString (&texts)[3][2], const char* background, int padding) {
    Json cells = Json::array();
    for (int column = 0; column < 3; ++column)
        cells.push_back(labelled(0, column, texts[column][0], texts[column][1], CENTRED,
                                 _boxed({{"background", background}})));
    return table(1, 3, {33.34, 33.33, 33.33}, padding, std::move(cells));
}

}  // namespace

Json recipe_information_table() {
    const QString texts[3][2] = {{QStringLiteral("PREP TIME"), QStringLiteral("15 minutes")},
                                 {QStringLiteral("COOK TIME"), QStringLiteral("30 minutes")},
                                 {QStringLiteral("SERVINGS"), QStringLiteral("4")}};
    return three_labels(texts, "#eef2f3", 100);
}

// Lays the card out on 30 rows of 6 columns: the name across row 0, three boxes of two columns in
// row 1, headings in row 2, writing lines in rows 3 to 20, and rows 21 to 29 with the notes on the
// left and more lines on the right. Only the top left position of a spanned area gets a cell; the
// positions it covers are not listed.
Json printable_recipe_card() {
    const Json blank = _paragraph(QString());
    const Json frame_sides = {{"left", _edge(CARD_FRAME_EDGE, CARD_FRAME_BORDER)},
                              {"right", _edge(CARD_FRAME_EDGE, CARD_FRAME_BORDER)}};
    // A writing line: ruled at the bottom, framed at the sides.
    const auto ruled = [&](int span, bool last = false) {
        // Each line starts from a copy of the side edges. The bottom is normally the ruling, but
        // the last line takes the frame's edge and so closes the card.
        Json properties = frame_sides;
        properties["columnSpan"] = span;
        properties["bottom"] = last ? _edge(CARD_FRAME_EDGE, CARD_FRAME_BORDER) : _edge(CARD_RULING_EDGE, CARD_RULING_BORDER);
        return properties;
    };
    const auto framed = [](const Json& properties) { return _boxed(properties, CARD_FRAME_EDGE, CARD_FRAME_BORDER); };

    Json cells = Json::array();
    cells.push_back(_content_cell(0, 0, Json::array({_paragraph(QStringLiteral("NAME OF RECIPE"), H2), blank}),
                                  framed(spanned(6))));
    const QString row_one[] = {QStringLiteral("CATEGORY"), QStringLiteral("PREP TIME"), QStringLiteral("COOK TIME")};
    for (int index = 0; index < 3; ++index)
        cells.push_back(_content_cell(1, index * 2, Json::array({_paragraph(row_one[index], H2), blank}),
                                      framed(spanned(2))));
    // The two heading cells get the frame at the top and sides and no bottom edge, so the column
    // below them continues as one open area instead of a closed box.
    Json open_below = frame_sides;
    open_below["top"] = _edge(CARD_FRAME_EDGE, CARD_FRAME_BORDER);
    Json ingredients = open_below;
    ingredients["columnSpan"] = 2;
    Json directions = open_below;
    directions["columnSpan"] = 4;
    cells.push_back(_cell(2, 0, QStringLiteral("INGREDIENTS"), H2, ingredients));
    cells.push_back(_cell(2, 2, QStringLiteral("DIRECTIONS"), H2, directions));
    // Eighteen rows, each filled by two cells: columns 0 and 1 on the left, 2 to 5 on the right.
    // None is marked as last, since the frame's bottom edge belongs to row 29 and to the notes
    // box.
    for (int row = 3; row <= 20; ++row) {
        cells.push_back(empty_cell(row, 0, ruled(2)));
        cells.push_back(empty_cell(row, 2, ruled(4)));
    }
    Json notes = Json::array({_paragraph(QStringLiteral("NOTES"), H2)});
    // The heading and eight blanks make nine paragraphs, as many as the rows the notes cell spans.
    for (int line = 0; line < 8; ++line) notes.push_back(blank);
    for (int row = 21; row <= 29; ++row) {
        // The notes cell is pushed once and covers rows 21 to 29 (21 + 9 - 1 = 29). Pushing it
        // ahead of the right-hand cell of row 21 keeps the cells in row and column order. If the
        // loop's range changes, the row span and the test for the last row must change with it.
        if (row == 21) cells.push_back(_content_cell(21, 0, notes, framed(spanned(2, 9))));
        cells.push_back(empty_cell(row, 2, ruled(4, row == 29)));
    }
    return table(30, 6, {16.67, 16.66, 16.67, 16.66, 16.67, 16.67}, 65, std::move(cells));
}

// The empty object passed as alignment overrides nothing, so labels and values keep the alignment
// of their styles, unlike in three_labels().
Json meeting_details_table() {
    const QString texts[3][2] = {{QStringLiteral("DATE"), QStringLiteral("Date")},
                                 {QStringLiteral("TIME"), QStringLiteral("Time")},
                                 {QStringLiteral("LOCATION / METHOD"), QStringLiteral("Room, phone, or video link")}};
    Json cells = Json::array();
    for (int column = 0; column < 3; ++column)
        cells.push_back(labelled(0, column, texts[column][0], texts[column][1], Json::object(),
                                 _boxed({{"background", "#f2f4f5"}})));
    return table(1, 3, {25, 25, 50}, 90, std::move(cells));
}

Json meeting_action_items_table() {
    const QStringList rows[3] = {
        {QStringLiteral("ACTION ITEM"), QStringLiteral("OWNER"), QStringLiteral("DUE")},
        {QStringLiteral("Describe the next action."), QStringLiteral("Name"), QStringLiteral("Date")},
        {QStringLiteral("Add another action."), QStringLiteral("Name"), QStringLiteral("Date")}};
    Json cells = Json::array();
    // Row 0 is the header: it takes the heading style and a shaded box, while the other rows take
    // the normal style and a plain box.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            cells.push_back(_cell(row, column, rows[row][column], row == 0 ? H2 : N,
                                  row == 0 ? _boxed({{"background", "#e4eaed"}}) : _boxed()));
    return table(3, 3, {60, 22, 18}, 85, std::move(cells));
}

// The cells set no edges and table() writes a border of 0, so the table only places the text in
// two columns. The fourth cell has empty text but is still listed, which keeps the 2 by 2 grid
// full.
Json resume_position_table(const QString& role, const QString& dates, const QString& location) {
    return table(2, 2, {76, 24}, 20,
                 Json::array({_cell(0, 0, role, H2), _cell(0, 1, dates, H2), _cell(1, 0, location, N),
                              _cell(1, 1, QString(), N)}));
}

Json resume_education_table() {
    // Widths and padding repeat those of resume_position_table(), so the columns of both tables
    // line up; change them together.
    return table(2, 2, {76, 24}, 20,
                 Json::array({_cell(0, 0, QStringLiteral("Degree, Certificate, or Qualification"), H2),
                              _cell(0, 1, QStringLiteral("20XX"), H2),
                              _cell(1, 0, QStringLiteral("Institution — City, State"), N), _cell(1, 1, QString(), N)}));
}

// The sender's three lines are separate paragraphs of one cell, so the name can take the heading
// style while the others keep the default one.
Json invoice_identity_table() {
    const Json sender = Json::array({_paragraph(QStringLiteral("Business / Individual Name"), H1),
                                     _paragraph(QStringLiteral("Address")),
                                     _paragraph(QStringLiteral("Phone · Email · Website"))});
    return table(1, 2, {62, 38}, 45,
                 Json::array({_content_cell(0, 0, sender),
                              _content_cell(0, 1, Json::array({_paragraph(QStringLiteral("INVOICE"), H1, RIGHT)}))}));
}

Json invoice_dates_table() {
    const QString texts[3][2] = {{QStringLiteral("INVOICE #"), QStringLiteral("0001")},
                                 {QStringLiteral("INVOICE DATE"), QStringLiteral("Date")},
                                 {QStringLiteral("DUE DATE"), QStringLiteral("Date")}};
    return three_labels(texts, "#eef2f3", 85);
}

Json invoice_bill_to_table() {
    // Builds the content of one cell: the label in the heading style, followed by one paragraph
    // for each line.
    const auto block = [](const QString& label, const QStringList& lines) {
        Json content = Json::array({_paragraph(label, H2)});
        for (const QString& line : lines) content.push_back(_paragraph(line));
        return content;
    };
    return table(
        1, 2, {60, 40}, 90,
        Json::array({_content_cell(0, 0,
                                   block(QStringLiteral("CLIENT / COMPANY"),
                                         {QStringLiteral("Client or Company Name"), QStringLiteral("Street Address"),
                                          QStringLiteral("City, State ZIP")}),
                                   _boxed()),
                     _content_cell(0, 1,
                                   block(QStringLiteral("CONTACT"), {QStringLiteral("Contact Name"),
                                                                     QStringLiteral("Email"), QStringLiteral("Phone")}),
                                   _boxed())}));
}

Json invoice_items_table() {
    const QStringList rows[3] = {
        {QStringLiteral("DESCRIPTION"), QStringLiteral("QTY"), QStringLiteral("RATE"), QStringLiteral("AMOUNT")},
        {QStringLiteral("Service or product description"), QStringLiteral("1"), QStringLiteral("$0.00"),
         QStringLiteral("$0.00")},
        {QStringLiteral("Additional service or product"), QStringLiteral("1"), QStringLiteral("$0.00"),
         QStringLiteral("$0.00")}};
    Json cells = Json::array();
    for (int column = 0; column < 4; ++column)
        cells.push_back(_cell(0, column, rows[0][column], H2, _boxed({{"background", "#dce9ee"}}, ITEMS_HEADER_EDGE)));
    // Starts at 1 because row 0 of `rows` is the header, pushed above with its own shading and
    // edge colour.
    for (int row = 1; row <= 2; ++row)
        for (int column = 0; column < 4; ++column)
            cells.push_back(_cell(row, column, rows[row][column], N, _boxed({}, ITEMS_BODY_EDGE)));
    // The fourth table row has no counterpart in `rows`: it is four boxed cells without text,
    // which is why the table below is given 4 rows.
    for (int column = 0; column < 4; ++column) cells.push_back(empty_cell(3, column, _boxed({}, ITEMS_BODY_EDGE)));
    return table(4, 4, {55, 10, 17.5, 17.5}, 75, std::move(cells));
}

Json invoice_totals_table() {
    Json cells = Json::array();
    const QString body[2][2] = {{QStringLiteral("Subtotal"), QStringLiteral("$0.00")},
                                {QStringLiteral("Tax"), QStringLiteral("$0.00")}};
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 2; ++column)
            cells.push_back(_cell(row, column, body[row][column], N, _boxed({}, ITEMS_BODY_EDGE)));
    // Both cells of the last row share these properties, so the total is shaded and edged like the
    // header of the items table.
    const Json total = _boxed({{"background", "#dce9ee"}}, ITEMS_HEADER_EDGE);
    cells.push_back(_cell(2, 0, QStringLiteral("TOTAL"), H2, total));
    cells.push_back(_cell(2, 1, QStringLiteral("$0.00"), H2, total));
    // The last argument makes the table 45 percent wide instead of the default 100; the column
    // widths still add up to 100.
    return table(3, 2, {55, 45}, 75, std::move(cells), 45);
}

// Gives nothing for an unknown name and also for a known one with arguments it doesn't take, so
// the caller has to handle an empty result. Names are compared exactly.
std::optional<Json> table_recipe(const QString& name, const std::vector<QString>& arguments) {
    if (name == QLatin1String("resume_position_table")) {
        if (arguments.size() > 3) return std::nullopt;
        // Missing arguments fall back to placeholder text by position: with only "Editor" given,
        // the role is "Editor", the dates are "20XX–20XX" and the location is "City, State". An
        // argument that is present but empty is used as it is. The fallbacks hold dashes outside
        // ASCII, hence the decoding from UTF-8.
        const auto argument = [&](size_t index, const char* fallback) {
            return index < arguments.size() ? arguments[index] : QString::fromUtf8(fallback);
        };
        return resume_position_table(argument(0, "Job Title — Organization"), argument(1, "20XX–20XX"),
                                     argument(2, "City, State"));
    }
    if (!arguments.empty()) return std::nullopt;
    // Only recipes without parameters fit this table's function type, and the check above has
    // already turned away calls with arguments. A new recipe is found by name only once it is
    // listed here.
    static const std::pair<const char*, Json (*)()> recipes[] = {
        {"recipe_information_table", recipe_information_table},
        {"printable_recipe_card", printable_recipe_card},
        {"meeting_details_table", meeting_details_table},
        {"meeting_action_items_table", meeting_action_items_table},
        {"resume_education_table", resume_education_table},
        {"invoice_identity_table", invoice_identity_table},
        {"invoice_dates_table", invoice_dates_table},
        {"invoice_bill_to_table", invoice_bill_to_table},
        {"invoice_items_table", invoice_items_table},
        {"invoice_totals_table", invoice_totals_table},
    };
    for (const auto& [recipe, build] : recipes)
        if (name == QLatin1String(recipe)) return build();
    return std::nullopt;
}

Template invoice_template() {
    // A line break inside one paragraph (Qt's line separator): a line feed in a run would start a
    // new paragraph when the record is shown, and the cell would no longer hold one paragraph.
    const QString lines = QString(QChar::LineSeparator);
    Template fixture;
    // The same text as TABLE_FIXTURE_ID, by which create_document() reaches this template; the two
    // must stay equal.
    fixture.id = QStringLiteral("_table_invoice_test");
    fixture.name = QStringLiteral("Invoice Table Test");
    fixture.category = QStringLiteral("BUSINESS");
    fixture.description = QStringLiteral("Internal editable table integration fixture.");
    fixture.styles = {{"normal", {{"paragraph", {{"firstLine", 0}, {"after", 80}, {"lineSpacing", 100}}}}},
                      {"heading2", {{"size", 12}, {"bold", true}, {"paragraph", {{"before", 0}, {"after", 80}}}}}};
    const Json header = table(
        1, 2, {65, 35}, 90,
        Json::array(
            {_cell(0, 0, QStringList{QStringLiteral("Business Name"), QStringLiteral("Address"), QStringLiteral("Contact")}.join(lines), N),
             _content_cell(0, 1, Json::array({_paragraph(QStringLiteral("INVOICE"), H1),
                                               _paragraph(QStringLiteral("Invoice #1001") + lines + QStringLiteral("Date: __________"))}))}));
    // The figures are plain text and nothing calculates them: 2 × $75.00 is $150.00, and with
    // $25.00 more the closing paragraph says $175.00. A changed row needs its totals changed by
    // hand.
    const QStringList rows[3] = {
        {QStringLiteral("Description"), QStringLiteral("Qty"), QStringLiteral("Rate"), QStringLiteral("Amount")},
        {QStringLiteral("Professional services"), QStringLiteral("2"), QStringLiteral("$75.00"), QStringLiteral("$150.00")},
        {QStringLiteral("Additional item"), QStringLiteral("1"), QStringLiteral("$25.00"), QStringLiteral("$25.00")}};
    Json cells = Json::array();
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 4; ++column)
            cells.push_back(_cell(row, column, rows[row][column], row == 0 ? H2 : N,
                                  _boxed(row == 0 ? Json{{"background", "#dce9ee"}} : Json::object(), FIXTURE_EDGE,
                                         FIXTURE_BORDER)));
    // One cell spans the whole last row, so the 4 by 4 grid is described by 13 cells: three rows
    // of four and this one.
    cells.push_back(_cell(3, 0, QStringLiteral("Thank you for your business."), N,
                          _boxed(spanned(4), FIXTURE_EDGE, FIXTURE_BORDER)));
    fixture.content = Json::array(
        {_paragraph(QString()), header, _paragraph(QStringLiteral("Bill to: Customer Name")),
         table(4, 4, {55, 10, 17.5, 17.5}, 75, std::move(cells)),
         _paragraph(QStringList{QStringLiteral("Subtotal: $175.00"), QStringLiteral("Tax: $0.00"), QStringLiteral("Total: $175.00")}.join(lines),
                    N, RIGHT)});
    return fixture;
}

// Replaces each table entry by the paragraphs of its cells and copies other entries through in
// place. A table of three labelled cells with two paragraphs each becomes six entries, all marked
// with their table and position; the first also carries the table's description.
Json expand(const Json& content) {
    Json entries = Json::array();
    for (const Json& entry : content) {
        if (!entry.is_object() || !entry.contains("table")) {
            entries.push_back(entry);
            continue;
        }
        const Json& recipe = entry["table"];
        const Json& cells = json_member(recipe, "cells", null_json());
        // A table whose cells are missing or not an array is dropped without an error, and the
        // entries around it stay.
        if (!cells.is_array()) continue;
        // Drawn once per table, so all its paragraphs share an id and a recipe used twice gives
        // two separate tables.
        const std::string table_id = to_std(uid());
        // Kept as an index because the array may move its elements as it grows, which would
        // invalidate a reference to the entry.
        const size_t first = entries.size();
        Json spec = recipe;
        // `spec` is a copy, so emptying its cell list leaves the `cells` being looped over intact.
        // The reference stays valid because no key is added to `spec` while it is in use.
        Json& bare_cells = spec["cells"] = Json::array();
        for (const Json& cell : cells) {
            Json bare = cell;
            // The description keeps position, spans and edges only; the text lives in the entries
            // pushed below.
            bare.erase("content");
            bare_cells.push_back(std::move(bare));
            // A cell without content still yields one empty paragraph, so it has an entry of its
            // own. Content given as an empty array yields none.
            const Json cell_content = cell.contains("content") ? cell["content"] : Json::array({_paragraph(QString())});
            for (const Json& paragraph_entry : cell_content) {
                Json made = paragraph_entry;
                // Row and column are read with no fallback, so each cell must hold both.
                made["tableCell"] = {{"tableId", table_id}, {"row", cell["row"]}, {"column", cell["column"]}};
                entries.push_back(std::move(made));
            }
        }
        // Attached after the loop, once the cell list is complete. If the cells produced no
        // entries, there is none at `first` to carry the description, and the table leaves nothing
        // behind.
        if (entries.size() > first) entries[first]["tableSpec"] = std::move(spec);
    }
    return entries;
}

}  // namespace evrelle::workspace::templates
