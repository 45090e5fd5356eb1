#pragma once

#include <QString>
#include <vector>

class QTextCursor;
class QTextDocument;

namespace evrelle::editor {

class EditingCore;

// One spacing fix: the text from `start` to `end` (UTF-16 positions of the live document) becomes
// `replacement`, which is either empty or one space.
struct SpacingChange {
    int start = 0;
    int end = 0;
    QString replacement;
    bool operator==(const SpacingChange&) const = default;
};

// The spacing fixes inside the selection of `scope`, in document order and never overlapping:
// with `spaces`, runs of two or more U+0020 shrink to one and spaces ending a paragraph go; with
// `blanks`, empty or blank paragraphs go, except the last one, those in tables or lists, those
// with a page break and one directly before a table (removing that one would select into the
// table, and Qt then takes the whole table with it). Changes nothing.
std::vector<SpacingChange> cleanup_changes(const QTextDocument& document, const QTextCursor& scope,
                                           bool spaces = true, bool blanks = false);

// The scope's selected text, paragraphs on lines of their own, as it reads once the changes are
// applied.
QString cleanup_preview(const QTextCursor& scope, const std::vector<SpacingChange>& changes);

// Applying a clean-up to the core's document as one undo step. Plain text replacements only, so
// formats, identities and note anchors stay; a removed paragraph's follower keeps its own format.
class CleanupCommands {
public:
    explicit CleanupCommands(EditingCore& core) : core_(core) {}

    // Applies a list `cleanup_changes` made for this document in its current state; false when
    // read-only or the list is empty.
    bool apply_changes(const std::vector<SpacingChange>& changes);

private:
    EditingCore& core_;
};

}  // namespace evrelle::editor
