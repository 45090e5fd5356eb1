#pragma once
// The finding cards of the Review step: one list view over a model of the listed findings, whose
// delegate paints each card, and the one actions widget laid over the selected card. No widget per
// finding: hundreds of findings cost a model row each, and only the visible cards are painted.
#include <QAbstractListModel>
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QListView>
#include <QString>
#include <QStyledItemDelegate>
#include <QTimer>
#include <optional>
#include <utility>
#include <vector>

class QBoxLayout;

namespace evrelle::format_workspace {

// What a card shows of one listed finding.
struct IssueCardRow {
    QString id;
    QString title;
    QString location;
    QString message;
    QString category;       // the finding's category
    bool accepted = false;  // left as is, listed with the reviewed decisions
    bool operator==(const IssueCardRow&) const = default;
};

// How a card marks its finding: the badge's `severity` look and text, and the icon beside it.
struct CardLook {
    QString severity, badge, icon, color;
};
CardLook card_look(const IssueCardRow& row);

// The listed findings. Names and descriptions for assistive technology come from here: each row is
// named by its finding's title, with the message as its description.
class IssueModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Replaces the rows, touching only those that differ: the rows shared at both ends stay (and
    // with them the current row), the ones in between are removed and inserted, and a row whose
    // finding stayed but whose text changed is reported changed. With nothing shared, one reset.
    void set_rows(std::vector<IssueCardRow> rows);
    const IssueCardRow& row(int index) const { return rows_[size_t(index)]; }
    // The first finding that could not be resolved (the one under "Needs Attention"), or -1.
    int attention_row() const { return attention_row_; }

private:
    void find_attention_row();
    std::vector<IssueCardRow> rows_;
    int attention_row_ = -1;
};

class CompactActions;
class IssueRows;

// Where everything of one card lies inside its row.
struct CardGeometry {
    int height = 0;  // the row's
    QRect header;    // "Needs Attention", empty for every other row
    QRect card;
    QRect icon;
    QRect title;
    QRect badge;
    QRect location;
    QRect message;
    QRect passage;
    QRect actions;  // empty unless the actions lie in this card
    QRect arrow;
};

// Paints the cards. Text heights are kept per text for the current width and font, so measuring
// hundreds of rows again (after a result, a selection, a resize) is a few lookups per row.
class CardDelegate : public QStyledItemDelegate {
public:
    explicit CardDelegate(IssueRows* rows);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The card of `row` laid out in a row rectangle whose top left is `origin`.
    CardGeometry geometry(int row, QPoint origin) const;
    void forget_sizes() const;

private:
    enum Kind { TITLE, MUTED, PASSAGE, KINDS };
    const QFont& font(Kind kind) const;
    int text_height(Kind kind, const QString& text, int width) const;
    void check_fonts() const;

    IssueRows* rows_;
    mutable QFont base_;
    mutable QFont fonts_[KINDS];
    mutable std::optional<QFontMetricsF> metrics_[KINDS];
    mutable QFont badge_font_;
    mutable int width_ = -1;
    mutable QHash<std::pair<QString, int>, int> heights_[KINDS];
    mutable QHash<QString, QSize> badges_;
};

// The finding cards: a list as tall as its cards (the page scrolls, never the list). The current
// row is the selected card; it shows the passage of the finding and holds the actions widget,
// which otherwise lives in the left column right after `actions_after`.
class IssueRows : public QListView {
    Q_OBJECT
public:
    explicit IssueRows(QWidget* parent = nullptr);

    IssueModel& findings() const { return *model_; }
    int current_row() const;
    int hovered_row() const { return hovered_; }

    // After the rows changed: the actions go home, the hover is forgotten, the cards are measured.
    void present();
    void release_actions();
    // Lays the actions widget over the current card.
    void hold_actions();
    bool actions_in_card() const;
    // Measures the cards, lays the list out, fixes its height and places the actions.
    void reflow();
    // Repaints the cards whose selected or hovered look changed.
    void paint_states();

    // The passage line shown in the card of the finding `id` while it is current.
    void set_passage(const QString& id, const QString& passage);
    QString passage(int row) const;
    // The width the cards are laid out for, and the actions' height at a content width.
    int layout_width() const;
    int actions_height(int width) const;
    // The card of `row` laid out in the list's viewport; all empty for no row.
    CardGeometry card(int row) const;

    CompactActions* actions_widget = nullptr;
    QBoxLayout* actions_home = nullptr;
    QWidget* actions_after = nullptr;
    QTimer reflow_timer;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void set_hovered(int row);
    void place_actions();
    void repaint_row(int row);

    IssueModel* model_;
    CardDelegate* delegate_;
    int hovered_ = -1;
    int painted_current_ = -1;
    int painted_hovered_ = -1;
    QString passage_id_;
    QString passage_;
    bool watching_actions_ = false;
};

}  // namespace evrelle::format_workspace
