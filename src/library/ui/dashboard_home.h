#pragma once
// The author workspace's home page: the welcome banner, quick actions, four figures, the strip of
// books joined by identity, what needs the author, the beta notice and a way back for hidden books.
// It reads only what the hub has loaded and the account's preferences, and hands every action to
// the hub or to one of its host operations.

#include "common/json.h"
#include "library/books.h"
#include "library/ui/library_cards.h"

#include <QWidget>
#include <array>
#include <set>
#include <vector>

class QBoxLayout;
class QGridLayout;
class QLabel;
class QLayout;
class QPushButton;
class QVBoxLayout;

namespace evrelle::shell {
class Prompts;
}

namespace evrelle::author_hub {
class AuthorHub;
class DashboardHero;
}  // namespace evrelle::author_hub

namespace evrelle::library {

class BookCarousel;
class DashboardMetricCard;
class LibraryPage;

class DashboardPage : public QWidget {
    Q_OBJECT
public:
    // Four figures to a row from this width, else two.
    static constexpr int METRICS_WIDE = 850;
    // The "Author Dashboard" row runs left to right from this width, else stacks.
    static constexpr int ACTIONS_WIDE = 700;
    // The arrows move two cards with their spacing.
    static constexpr int ARROW_STEP = 428;
    static constexpr const char* SECTION = "Your Books";

    // `fetch` replaces the cards' cloud cover fetch (tests).
    explicit DashboardPage(author_hub::AuthorHub& hub, QWidget* parent = nullptr, CoverFetch fetch = {});

    // Rebuilds everything that depends on the records, the account and the hub's states.
    void refresh_content(const Projects& projects, const Json& account);
    void update_carousel_controls();
    // Opens My Books.
    void view_all_books();
    void open_dashboard_book(const DashboardBook& book);
    void open_attention(const DashboardBook& book, const QString& destination);
    // The hidden-list key of one record: the section, ":" and its remote id, else its project id.
    static QString dashboard_key(const QString& section, const AuthorProject& record);
    // Removes the book holding `record` for good after the author confirms; `section` is not kept.
    void remove_dashboard_item(const QString& section, const ProjectPtr& record);
    // Empties the hidden list; the permanent one stays.
    void restore_dashboard_items();
    void show_reader_download();
    // Empties `layout`: widgets are hidden at once and disposed on the next turn of the event loop,
    // so old and new cards never show together.
    static void _clear(QLayout* layout);
    // The carousel's cards for `visible`, keeping those that already show their book.
    void show_cards(const std::vector<const DashboardBook*>& visible);

    // Where the removal question and the warnings go; the window's prompts when null.
    shell::Prompts* prompts = nullptr;

    Json dashboard_account = Json::object();
    std::vector<DashboardBook> books;

    QPushButton* delete_all = nullptr;
    QPushButton* new_book = nullptr;
    author_hub::DashboardHero* hero = nullptr;
    QLabel* actions_title = nullptr;
    QPushButton* get_read = nullptr;
    QPushButton* add_reader = nullptr;
    std::array<DashboardMetricCard*, 4> metrics{};
    QPushButton* previous = nullptr;
    QPushButton* next = nullptr;
    QPushButton* view_all = nullptr;
    BookCarousel* carousel = nullptr;
    QLabel* empty_shelf = nullptr;
    QVBoxLayout* attention = nullptr;
    InfoBanner* beta_notice = nullptr;
    QPushButton* restore = nullptr;
    QBoxLayout* actions_row = nullptr;
    QGridLayout* metric_grid = nullptr;
    int metric_columns = 0;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void apply_width(int width);
    void place_metrics(int columns);
    void set_metrics(const Projects& projects, const std::vector<const DashboardBook*>& visible);
    void rebuild_attention(const std::set<QString>& removed);
    void feed_messages();
    void welcome(const Json& account);
    shell::Prompts& page_prompts();
    void warn(const QString& text);
    // My Books, where "View All →" and a removal reach its all-books view.
    LibraryPage* my_books() const;
    void refresh_after_removal();

    author_hub::AuthorHub& hub_;
    CoverFetch fetch_;
};

}  // namespace evrelle::library
