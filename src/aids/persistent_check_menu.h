#pragma once

#include <QMenu>

namespace evrelle::aids {

// A menu in which choosing an enabled checkable entry that has no submenu and belongs to no
// exclusive group toggles it and leaves the menu open, by mouse release or by Return, Enter or
// Space on the highlighted entry; everything else behaves as in an ordinary menu.
class PersistentCheckMenu : public QMenu {
    Q_OBJECT
public:
    using QMenu::QMenu;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace evrelle::aids
