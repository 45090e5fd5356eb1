#pragma once

#include <QString>
#include <functional>

class QObject;
class QWidget;

namespace evrelle::editor {
class PagedEditor;
}

namespace evrelle::shell {

class MainWindow;

// What the help service adds to the window's settings dialogs, installed in the program's
// registry with the help service. Until then a field only names its topic.
struct HelpHooks {
    // Makes the window's help system, once, while the window is built (after its page appearance,
    // before focus mode), as a child of the window that goes with it.
    std::function<void(MainWindow& window)> install;
    // Returns the widget that stands in the form for `control`: the control beside a "?" button
    // opening the article's quick help. Sets the control's `help_context`.
    std::function<QWidget*(MainWindow& window, QWidget* control, const QString& article)> field;
};

// The editing of a text box's own text, installed in the program's registry with the text-box
// commands. Until then no box text is edited in place, and the paragraph commands always work on
// the manuscript.
struct TextBoxEditing {
    // Whether the editor is editing a text box's text at the moment.
    std::function<bool(editor::PagedEditor& editor)> editing;
    // The paragraph dialog of the box being edited (also on a read-only manuscript).
    std::function<void(editor::PagedEditor& editor)> paragraph_dialog;
    // Space before and after become 0 in the box's selected paragraphs, or its whole text when
    // `whole`; the box keeps its cursor and the focus and reports the change itself.
    std::function<void(editor::PagedEditor& editor, bool whole)> remove_paragraph_spacing;
};

// The help topic property that F1 and the help service read.
inline constexpr const char* HELP_CONTEXT = "help_context";

// Wraps a dialog's control for its help article; what `help_field` is for one window.
using HelpField = std::function<QWidget*(QWidget* control, const QString& article)>;
// Only names the topic: the control's `help_context` is the article.
QWidget* plain_help_field(QWidget* control, const QString& article);

// The form widget for `control` with the help article `article`: the help service's field when
// one is installed, else the control itself carrying the article as its help topic.
QWidget* help_field(MainWindow& window, QWidget* control, const QString& article);

}  // namespace evrelle::shell
