#pragma once
// Helpers the step screens share, and the page canvas that paints pages of a
// print layout somebody else built.
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

class QLabel;
class QLayout;
class QPaintEvent;
class QPushButton;

namespace evrelle::publishing {
class PrintLayout;
}

namespace evrelle::format_workspace {

// A word-wrapping plain-text label without a role.
QLabel* label(const QString& text);
// A push button whose click calls `callback`, added to `layout`.
QPushButton* button(const QString& text, std::function<void()> callback, QLayout* layout);

// Callers set the fields, then call `refresh`. A layout still being built
// paints nothing.
class PageCanvas : public QWidget {
public:
    explicit PageCanvas(QWidget* parent = nullptr);

    const publishing::PrintLayout* rendering = nullptr;
    int page = 0;
    double zoom = 1;
    bool facing = false;

    // The page indices shown; on a spread the left one may be -1 (the first page
    // stands alone).
    std::vector<int> visible_pages() const;
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace evrelle::format_workspace
