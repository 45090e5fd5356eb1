#pragma once
// The ebook's style sheet and the program's own fonts it embeds.
#include "common/json.h"
#include "publishing/book.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace evrelle::publishing::epub {

struct FontFile {
    QString name;  // "fonts/" + normalised family + "-" + n + ".ttf"
    QString id;    // "font-" + normalised family + "-" + n
    QString path;  // on disk
};

struct EmbeddedFamily {
    QString family;
    QString normalised;
    std::vector<FontFile> files;
    QString license_path;  // "OFL.txt" beside the first file; empty when there is none
};

// The bundled families the edition uses, in the order of their names, with the files found
// below `fonts_folder`.
std::vector<EmbeddedFamily> embedded_fonts(const std::vector<Section>& sections, const Json& setup,
                                           const Json& front_matter, const QString& fonts_folder);

// Whether any run of the element is code in running text: its own runs, its table's cells and
// caption.
bool holds_inline_code(const Element& element);

// "style.css" as one line.
// `tables`: the book holds tables, which get their rules last; `code`: it holds code blocks;
// `inline_code`: code in running text.
QByteArray style_sheet(const Json& setup, const Json& front_matter, const std::vector<EmbeddedFamily>& fonts,
                       bool tables = false, bool code = false, bool inline_code = false);

}  // namespace evrelle::publishing::epub
