// What the beta dashboard's controls and timers do: the cloud load and its collection, reader
// contacts, invitations, updates, the reader menus and the ways out of the page.

#include "author_hub/hub/beta_hooks.h"
#include "author_hub/hub/hub_actions.h"
#include "author_hub/hub/hub_window.h"
#include "beta/records/ordered_members.h"
#include "beta/ui/beta_dash.h"
#include "beta/ui/beta_page_card.h"
#include "beta/ui/contact_list.h"
#include "beta/ui/dashboard_page.h"
#include "beta/ui/removal_dialog.h"
#include "common/error.h"
#include "common/registry.h"
#include "common/text.h"
#include "reader_integration/cloud/beta_client.h"
#include "reader_integration/ui/inbox.h"
#include "reader_integration/ui/reader_controller.h"
#include "shell/main_window.h"
#include "shell/prompts.h"
#include "accounts/account_client.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace evrelle::beta {

using beta_dash::show_line;

namespace {

// The ellipsis in these texts lies outside Latin-1, so callers turn them into a QString with
// fromUtf8(); QLatin1String would garble that character.
inline constexpr const char* INVITING = "Inviting readers and preparing their manuscript…";
inline constexpr const char* UPDATING = "Updating invitation…";
inline constexpr const char* CHECKING = "Checking current beta readers before sending the update…";

// A client for one worker job: the controller's factory when it has one, else the program's.
std::unique_ptr<reader::BetaClient> job_client(const reader::ClientFactory& clients) {
    return clients ? clients() : reader::account_beta_client();
}

// The cast fails for a client that is not the account kind, and the job then ends with this error.
// It runs on the worker, where no label may be touched, so the message has to reach the author
// through the job's future, which finish() reads inside a try.
reader::AccountBetaClient& account_of(reader::BetaClient& client) {
    auto* account = dynamic_cast<reader::AccountBetaClient*>(&client);
    if (!account) throw Error("Please sign in first.");
    return *account;
}

// The first entry of `box` whose data is `value`, made current.
void select_data(QComboBox* box, const QString& value) {
    if (!box) return;
    const int index = box->findData(value);
    // findData() gives -1 for an unknown value, and the box then keeps the entry it had.
    if (index >= 0) box->setCurrentIndex(index);
}

}  // namespace

// Wraps work started by a click, so that an exception becomes text on operation_line instead of
// passing into Qt's event loop, which does not expect one. Types not derived from std::exception
// still pass through.
void BetaDashboard::guarded_step(const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception& error) {
        show_line(operation_line, error_text(error));
    }
}

// Gives the text of the step still to be done before the account can be used. Callers go on only
// when it is empty; otherwise the callback is what puts the text on operation_line.
QString BetaDashboard::account_missing() {
    return author_hub::ask_for_missing_step(window, [this](const QString& missing) { show_line(operation_line, missing); });
}

// ---- the load ----

void BetaDashboard::refresh() {
    // `future` stays set until finish() has taken its result, so at most one load runs at a time.
    // A hidden page starts none.
    if (destroying_ || future || !isVisible()) return;
    reader::ReaderController* reader = controller();
    if (!reader) return;
    // Cleared only once a load is really about to start. The early returns above leave it set, so
    // a wish made while another load runs is still there when finish() ends that load and looks at
    // it.
    needs_refresh = false;
    const reader::ReaderService& service = reader->service();
    // The job holds copies of the client factory and the project id and no pointer to the page, so
    // the page may be deleted while it runs. The service is held by reference and must outlive the
    // job.
    future = reader->worker().submit([&service, clients = reader->options().clients, document = project->project_id] {
        const std::unique_ptr<reader::BetaClient> client = job_client(clients);
        return load_cloud_dashboard(service, account_of(*client), document);
    });
}

// Runs on each tick of result_poll and takes up to two finished jobs, the invitation job before
// the cloud load. If both end between two ticks, a newly queued reader is already in
// confirmed_invites when the load's rows are rendered, and so stays on the page.
void BetaDashboard::finish() {
    if (destroying_) return;
    if (invite_future && invite_future->isFinished()) {
        try {
            const std::vector<OrderedJson> results = invite_future->result();
            QStringList failures;
            // Both start as false for an empty list; starting from true, a job without results
            // would be reported as "Reader removed."
            bool all_remove = !results.empty(), all_resend = !results.empty();
            for (const OrderedJson& result : results) {
                const QString kind = member_text(result, "action");
                all_remove = all_remove && kind == QLatin1String("remove");
                all_resend = all_resend && kind == QLatin1String("resend");
                if (!member_text(result, "error").isEmpty())
                    failures << member_text(result, "email") + QStringLiteral(": ") + member_text(result, "error");
            }
            // The first case that fits wins. A send to the whole list has `sending` set and gets
            // its own summary; otherwise a single failure hides the success wording. Two results
            // of which one failed give just "address: reason" for the failed one.
            const QString text =
                sending             ? send_summary(results, sending->names, sending->skipped)
                : !failures.isEmpty() ? failures.join(QStringLiteral(" · "))
                : all_remove        ? QStringLiteral("Reader removed.")
                : all_resend        ? QStringLiteral("Invitation resent.")
                : results.size() == 1 ? QStringLiteral("Invitation sent. The manuscript becomes available automatically "
                                                       "when the reader accepts.")
                                      : QStringLiteral("Invitations sent. Each manuscript becomes available automatically "
                                                       "when its reader accepts.");
            show_line(operation_line, text);
            // render() writes operation_line from this field, so a text put on the label alone
            // would be gone after the next render.
            operation_message = text;
            operation_fade->start();
            const std::vector<reader::ReaderContact> contacts = store.readers();
            for (const OrderedJson& result : results) {
                // A reader whose delivery waits in the queue shows as such until the service has it.
                const bool queued = member(result, "queued") == true;
                // An error without `queued` is a plain failure and leaves the rows alone. An error
                // with `queued` means the delivery is kept for another try, so it goes on with
                // retry set to true; `queued` without an error goes on with retry set to false.
                if (!member_text(result, "error").isEmpty() && !queued) continue;
                const bool retry = !member_text(result, "error").isEmpty();
                const QString email = email_key(member_text(result, "email"));
                if (member_text(result, "action") == QLatin1String("remove")) {
                    confirmed_invites.erase(email);
                    if (cloud && member(*cloud, "betaProgress").is_array()) {
                        OrderedJson kept = OrderedJson::array();
                        for (const OrderedJson& row : (*cloud)["betaProgress"])
                            if (member_text(row, "email").toLower() != email) kept.push_back(row);
                        (*cloud)["betaProgress"] = std::move(kept);
                    }
                    continue;
                }
                if (!queued) continue;
                if (auto kept = confirmed_invites.find(email); kept != confirmed_invites.end()) kept->second["retry"] = retry;
                bool listed = false;
                for (const OrderedJson& row : data.readers)
                    if (member(row, "invited") == true && member_text(row, "email").trimmed().toLower() == email) listed = true;
                if (listed) continue;
                const QString invitation = member_text(result, "invitationId");
                QString reader_id = member_text(result, "readerId");
                QString name;
                for (const reader::ReaderContact& contact : contacts)
                    if (email_key(contact.email.value_or(QString())) == email) {
                        if (reader_id.isEmpty()) reader_id = contact.id;
                        name = contact.name;
                    }
                OrderedJson row = OrderedJson::object();
                row["readerKey"] = ordered_text(!invitation.isEmpty() ? invitation
                                                : QStringLiteral("confirmed:") +
                                                      (!member_text(result, "readerId").isEmpty()
                                                           ? member_text(result, "readerId")
                                                           : email));
                if (!invitation.isEmpty()) row["invitationId"] = ordered_text(invitation);
                row["readerId"] = ordered_text(reader_id);
                row["email"] = ordered_text(email);
                row["displayName"] = ordered_text(name.isEmpty() ? email : name);
                row["state"] = "pending";
                row["progress"] = 0;
                row["retry"] = retry;
                confirmed_invites[email] = std::move(row);
            }
            // Both are emptied before the render below, because render() calls
            // update_invite_action(), which keeps inviting closed while invite_future is set. The
            // results were copied and the summary text was built above, so nothing still needs
            // them.
            invite_future.reset();
            sending.reset();
            // The Beta Reading page's card and roster read the hub's record of this beta read.
            for (const author_hub::ProjectPtr& record : hub_records()) note_invitations(*record, results);
            // An action taken on All Beta Readers shows its outcome there, with the rows it changed.
            if (readers_shown()) {
                // render() is called directly, whether or not this page is visible:
                // expand_readers() draws from `data`, which render() refills.
                render();
                expand_readers(text);
            } else {
                render_or_wait(QString());
            }
            // Set before the call, so that the wish survives if refresh() turns back because a
            // load is already running.
            needs_refresh = true;
            refresh();
        } catch (const std::exception& error) {
            // An earlier success would read as the outcome of this operation.
            operation_message.clear();
            show_line(operation_line, reader::delivery_error_message(error));
            if (readers_shown()) expand_readers(reader::delivery_error_message(error));
        }
        // An exception may have skipped the resets above. Without these, the same finished job
        // would be handled again on the next tick and inviting would stay closed.
        invite_future.reset();
        sending.reset();
        update_invite_action();
    }
    if (future && future->isFinished()) {
        // Kept in a local, since the catch block both words its message by it and clears
        // send_requested.
        const bool waiting_send = send_requested;
        try {
            cloud = future->result();
            for (const author_hub::ProjectPtr& record : hub_records()) note_cloud_invitations(*record, *cloud);
            // A waiting send reads the rows of this result at once.
            if (waiting_send) {
                render();
                show_line(sync_line, member_text(*cloud, "syncWarning"));
            } else {
                render_or_wait(member_text(*cloud, "syncWarning"));
            }
        } catch (const std::exception& error) {
            show_sync((waiting_send ? QStringLiteral("Could not confirm current invitations. The manuscript was not sent. ")
                               : QStringLiteral("Dashboard refresh needs retry. ")) +
                      reader::delivery_error_message(error));
            if (waiting_send) {
                // The line of an earlier send would read as this one's outcome.
                operation_message.clear();
                show_line(operation_line, QString());
            }
            // A failed load also ends the waiting send, so the manuscript is not sent on the
            // strength of old rows.
            send_requested = false;
        }
        // The finished load and the send request are both cleared before _send_accepted(), which
        // can open a message box. If the timer ticks while that is open, finish() finds nothing to
        // handle a second time.
        future.reset();
        if (send_requested) {
            send_requested = false;
            // The page may be deleted while a message is open. The pointer then reads as null, and
            // no member may be touched after that.
            QPointer<BetaDashboard> alive = this;
            _send_accepted();
            if (!alive) return;
        }
        if (needs_refresh) refresh();
    }
}

void BetaDashboard::render_or_wait(const QString& sync_text) {
    if (isVisible()) {
        render();
        // Written after render(), which blanks sync_line.
        show_line(sync_line, sync_text);
        return;
    }
    // Nobody sees a hidden page: building it would only hold up whatever the author does meanwhile
    // (typing, above all). The first show builds it from what was kept.
    render_waiting_ = true;
    waiting_sync_ = sync_text;
}

// While a render is waiting, text written on the label would be blanked by that render. It is kept
// in waiting_sync_ instead, and showEvent() puts it on the line afterwards.
void BetaDashboard::show_sync(const QString& text) {
    if (render_waiting_)
        waiting_sync_ = text;
    else
        show_line(sync_line, text);
}

void BetaDashboard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!render_waiting_) return;
    const QString sync_text = waiting_sync_;
    render();
    show_line(sync_line, sync_text);
}

// ---- contacts ----

void BetaDashboard::begin_action(QLabel* own_line) {
    // The stored texts go as well as the labels, because render() would bring the old words back
    // from them. The caller's own line is spared since the caller writes it next; with nullptr
    // both lines are blanked.
    contact_status.clear();
    operation_message.clear();
    for (QLabel* line : {contact_line, operation_line})
        if (line != own_line) show_line(line, QString());
}

void BetaDashboard::add_reader_contact() {
    if (!name_field || !email_field) return;
    begin_action(contact_line);
    const QString name = name_field->text().trimmed();
    const QString email = email_field->text().trimmed();
    if (name.isEmpty()) {
        show_line(contact_line, QStringLiteral("Reader Name is required."));
        name_field->setFocus();
        return;
    }
    if (email.isEmpty()) {
        show_line(contact_line, QStringLiteral("Email Address is required."));
        email_field->setFocus();
        return;
    }
    QString id;
    try {
        // If the store refuses the reader, both fields keep their text so that the author can
        // correct it.
        id = store.add_reader(email, name);
    } catch (const std::exception& error) {
        show_line(contact_line, error_text(error));
        email_field->setFocus();
        return;
    }
    // Set before the render below, in which show_contacts_of() looks for this id and scrolls to
    // the new row.
    last_added_contact = id;
    name_field->clear();
    email_field->clear();
    contact_status = QStringLiteral("Reader added");
    guarded_step([this] { render(); });
}

// Flips between the short and the full list. If the render fails the flip is undone, so the flag
// still agrees with the list on screen, and the error goes on to guarded_step() to be shown.
void BetaDashboard::show_contacts() {
    all_contacts = !all_contacts;
    guarded_step([this] {
        try {
            render();
        } catch (...) {
            all_contacts = !all_contacts;
            throw;
        }
    });
}

void BetaDashboard::add_beta_reader() {
    if (name_field) name_field->setFocus();
}

// ---- invitations ----

void BetaDashboard::update_invite_action() {
    // These are the same two conditions invite_readers() checks: an active beta read and no
    // invitation job under way. The list does not exist before the frame is built, hence the null
    // check.
    if (contact_scroll) contact_scroll->set_invite_open(data.status == QLatin1String("active") && !invite_future);
}

void BetaDashboard::invite_contact(const reader::ReaderContact& contact) {
    if (contact_invited(contact)) return;
    invite_readers({reader::InviteEntry{contact.email.value_or(QString()), contact.name, std::nullopt}});
}

// Serves both a single invitation and a send to the whole list. It starts at most one job at a
// time and returns without waiting; the outcome is reported by finish().
void BetaDashboard::invite_readers(const std::vector<reader::InviteEntry>& readers) {
    if (invite_future || data.status != QLatin1String("active")) return;
    reader::ReaderController* reader = controller();
    if (!reader || !account_missing().isEmpty()) return;
    try {
        // An empty payload ends the call before begin_action(), so the lines of the previous
        // action stay as they were. The manuscript comes from book(), while the invitations belong
        // to `project`.
        std::optional<reader::PushPayload> payload = reader->beta_manuscript_payload(book());
        if (!payload) return;
        begin_action(operation_line);
        invite_future = reader->invite_beta_readers(*project, readers, std::move(*payload));
    } catch (const std::exception& error) {
        show_line(operation_line, error_text(error));
        return;
    }
    update_invite_action();
    show_line(operation_line, QString::fromUtf8(INVITING));
}

// Sends nothing itself. It asks for a load, and finish() calls _send_accepted() once the rows are
// current, so that a reader who has declined since the last load is left out.
void BetaDashboard::send() {
    if (data.status != QLatin1String("active")) return;
    if (!account_missing().isEmpty()) return;
    begin_action(nullptr);
    show_line(sync_line, QString::fromUtf8(CHECKING));
    // Set before refresh(): if a load is already running, refresh() turns back and the result of
    // that load serves this send.
    send_requested = true;
    refresh();
}

// Sorts the freshly loaded rows into recipients and skipped readers. The status is checked again
// because the load may have changed it. Each skipped reader gets one reason, the first that fits:
// a row both declined and paused is listed as "(declined)".
void BetaDashboard::_send_accepted() {
    if (data.status != QLatin1String("active")) return;
    std::vector<reader::InviteEntry> recipients;
    SendInFlight send;
    for (const OrderedJson& row : data.readers) {
        const QString name = member_text(row, "name");
        if (member_text(row, "state") == QLatin1String("declined")) {
            send.skipped << name + QStringLiteral(" (declined)");
            continue;
        }
        if (member(row, "paused") == true) {
            send.skipped << name + QStringLiteral(" (deliveries paused)");
            continue;
        }
        if (member(row, "invited") != true) {
            send.skipped << name + QStringLiteral(" (not invited)");
            continue;
        }
        const QString invitation = member_text(row, "invitationId");
        recipients.push_back({member_text(row, "email"), name,
                              invitation.isEmpty() ? std::nullopt : std::optional<QString>(invitation)});
        // Keyed through email_key(), the form in which send_summary() looks names up.
        send.names[email_key(member_text(row, "email"))] = name;
    }
    if (recipients.empty()) {
        shell::Message message;
        message.icon = QMessageBox::Information;
        message.title = QStringLiteral("Send Updated Manuscript");
        message.text = send.skipped.isEmpty()
                           ? QStringLiteral("Add a beta reader first.")
                           : QStringLiteral("No reader can receive this update: ") + send.skipped.join(QStringLiteral(", ")) +
                                 QStringLiteral(". Resume or invite a reader first.");
        window.prompts().message(&window, message);
        return;
    }
    invite_readers(recipients);
    if (invite_future) sending = std::move(send);
}

// Puts each result into one of three groups: queued without an error is reached, queued with an
// error is retry, anything else is failed. With Ben failing on "Bad address" and "Cy (declined)"
// skipped, the text is "The manuscript was not sent. Not sent: Ben (Bad address). Skipped: Cy
// (declined)."
QString send_summary(const std::vector<OrderedJson>& results, const std::map<QString, QString>& names,
                     const QStringList& skipped) {
    const auto name_of = [&names](const OrderedJson& result) {
        const QString email = email_key(member_text(result, "email"));
        const auto known = names.find(email);
        return known != names.end() && !known->second.isEmpty() ? known->second : email;
    };
    QStringList reached, retry, failed;
    QString retry_reason;
    for (const OrderedJson& result : results) {
        const QString error = member_text(result, "error");
        if (error.isEmpty() && member(result, "queued") == true) {
            reached << name_of(result);
        } else if (member(result, "queued") == true) {
            retry << name_of(result);
            // The prefix is 17 characters long with its closing space and is cut because the
            // summary says "Saved for retry: " itself. "Saved for retry. No connection." leaves
            // "No connection." With several such readers the last reason is the one shown.
            retry_reason = error.startsWith(QLatin1String("Saved for retry. ")) ? error.mid(17) : error;
        } else {
            failed << name_of(result) + QStringLiteral(" (") + error + u')';
        }
    }
    QStringList parts;
    parts << (reached.isEmpty() ? QStringLiteral("The manuscript was not sent.")
                                : QStringLiteral("Manuscript sent to ") + counted(reached.size(), "reader", "readers") +
                                      QStringLiteral(": ") + reached.join(QStringLiteral(", ")) + u'.');
    // The delivery is kept and sent again on its own: the author has nothing to do.
    if (!retry.isEmpty())
        parts << QStringLiteral("Saved for retry: ") + retry.join(QStringLiteral(", ")) + QStringLiteral(" — ") + retry_reason +
                     QStringLiteral(" Evrelle sends it again by itself.");
    if (!failed.isEmpty()) parts << QStringLiteral("Not sent: ") + failed.join(QStringLiteral(", ")) + u'.';
    if (!skipped.isEmpty()) parts << QStringLiteral("Skipped: ") + skipped.join(QStringLiteral(", ")) + u'.';
    return parts.join(u' ');
}

// Resends or removes one invitation on the worker, sharing invite_future with the sends so that
// the two never overlap. The journal is held by reference and must outlive the job; the row's
// values are copied.
void BetaDashboard::invitation_action(const OrderedJson& row, const QString& kind) {
    const QString invitation = member_text(row, "invitationId");
    if (invite_future || invitation.isEmpty()) return;
    reader::ReaderController* reader = controller();
    if (!reader) return;
    const reader::ReaderStore& journal = store;
    invite_future = reader->worker().submit([&journal, clients = reader->options().clients, invitation, kind,
                                             document = project->project_id, reader_id = member_text(row, "readerId"),
                                             email = member_text(row, "email")] {
        const std::unique_ptr<reader::BetaClient> client = job_client(clients);
        account_of(*client).client().author_invitation_action(invitation, kind);
        // The journal is changed only after the service call has returned. If that call throws,
        // the reader stays as he was in the journal.
        if (kind == QLatin1String("remove") && !reader_id.isEmpty()) {
            journal.pause_beta_reader(document, reader_id, true);
            journal.set_beta_invitation_removed(document, reader_id);
        }
        // Shaped like the results of a send, so that finish() can read both kinds in the same
        // loop.
        OrderedJson result = OrderedJson::object();
        result["email"] = ordered_text(email);
        result["action"] = ordered_text(kind);
        return std::vector<OrderedJson>{std::move(result)};
    });
    begin_action(operation_line);
    update_invite_action();
    show_line(operation_line, QString::fromUtf8(UPDATING));
}

// ---- menus ----

QStringList BetaDashboard::reader_menu_entries(const OrderedJson& row) const {
    // reader_menu() recognises a choice by its exact text, or by the ending " deliveries" for the
    // pause entry. Words changed here must be changed there too.
    QStringList entries{QStringLiteral("View Feedback")};
    if (member_text(row, "status") == QLatin1String("Invited")) {
        entries << QStringLiteral("Resend invitation") << QStringLiteral("Remove invitation");
    } else if (!member_text(row, "readerId").isEmpty() && store.beta_project(project->project_id)) {
        // A beta read the journal has no row of cannot keep a pause.
        entries << (member(row, "paused") == true ? QStringLiteral("Resume deliveries") : QStringLiteral("Pause deliveries"));
    }
    return entries;
}

// Unlike reader_menu_entries(), an invited reader can have the resend, remove and pause entries
// together. reader_options() compares these texts, so both must be changed together.
QStringList BetaDashboard::small_menu_entries(const OrderedJson& row) const {
    QStringList entries{QStringLiteral("View Feedback")};
    // All Beta Readers lists every reader, so an invitation beyond the progress card's first rows
    // is resent or removed here.
    if (member_text(row, "status") == QLatin1String("Invited"))
        entries << QStringLiteral("Resend invitation") << QStringLiteral("Remove invitation");
    if (!member_text(row, "readerId").isEmpty() && store.beta_project(project->project_id))
        entries << (member(row, "paused") == true ? QStringLiteral("Resume deliveries") : QStringLiteral("Pause deliveries"));
    entries << QStringLiteral("Account & Invitations");
    return entries;
}

namespace {

// Runs the menu of `entries` at the pointer and gives the chosen entry's text (empty: none). An entry
// counts however it was triggered: a screen reader's press triggers it without ending `exec`, so
// the entry closes the menu itself.
// The menu opens under the button that asked for it: `anchor`, else the focused button of the
// page. A keyboard or screen-reader user presses a button without moving the pointer, and a menu
// at the pointer would open far from its row.
QPoint menu_place(QWidget* owner, QWidget* anchor) {
    QWidget* focused = QApplication::focusWidget();
    if (!anchor && qobject_cast<QAbstractButton*>(focused) && owner->isAncestorOf(focused)) anchor = focused;
    return anchor ? anchor->mapToGlobal(QPoint(0, anchor->height())) : QCursor::pos();
}

QString choose(QWidget* owner, const QStringList& entries, QWidget* anchor = nullptr) {
    QMenu menu(owner);
    // Assistive technology names the open menu after the button that opened it.
    if (anchor) menu.setWindowTitle(anchor->accessibleName());
    QString chosen;
    for (const QString& entry : entries) {
        // An "&" in an entry is shown as itself, not taken for a shortcut mark.
        QAction* item = menu.addAction(QString(entry).replace(u'&', QStringLiteral("&&")));
        // The lambda may refer to `menu` and `chosen` because both live until exec() has returned.
        // A menu closed without a choice leaves `chosen` empty, which matches none of the callers'
        // branches.
        QObject::connect(item, &QAction::triggered, &menu, [&menu, &chosen, entry] {
            chosen = entry;
            menu.close();
        });
    }
    menu.exec(menu_place(owner, anchor));
    return chosen;
}

}  // namespace

void BetaDashboard::reader_menu(const OrderedJson& row, QWidget* anchor) {
    // A refresh while the menu is open may replace the button; the next menu then has none.
    const QPointer<QWidget> button = anchor;
    const QString chosen = choose(this, reader_menu_entries(row), anchor);
    // The row's main action may open the next menu, under the same button.
    if (chosen == QLatin1String("View Feedback")) reader_action(row, button);
    else if (chosen == QLatin1String("Resend invitation")) invitation_action(row, QStringLiteral("resend"));
    else if (chosen == QLatin1String("Remove invitation")) invitation_action(row, QStringLiteral("remove"));
    else if (chosen.endsWith(QLatin1String(" deliveries"))) pause(row);
}

// Finds the dashboard row by reader id and opens the same menu as the progress rows. A contact
// without a row gets no menu.
void BetaDashboard::contact_menu(const reader::ReaderContact& contact, QWidget* anchor) {
    const OrderedJson* found = nullptr;
    for (const OrderedJson& row : data.readers)
        if (member_text(row, "readerId") == contact.id) {
            found = &row;
            break;
        }
    if (found) reader_options(*found, anchor);
}

// True means a final review was opened. On false the caller falls back to something else, such as
// the feedback inbox.
bool BetaDashboard::show_review_of(const OrderedJson& row) {
    const QString invitation = member_text(row, "invitationId");
    if (invitation.isEmpty()) return false;
    for (const OrderedJson& review : data.final_reviews)
        if (member_text(review, "invitationId") == invitation) {
            final_review(review);
            return true;
        }
    return false;
}

// A submitted final review comes first, whatever the status. After that a delivery issue opens the
// deliveries, reading or finished opens the feedback, and any other status, such as "Invited",
// opens the options menu.
void BetaDashboard::reader_action(const OrderedJson& row, QWidget* anchor) {
    if (show_review_of(row)) return;
    const QString status = member_text(row, "status");
    if (status == QLatin1String("Delivery Issue")) {
        if (reader::ReaderController* reader = controller()) reader->deliveries();
        return;
    }
    if (status == QLatin1String("Reading") || status == QLatin1String("Finished")) {
        feedback(row);
        return;
    }
    reader_options(row, anchor);
}

void BetaDashboard::reader_options(const OrderedJson& found, QWidget* anchor) {
    // The row is copied: a chosen action renders the page, which replaces the rows.
    const OrderedJson row = found;
    const QString chosen = choose(this, small_menu_entries(row), anchor);
    if (chosen == QLatin1String("View Feedback")) {
        if (!show_review_of(row)) feedback(row);
    } else if (chosen == QLatin1String("Resend invitation")) invitation_action(row, QStringLiteral("resend"));
    else if (chosen == QLatin1String("Remove invitation")) invitation_action(row, QStringLiteral("remove"));
    else if (chosen.endsWith(QLatin1String(" deliveries"))) pause(row);
    else if (chosen == QLatin1String("Account & Invitations"))
        if (reader::ReaderController* reader = controller()) reader->devices();
}

void BetaDashboard::pause(const OrderedJson& found) {
    // The row is copied: the render below replaces the rows.
    const OrderedJson row = found;
    const QString reader_id = member_text(row, "readerId");
    if (reader_id.isEmpty()) return;
    // A row without the `paused` member counts as not paused, so the first use pauses it.
    const bool pausing = member(row, "paused") != true;
    const bool on_readers = readers_shown();
    QString note;
    try {
        store.pause_beta_reader(project->project_id, reader_id, pausing);
        render();
        note = (pausing ? QStringLiteral("Deliveries paused for ") : QStringLiteral("Deliveries resumed for ")) +
               member_text(row, "name") + QLatin1Char('.');
    } catch (const std::exception& error) {
        note = error_text(error);
        show_line(operation_line, note);
    }
    // Taken on All Beta Readers, the change and its outcome show there.
    if (on_readers) expand_readers(note);
}

// ---- the ways out ----

void BetaDashboard::feedback(const std::optional<OrderedJson>& row) {
    reader::ReaderController* reader = controller();
    if (!reader) return;
    reader->show_notifications();
    auto* inbox = qobject_cast<reader::FeedbackInbox*>(reader->notifications_dialog.data());
    if (!inbox) return;
    select_data(inbox->book_combo(), project->project_id);
    // The inbox keys its readers as "id:" plus the reader id, so r7 is looked up as "id:r7".
    // Without a row only the book is chosen.
    if (row && !member_text(*row, "readerId").isEmpty())
        select_data(inbox->reader_combo(), QStringLiteral("id:") + member_text(*row, "readerId"));
}

// Looks for the author's work whose beta record has this project id and gives its book. If the
// hook, the hub, a match or the work's own book is lacking, the beta record itself stands in, so
// callers always get a usable record.
author_hub::ProjectPtr BetaDashboard::book() const {
    const auto& aggregate = window.registry().get<reader::BetaHooks>().aggregate_works;
    if (const author_hub::WindowBridge* held = author_hub::bridge(window); aggregate && held && held->hub)
        for (const reader::AuthorWork& work : aggregate(held->hub->projects()))
            if (work.beta && work.beta->project_id == project->project_id) return work.book ? work.book : project;
    return project;
}

void BetaDashboard::review() { author_hub::author_hub_review_beta(window, book(), project); }

void BetaDashboard::settings() {
    if (const auto& show = window.registry().get<author_hub::BetaHubHooks>().show_beta_setup)
        show(window, project->project_id, true);
}

void BetaDashboard::pull() {
    if (!account_missing().isEmpty() || !author_hub::author_hub_beta_access_ready(window)) return;
    show_beta_removal(window, project->project_id, data.title);
}

}  // namespace evrelle::beta
