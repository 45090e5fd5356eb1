#pragma once

#include <QString>

namespace evrelle::editor {

class EditingCore;

// Text composed through an input method (dead keys, East Asian input, touch keyboards). The
// unfinished composition is the view's to show; only committed text reaches the document.
class CompositionCommands {
public:
    explicit CompositionCommands(EditingCore& core) : core_(core) {}

    // One composition step as one undo step of its own, never joined to typed text: the range of
    // `replacement_length` characters at `replacement_start` (relative to the caret; a start
    // after the caret counts from the caret) is selected and the commit is inserted over it.
    // Nothing when read-only. A replacement without commit text leaves its range selected.
    // The caller ends with `cursor_updated`.
    void commit(const QString& text, int replacement_start = 0, int replacement_length = 0);

    // The commit as it may reach the page: no control characters and no characters that would
    // break a paragraph without a paragraph format (U+2029, the frame marks), no U+FFFC.
    static QString typeable_text(const QString& text);

private:
    EditingCore& core_;
};

}  // namespace evrelle::editor
