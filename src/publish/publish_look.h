#pragma once
// The small look pieces Publish's screens share, and the repeated-word review with them.
#include <QString>
#include <utility>

class QFrame;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace evrelle::publish {

// A 24 by 24 line icon: "eye", "tag", and a book for any other kind.
QLabel* section_icon(const QString& kind, QWidget* parent = nullptr);

// A white rounded card: its icon beside the title, the subtitle under them; callers add their rows
// to the returned body.
std::pair<QFrame*, QVBoxLayout*> card(const QString& title, const QString& subtitle, const QString& kind,
                                      QWidget* parent = nullptr);

}  // namespace evrelle::publish
