#pragma once
// A sidebar entry of the hub: a push button that assistive technology presses (its press action
// navigates like a click, so no entry is merely toggled), that Enter opens and that the arrow keys
// leave for the previous or next entry.

#include <QPushButton>

namespace evrelle::author_hub {

class NavButton : public QPushButton {
public:
    NavButton(const QIcon& icon, const QString& text, QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Focuses the visible, enabled entry `step` places away among the parent's entries.
    void move_focus(int step);
};

}  // namespace evrelle::author_hub
