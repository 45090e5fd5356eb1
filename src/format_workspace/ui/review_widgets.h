#pragma once
// The widgets of the Review step's page: a two-column row that stacks when narrow, a grid of
// action buttons that rearranges by width, and the list of finding cards. Presentation only:
// what the cards say comes from the items the review logic fills.
#include <QFrame>
#include <QString>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>
#include <vector>

class QBoxLayout;
class QGridLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace evrelle::format_workspace {

// Item data of a finding row, read by IssueRows when it draws the cards.
namespace issue_role {
inline constexpr int INDEX = Qt::UserRole;       // position in the review's displayed findings
inline constexpr int TITLE = Qt::UserRole + 1;
inline constexpr int LOCATION = Qt::UserRole + 2;
inline constexpr int MESSAGE = Qt::UserRole + 3;
inline constexpr int CATEGORY = Qt::UserRole + 4;  // the finding's category
inline constexpr int ACCEPTED = Qt::UserRole + 5;  // left as is, listed with the reviewed decisions
}  // namespace issue_role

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

// The finding cards: one card widget per row of a list whose own painting is switched off. The
// list never scrolls: it is as tall as its cards and the page scrolls. One actions widget moves
// into the selected card and back home to the left column, so it survives every rebuild.
// A card costs a dozen styled widgets, so hundreds of them would hold the interface for seconds:
// the first screens of cards (and the current one) are made at once, the rest in slices on the
// next turns of the event loop, each followed by `cards_added`.
class IssueRows : public QTreeWidget {
    Q_OBJECT
public:
    explicit IssueRows(QWidget* parent = nullptr);

    void present();
    void clear();
    void release_actions();
    void reflow();
    void paint_states();

    // The parts of the row's card: null for a row without one.
    struct Card {
        QWidget* holder = nullptr;
        QFrame* frame = nullptr;
        QVBoxLayout* content = nullptr;
        QLabel* passage = nullptr;
    };
    Card card(int row) const;
    bool all_cards_built() const;
    int hovered_row() const { return hovered_; }

    QWidget* actions_widget = nullptr;
    QBoxLayout* actions_home = nullptr;
    QWidget* actions_after = nullptr;
    QTimer reflow_timer;

signals:
    void cards_added();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    static constexpr int FIRST_CARDS = 24;
    static constexpr int CARD_SLICE_MS = 12;
    void build_card(int row);
    void build_more_cards();
    void watch(QWidget* widget, int row);
    std::vector<Card> cards_;
    int hovered_ = -1;
    int next_card_ = 0;
    int attention_row_ = -1;
    QTimer card_timer_;
};

}  // namespace evrelle::format_workspace
