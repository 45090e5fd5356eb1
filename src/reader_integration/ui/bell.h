#pragma once

#include <QToolButton>

namespace evrelle::reader {

inline constexpr int BELL_WIDTH = 40;
inline constexpr int BELL_HEIGHT = 32;
inline constexpr int BELL_BADGE = 16;

// "Reader feedback · N unread" for a count, "Reader feedback" without one.
QString bell_label(int count);
// What the badge shows: the count below 10, else "9+".
QString bell_badge_text(int count);

// The notification bell of the file row: a tool button with the unread count as a badge.
class NotificationBell : public QToolButton {
    Q_OBJECT
public:
    explicit NotificationBell(QWidget* parent = nullptr);

    int unread() const { return unread_; }
    void set_count(int count);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void show_count();

    int unread_ = 0;
};

}  // namespace evrelle::reader
