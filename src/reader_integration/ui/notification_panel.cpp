/*
 * Lists the account's cached notifications, marks them read or dismissed, and opens one once a
 * background check says it is available. refresh() copies the cache's rows into records_, and list
 * row n stands for records_[n], so the two have to be rebuilt together. Marks are written through
 * the cache and then announced to the host. Opening goes from open(), which submits the check, to
 * poll(), which a timer calls until the answer is there; pending_ holds the single check under
 * way.
 */
#include "reader_integration/ui/notification_panel.h"

#include "common/error.h"
#include "reader_integration/cloud/beta_client.h"
#include "reader_integration/cloud/cloud_delivery.h"
#include "reader_integration/cloud/notifications.h"
#include "reader_integration/reader_service.h"
#include "reader_integration/ui/screen_host.h"
#include "theme/author_theme.h"
#include "common/workers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>
#include <vector>

namespace evrelle::reader {

namespace {

const char* const CAUGHT_UP = "You’re all caught up. Cached notifications are available offline.";

QString item_text(const Json& record) {
    QString text = NotificationCache::unread(record) ? QStringLiteral("● ") : QString();
    text += json_text(record, "title");
    const Json& metadata = json_member(record, "metadata", null_json());
    const std::optional<double> count = json_number(json_member(metadata, "count", null_json()));
    // A count that is zero or missing adds nothing; 1 reads " · 1 comment" and 3 reads " · 3
    // comments".
    if (count && *count != 0) text += (*count == 1 ? QStringLiteral(" · %1 comment") : QStringLiteral(" · %1 comments")).arg(*count);
    const Json& acted = json_member(record, "acted_at", null_json());
    if (!acted.is_null() && record.contains("acted_at"))
        text += QStringLiteral(" · ") + json_text(metadata, "outcome", QStringLiteral("Completed"));
    // Ten characters are the date of an ISO time: "2026-03-05T09:05:00Z" gives "2026-03-05", with
    // no shift to local time.
    text += QStringLiteral(" · ") + json_text(record, "created_at").left(10);
    return text;
}

}  // namespace

NotificationPanel::NotificationPanel(ScreenHost& host, QWidget* parent) : QWidget(parent), host_(host) {
    workspace::author_theme::style_surface(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->setSpacing(6);
    list_ = new QListWidget(this);
    list_->setMaximumHeight(150);
    list_->setAccessibleName(QStringLiteral("Account notifications"));
    layout->addWidget(list_);
    auto* row = new QHBoxLayout;
    detail_ = new QLabel(QStringLiteral("Notifications refresh when Evrelle opens or you select Sync."), this);
    // Notification bodies and error texts land in this label; as plain text, a tag in them stays
    // visible characters.
    detail_->setTextFormat(Qt::PlainText);
    detail_->setWordWrap(true);
    row->addWidget(detail_, 1);
    open_ = new QPushButton(QStringLiteral("Open"), this);
    mark_all_ = new QPushButton(QStringLiteral("Mark all read"), this);
    dismiss_ = new QPushButton(QStringLiteral("Dismiss"), this);
    sync_ = new QPushButton(QStringLiteral("Sync"), this);
    for (QPushButton* button : {open_, mark_all_, dismiss_, sync_}) row->addWidget(button);
    layout->addLayout(row);
    timer_ = new QTimer(this);
    timer_->setInterval(RESOLVE_POLL_MS);

    connect(list_, &QListWidget::currentRowChanged, this, &NotificationPanel::show_current);
    // Only a click marks as read. currentRowChanged also fires for the keyboard and for select(),
    // and there it merely shows the body.
    connect(list_, &QListWidget::itemClicked, this, &NotificationPanel::read_selected);
    connect(open_, &QPushButton::clicked, this, &NotificationPanel::open);
    connect(mark_all_, &QPushButton::clicked, this, &NotificationPanel::mark_all);
    connect(dismiss_, &QPushButton::clicked, this, &NotificationPanel::dismiss);
    connect(sync_, &QPushButton::clicked, this, [this] { host_.transport().start(); });
    connect(timer_, &QTimer::timeout, this, &NotificationPanel::poll);
    // Hidden until refresh() finds records; the message and Sync stay, so an empty panel can still
    // be synced.
    for (QWidget* each : {static_cast<QWidget*>(list_), static_cast<QWidget*>(open_), static_cast<QWidget*>(mark_all_),
                          static_cast<QWidget*>(dismiss_)})
        each->setVisible(false);
}

void NotificationPanel::refresh() {
    const std::optional<NotificationCache> cache = current_cache(host_.service().store(), host_.client().get());
    const std::vector<std::shared_ptr<const Json>> shared = cache ? cache->rows() : std::vector<std::shared_ptr<const Json>>();
    // A fingerprint of the list: the owner, then four fields of each record in order. While it is
    // equal the widgets are left alone, so a change that touches none of these does not redraw.
    // Without a cache it is [null], which differs from an account with no notifications.
    Json key = Json::array();
    key.push_back(cache ? Json(cache->owner().toStdString()) : Json());
    for (const auto& record : shared)
        key.push_back(Json::array({json_member(*record, "id", null_json()), json_member(*record, "updated_at", null_json()),
                                   json_member(*record, "read_at", null_json()),
                                   json_member(*record, "dismissed_at", null_json())}));
    account_ = cache ? std::optional(cache->owner()) : std::nullopt;
    if (key_ && *key_ == key) return;
    key_ = std::move(key);
    // Opening or reading a notification changes it, so the list is rebuilt right after: the chosen
    // one stays chosen, and what the panel said of it stays said.
    const std::optional<Json> chosen = selected();
    // chosen is a copy taken while the list and records_ still agree, so it has to come before
    // either is cleared.
    const QString chosen_id = chosen ? json_text(*chosen, "id") : QString();
    // The records are copied only when the list changes: most passes find it as it was.
    records_.clear();
    for (const auto& record : shared) records_.push_back(*record);

    int row = -1;
    {
        // clear() and setCurrentRow() would otherwise emit currentRowChanged, and show_current()
        // could overwrite a message such as "Checking access…" with the body.
        const QSignalBlocker hold(list_);
        list_->clear();
        for (const Json& record : records_) {
            if (chosen && json_text(record, "id") == chosen_id) row = list_->count();
            list_->addItem(item_text(record));
        }
        list_->setCurrentRow(row);
    }
    if (row < 0) detail_->setText(QStringLiteral("Choose a notification to view its details."));
    const bool any = !records_.empty();
    for (QWidget* each : {static_cast<QWidget*>(list_), static_cast<QWidget*>(open_), static_cast<QWidget*>(mark_all_),
                          static_cast<QWidget*>(dismiss_)})
        each->setVisible(any);
    // Comes after the line for a lost choice, which an empty list also triggers and this replaces.
    if (!any) detail_->setText(QString::fromUtf8(CAUGHT_UP));
}

// Gives a copy, so callers keep their record even if records_ is rebuilt meanwhile. The range
// check covers row -1, which means no choice.
std::optional<Json> NotificationPanel::selected() const {
    const int row = list_->currentRow();
    if (row < 0 || row >= int(records_.size())) return std::nullopt;
    return records_[size_t(row)];
}

bool NotificationPanel::select(const QString& id) {
    for (size_t index = 0; index < records_.size(); ++index) {
        if (json_text(records_[index], "id") == id) {
            // Changing the row runs show_current() through the signal; a row that is already
            // current emits nothing, so the message stays.
            list_->setCurrentRow(int(index));
            return true;
        }
    }
    return false;
}

void NotificationPanel::show_current() {
    if (const std::optional<Json> record = selected()) detail_->setText(json_text(*record, "body"));
}

// A failed write is reported in the panel and skips the host's refresh. With no ids or no cache
// nothing happens.
void NotificationPanel::mark(const QStringList& ids, const QString& action) {
    if (ids.isEmpty()) return;
    const std::optional<NotificationCache> cache = current_cache(host_.service().store(), host_.client().get());
    if (!cache) return;
    try {
        cache->state(ids, action);
    } catch (const std::exception& failure) {
        detail_->setText(error_text(failure));
        return;
    }
    // The hub's bell counts the same cache: its dot follows the mark at once, not at its next tick.
    host_.refresh_notifications();
}

void NotificationPanel::read_selected() {
    if (const std::optional<Json> record = selected()) mark({json_text(*record, "id")}, QStringLiteral("read"));
}

void NotificationPanel::mark_all() {
    QStringList ids;
    for (const Json& record : records_) ids << json_text(record, "id");
    mark(ids, QStringLiteral("read"));
    refresh();
}

void NotificationPanel::dismiss() {
    const std::optional<Json> record = selected();
    if (!record) return;
    mark({json_text(*record, "id")}, QStringLiteral("dismiss"));
    // If the write failed and left the cache as it was, the key is equal and the error text stays
    // on show.
    refresh();
}

void NotificationPanel::open() {
    const std::optional<Json> record = selected();
    // One check at a time. The mark below comes before the check, so a notification marked read
    // stays so even when access is refused.
    if (!record || pending_) return;
    mark({json_text(*record, "id")}, QStringLiteral("read"));

    std::unique_ptr<BetaClient> client = host_.client();
    std::optional<Json> profile;
    try {
        if (client && client->refresh_token()) profile = client->cached_profile();
    } catch (const std::exception&) {
        profile.reset();
    }
    const Json account = profile ? json_member(*profile, "account", null_json()) : Json();
    const QString account_id = json_text(account, "accountId");
    // account_ is the owner of the list on show, and the account signed in now has to be the same.
    // A profile that could not be read counts as signed out.
    if (!profile || account_id.isEmpty() || !account_ || account_id != *account_) {
        detail_->setText(QStringLiteral("Sign in to the account that received this notification."));
        return;
    }
    const ReaderService* service = &host_.service();
    const ScreenHost* host = &host_;
    const QString id = json_text(*record, "id");
    try {
        // Runs on the worker, so it makes its own client and does not capture the panel. The
        // account and id are copies; the host and service are pointers and have to outlive the
        // task. What it throws comes out in poll().
        QFuture<Json> task = host_.worker().submit([service, host, account, id] {
            std::unique_ptr<BetaClient> worker_client = host->client();
            if (!worker_client) throw Error("Access could not be checked.");
            NotificationSync sync(*service, *worker_client, account);
            return sync.resolve(id);
        });
        // Set before the timer starts, since poll() stops the timer when nothing is pending. The
        // record and account are those of the click, whatever the list shows later.
        pending_ = Pending{std::move(task), *record, account_id};
    } catch (const std::exception& failure) {
        detail_->setText(error_text(failure));
        return;
    }
    detail_->setText(QStringLiteral("Checking access…"));
    timer_->start();
}

void NotificationPanel::poll() {
    if (!pending_) {
        timer_->stop();
        return;
    }
    // result() would block the interface until the task ends, so an unfinished one waits for the
    // next tick.
    if (!pending_->task.isFinished()) return;
    // Taken out and cleared before anything is acted on: the message box below runs its own event
    // loop, and nothing in there must meet the finished check again.
    const Pending done = std::move(*pending_);
    pending_.reset();
    timer_->stop();

    const std::optional<NotificationCache> cache = current_cache(host_.service().store(), host_.client().get());
    // The account may have changed while the check ran, and the answer belongs to the old one.
    if (!cache || cache->owner() != done.account) {
        detail_->setText(QStringLiteral("Your account changed. Open notifications again."));
        return;
    }
    Json answer;
    try {
        // Rethrows the task's exception; one fixed message stands for every cause.
        answer = done.task.result();
    } catch (...) {
        detail_->setText(QStringLiteral("Access could not be checked. Your cached notification is still available; "
                                        "try again when online."));
        return;
    }
    // Only a JSON true opens the item; a missing member, null, 1 or the text "true" counts as
    // unavailable.
    if (json_member(answer, "available", null_json()) != Json(true)) {
        const QString reason = json_text(answer, "reason");
        detail_->setText(reason.isEmpty() ? QStringLiteral("This item is no longer available.") : reason);
        return;
    }
    // Where it leads opens now; the panel says again what the notification says.
    detail_->setText(json_text(done.record, "body"));
    const QString action = json_text(answer, "action_type");
    if (action == u"open_announcement") {
        QMessageBox box(QMessageBox::Information, json_text(done.record, "title"), json_text(done.record, "body"),
                        QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    } else if (action == u"open_publication_status") {
        host_.show_publication_status();
    } else {
        // Every other action type, an absent one included, is taken as a project to manage. An
        // empty id ends the test before manage_beta() is called, and either failure replaces the
        // body shown above.
        const QString project = json_text(json_member(answer, "action_payload", null_json()), "project_id");
        if (project.isEmpty() || !host_.manage_beta(project))
            detail_->setText(QStringLiteral("Open Beta Reading to view this item. Its project is not in the current library."));
    }
}

}  // namespace evrelle::reader

#include "moc_notification_panel.cpp"
