#pragma once

// Header and footer parts: the settings' texts for a manuscript without master pages, the
// first-page, default and even-page variants of its master pages otherwise.

#include "model/record/project.h"
#include "word/docx_package.h"

#include <QDate>

namespace evrelle::word {

struct HeaderContext {
    const model::ProjectRecord& project;
    DocxPackage& package;
    Element& section;
    double text_width = 0;       // twips
    QDate today;                 // "{date}"
};

// Writes the header and footer parts and adds their references to the section; true when odd
// and even headers are in use. Sets `first_page` when a first-page variant was written.
bool write_headers(const HeaderContext& context, bool& first_page);

}  // namespace evrelle::word
