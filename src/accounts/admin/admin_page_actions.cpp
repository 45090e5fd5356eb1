// The page's operations that change something on the account service or read its logs: account
// actions with their retry ids, the password reset, the directory sync, announcements and the
// activity log. All run on the page's request plumbing.
#include "accounts/account_client.h"
#include "accounts/admin/admin_format.h"
#include "accounts/admin/admin_page.h"
#include "accounts/admin/admin_widgets.h"
#include "common/error.h"
#include "common/text.h"
#include "shell/prompts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

namespace evrelle::accounts::admin {

namespace {

// The text limits are inclusive and apply to trimmed text: a note counted at 500 is saved, one at
// 501 is refused before a request is made.
constexpr qsizetype MAX_NOTE = 500;
constexpr qsizetype MAX_MESSAGE = 2000;
// Position is meaning here: save_roles pairs entry N with role_boxes[N], so the list and the boxes
// must keep the same order and length. A swapped pair would grant the wrong role, and a fifth box
// would read past the end.
const char* const ROLE_ORDER[] = {"READER", "AUTHOR", "ADMIN", "STAFF"};

// A payload as the client sends it; the page keeps it as Json for the retry comparison.
OrderedJson ordered(const Json& payload) { return parse_ordered_json(payload.dump()).value_or(OrderedJson::object()); }

// Folds a missing, null, non-string or empty nextCursor into nullopt, so callers have one test for
// the last page and never ask for a page with an empty cursor by mistake.
std::optional<QString> cursor_of(const Json& reply) {
    const Json& next = json_member(reply, "nextCursor", null_json());
    if (!next.is_string() || json_text(next).isEmpty()) return std::nullopt;
    return json_text(next);
}

// Throws instead of returning a flag, so a malformed reply abandons the whole callback. The
// history callbacks run these checks ahead of their first table change, which leaves the rows
// already shown in place.
void require_readable(bool condition) {
    if (!condition) throw ValueError(QStringLiteral("The account service sent history that could not be read."));
}

QString or_dash(const QString& text) { return text.isEmpty() ? QStringLiteral("—") : text; }

QString when(const QString& timestamp) { return timestamp.isEmpty() ? QStringLiteral("—") : display_date(timestamp); }

// Falls back to the id, so an account without a name stays identifiable: with names {"a1": "Ana"},
// a1 gives Ana and b2 gives b2.
QString name_in(const Json& names, const QString& id) {
    const QString name = json_text(names, id.toStdString());
    return name.isEmpty() ? id : name;
}

// No is passed as the default button, and only an explicit Yes counts as consent; every other
// result makes the caller give up the action.
bool yes(shell::Prompts& prompts, QWidget* parent, const QString& title, const QString& text) {
    return prompts.message(parent, {QMessageBox::Question, title, text, {}, {}, QMessageBox::Yes | QMessageBox::No, QMessageBox::No}) ==
           QMessageBox::Yes;
}

// A roles change's sides hold their roles as JSON text; anything else is an unreadable event.
void check_event(const Json& event) {
    // A side without roles is accepted, since a change may carry only one of the two. For a side
    // that has them, the text ["READER"] passes, while "READER" in quotes alone parses to a
    // string, not an array, and rejects the reply. Events of other actions need only be objects.
    require_readable(event.is_object());
    const Json& changes = json_member(event, "details", null_json());
    if (json_text(event, "action") != QLatin1String("roles") || !changes.is_array()) return;
    for (const Json& change : changes) {
        for (const char* side : {"previous", "next"}) {
            const Json& roles = json_member(json_member(change, side, null_json()), "roles", null_json());
            if (roles.is_null()) continue;
            require_readable(roles.is_string());
            const std::optional<Json> list = parse_json(roles.get<std::string>(), 2);
            require_readable(list && list->is_array());
        }
    }
}

// The row must already exist, so callers set the row count first. The table takes ownership of
// each new item and deletes the one it replaces, which is why nothing is freed here on a refresh.
void fill_row(QTableWidget* view, int row, const QStringList& cells) {
    for (int column = 0; column < cells.size(); ++column) {
        auto* cell = new QTableWidgetItem(cells[column]);
        cell->setToolTip(plain_tip(cells[column]));
        view->setItem(row, column, cell);
    }
}

}  // namespace

// ---- account actions ----

void AdminPage::toggle_status() {
    if (!data) return;
    // Any status other than "disabled", a missing one included, is treated as active, so the
    // button then disables the account. Only that direction asks first; enabling goes straight to
    // save.
    const bool was_disabled = json_text(json_member(*data, "account", null_json()), "status") == QLatin1String("disabled");
    if (!was_disabled && !yes(prompts_, this, QStringLiteral("Disable account"), QStringLiteral("Disable sign-in and access for this account?"))) {
        return;
    }
    save(Json{{"action", "status"}, {"status", was_disabled ? "active" : "disabled"}, {"requestId", new_request_id().toStdString()},
              {"note", ""}});
}

void AdminPage::save_roles() {
    if (!data) return;
    // The request carries the complete set of checked roles, not the difference from the held
    // ones. The unchecked names are gathered only to find out whether a privileged role is being
    // taken away.
    Json roles = Json::array();
    QStringList unchecked;
    for (int index = 0; index < role_boxes.size(); ++index) {
        if (role_boxes[index]->isChecked()) roles.push_back(ROLE_ORDER[index]);
        else unchecked.append(QLatin1String(ROLE_ORDER[index]));
    }
    const Json& held = json_member(*data, "roles", null_json());
    bool privileged_removed = false;
    if (held.is_array()) {
        for (const Json& role : held) {
            const QString key = json_text(role);
            // The role must be both held and unchecked. With READER and ADMIN held and only READER
            // checked, ADMIN triggers the question; STAFF is unchecked too but was never held, so
            // it alone would not.
            if ((key == QLatin1String("ADMIN") || key == QLatin1String("STAFF")) && unchecked.contains(key)) privileged_removed = true;
        }
    }
    if (privileged_removed && !yes(prompts_, this, QStringLiteral("Remove privileged role"),
                                   QStringLiteral("Remove administrative access from this account?"))) {
        return;
    }
    save(Json{{"action", "roles"}, {"roles", roles}, {"requestId", new_request_id().toStdString()}, {"note", ""}});
}

void AdminPage::save_note() {
    const QString text = note_editor->toPlainText().trimmed();
    if (text.isEmpty()) return;
    if (code_point_count(text) > MAX_NOTE) {
        status_text(QStringLiteral("Keep notes to 500 characters."));
        return;
    }
    save(Json{{"action", "note"}, {"note", text.toStdString()}, {"requestId", new_request_id().toStdString()}});
}

void AdminPage::save_overview_note() {
    // The overview's text passes through the note editor, replacing what was there, so both entry
    // points share the trimming, the limit and the request in save_note.
    note_editor->setPlainText(overview_note->toPlainText());
    save_note();
}

void AdminPage::save(Json payload) {
    if (pending() || !selected_id) return;
    const QString id = *selected_id;
    // A repeat of a change that failed goes out under its first id, so the service applies it once.
    if (failed_action && failed_action->first == id && same_but_request_id(failed_action->second, payload)) {
        payload = failed_action->second;
    }
    // Recorded before the request starts and cleared only on success, so any failure leaves it for
    // the next attempt. If a note fails under id r1, pressing save again builds r2 but sends r1;
    // an edited note differs in content and keeps r2. There is one slot, so a different action or
    // account overwrites the earlier record.
    failed_action = QPair<QString, Json>(id, payload);
    const QString action = json_text(payload, "action");
    const OrderedJson body = ordered(payload);
    // The worker gets copies of the id and body, because the selection can change while it runs.
    // The action and the re-read of the account form one job: if the re-read fails after the
    // action went through, the record above remains and a repeat reuses the same request id.
    run(
        [id, body](EvrelleAccountClient& client) {
            client.admin_action(id, body);
            return client.admin_account(id);
        },
        [this, action](const Json& detail) {
            failed_action.reset();
            show_account(detail);
            // Only a saved note empties the editors here; after a status or roles change this
            // callback does not clear a note still being written.
            if (action == QLatin1String("note")) {
                note_editor->clear();
                overview_note->clear();
            }
            status_text(readable(action) + QLatin1Char('.'));
        });
}

void AdminPage::reset_selected_password() {
    // Checked before the question, since run would ignore the request while another is pending and
    // the confirmation would lead to nothing.
    if (!data || pending()) return;
    const QString address = json_text(json_member(*data, "account", null_json()), "email");
    if (!yes(prompts_, this, QStringLiteral("Send password reset"),
             QStringLiteral("Send an Evrelle password reset email to %1?").arg(address))) {
        return;
    }
    run(
        [address](EvrelleAccountClient& client) {
            // The operation has to return Json, so an empty value stands in for a reply and the
            // callback ignores it.
            client.reset_password(address);
            return Json();
        },
        [this](const Json&) {
            status_text(QStringLiteral("Password reset requested. Eligible accounts receive an email with next steps."));
        });
}

// Walks the directory one step per request, each callback starting the next with the new cursor
// and the running total. Steps counting 200, 200 and 50 report 200, 400 and finally 450. This
// depends on the finished request no longer being pending when its callback runs, because run
// ignores a call made while one is.
void AdminPage::sync_directory(const std::optional<QString>& step_cursor, int total) {
    run([step_cursor](EvrelleAccountClient& client) { return client.admin_sync_directory(step_cursor); },
        [this, total](const Json& reply) {
            const Json& count = json_member(reply, "count", null_json());
            // A missing or non-integer count adds zero, so the chain goes on and only the reported
            // total is affected.
            const int grown = total + (count.is_number_integer() ? count.get<int>() : 0);
            if (const std::optional<QString> next = cursor_of(reply)) {
                sync_directory(next, grown);
                status_text(QStringLiteral("Synchronizing existing accounts… %1 checked.").arg(grown));
            } else {
                reset_search();
                // Written after reset_search, so the total is the last message set by this
                // callback.
                status_text(QStringLiteral("%1 existing accounts synchronized.").arg(grown));
            }
        });
}

// ---- announcements ----

void AdminPage::add_recipient() {
    if (!data) return;
    const Json& account = json_member(*data, "account", null_json());
    const QString id = json_text(account, "accountId");
    for (const auto& [known, label] : recipient_ids) {
        // Duplicates are recognised by account id, not label, so two accounts sharing a display
        // name can both be added.
        if (known == id) return;
    }
    const QString display = json_text(account, "displayName");
    recipient_ids.append({id, display.isEmpty() ? json_text(account, "email") : display});
    QStringList labels;
    for (const auto& [known, label] : recipient_ids) labels.append(label);
    recipients_label->setText(labels.join(QStringLiteral(", ")));
}

void AdminPage::clear_recipients() {
    recipient_ids.clear();
    recipients_label->setText(QStringLiteral("No accounts selected."));
}

void AdminPage::preview_announcement() {
    const QString title = subject->text().trimmed();
    const QString text = message->toPlainText().trimmed();
    // These checks are made only here; send_announcement does not repeat them, so it expects to be
    // reached through the preview.
    if (title.isEmpty() || text.isEmpty()) return status_text(QStringLiteral("Enter a subject and message."));
    if (code_point_count(text) > MAX_MESSAGE) return status_text(QStringLiteral("Keep announcements to 2,000 characters."));
    if (audience->currentData().toString() == QLatin1String("selected") && recipient_ids.isEmpty()) {
        return status_text(QStringLiteral("Select at least one account."));
    }
    const QString preview = title + QStringLiteral("\n\nAudience: ") + audience->currentText() + QStringLiteral("\n\n") + text;
    const int chosen = prompts_.choose(this, {QMessageBox::Information, QStringLiteral("Preview Announcement"), preview},
                                       {QStringLiteral("Send Announcement"), QStringLiteral("Cancel")});
    // Zero is the position of the send button in the list passed to choose; reordering the buttons
    // would turn a cancel into a send.
    if (chosen == 0) send_announcement();
}

void AdminPage::send_announcement() {
    Json recipients = Json::array();
    for (const auto& [id, label] : recipient_ids) recipients.push_back(id.toStdString());
    Json payload{{"requestId", new_request_id().toStdString()},
                 {"title", subject->text().trimmed().toStdString()},
                 {"message", message->toPlainText().trimmed().toStdString()},
                 {"audience", audience->currentData().toString().toStdString()},
                 {"recipients", recipients},
                 {"expiresAt", nullptr}};
    if (pending()) return;
    // An unchanged announcement after a failure takes over the earlier request id, so it is
    // recognisable as the same request. Success clears the record, so deliberately sending the
    // same text again gets a new id.
    if (announcement_retry && same_but_request_id(*announcement_retry, payload)) payload["requestId"] = (*announcement_retry)["requestId"];
    announcement_retry = payload;
    const OrderedJson body = ordered(payload);
    run([body](EvrelleAccountClient& client) { return client.admin_announcement(body); },
        [this](const Json&) {
            announcement_retry.reset();
            // The chosen recipients and audience are kept, so a following announcement starts with
            // the same selection.
            subject->clear();
            message->clear();
            status_text(QStringLiteral("Announcement saved. Recipients receive it on their next sync."));
        });
}

void AdminPage::load_announcements() {
    // Without a cursor the fetch asks with an empty page, which means the start of the history;
    // more_announcements keeps the cursor and continues from it.
    announcement_cursor.reset();
    fetch_announcements();
}

void AdminPage::more_announcements() {
    if (announcement_cursor) fetch_announcements();
}

void AdminPage::fetch_announcements() {
    const QString page = announcement_cursor.value_or(QString());
    run([page](EvrelleAccountClient& client) { return client.admin_history(QStringLiteral("announcements"), page); },
        [this](const Json& reply) {
            const Json& items = json_member(reply, "items", null_json());
            require_readable(items.is_array());
            for (const Json& each : items) {
                require_readable(each.is_object());
                for (const char* key : {"title", "audience", "created_at"}) require_readable(json_member(each, key, null_json()).is_string());
            }
            const Json& names = json_member(reply, "names", null_json());
            const QDateTime now = QDateTime::currentDateTimeUtc();
            // The row count is set to this page's size and filling starts at row 0, so a further
            // page replaces the previous one instead of being appended.
            announcements->setRowCount(int(items.size()));
            for (int row = 0; row < int(items.size()); ++row) {
                const Json& each = items[size_t(row)];
                const QString sender = json_text(each, "source_user_id");
                fill_row(announcements, row,
                         {json_text(each, "title"), readable(json_text(each, "audience")), display_date(json_text(each, "created_at")),
                          announcement_status(each, now), sender.isEmpty() ? QStringLiteral("—") : name_in(names, sender)});
            }
            announcement_cursor = cursor_of(reply);
            more_announcements_button->setVisible(announcement_cursor.has_value());
            status_text(items.empty() ? QStringLiteral("No announcements have been sent yet.") : QStringLiteral("Announcement history refreshed."));
        });
}

// ---- activity ----

void AdminPage::load_activity() {
    activity_cursor.reset();
    fetch_activity();
}

void AdminPage::more_activity() {
    if (activity_cursor) fetch_activity();
}

void AdminPage::view_account_activity() {
    if (!selected_id) return;
    activity_account = selected_id;
    // Setting the tab that is already current emits no change signal, so the load is started
    // directly in that case. Index 2 must remain the activity tab.
    if (main_tabs->currentIndex() == 2) load_activity();
    else main_tabs->setCurrentIndex(2);
}

void AdminPage::clear_activity_account() {
    activity_account.reset();
    load_activity();
}

void AdminPage::fetch_activity() {
    const QString page = activity_cursor.value_or(QString());
    // The controls are read here, on the interface thread, and copied into the job, because
    // widgets must not be touched from a worker.
    const QueryOptions filters{{QStringLiteral("type"), activity_type->currentData().toString()},
                               {QStringLiteral("role"), activity_role->currentData().toString()},
                               {QStringLiteral("account"), activity_account},
                               {QStringLiteral("start"), activity_start->text().trimmed()},
                               {QStringLiteral("end"), activity_end->text().trimmed()}};
    run([page, filters](EvrelleAccountClient& client) { return client.admin_history(QStringLiteral("activity"), page, filters); },
        [this](const Json& reply) {
            const Json& items = json_member(reply, "items", null_json());
            require_readable(items.is_array());
            // Every event is checked before the table is resized, so one unreadable event rejects
            // the page without leaving it half filled.
            for (const Json& each : items) check_event(each);
            const Json& names = json_member(reply, "names", null_json());
            activity->setRowCount(int(items.size()));
            for (int row = 0; row < int(items.size()); ++row) {
                const Json& each = items[size_t(row)];
                fill_row(activity, row,
                         {when(json_text(each, "timestamp")), or_dash(name_in(names, json_text(each, "targetAccountId"))),
                          or_dash(readable(json_text(each, "action"))), or_dash(activity_details(each)),
                          or_dash(name_in(names, json_text(each, "adminAccountId")))});
            }
            activity_cursor = cursor_of(reply);
            more_activity_button->setVisible(activity_cursor.has_value());
            // Applied again because hiding belongs to row positions: without this, new events
            // would inherit the visibility of the rows they replaced.
            filter_activity();
            status_text(items.empty() ? QStringLiteral("No recent account activity is available.") : QStringLiteral("Activity refreshed."));
        });
}

// Filters only the rows already loaded, without a request. Cells are joined with spaces and
// compared without regard to case, so text can match across neighbouring columns: "ana en" finds a
// row with Ana followed by Enabled. An empty filter shows all rows again.
void AdminPage::filter_activity() {
    const QString wanted = activity_filter->text().toLower();
    for (int row = 0; row < activity->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < activity->columnCount(); ++column) {
            if (const QTableWidgetItem* cell = activity->item(row, column)) cells.append(cell->text());
        }
        activity->setRowHidden(row, !wanted.isEmpty() && !cells.join(QLatin1Char(' ')).toLower().contains(wanted));
    }
}

}  // namespace evrelle::accounts::admin
