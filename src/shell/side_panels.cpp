/*
 * Opens and folds the panels on either side of the editor by rewriting the splitter's list of
 * sizes. Each change first sets the shell's width limits, then takes the width from the editor's
 * entry or gives it back, so the opposite side keeps its entry. Widths in the splitter include the
 * edge tab, while preferred widths leave it out.
 */
#include "shell/side_panels.h"

#include "theme/style_tokens.h"

#include <QList>
#include <QSplitter>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <numeric>

namespace evrelle::shell {

namespace {

// The width the splitter gives `widget`, or 0 when it is not one of its widgets.
int side_width(const QSplitter& splitter, const QList<int>& sizes, const QWidget* widget) {
    const int index = widget ? splitter.indexOf(const_cast<QWidget*>(widget)) : -1;
    return index >= 0 && index < sizes.size() ? sizes[index] : 0;
}

int total(const QList<int>& sizes) { return std::accumulate(sizes.begin(), sizes.end(), 0); }

}  // namespace

void show_notes_side(QSplitter& splitter, QWidget& shell, int preferred) {
    // The limits come before `setSizes`: the splitter respects them, and the folded shell's
    // maximum would hold it at the tab's width.
    shell.setMinimumWidth(NOTES_MINIMUM_WIDTH + EDGE_TAB_WIDTH);
    shell.setMaximumWidth(NOTES_MAXIMUM_WIDTH + EDGE_TAB_WIDTH);
    if (splitter.count() != 3) return;
    const QList<int> sizes = splitter.sizes();
    const int notes = std::clamp(preferred, NOTES_MINIMUM_WIDTH, NOTES_MAXIMUM_WIDTH) + EDGE_TAB_WIDTH;
    // Sizes {204, 900, 24} with 300 preferred give 324 for the notes and 1128 - 204 - 324 = 600
    // for the editor.
    const int editor = std::max(EDITOR_MINIMUM_WIDTH, total(sizes) - sizes[0] - notes);
    splitter.setSizes({sizes[0], editor, notes});
}

int hide_notes_side(QSplitter& splitter, QWidget& shell, int preferred) {
    // Read before the limits change, because narrowing the shell can resize it.
    const QList<int> sizes = splitter.sizes();
    const int index = splitter.indexOf(&shell);
    const int width = index >= 0 ? sizes[index] : shell.width();
    // A shell narrower than this was never really open: it says nothing about the author's width.
    if (width > EDGE_TAB_WIDTH + 20) preferred = width - EDGE_TAB_WIDTH;
    shell.setMinimumWidth(EDGE_TAB_WIDTH);
    shell.setMaximumWidth(EDGE_TAB_WIDTH);
    if (splitter.count() == 3) {
        // {204, 600, 324} becomes {204, 900, 24}: the 300 beyond the tab go to the editor.
        const int editor = std::max(EDITOR_MINIMUM_WIDTH, sizes[1] + std::max(0, sizes[2] - EDGE_TAB_WIDTH));
        splitter.setSizes({sizes[0], editor, EDGE_TAB_WIDTH});
    }
    return preferred;
}

void show_navigation_side(QSplitter& splitter, QWidget& shell, const QWidget* notes_shell, int preferred) {
    shell.setMinimumWidth(NAVIGATION_MINIMUM_WIDTH + EDGE_TAB_WIDTH);
    shell.setMaximumWidth(NAVIGATION_MAXIMUM_WIDTH + EDGE_TAB_WIDTH);
    if (splitter.count() < 2) return;
    const QList<int> sizes = splitter.sizes();
    const int navigation = std::clamp(preferred, NAVIGATION_MINIMUM_WIDTH, NAVIGATION_MAXIMUM_WIDTH) + EDGE_TAB_WIDTH;
    // Looked up by widget, not by position, because the splitter may hold only two; the notes then
    // count as 0.
    const int notes = side_width(splitter, sizes, notes_shell);
    QList<int> result = sizes;
    result[0] = navigation;
    result[1] = std::max(EDITOR_MINIMUM_WIDTH, total(sizes) - navigation - notes);
    splitter.setSizes(result);
}

void hide_navigation_side(QSplitter& splitter, QWidget& shell) {
    shell.setMinimumWidth(EDGE_TAB_WIDTH);
    shell.setMaximumWidth(EDGE_TAB_WIDTH);
    if (splitter.count() < 2) return;
    QList<int> sizes = splitter.sizes();
    // Worked out before `sizes[0]` is overwritten: {224, 700, 324} gives up 200 and becomes {24,
    // 900, 324}.
    const int given_up = std::max(0, sizes[0] - EDGE_TAB_WIDTH);
    sizes[1] = std::max(EDITOR_MINIMUM_WIDTH, sizes[1] + given_up);
    sizes[0] = EDGE_TAB_WIDTH;
    splitter.setSizes(sizes);
}

// The rail is made without a parent, so the caller must place it in one. Adding `tab` to the
// layout makes it the rail's child.
QWidget* side_panel_rail(const QString& name, SidePanelTab* tab) {
    auto* rail = new QWidget;
    rail->setObjectName(name);
    rail->setFixedWidth(SidePanelTab::WIDTH);
    rail->setStyleSheet(workspace::SIDE_PANEL_RAIL_STYLE);
    auto* layout = new QVBoxLayout(rail);
    layout->setContentsMargins(0, SidePanelTab::TOP_OFFSET, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(tab, 0, Qt::AlignTop);
    layout->addStretch(1);
    return rail;
}

}  // namespace evrelle::shell
