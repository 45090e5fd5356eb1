#pragma once

#include "shell/form_dialog.h"

class QSplitter;
class QString;
class QWidget;

namespace evrelle::shell {

// The widths of the side panels beside the manuscript. A side folds down to its 24 px edge tab;
// showing or hiding a side never leaves the editor area narrower than `EDITOR_MINIMUM_WIDTH`.
inline constexpr int EDGE_TAB_WIDTH = SidePanelTab::WIDTH;
inline constexpr int NOTES_MINIMUM_WIDTH = 230;
inline constexpr int NOTES_MAXIMUM_WIDTH = 520;
inline constexpr int NAVIGATION_MINIMUM_WIDTH = 180;
inline constexpr int NAVIGATION_MAXIMUM_WIDTH = 420;
inline constexpr int EDITOR_MINIMUM_WIDTH = 300;

// The workspace splitter holds the navigation shell, the editor area and the notes shell, in this
// order. `preferred` is the content width a side remembers.

// Opens the notes shell (the splitter's third widget) to its preferred width.
void show_notes_side(QSplitter& splitter, QWidget& shell, int preferred);
// Folds the notes shell to its tab; returns the preferred width to remember (its width when it was
// open wide enough to mean one).
int hide_notes_side(QSplitter& splitter, QWidget& shell, int preferred);
// Opens the navigation shell (the splitter's first widget) to its preferred width; the notes side
// (`notes_shell`, may be null) keeps its width.
void show_navigation_side(QSplitter& splitter, QWidget& shell, const QWidget* notes_shell, int preferred);
// Folds the navigation shell to its tab; the notes side keeps its width.
void hide_navigation_side(QSplitter& splitter, QWidget& shell);

// The rail a side panel folds down to, named `name`, with the panel's edge tab at its top.
QWidget* side_panel_rail(const QString& name, SidePanelTab* tab);

}  // namespace evrelle::shell
