#pragma once
// The author hub's Beta Reading page: the author's beta reads as a carousel of book cards, the
// start of a new beta read, the invitation of a saved reader contact to an active beta read and
// the reader roster. It keeps no file of its own; after an invitation it extends the beta record
// the hub holds, and the invitation itself runs on the reader controller's worker, collected by
// a 150 ms poll.
#include "common/json.h"
#include "library/works.h"
#include "reader_integration/reader_store.h"

#include <QFuture>
#include <QString>
#include <QWidget>
#include <optional>
#include <utility>
#include <vector>

class QComboBox;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPropertyAnimation;
class QPushButton;
class QScrollArea;
class QTimer;

namespace evrelle::author_hub {
class AuthorHub;
}

namespace evrelle::reader {
class ReaderController;
}

namespace evrelle::shell {
class MainWindow;
}

namespace evrelle {
class Registry;
}

namespace evrelle::beta {

class BetaReaderRoster;

// Registers the window's open manuscript in the publishing catalog's beta manuscripts when the
// reader journal holds a beta read of it. Throws Error when the entry cannot be written.
void remember_manuscript(shell::MainWindow& window);

// Makes the page the hub's Beta Reading page and lends it to the reader controller (reloading
// the contacts) and to the beta setup (remembering the manuscript).
void install_reading_page(Registry& registry);

class BetaReadingPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int POLL_MS = 150;
    static constexpr int WIDE_FROM = 820;
    // Two cards with their gaps.
    static constexpr int SCROLL_STEP = 432;
    static constexpr int SCROLL_MS = 220;

    explicit BetaReadingPage(author_hub::AuthorHub& hub);

    // ---- operations ----
    void rebuild();
    void reload_readers();
    void remember_manuscript();
    void invite_saved_reader(const reader::ReaderContact& reader);
    void manage_open_beta();

    // ---- handlers ----
    void start_beta();
    void select_book(const QString& ident);
    void invite_reader();
    void finish_invite();
    void update_invite_action();
    void update_arrows();
    // Shows the link to the final reviews kept of removed beta reads while the signed-in account
    // has any.
    void update_kept_reviews();
    void scroll_books(int direction);

    // The page's work of a beta record's project id; null when it has none.
    const library::AuthorWork* work(const QString& project_id) const;

    // ---- state ----
    author_hub::AuthorHub& hub;
    // Beta project id → its work, in the works' order.
    std::vector<std::pair<QString, library::AuthorWork>> projects;
    std::optional<QString> selected_id;
    std::optional<QFuture<std::vector<OrderedJson>>> invite_future;
    QString invite_target;
    std::optional<bool> invite_wide;

    // ---- widgets ----
    QPushButton* start_button = nullptr;
    QFrame* intro = nullptr;
    QPushButton* archive_toggle = nullptr;
    QPushButton* kept_reviews_link = nullptr;
    QPushButton* previous_arrow = nullptr;
    QPushButton* next_arrow = nullptr;
    QScrollArea* carousel = nullptr;
    QWidget* strip = nullptr;
    QFrame* empty_panel = nullptr;
    QLabel* empty_title = nullptr;
    QFrame* invite_panel = nullptr;
    QGridLayout* invite_grid = nullptr;
    QComboBox* book_choice = nullptr;
    QComboBox* reader_choice = nullptr;
    QPushButton* invite_button = nullptr;
    QLabel* message = nullptr;
    QPushButton* open_beta_button = nullptr;
    BetaReaderRoster* reader_roster = nullptr;
    QTimer* invite_poll = nullptr;
    // "Invitation sent" is news for a moment, not the panel's standing text.
    QTimer* invited_fade = nullptr;
    QPropertyAnimation* scroll_animation = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    reader::ReaderController* controller() const;
    shell::MainWindow* window() const;
    QWidget* header_row();
    QWidget* intro_panel();
    QWidget* section_row();
    QWidget* empty_state();
    QWidget* invite_form();
    void arrange_invite_form();
    void show_message(const QString& text);
    // Another action starts: a success line of an earlier one goes, so "Invitation sent" never
    // reads as the outcome of a book choice, a new contact or the open beta's dialog.
    void begin_action();
    // The book selector's chosen project id; empty for "Select beta-read book".
    QString chosen_book() const;

    QHBoxLayout* strip_layout_ = nullptr;
    QLabel* book_caption_ = nullptr;
    QLabel* reader_caption_ = nullptr;
    // The book last chosen in the selector: a reload first shows the records without their beta
    // reads, and the choice must outlast that rebuild.
    QString chosen_target_;
};

}  // namespace evrelle::beta
