#pragma once
// The offline help browser: a search field, the categories, the matching articles and the article
// itself, drawn as rich text that loads nothing and opens no link by itself.

#include "common/json.h"

#include <QDialog>
#include <QString>
#include <array>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTextBrowser;
class QUrl;

namespace evrelle::help {

class HelpContent;

// Shown first under "All topics" with a blank search, in this order.
inline constexpr std::array<const char*, 3> PINNED_ARTICLES{"welcome", "help_basics", "report_problem"};
// The categories that lead the list, in this order; the others follow in code-point order.
inline constexpr std::array<const char*, 8> CATEGORY_ORDER{"Getting Started", "Writing", "Editing", "Formatting",
                                                           "Exporting", "Author", "Publishing", "Troubleshooting"};

struct ProductHelpSection {
    const char* key;
    const char* label;
    const char* category;
    bool enabled;
};
// The product sections below the separator of the category list.
inline constexpr std::array<ProductHelpSection, 3> PRODUCT_HELP_SECTIONS{{
    {"book_formatter", "Book Formatter", "Formatting", true},
    {"beta_reading", "Beta Reading", "Author", true},
    {"evrelle_read", "Evrelle Read", "Evrelle Read", false},
}};

inline constexpr const char* UNAVAILABLE_TOPIC =
    "This help topic is currently unavailable. Choose Home or search for another topic.";
inline constexpr const char* NO_MATCHING_TOPICS = "No matching help topics. Try another word or choose All topics.";
inline constexpr const char* PRODUCT_UNAVAILABLE = "Help for this product is not available in this beta.";
// The scheme and host of links between articles: "evrelle://help/ID".
inline constexpr const char* HELP_LINK = "evrelle://help/";

class HelpCenter : public QDialog {
    Q_OBJECT
public:
    // "Report a Problem" runs `report_callback`; without one it stays disabled.
    HelpCenter(const HelpContent& content, std::function<void()> report_callback, QWidget* parent = nullptr);

    // "All topics" with an empty search, then `ident` (an article id or a help context id).
    void open_article(const QString& ident);
    // Shows one article; with `remember` the article on screen goes onto the Back history first.
    void display(const QString& ident, bool remember = true);
    // Lists the matches of the chosen category and the search text.
    void filter();
    void select_result(QListWidgetItem* item);
    // Opens "evrelle://help/ID" links; any other link does nothing.
    void follow_link(const QUrl& url);
    void go_back();

    // The article on screen, none before the first and after a search without matches.
    const std::optional<QString>& current_id() const { return current_id_; }
    // Article ids for Back, newest last.
    const std::vector<QString>& history() const { return history_; }

    QPushButton* back_button() const { return back_; }
    QPushButton* home_button() const { return home_; }
    QLineEdit* search_field() const { return search_; }
    QListWidget* category_list() const { return categories_; }
    QListWidget* result_list() const { return results_; }
    QTextBrowser* article_view() const { return view_; }
    QLabel* status_label() const { return status_; }
    QPushButton* report_button() const { return report_; }

private:
    void fill_categories();
    void add_result(const Json& article);

    const HelpContent& content_;
    // While set, a change of the search text is not a search (`open_article` clears the field).
    bool holding_search_ = false;
    std::optional<QString> current_id_;
    std::vector<QString> history_;
    QPushButton* back_ = nullptr;
    QPushButton* home_ = nullptr;
    QLineEdit* search_ = nullptr;
    QListWidget* categories_ = nullptr;
    QListWidget* results_ = nullptr;
    QTextBrowser* view_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* report_ = nullptr;
};

// Item data of the category and result entries.
enum HelpItemRole {
    HELP_KIND_ROLE = 0x0100,  // Qt::UserRole: "all", "category" or "product"
    HELP_CATEGORY_ROLE,
    HELP_KEY_ROLE,
    HELP_ID_ROLE,
};

}  // namespace evrelle::help
