#pragma once

#include "common/json.h"
#include "reader_integration/reader_store.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace evrelle::author_hub {
struct AuthorProject;
}

namespace evrelle::reader {

class ReaderController;

// A new reader contact as the Add Reader popup took it: the e-mail as typed and the name (empty
// when none was given).
struct NewReader {
    QString email;
    QString name;
};

// The reader screens the controller opens and keeps current: the Send Manuscript entry, the Reader
// Sync dialog, the feedback inbox, the account notifications window, the reader popups. They are
// installed in the program's registry by the screens themselves; every hook may be empty, and the
// controller then offers less (the hub asks for `push`, `show_notifications` and `add_reader`
// before it offers them).
struct ReaderScreens {
    // Send Manuscript without readers: the active project's beta dashboard, or the explanation.
    std::function<void(ReaderController& controller)> push;
    // The Reader Sync dialog: the delivery state of every snapshot and author action.
    std::function<void(ReaderController& controller)> deliveries;
    // The Reader Feedback inbox as a hub page, with the comment `selected` (empty: none) chosen.
    std::function<void(ReaderController& controller, const QString& selected)> show_notifications;
    // The account notifications window, with the row of `identity` (empty: none) current.
    std::function<void(ReaderController& controller, const QString& identity)> show_account_notifications;
    // The popup that shows one reader comment whole (a note row of the notes panel).
    std::function<void(ReaderController& controller, const Json& row)> comment_window;
    // The Add Reader popup; none when cancelled.
    std::function<std::optional<NewReader>(ReaderController& controller)> ask_reader;
    // The message popup in its warning tone (a refused contact: "Unable to add reader").
    std::function<void(ReaderController& controller, const QString& title, const QString& text)> warning;
    // Refresh step 6: the account notifications window's panel, when the window shows.
    std::function<void(ReaderController& controller)> refresh_account_notifications;
    // Refresh step 7: the inbox, when it exists, with the owned comments of the pass.
    std::function<void(ReaderController& controller, const std::vector<Notification>& owned)> refresh_inbox;
    // Forgets what the screens show of the signed-in account (the account notifications window
    // closed, the inbox emptied and hidden).
    std::function<void(ReaderController& controller)> reset_account_views;
};

// The per-book beta dashboard as the controller keeps it current.
class FeedbackDashboard {
public:
    virtual ~FeedbackDashboard() = default;
    virtual QString project_id() const = 0;
    // What the page last rendered the feedback from; none at first.
    virtual std::optional<Json>& feedback_signature() = 0;
    virtual void render() = 0;
};

// One work of the author's library: a book and its beta record, joined by identity; either may
// be missing.
struct AuthorWork {
    std::shared_ptr<author_hub::AuthorProject> book;
    std::shared_ptr<author_hub::AuthorProject> beta;
};

// What the beta reading hub lends the controller. Absent, no pending removal is ever finished, no
// dashboard is kept current and an invitation captures the beta project itself.
struct BetaHooks {
    // Finishes the recorded beta removals whose readers all acknowledged; the removed document
    // ids. Blocking; runs on the reader worker. Throws Error.
    std::function<std::vector<QString>(const ReaderStore& store)> finish_pending_removals;
    // The hub's per-book beta dashboard while its page exists and is visible; null otherwise.
    std::function<FeedbackDashboard*(QWidget& window)> visible_dashboard;
    // The hub's works, joining books and their betas.
    std::function<std::vector<AuthorWork>(const std::vector<std::shared_ptr<author_hub::AuthorProject>>& projects)>
        aggregate_works;
    // The Beta Reading page reloads its saved reader contacts.
    std::function<void(QWidget& window)> reload_readers;
};

}  // namespace evrelle::reader
