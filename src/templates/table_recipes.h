#pragma once

// The tables of the built-in templates as recipes: a table structure whose cells also carry their
// paragraph entries. `expand` turns them into the cell paragraphs a document record stores.

#include "common/json.h"
#include "templates/template_catalogue.h"

#include <QString>
#include <optional>
#include <vector>

namespace evrelle::workspace::templates {

// ---- builders ----
Json _paragraph(const QString& text, const QString& style = QStringLiteral("normal"),
                const Json& overrides = Json::object());
Json _cell(int row, int column, const QString& text, const QString& style, const Json& properties = Json::object());
Json _content_cell(int row, int column, const Json& content, const Json& properties = Json::object());
Json _edge(const QString& color = QStringLiteral("#c8ced3"), int border = 8, int style = 3);
// A copy of the properties with the same edge on all four sides.
Json _boxed(const Json& properties = Json::object(), const QString& color = QStringLiteral("#c8ced3"), int border = 8,
            int style = 3);

// ---- recipes: each returns one table entry {`table`: recipe} ----
Json recipe_information_table();
Json printable_recipe_card();
Json meeting_details_table();
Json meeting_action_items_table();
Json resume_position_table(const QString& role = QStringLiteral("Job Title — Organization"),
                           const QString& dates = QStringLiteral("20XX–20XX"),
                           const QString& location = QStringLiteral("City, State"));
Json resume_education_table();
Json invoice_identity_table();
Json invoice_dates_table();
Json invoice_bill_to_table();
Json invoice_items_table();
Json invoice_totals_table();

// The recipe a catalogue names, with its text arguments (only the position table takes any, up
// to three); nullopt for an unknown name or arguments it does not take.
std::optional<Json> table_recipe(const QString& name, const std::vector<QString>& arguments);

// The internal editable-table fixture "_table_invoice_test" (never listed).
Template invoice_template();

// The entries in order, each table entry replaced by its cell paragraphs: one new table id per
// table, `tableCell` on every cell paragraph, the structure (cells without content) on the first.
Json expand(const Json& content);

}  // namespace evrelle::workspace::templates
