#pragma once
// Dialogs and windows that become pages of the author workspace while it shows, and run as
// ordinary modal dialogs or top-level windows while Rudiz shows.

#include <functional>

class QDialog;
class QWidget;

namespace evrelle::author_hub {

class AuthorHub;

// The hub of the first main window met walking up from `widget` (itself included), when that
// window shows its hub; else null (in particular while the writing workspace shows).
AuthorHub* active_hub(QWidget* widget);

// Makes a dialog's form usable on small screens: long rows wrap, the body between header and
// footer scrolls, the size fits the screen. Runs once per dialog; a dialog with `layoutPrepared`
// set is left alone.
void prepare_workflow_layout(QDialog& dialog);

// Runs `dialog` to its end and gives its result code: embedded as a hub page over a nested event
// loop while the hub of the dialog's parent shows, else modally. `on_navigate` is the caller's
// handler for the author navigating away (a Publish step's save); without it the page has a
// "← Back" button and navigating away rejects the dialog. Read the dialog's values right after
// the call: the page that hosted it is disposed of once control returns to the event loop (the
// dialog itself goes back to its own parent, hidden).
int exec_workflow(QDialog& dialog, std::function<void()> on_navigate = {});

// Shows a window that stays open as a page of the hub of `window` while it shows, else as its
// own window, raised and active. Returns at once.
void show_workflow(QWidget& widget, QWidget* window);

}  // namespace evrelle::author_hub
