#pragma once

// Paragraph styles in the live document: the registry text on the root frame, a paragraph's style
// and outline level, and the style values of Qt formats.

#include "common/json.h"

#include <QString>
#include <map>
#include <vector>

class QTextBlock;
class QTextBlockFormat;
class QTextCharFormat;
class QTextDocument;

namespace evrelle::model::styles {

// The registry text of the document's root frame; empty when it holds none.
QString registry_text(const QTextDocument& document);
// Moves whenever the document's registry text may have changed: every write, and any other change
// (an undo) seen since the last call. Parts that show styles rebuild only when it moved.
unsigned long long registry_revision(const QTextDocument& document);
// Writes a registry map into the root frame as JSON text (keys sorted, non-ASCII as itself).
// Outside population this is an undoable change that joins whatever edit block is open.
void write_registry(QTextDocument& document, const Json& registry);
// Writes the registry of the settings; populate calls it once all blocks are in place.
void install_registry(QTextDocument& document, const Json& settings);

// The style id of a paragraph: its STYLE_ID, else the id of its legacy style name, else "normal".
QString block_identity(const QTextBlock& block);
// The outline level of the paragraph's style, or its own heading level when the style has none;
// 0 to 9.
int outline_level(const QTextBlock& block, const Json& settings);

// The outline levels of many paragraphs under the same settings: resolving a style is far dearer
// than a paragraph, so each style is resolved once. `settings` must outlive it.
class OutlineLevels {
public:
    explicit OutlineLevels(const Json& settings) : settings_(settings) {}
    int operator()(const QTextBlock& block);

private:
    const Json& settings_;
    std::map<QString, long long> style_levels_;
};

// An outline entry: a heading, or the first paragraph of an imported file (a merge point).
struct OutlineEntry {
    int position = 0;
    int level = 1;
    QString text;
    QString style;
    bool merge = false;
    // The heading stands in a table cell: listed, but no place to put whole paragraphs.
    bool in_table = false;
};

// The outline of a document: the paragraphs with an outline level and visible text (white space
// collapsed), and with `merge_points` each imported file once, after the heading of its first
// paragraph.
std::vector<OutlineEntry> outline_entries(const QTextDocument& document, const Json& settings, bool merge_points = false);

// The nine character values of a format, as a style definition holds them.
Json character(const QTextCharFormat& format);
// The paragraph values of a block format (no `style`, `styleId`), lengths in twips.
Json paragraph(const QTextBlockFormat& format);

// Images, text-box anchors and drop-cap pictures: never read for style values nor restyled.
bool is_object_fragment(const QTextCharFormat& format);

}  // namespace evrelle::model::styles
