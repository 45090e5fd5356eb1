#pragma once
// What the rest of the program asks of Publish (the reading-app wizard). The wizard itself is built
// later; until it installs these through the program's registry each hook is empty and its caller
// takes the fallback its comment names. Subsystems that need one more operation add it here.
#include "common/json.h"
#include "publishing/book.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <set>
#include <vector>

class QWidget;

namespace evrelle::shell {
class MainWindow;
}

namespace evrelle::publish {

// The book a Manage Listing page edits, as the author hub's record gives it.
struct ListingBook {
    QString project_id;
    QString title;
    QString remote_id;  // the publication id of a published book; empty for a local one
    QString author_id;  // the owning account's id when known
};

struct PublishHooks {
    // The wizard's section states held on the window ("authorProfile" … "bookDetails"), deep
    // copies keyed by section key, only those that exist. Without it a paused review parks none.
    std::function<Json(shell::MainWindow& window)> section_states;
    // Resets the wizard's state on the window and sets every section of `draft`. Without it
    // resuming a review restores nothing.
    std::function<void(shell::MainWindow& window, const Json& draft)> _apply_draft_to_window;
    // The active document's plain text, separators as line feeds. Without it the text is empty.
    std::function<QString(shell::MainWindow& window)> _publish_manuscript_text;
    // The same text with its code masked for prose checks. Without it all of the text is prose.
    std::function<QString(shell::MainWindow& window)> _publish_prose_text;
    // The SHA-256 hex digest Publish keys its checks by. Without it the text is empty, so the
    // findings ignored once are kept per manuscript only.
    std::function<QString(shell::MainWindow& window)> _publish_manuscript_fingerprint;
    // The quality check of a plain text and its prose: `errors`, `warnings`, `suggestions`,
    // `stats`. Without it a parked quality check keeps the warnings it had.
    std::function<Json(const QString& text, const QString& prose, const QStringList& repeated_word_exemptions,
                       const std::set<QString>& ignored_repetitions)>
        _run_quality_check;
    // Opens the Quality Check step with the account. Without it returning from a review only
    // restores the parked state.
    std::function<void(shell::MainWindow& window, const Json& account)> show_quality_check;
    // Opens the Content Declaration step (the declaration boxes over the content-check review)
    // with the account; `standalone` when opened outside the wizard's run. Without it nothing
    // opens, and returning from a review only restores the parked state.
    std::function<void(shell::MainWindow& window, const Json& account, bool standalone)> show_content_declaration;
    // The enabled, non-empty book-details pages of the wizard as edition-generated sections, in the
    // order of publishing::KINDS; the ebook writer puts them in place of the book's own pages.
    // Fallback: none (the ebook keeps the edition's own front and back pages).
    std::function<std::vector<publishing::Section>(shell::MainWindow& window)> sections;
    // The wizard's modal Author Profile dialog for `account`; in profile-only mode its fields are
    // editable at once and "Save Profile" stores the profile in the author preferences. Returns
    // when the dialog closes. Without it the hub's Account page edits the same name, bio and
    // website, and "Edit Author Page" stays disabled.
    std::function<void(shell::MainWindow& window, const Json& account, bool profile_only)> show_author_profile;

    // The wizard's entry for a signed-in author's account record (the Publish command). Without it
    // the Publish entry points stay disabled.
    std::function<void(shell::MainWindow& window, const Json& account)> show_publish_start;
    // The active manuscript's publish draft in the current drafts folder, or an empty object.
    std::function<Json(shell::MainWindow& window)> _publication_draft;
    // The wizard's book-details section held on the window. Fallback: empty (none loaded).
    std::function<Json(shell::MainWindow& window)> _publish_book_details;
    // The drafts folder of the window's account, and the active manuscript's draft and cover files
    // in it; each throws Error when the manuscript has no project identity (the folder never).
    std::function<QString(shell::MainWindow& window)> _publish_state_directory;
    std::function<QString(shell::MainWindow& window)> _publish_state_path;
    std::function<QString(shell::MainWindow& window)> _publish_cover_path;
    // Drops the wizard's sections from the window.
    std::function<void(shell::MainWindow& window)> _reset_publication_state;
    // Deletes the active manuscript's draft and cover, ignoring errors.
    std::function<void(shell::MainWindow& window)> _clear_publication_draft;
    // The signed-in account changed to `account_id` (none: signed out): the wizard uses that
    // account's drafts folder and drops its sections.
    std::function<void(shell::MainWindow& window, const std::optional<QString>& account_id)> account_changed;
    // A new Manage Listing page of a book; the hub keeps it in its listing slot, where it replaces
    // and disposes of an earlier one. Without it the hub's manage action does nothing.
    std::function<QWidget*(shell::MainWindow& window, const ListingBook& book)> open_listing;
    // Another manuscript became active: its draft becomes the wizard's state.
    std::function<void(shell::MainWindow& window)> active_manuscript_changed;
    // Runs the "Get Evrelle Read" dialog over `parent`. Without it the Dashboard offers no button.
    std::function<void(QWidget* parent)> show_reader_download;
};

}  // namespace evrelle::publish
