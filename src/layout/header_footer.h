#pragma once

#include "common/json.h"

#include <QString>
#include <array>
#include <optional>
#include <utility>
#include <vector>

class QTextDocument;

namespace evrelle::layout {

class BookLayout;

// The dynamic fields of header, footer and master texts, in the order they are expanded:
// "page", "pages", "title", "author", "section", "date".
using FieldValues = std::vector<std::pair<QString, QString>>;

// ---- the master state of a live document ----
// The state lives as JSON on the document's root frame, so that changing it is one undoable
// format change; the one reader and writer are the document mapping's.
Json empty_state();
// The state of the document, or the empty state when it holds none.
Json read_state(const QTextDocument& document);
// Writes the state onto the root frame; the caller opens an edit block to make it one undo step.
void write_state(QTextDocument& document, const Json& state);

// The definition a page uses and its name. A page without an assignment uses "first" (page 0)
// or "following"; a map assignment is a detached layout ("detached"); a name that is not defined
// gives no definition with that name; a null assignment gives neither.
struct PageMaster {
    std::optional<Json> definition;
    std::optional<QString> name;
};
PageMaster definition_for(const Json& state, int page);

// Field values of a page. `definition` is the page's master definition, or none; the page number
// counts from the definition's `pageStart`, else the settings' (1 when absent).
FieldValues field_values(BookLayout& book, int page, const Json* definition = nullptr, bool include_section = true);

// Replaces each "{name}" of the values, one field after the other, so a token inside an earlier
// value is expanded by a later field. Braces around any other name stay as written.
QString expand(const QString& text, const FieldValues& values);

// Adds a master definition's automatic footer number ("numbering") to its three footer texts:
// " {page}" after the text of the numbered region, left and right exchanged on an even page when
// mirrored. A region that already shows the page number keeps its one number, so the same number
// is never drawn twice in one place.
void add_footer_number(std::array<QString, 3>& texts, const Json& definition, bool even_page);

// The left, centre and right texts of a page's header (`kind` "header") or footer ("footer"):
// the page's master definition decides them, with the footer's automatic number; without a usable
// definition they are the settings' texts.
std::array<QString, 3> regions_for(BookLayout& book, int page, const QString& kind);

}  // namespace evrelle::layout
