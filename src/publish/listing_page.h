#pragma once
// The Manage Listing page of one book in the author hub: price, currency, description and content
// declarations, and for a published book reader support and Discover. A published book's listing
// goes through the account service, a local book's through its own publish draft; one job at a
// time on the shared "author-listing" workers, polled from the interface thread.
#include "common/json.h"
#include "publish/publish_hooks.h"

#include <QFuture>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace evrelle::shell {
class MainWindow;
}

namespace evrelle::publish {

inline constexpr const char* ACCOUNT_CHANGED = "The signed-in account changed. Refresh your Author Library.";
inline constexpr int LISTING_TEXT_LIMIT = 10000;

// Why the listing fields may not be sent, or nothing: the price (one to five digits, at most two
// decimals) and the currency (three letters A to Z) as trimmed and upper-cased, then the
// confirmation, then the description and the notes (code points, 10,000 at most each).
std::optional<QString> listing_refusal(const QString& price, const QString& currency, bool confirmed,
                                       const QString& description, const QString& notes);

// A local book's listing read from its draft file: price, currency, description and declarations.
Json local_listing(const QString& draft_path, const QString& project_id);
// Merges `listing` into the book's draft file and writes it, reading and writing under the draft's
// lock; the answer as a save of the account service gives it. Throws FileError.
Json save_local_listing(const QString& draft_path, const ListingBook& book, const Json& listing);

class ListingPage : public QWidget {
public:
    // Starts loading at once.
    ListingPage(shell::MainWindow& window, ListingBook book, QWidget* parent = nullptr);
    ~ListingPage() override;

    void load_listing();
    // Runs `action` as the page's job on the listing workers unless one is pending.
    void run(std::function<Json()> action, bool saving);
    void poll();
    void save_listing();
    void save_discovery();

    const ListingBook& book() const { return book_; }
    bool published() const { return !book_.remote_id.isEmpty(); }
    bool pending() const { return pending_.has_value(); }
    QLabel* status() const { return status_; }
    QLineEdit* price() const { return price_; }
    QLineEdit* currency() const { return currency_; }
    QPlainTextEdit* description() const { return description_; }
    QPlainTextEdit* notes() const { return notes_; }
    QCheckBox* confirmation() const { return confirmation_; }
    QCheckBox* reader_support() const { return reader_support_; }
    QCheckBox* discover() const { return discover_; }
    QPushButton* discover_button() const { return discover_button_; }
    QPushButton* save_button() const { return save_; }
    QPushButton* reload_button() const { return reload_; }
    const std::vector<QComboBox*>& ratings() const { return ratings_; }
    int category_columns() const { return category_columns_; }
    // The folder of drafts a local book's file lies in.
    QString draft_path() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Outcome {
        std::optional<Json> result;
        QString error;
    };
    void arrange_categories(int width);
    void set_form_enabled(bool enabled);
    void apply(const Json& result, bool saving);
    Json listing_record() const;

    shell::MainWindow& window_;
    ListingBook book_;
    std::optional<Json> revision_;
    std::optional<Json> discovery_version_;
    std::optional<QFuture<Outcome>> pending_;
    bool saving_ = false;
    QTimer* timer_ = nullptr;

    QLabel* status_ = nullptr;
    QWidget* form_ = nullptr;
    QLineEdit* price_ = nullptr;
    QLineEdit* currency_ = nullptr;
    QPlainTextEdit* description_ = nullptr;
    QPlainTextEdit* notes_ = nullptr;
    QCheckBox* confirmation_ = nullptr;
    QCheckBox* reader_support_ = nullptr;
    QCheckBox* discover_ = nullptr;
    QPushButton* discover_button_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* reload_ = nullptr;
    std::vector<QComboBox*> ratings_;
    std::vector<QWidget*> category_cells_;
    QGridLayout* categories_ = nullptr;
    int category_columns_ = 0;
};

}  // namespace evrelle::publish
