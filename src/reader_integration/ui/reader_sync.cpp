/*
 * Shows deliveries, comment actions and refused writes in one list, and sends Retry or Discard for
 * the selected row to the object that handles its kind. refresh() rebuilds the rows from the
 * journal, the service and, when signed in, a short-lived account transport, and tags each row
 * with a kind and an id. retry() and discard() read those tags back and run through act(), which
 * refreshes afterwards and turns a failure into a popup. A timer repeats refresh() so that states
 * stay current, while snapshot titles are cached in the dialog.
 */
#include "reader_integration/ui/reader_sync.h"

#include "common/error.h"
#include "reader_integration/cloud/beta_client.h"
#include "reader_integration/cloud/cloud_transport.h"
#include "reader_integration/formatting_runs.h"
#include "reader_integration/reader_service.h"
#include "reader_integration/reader_store.h"
#include "reader_integration/ui/feedback_support.h"
#include "reader_integration/ui/popups.h"
#include "shell/author_hub_hooks.h"
#include "theme/plain_text.h"
#include "theme/popup_style.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>
#include <optional>
#include <vector>

namespace evrelle::reader {

namespace {

// Each row carries its kind and id under these roles, so the handlers never have to read the
// visible text.
constexpr int SYNC_KIND_ROLE = Qt::UserRole;
constexpr int SYNC_ID_ROLE = Qt::UserRole + 1;

// These tags say which table or queue a row's id belongs to. None is empty, so an empty kind can
// stand for no selection.
const QString SYNC_SNAPSHOT = QStringLiteral("snapshot");
const QString SYNC_ACTION = QStringLiteral("action");
const QString SYNC_REJECTED = QStringLiteral("rejected");

// An unknown or missing action gets the general label, so the row still shows.
QString action_label(const QString& action) {
    if (action == u"reply") return QStringLiteral("Reply");
    if (action == u"resolve") return QStringLiteral("Resolve");
    if (action == u"dismiss") return QStringLiteral("Dismiss");
    if (action == u"reopen") return QStringLiteral("Reopen");
    return QStringLiteral("Feedback action");
}

// The transport of the signed-in account, built per use; none when signed out.
struct AccountTransport {
    // The transport is built on this client, so the client must stay declared first: members are
    // destroyed in reverse order, which ends the transport before its client. Moving the struct is
    // fine, because the client itself stays at the same address.
    std::unique_ptr<BetaClient> client;
    std::optional<CloudBetaTransport> transport;
};

// Leaves the transport empty when there is no client, no stored login, or no account id in the
// cached profile. Callers must test it before use.
AccountTransport account_transport(const ReaderService& service, const ClientFactory& clients) {
    AccountTransport made;
    made.client = clients ? clients() : account_beta_client();
    if (!made.client || !made.client->refresh_token()) return made;
    // Uses the cached profile, as this runs on every refresh of the list.
    const std::optional<Json> profile = made.client->cached_profile();
    const QString account = profile ? json_text(json_member(*profile, "account", null_json()), "accountId") : QString();
    if (!account.isEmpty()) made.transport.emplace(service, *made.client, account);
    return made;
}

// One manuscript delivery as the list shows it; the snapshot itself is read only when new.
struct DeliveryRow {
    QString id, reader, state, error;
};

// Reads all rows in one query, latest sequence first. The join leaves out snapshots that have no
// delivery.
std::vector<DeliveryRow> delivery_rows(const ReaderStore& store) {
    return store.read([](SQLite::Database& database) {
        std::vector<DeliveryRow> rows;
        SQLite::Statement query(database, "SELECT s.id, s.reader, d.state, d.error FROM snapshots s "
                                          "JOIN deliveries d ON d.snapshot = s.id ORDER BY s.seq DESC");
        while (query.executeStep())
            rows.push_back({sqlite::text(query.getColumn(0)), sqlite::text(query.getColumn(1)),
                            sqlite::text(query.getColumn(2)), sqlite::text(query.getColumn(3))});
        return rows;
    });
}

// What a refused write was for, from its path and body.
QString rejected_subject(const RejectedWrite& write) {
    if (write.path.endsWith(u"/events")) {
        // An event body such as {"payload": {"action": "resolve"}} gives "Resolve"; one without an
        // action gives "Feedback action".
        const Json body = to_sorted(write.data);
        return action_label(json_text(json_member(body, "payload", null_json()), "action"));
    }
    if (write.path.endsWith(u"/receipts")) return QStringLiteral("Feedback receipt");
    if (write.path.startsWith(u"/v1/notifications")) return QStringLiteral("Notification sync");
    // Every path not matched above is labelled as a manuscript, so a new kind of write needs its
    // own test before this line.
    return QStringLiteral("Manuscript");
}

// Searches the payload, then the snapshot, then the top level of the body, and takes the first id
// that is not empty. For {"snapshot": {"reader_id": "r1"}} that is "r1". An empty result tells
// refresh() to leave the name out.
QString rejected_reader(const RejectedWrite& write) {
    const Json body = to_sorted(write.data);
    for (const char* holder : {"payload", "snapshot"}) {
        const QString id = json_text(json_member(body, holder, null_json()), "reader_id");
        if (!id.isEmpty()) return id;
    }
    return json_text(body, "reader_id");
}

}  // namespace

// Builds the widgets but loads nothing: the list stays empty until refresh() is called or the
// timer first fires after 2000 ms. The service and the transport are held by reference and must
// outlive the dialog.
ReaderSyncDialog::ReaderSyncDialog(const ReaderService& service, CloudDelivery& transport, ClientFactory clients,
                                   QWidget* parent)
    : QDialog(parent), service_(service), transport_(transport), clients_(std::move(clients)) {
    workspace::_style_evrelle_popup(this, QStringLiteral("Reader Sync — Evrelle"), QSize(820, 560));
    setMinimumSize(700, 470);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(wrapped_label(QStringLiteral("Reader Sync"), "popupTitle", this));
    layout->addWidget(wrapped_label(QStringLiteral("Manuscript pushes and author feedback actions are retained until Reader "
                                           "acknowledges them. Waiting means the reader has not synced yet; it does not "
                                           "mean delivery failed. Readers receive the manuscript when Evrelle Read next "
                                           "syncs with their account."),
                            "popupSubtitle", this));
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("popupCard"));
    auto* inner = new QVBoxLayout(card);
    inner->addWidget(wrapped_label(QStringLiteral("Pending and recent activity"), "popupSectionTitle", card));
    list_ = new QListWidget(card);
    list_->setObjectName(QStringLiteral("popupList"));
    inner->addWidget(list_, 1);
    layout->addWidget(card, 1);

    auto* footer = new QHBoxLayout;
    retry_ = new QPushButton(QStringLiteral("Retry selected item"), this);
    retry_->setObjectName(QStringLiteral("popupPrimary"));
    discard_ = new QPushButton(QStringLiteral("Discard selected item"), this);
    discard_->setObjectName(QStringLiteral("popupSecondary"));
    // Nothing is selected yet, and only a refused write can be discarded; selection_changed()
    // decides from here on.
    discard_->setEnabled(false);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("popupSecondary"));
    for (QPushButton* each : {retry_, discard_, close}) {
        each->setCursor(Qt::PointingHandCursor);
        // Buttons in a QDialog are auto-default, so without this the Enter key could set off a
        // retry or a discard.
        each->setAutoDefault(false);
    }
    footer->addWidget(retry_);
    footer->addWidget(discard_);
    footer->addStretch(1);
    footer->addWidget(close);
    layout->addLayout(footer);

    connect(retry_, &QPushButton::clicked, this, &ReaderSyncDialog::retry);
    connect(discard_, &QPushButton::clicked, this, &ReaderSyncDialog::discard);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(list_, &QListWidget::currentItemChanged, this, &ReaderSyncDialog::selection_changed);
    timer_ = new QTimer(this);
    timer_->setInterval(READER_SYNC_REFRESH_MS);
    // The exception is caught inside the slot because refresh() can throw, and Qt does not support
    // exceptions that leave a slot into its event loop.
    connect(timer_, &QTimer::timeout, this, [this] {
        try {
            refresh();
        } catch (const std::exception&) {
            // The next tick tries again; a journal busy for a moment is no news for the author.
        }
    });
    timer_->start();
}

// The returned reference points into the hash and holds only until the next insertion, so a caller
// must use it before asking for another snapshot.
const std::pair<QString, QString>& ReaderSyncDialog::snapshot_facts(const QString& id) {
    auto found = snapshots_.find(id);
    if (found == snapshots_.end()) {
        const std::optional<OrderedJson> stored = service_.store().snapshot(id);
        // A snapshot that is not found is cached as well, so it is not looked up again on each
        // tick.
        const Json snapshot = stored ? to_sorted(*stored) : Json();
        found = snapshots_.insert(id, {json_text(snapshot, "document_title"), json_text(snapshot, "created_at")});
    }
    return *found;
}

// Gives two empty strings when no row is current.
std::pair<QString, QString> ReaderSyncDialog::selected() const {
    const QListWidgetItem* item = list_->currentItem();
    if (!item) return {};
    return {item->data(SYNC_KIND_ROLE).toString(), item->data(SYNC_ID_ROLE).toString()};
}

// Also called directly by refresh(), whose signal blocker keeps the list from reporting changes.
void ReaderSyncDialog::selection_changed() { discard_->setEnabled(selected().first == SYNC_REJECTED); }

void ReaderSyncDialog::refresh() {
    // Copied before clear(), which deletes the items that hold these values.
    const std::pair<QString, QString> kept = selected();
    // Without the blocker, clearing the list and restoring the selection would each call
    // selection_changed() on a half-built list.
    const QSignalBlocker hold(list_);
    list_->clear();
    QHash<QString, QString> names;
    for (const ReaderContact& contact : service_.store().readers()) names.insert(contact.id, contact.name);
    // A delivery or action whose reader is no longer among the contacts is shown under the general
    // name.
    const auto name_of = [&](const QString& id) { return names.value(id, QStringLiteral("Reader")); };
    const auto add = [&](const QStringList& parts, const QString& tip, const QString& kind, const QString& id) {
        // Passing the list as parent appends the item and hands its ownership to the list.
        auto* item = new QListWidgetItem(parts.join(QStringLiteral(" · ")), list_);
        item->setToolTip(workspace::plain_tooltip(tip));
        item->setData(SYNC_KIND_ROLE, kind);
        item->setData(SYNC_ID_ROLE, id);
    };

    // The snapshots themselves (whole manuscripts) are not read again every two seconds.
    for (const DeliveryRow& row : delivery_rows(service_.store())) {
        const auto& [title, created] = snapshot_facts(row.id);
        add({title, name_of(row.reader), QStringLiteral("Manuscript"), delivery_label(row.state), created}, row.error,
            SYNC_SNAPSHOT, row.id);
    }
    // Runs before the actions are read, so that the states listed below already include any
    // expiry.
    service_.expire_comment_actions();
    for (const ActionDelivery& row : service_.comment_action_deliveries()) {
        const std::optional<Json> action = parse_json(row.payload.toUtf8());
        // Either side is an existing object, so nothing is copied. A payload that does not parse
        // falls back to null and shows as "Feedback action" without a time.
        const Json& fields = action ? *action : null_json();
        add({name_of(row.reader), action_label(json_text(fields, "action")), delivery_label(row.state),
             json_text(fields, "created_at")},
            row.error, SYNC_ACTION, row.id);
    }
    // Built anew on each pass, so signing in or out while the dialog is open adds or removes the
    // refused writes at the next refresh.
    AccountTransport account = account_transport(service_, clients_);
    if (account.transport) {
        for (const RejectedWrite& write : account.transport->rejected_writes()) {
            QStringList parts{rejected_subject(write)};
            const QString reader = rejected_reader(write);
            // An unknown reader is left out here, unlike in the rows above, since some refused
            // writes concern no reader at all.
            if (!reader.isEmpty() && names.contains(reader)) parts << names.value(reader);
            // A write with status 409 reads "Refused (HTTP 409)"; one without a status reads just
            // "Refused".
            parts << (write.status ? QStringLiteral("Refused (HTTP %1)").arg(*write.status) : QStringLiteral("Refused"));
            add(parts, write.error, SYNC_REJECTED, write.operation);
        }
    }

    for (int index = 0; index < list_->count(); ++index) {
        QListWidgetItem* item = list_->item(index);
        // Both tags must match, since an id is only meaningful within its kind. If the row has
        // gone, or nothing was selected before, the list is left without a current item.
        if (item->data(SYNC_KIND_ROLE).toString() == kept.first && item->data(SYNC_ID_ROLE).toString() == kept.second) {
            list_->setCurrentItem(item);
            break;
        }
    }
    // The signals are still blocked here, so the discard button has to be brought into line by
    // hand.
    selection_changed();
}

// The refresh sits inside the same try, so a popup can also mean that the action worked and only
// reloading the list failed.
void ReaderSyncDialog::act(const std::function<void()>& action) {
    try {
        action();
        refresh();
    } catch (const std::exception& failure) {
        _evrelle_message(this, QStringLiteral("Delivery unavailable"), error_text(failure), false,
                         QStringLiteral("warning"));
    }
}

void ReaderSyncDialog::retry() {
    const auto [kind, id] = selected();
    if (kind.isEmpty()) return;
    act([&, kind = kind, id = id] {
        if (kind == SYNC_SNAPSHOT) {
            transport_.send_snapshot(id);
        } else if (kind == SYNC_ACTION) {
            // The action is put up for retry before the scheduler is started, so that the run can
            // find it.
            service_.retry_comment_action(id);
            transport_.start();
        } else if (kind == SYNC_REJECTED) {
            // The account may have changed since the row was listed, so the transport is made
            // again. The error below reaches the author through act().
            AccountTransport account = account_transport(service_, clients_);
            if (!account.transport) throw Error("Sign in to the account that queued this item.");
            account.transport->retry_rejected(id);
            transport_.start();
        } else {
            throw Error("Unknown Reader sync item");
        }
    });
}

void ReaderSyncDialog::discard() {
    const auto [kind, id] = selected();
    // The button is disabled for other kinds, but this method is public, so the rule is checked
    // here too.
    if (kind != SYNC_REJECTED) return;
    // Unlike a retry this leaves nothing to send, so the scheduler is not started.
    act([&, id = id] {
        AccountTransport account = account_transport(service_, clients_);
        if (!account.transport) throw Error("Sign in to the account that queued this item.");
        account.transport->discard_rejected(id);
    });
}

void deliveries(QWidget* parent, const ReaderService& service, CloudDelivery& transport, ClientFactory clients) {
    ReaderSyncDialog dialog(service, transport, std::move(clients), parent);
    // Loads the list before showing anything: if the journal cannot be read, the author gets one
    // warning and the dialog never opens.
    try {
        dialog.refresh();
    } catch (const std::exception& failure) {
        _evrelle_message(parent, QStringLiteral("Delivery unavailable"), error_text(failure), false,
                         QStringLiteral("warning"));
        return;
    }
    shell::exec_workflow(parent, dialog);
}

}  // namespace evrelle::reader

#include "moc_reader_sync.cpp"
