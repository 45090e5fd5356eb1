#pragma once
// My Books: the author's publications and publication drafts as wide cards in three sections with
// figures, a search and a filter; or, once the Dashboard asked for all books, every book of the
// author as a grid of the Dashboard's book cards. It reads what the hub loaded and writes nothing.

#include "common/json.h"
#include "library/books.h"

#include <QWidget>
#include <functional>

class QBoxLayout;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace evrelle::author_hub {
class AuthorHub;
}

namespace evrelle::library {

class MetricRow;

class LibraryPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int GRID_CELL = 214;  // a 200 px card and the grid's spacing
    static constexpr int FIVE_TILES_FROM = 900;
    static constexpr int THREE_TILES_FROM = 600;
    static constexpr int HEADER_ROW_FROM = 760;

    explicit LibraryPage(author_hub::AuthorHub& hub, QWidget* parent = nullptr);

    void refresh_content(const author_hub::Projects& projects, const Json& account);
    // Rebuilds the shown mode.
    void rebuild();
    // The grid's column count for a visible width.
    static int grid_columns(int visible_width);
    // The column count of the current grid, 0 before the first.
    int shown_grid_columns() const { return grid_columns_; }

    // True selects the all-books mode.
    bool include_workflows = false;
    // The Dashboard's operations the grid's cards use; without them a card does nothing.
    std::function<void(const DashboardBook& book)> open_dashboard_book;
    std::function<void(const QString& section, const ProjectPtr& record)> remove_dashboard_item;

    QLabel* heading = nullptr;
    QLabel* subtitle = nullptr;
    QPushButton* new_publication = nullptr;
    QPushButton* back = nullptr;
    MetricRow* metrics = nullptr;
    QLineEdit* search = nullptr;
    QComboBox* filter = nullptr;
    QScrollArea* scroll = nullptr;
    QVBoxLayout* column = nullptr;
    // The all-books grid, while it shows.
    QGridLayout* grid = nullptr;
    // "Try again" under the message of a failed library read, while it shows.
    QPushButton* retry = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void clear_column();
    void update_figures(const std::vector<AuthorWork>& works);
    void rebuild_workflows();
    void add_message(const QString& text);
    void add_retry();

    author_hub::AuthorHub& hub_;
    Json account_ = Json::object();
    QBoxLayout* header_ = nullptr;
    int grid_columns_ = 0;
};

}  // namespace evrelle::library
