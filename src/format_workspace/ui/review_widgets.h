#pragma once
// The widgets of the Review step's page: a two-column row that stacks when narrow, a grid of
// action buttons that rearranges by width, and small visual helpers. The finding cards are in
// review_cards.h.
#include <QString>
#include <QWidget>
#include <vector>

class QBoxLayout;
class QGridLayout;
class QLabel;
class QPushButton;

namespace evrelle::format_workspace {

// Applies the style sheet again after a property the sheet selects on changed.
void repolish(QWidget* widget);
// A drop shadow for a card.
void shadow(QWidget* widget);
// A round badge showing the named icon.
QLabel* icon_badge(const QString& name, int size = 42, const QString& color = QStringLiteral("#b9501b"),
                   const QString& background = QStringLiteral("#f5e9db"));
// Gives a button its icon and `primary` property; width at most its hint, fixed height.
void icon_button(QPushButton* button, const QString& name, bool primary = false);

// Two widgets side by side, stacked top to bottom when narrower than `threshold`.
class ResponsiveRow : public QWidget {
public:
    ResponsiveRow(QWidget* left, QWidget* right, int threshold = 760, int left_stretch = 2, int right_stretch = 1,
                  bool top = true, QWidget* parent = nullptr);
    bool stacked() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QBoxLayout* layout_;
    int threshold_;
};

// Action buttons in three, two or one columns as the width allows; widgets added below span the
// width under the last row of buttons.
class CompactActions : public QWidget {
public:
    explicit CompactActions(QWidget* parent = nullptr);
    void add(QPushButton* button);
    void add_below(QWidget* widget);
    void arrange();
    // Lays the buttons out again after some were shown or hidden.
    void rearrange();
    int columns() const { return columns_; }

    std::vector<QPushButton*> buttons;
    QGridLayout* grid;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place(int columns);
    std::vector<QWidget*> below_;
    int columns_ = 0;
};

}  // namespace evrelle::format_workspace
