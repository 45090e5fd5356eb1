#pragma once
// A sidebar entry of the hub: a push button that assistive technology presses (its press action
// navigates like a click, so no entry is merely toggled), that Enter opens and that the arrow keys
// leave for the previous or next entry. In a narrow sidebar its text ends in "…" and the whole
// text becomes its tool tip (unless it has a tool tip of its own).

#include <QPushButton>

class QStyleOptionButton;

namespace evrelle::author_hub {

class NavButton : public QPushButton {
public:
    NavButton(const QIcon& icon, const QString& text, QWidget* parent);

    // The text as the entry shows it at its present width.
    QString shown_text() const;
    // As narrow as an icon and "…": the sidebar never grows past its width for a long text.
    QSize minimumSizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString elided(const QStyleOptionButton& option) const;
    // Focuses the visible, enabled entry `step` places away among the parent's entries.
    void move_focus(int step);
};

}  // namespace evrelle::author_hub
