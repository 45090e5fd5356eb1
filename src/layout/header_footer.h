#pragma once

#include "common/json.h"

#include <QString>
#include <array>
#include <utility>
#include <vector>

namespace evrelle::layout {

class BookLayout;

// The dynamic fields of header, footer and master texts, in the order they are expanded:
// "page", "pages", "title", "author", "section", "date".
using FieldValues = std::vector<std::pair<QString, QString>>;

// Field values of a page. `definition` is the page's master definition, or none; the page number
// counts from the definition's `pageStart`, else the settings' (1 when absent).
FieldValues field_values(BookLayout& book, int page, const Json* definition = nullptr, bool include_section = true);

// Replaces each "{name}" of the values, one field after the other, so a token inside an earlier
// value is expanded by a later field. Braces around any other name stay as written.
QString expand(const QString& text, const FieldValues& values);

// The left, centre and right texts of a page's header (`kind` "header") or footer ("footer").
std::array<QString, 3> regions_for(BookLayout& book, int page, const QString& kind);

}  // namespace evrelle::layout
