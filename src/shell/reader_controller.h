#pragma once

#include "common/json.h"

#include <QString>
#include <QStringList>
#include <QTextCursor>
#include <functional>
#include <memory>
#include <optional>

class QToolBar;

namespace evrelle::shell {

// Hands the author's actions on a reader comment to the reader journal for delivery.
class CommentActions {
public:
    virtual ~CommentActions() = default;
    // `action` is "reply", "resolve", "dismiss" or "reopen"; returns the action's id. Throws Error
    // when the action could not be committed.
    virtual QString comment_action(const QString& comment_id, const QString& action, const Json& payload) = 0;
};

// What the full reader controller offers the author workspace; the placeholder offers none of it,
// and each operation may be empty.
struct ReaderHubOperations {
    // Sends the open manuscript's beta to its readers (none named here).
    std::function<void()> push;
    // The Reader Feedback inbox, with the comment `selected` made current (empty: none).
    std::function<void(const QString& selected)> show_notifications;
    std::function<void()> add_reader;
    // The journal's beta project for a project id ({`state`, `deleted`}), or none.
    std::function<std::optional<Json>(const QString& project_id)> beta_project;
    // The journal's reader comments, newest first: {`comment_id`, `document_id`, `created_at`, `unread`}.
    std::function<Json()> reader_comments;
    // The signed-in account's notification cache, read without a request: {`owner`, `rows`}, the
    // rows not dismissed, newest first ({`id`, `title`, `body`, `created_at`, `type`,
    // `action_payload`, `unread`}); none when there is no cache.
    std::function<std::optional<Json>()> account_notifications;
    // Marks a row of that cache read, queued for the next sync with the service.
    std::function<void(const QString& id)> mark_account_notification_read;
    // Marks a journal comment read (an unknown id changes nothing).
    std::function<void(const QString& comment_id)> mark_comment_read;
    // The account notifications window, with the row of `identity` (empty: none) selected.
    std::function<void(const QString& identity)> show_account_notifications;
    // Forgets what the views show of the signed-in account: the cached note rows, the bell's
    // count, the account notifications dialog (closed) and the inbox (emptied and hidden).
    std::function<void()> reset_account_views;
    // Asks for a cloud pass; one asked for while another runs starts once that one ended.
    std::function<void()> request_sync;
};

// The beta readers' comments on the active manuscript, as note-shaped rows of type
// "reader_comment". The reader subsystem plugs the real one in; until then, and whenever its
// journal cannot be opened, the window keeps the placeholder, which lists nothing.
class ReaderController {
public:
    virtual ~ReaderController() = default;
    virtual Json rows() = 0;
    // Raised whenever `rows()` would list other rows, or `anchor()` would give a row a passage other
    // than the one its last cursor now selects, having followed the edits: the notes column
    // compares it instead of asking for the rows and their anchors on every keystroke.
    virtual long long revision() const = 0;
    // A cursor selecting the comment's passage in the active editor, or none.
    virtual std::optional<QTextCursor> anchor(const Json& row) = 0;
    // Selects the passage when it can be anchored; false when it cannot.
    virtual bool navigate(const Json& row) = 0;
    // The window that shows one comment whole.
    virtual void comment_window(const Json& row) = 0;
    virtual void close() = 0;
    // The action hand-over, when this controller offers one.
    virtual CommentActions* comment_actions() { return nullptr; }
    // The author workspace's operations; null for the placeholder, which is not the full controller.
    virtual const ReaderHubOperations* hub_operations() const { return nullptr; }
    // Places the notification bell on the file row, when this controller has one.
    virtual void install_notifications(QToolBar&) {}
};

class MainWindow;

// What the reader subsystem installs in the program's registry: the window's reader controller,
// made once while the window builds itself (without it the window keeps the placeholder), and the
// local reset of an account's reader workflows that the author hub runs while resetting (without
// it the reset leaves the reader journals alone).
struct ReaderHooks {
    std::function<std::unique_ptr<ReaderController>(MainWindow& window)> install;
    // `location` is the window's application data folder; a request id given marks the reset done;
    // `listed` are the documents the service named for the reset. False, with nothing done, while
    // a cloud sync holds the journals (the caller tries again shortly).
    std::function<bool(const QString& location, const QString& account_id, const QString& request_id,
                       const QStringList& listed)>
        purge_local_workflows;
};

class PlaceholderReaderController : public ReaderController {
public:
    Json rows() override { return Json::array(); }
    long long revision() const override { return 0; }
    std::optional<QTextCursor> anchor(const Json&) override { return std::nullopt; }
    bool navigate(const Json&) override { return false; }
    void comment_window(const Json&) override {}
    void close() override {}
};

}  // namespace evrelle::shell
