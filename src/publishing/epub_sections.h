#pragma once
// The XHTML documents of an ebook's sections: heading groups, chapter ornaments, and the element
// walk with lists, reference entries, figures, scene breaks and drop caps.
#include "common/json.h"
#include "publishing/book.h"

#include <QByteArray>
#include <QString>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace evrelle::publishing::epub {

struct SectionContext {
    const Json& setup;
    QString language;
    std::map<QString, QString> asset_files;  // asset id to its file name in the archive
    std::map<QString, QString> link_targets;  // block id to the href of its place in the book
    std::set<QString> linked_blocks;          // the blocks internal links go to
};

struct SectionDocument {
    QByteArray xhtml;
    std::optional<QString> svg_ornament;  // the drawn ornament's id when the document shows one
};

// The XHTML id an element of the given id is written with (unique as element ids are).
QString anchor_id(const QString& element_id);
// Records, for each block of `section`, the place an internal link to it goes: its heading's id
// in `file`, or the section's own heading.
void add_link_targets(std::map<QString, QString>& targets, const Section& section, const QString& file);
// The ids of the blocks the internal links of these sections go to.
std::set<QString> linked_blocks(const std::vector<Section>& sections);

// The heading's text, or the section kind when it is empty.
QString section_title(const Section& section);
SectionDocument section_document(const Section& section, const SectionContext& context);

// Plain decimal notation for style numbers: whole values of an integer type without a point
// ("28pt", "1em"), computed ones as Python writes floats ("12.0pt", "0.35em").
QString style_number(const Json& value);

}  // namespace evrelle::publishing::epub
