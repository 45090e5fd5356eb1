#pragma once

#include <QTextBlock>
#include <optional>
#include <vector>

class QTextCursor;
class QTextDocument;

namespace evrelle::editor {

class EditingCore;

// The paragraph values the paragraph settings change, in document units: indents and spaces in
// pixels, the line height in percent of single spacing. An absent value is left as each
// paragraph has it, so changing one setting never copies the others onto every paragraph.
struct ParagraphChange {
    std::optional<double> first_line;
    std::optional<double> left;
    std::optional<double> right;
    std::optional<double> before;
    std::optional<double> after;
    std::optional<double> line_height;

    bool empty() const { return !first_line && !left && !right && !before && !after && !line_height; }
};

// Paragraph settings, the removal of space between paragraphs and the header and footer
// suppression flags. Each ends the typing undo
// group, is one undo step, leaves the caret where it was and does nothing while the core is
// read-only.
class ParagraphCommands {
public:
    explicit ParagraphCommands(EditingCore& core) : core_(core) {}

    // Merges the change into the paragraphs the selection touches (the caret's paragraph without
    // one), or into every paragraph when `whole`. False when nothing was changed.
    bool apply(const ParagraphChange& change, bool whole);
    // Space before and after become 0 in the touched paragraphs, or in every paragraph when `whole`.
    bool remove_spacing(bool whole);

    // Writes both header and footer suppression flags on the touched paragraphs.
    bool set_suppression(bool header, bool footer);

    // `apply` and `remove_spacing` for any document and cursor (an open text box's), without the core's checks.
    static void apply_to(QTextDocument& document, const QTextCursor& cursor, const ParagraphChange& change, bool whole);
    static void remove_spacing_in(QTextDocument& document, const QTextCursor& cursor, bool whole);

private:
    bool run(const ParagraphChange& change, bool whole);

    EditingCore& core_;
};

}  // namespace evrelle::editor
