#pragma once

#include "common/fonts/fonts.h"

#include <QLabel>
#include <QPointer>
#include <QString>

class QComboBox;

namespace evrelle::shell {
class MainWindow;
}

namespace evrelle::workspace {

// A "▾" kept at the right edge of a combo, above its siblings. It lets the mouse through and never
// consumes what it watches; once the combo or the parent is gone it does nothing.
class ComboChevronOverlay : public QLabel {
public:
    ComboChevronOverlay(QComboBox* combo, QWidget* parent = nullptr, int right_gap = 3);

    void place();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QComboBox> combo_;
    QPointer<QWidget> parent_;
    int right_gap_;
};

// Fills the font-family combo with the catalogue's groups: bold headings that cannot be chosen,
// then each family previewed in its own face. The current text stays current when it is still
// offered, else the default font becomes current.
void populate_font_picker(QComboBox& picker, const fonts::SystemFamilies& system_families = std::nullopt);

// Applies a font family to the active editor's selection or new typing (an open text box takes
// any family, the manuscript only the catalogue's); on an empty manuscript it also becomes the
// manuscript's default font. Nothing in a read-only pane.
void choose_font(shell::MainWindow& window, const QString& family);

}  // namespace evrelle::workspace
