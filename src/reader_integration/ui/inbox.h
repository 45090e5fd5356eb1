#pragma once
// The Reader Feedback page: every reader comment on the signed-in author's beta books, with
// summary figures, tabs, filters, search and sorting, and a detail pane that shows the commented
// passage in the snapshot the reader read. Feedback is marked resolved or open and opened in its
// manuscript from here; it is never edited or deleted.

#include "common/json.h"
#include "reader_integration/reader_store.h"

#include <QDateTime>
#include <QDialog>
#include <QString>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollArea;
class QSplitter;
class QToolButton;
class QVBoxLayout;

namespace evrelle::reader {

class InboxRow;
class ScreenHost;
class SmoothListWidget;

inline constexpr int INBOX_WIDE = 980;
inline constexpr int INBOX_MEDIUM = 720;
inline constexpr int DETAIL_HEADER_WIDE = 700;
// The tabs: what each keeps, its title and its icon.
inline constexpr const char* INBOX_TABS[] = {"all", "comments", "issues", "resolved"};
inline constexpr const char* INBOX_TAB_TITLES[] = {"All", "Comments", "Issues", "Resolved"};
inline constexpr const char* INBOX_TAB_ICONS[] = {"beta-users", "beta-message", "warning", "check"};

class FeedbackInbox : public QDialog {
    Q_OBJECT
public:
    // One comment as the inbox holds it, with what its filters and search read.
    struct Row {
        Json comment;
        bool unread = true;
        bool resolved = false;
        QString book_key, reader_key, source, haystack;
        bool issue = false;
        std::optional<QDateTime> time;
    };

    explicit FeedbackInbox(ScreenHost& host, QWidget* parent = nullptr);

    // The controller's rows of every comment ({annotation, unread}, newest first).
    void refresh(const std::vector<Notification>& notifications);
    // Makes the comment current at the next rebuild; `asked` when the author asked to open it,
    // which marks it read once the inbox shows it.
    void select_comment(const QString& comment_id, bool asked = true);
    void toggle_resolved();
    void clear_filters();
    void set_filter(const QString& filter);

    const QString& selected_comment_id() const { return selected_comment_id_; }
    const std::vector<Row>& rows() const { return rows_; }
    // The listed rows, in order, as indexes into `rows`.
    const std::vector<size_t>& filtered() const { return filtered_; }
    QComboBox* book_combo() const { return book_combo_; }
    QComboBox* reader_combo() const { return reader_combo_; }
    QComboBox* source_combo() const { return source_combo_; }
    QComboBox* sort_combo() const { return sort_combo_; }
    QLineEdit* search() const { return search_; }
    SmoothListWidget* listing() const { return list_; }
    // The row's widget, made when first asked for (the rows in view are made as they come into
    // view); null past the list's end.
    InboxRow* row_widget(int index);
    QLabel* empty_label() const { return empty_; }
    QPushButton* clear_button() const { return clear_; }
    QLabel* status_line() const { return status_; }
    QPushButton* tab(int index) const { return tabs_[size_t(index)]; }
    QLabel* figure(int index) const { return figures_[size_t(index)]; }
    // The word after a figure: "reader" beside 1, "readers" beside any other number.
    QLabel* figure_caption(int index) const { return figure_captions_[size_t(index)]; }
    QWidget* detail_pane() const { return detail_pane_; }
    QLabel* detail_field(const char* name) const;
    QPushButton* resolve_button() const { return resolve_; }
    QPushButton* previous_button() const { return previous_; }
    QPushButton* next_button() const { return next_; }
    QToolButton* filters_button() const { return filters_button_; }
    QPushButton* back_button() const { return back_; }
    QWidget* filter_grid_holder() const { return grid_holder_; }
    QSplitter* splitter() const { return splitter_; }
    int filter_columns() const { return columns_; }
    // How many figures, and tabs, stand side by side.
    int summary_columns() const { return summary_columns_; }
    bool header_wide() const { return header_wide_.value_or(true); }
    bool narrow() const { return narrow_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void fill_filters();
    void rebuild();
    void recount(const std::vector<size_t>& scoped);
    // The rows that match the book, reader and source chosen and every word of the search.
    std::vector<size_t> scoped_rows() const;
    void make_current(int index, bool by_author);
    void show_detail(const Row& row);
    void clear_detail();
    void mark_read(size_t row);
    void open_current();
    void move(int step);
    void reflow();
    // Every row as wide as the list's visible area, the rows in view made.
    void fit_rows();
    InboxRow* existing_row(int index) const;
    void make_rows_in_view();
    void arrange_header();
    void apply_narrow_view();
    void show_status(const QString& text);
    void reset_for_owner();
    // Every filter back to all, the search emptied, without a rebuild.
    void reset_filter_controls();

    ScreenHost& host_;
    std::vector<Row> rows_;
    std::vector<size_t> filtered_;
    QString selected_comment_id_;
    QString active_filter_ = QStringLiteral("all");
    std::optional<std::string> key_;
    // The rows `key_` was written from, as the controller handed them.
    struct Signed {
        OrderedJson annotation;
        bool unread = true;
        bool resolved = false;
    };
    std::vector<Signed> signed_;
    std::optional<std::optional<QString>> owner_;
    bool filters_open_ = false;
    QString view_ = QStringLiteral("list");
    std::optional<bool> header_wide_;
    bool narrow_ = false;
    int columns_ = 5;
    int summary_columns_ = 4;
    bool rebuilding_ = false;
    bool asked_ = false;

    QLabel* title_ = nullptr;
    QPushButton* back_ = nullptr;
    QToolButton* filters_button_ = nullptr;
    std::vector<QLabel*> figures_;
    std::vector<QLabel*> figure_captions_;
    std::vector<QWidget*> figure_cells_;
    QGridLayout* figure_grid_ = nullptr;
    std::vector<QPushButton*> tabs_;
    QGridLayout* tab_grid_ = nullptr;
    QWidget* filter_panel_ = nullptr;
    QWidget* grid_holder_ = nullptr;
    QGridLayout* grid_ = nullptr;
    std::vector<QWidget*> fields_;
    QComboBox* book_combo_ = nullptr;
    QComboBox* reader_combo_ = nullptr;
    QComboBox* source_combo_ = nullptr;
    QComboBox* sort_combo_ = nullptr;
    QLineEdit* search_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QWidget* list_side_ = nullptr;
    QLabel* empty_ = nullptr;
    QPushButton* clear_ = nullptr;
    SmoothListWidget* list_ = nullptr;
    QWidget* detail_pane_ = nullptr;
    QLabel* detail_empty_ = nullptr;
    QWidget* detail_body_ = nullptr;
    QGridLayout* header_grid_ = nullptr;
    QWidget* title_block_ = nullptr;
    QWidget* nav_block_ = nullptr;
    QHBoxLayout* nav_row_ = nullptr;
    QVBoxLayout* nav_layout_ = nullptr;
    QLabel* cover_ = nullptr;
    QLabel* resolution_ = nullptr;
    QLabel* position_ = nullptr;
    QPushButton* previous_ = nullptr;
    QPushButton* next_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QPushButton* resolve_ = nullptr;
    QPushButton* open_ = nullptr;
    QLabel* status_ = nullptr;
};

}  // namespace evrelle::reader
