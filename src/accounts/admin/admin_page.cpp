// The page frame's behaviour: the request plumbing, the account search with its pager and the
// account detail. The operations that change things live in admin_page_actions.cpp.
#include "accounts/admin/admin_page.h"

#include "accounts/account_client.h"
#include "accounts/account_error.h"
#include "accounts/admin/admin_format.h"
#include "accounts/admin/admin_widgets.h"
#include "accounts/admin/portraits.h"
#include "common/error.h"
#include "common/workers.h"
#include "shell/error_log.h"

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

namespace evrelle::accounts::admin {

namespace {

// The order is tied to `role_boxes`: `update_details` pairs box and key by index, so a change here
// needs the same change to the boxes.
const char* const ROLE_KEYS[] = {"READER", "AUTHOR", "ADMIN", "STAFF"};

// The keys stay as the service sent them, USER included, unlike the labels of `roles_text`.
QStringList role_keys(const Json& roles) {
    QStringList keys;
    if (roles.is_array()) {
        for (const Json& role : roles) keys.append(json_text(role));
    }
    return keys;
}

QString status_label(const Json& account) {
    const QString key = json_text(account, "status");
    // An account without a status reads "Active", in line with `disabled`, which is false for it.
    return readable(key.isEmpty() ? QStringLiteral("active") : key);
}

// The comparison is exact, so any other status, an unknown one included, is shown and treated as
// enabled.
bool disabled(const Json& account) { return json_text(account, "status") == QLatin1String("disabled"); }

// An item whose tool tip shows its text as written.
QTableWidgetItem* item(const QString& text, const QString& tip) {
    // The caller hands the item to a table through `setItem`; from then on the table owns it.
    auto* cell = new QTableWidgetItem(text);
    cell->setToolTip(plain_tip(tip));
    return cell;
}

// Callbacks use this to reject an answer of the wrong shape. The exception leaves the callback and
// is caught in `poll`, which reports it through `failed`; checks therefore belong before the first
// change to the page.
void require(bool condition) {
    if (!condition) throw ValueError(QStringLiteral("The account service sent an answer that could not be read."));
}

}  // namespace

void AdminPage::set_artwork(const QImage& background, const QImage& sidebar) { banner->set_artwork(background, sidebar); }

// The function is tested before it is called, because it may be unset; the badge is then hidden.
void AdminPage::refresh_badge() { banner->badge()->setVisible(role_granted_ && role_granted_()); }

void AdminPage::status_text(const QString& text) { status->setText(text); }

void AdminPage::set_controls_enabled(bool enabled) {
    detail_tabs->setEnabled(enabled);
    results->setEnabled(enabled);
    for (QPushButton* made : action_buttons_) made->setEnabled(enabled);
    // The pager does not simply return to enabled: Previous needs an earlier page on the stack,
    // and Next needs a cursor from the last listing.
    if (enabled) {
        previous_button->setEnabled(!cursor_stack.isEmpty());
        next_button->setEnabled(next_cursor.has_value());
    }
}

void AdminPage::run(Operation operation, Callback callback) {
    // One request runs at a time. A second one is dropped without a message, not queued, so
    // callers that change state first check `pending_` themselves.
    if (pending_) return;
    set_controls_enabled(false);
    status_text(QStringLiteral("Loading account information…"));
    // The operation runs on a pool thread with a client of its own. It must work from values it
    // captured and leave widgets and page fields to the callback, which `poll` runs later.
    QFuture<Json> future = pool_->submit([operation = std::move(operation)] {
        EvrelleAccountClient client = account_client();
        return operation(client);
    });
    // The revision is stored with the request so that `poll` can tell whether the page has been
    // reset since.
    pending_ = Pending{std::move(future), std::move(callback), revision};
    timer_->start();
}

void AdminPage::poll() {
    if (!pending_ || !pending_->future.isFinished()) return;
    // The request is moved out and `pending_` emptied before the callback runs; otherwise a
    // callback that starts a follow-up request would be turned away by `run`.
    const Pending done = std::move(*pending_);
    pending_.reset();
    timer_->stop();
    // An answer from before a reset is dropped together with any error it holds, since its result
    // is not read.
    if (done.revision != revision) return;
    try {
        done.callback(future_result(done.future));
    } catch (const std::exception& error) {
        // Failures of the request and exceptions thrown by the callback itself both arrive here.
        failed(&error);
    } catch (...) {
        failed(nullptr);
    }
    // If the callback started another request, the controls stay disabled until that one has
    // finished.
    if (!pending_) set_controls_enabled(true);
}

// The log receives the detailed text, while the page shows one of two general sentences. `error`
// is null when something other than a standard exception was thrown.
void AdminPage::failed(const std::exception* error) {
    const auto* account_error = dynamic_cast<const AccountError*>(error);
    QString text = error ? error_text(*error) : QStringLiteral("unknown failure");
    if (account_error && account_error->status) text += QStringLiteral(" (HTTP %1)").arg(*account_error->status);
    shell::append_log_record(QStringLiteral("application-error.log"),
                             shell::log_record(QStringLiteral("Administrative operation failed"), {},
                                               error ? shell::error_kind(*error) : QStringLiteral("unknown"), text));
    // 401 and 403 lead to the session message. An AccountError without a status, for example when
    // no answer came, gets the general one.
    const bool session = account_error && account_error->status && (*account_error->status == 401 || *account_error->status == 403);
    status_text(QString::fromUtf8(session ? SESSION_MESSAGE : UNAVAILABLE_ACCOUNT_MESSAGE));
    // Drawing the loaded account again puts role boxes and status back to what the service last
    // reported, so a change that failed does not look saved.
    if (data) {
        // The heading is compared with the text `select_account` sets; both places must keep the
        // same wording, or a failed load would leave "Loading account…" standing.
        update_details(*data);
    } else if (name->text() == QStringLiteral("Loading account…")) {
        name->setText(QStringLiteral("Account unavailable — retry the account."));
    }
}

void AdminPage::clear() {
    // The revision moves on and the pending request is forgotten first, so an answer still under
    // way cannot fill the emptied page. Destroying the future does not cancel its task: a change
    // already sent may still take effect at the service.
    ++revision;
    pending_.reset();
    timer_->stop();
    selected_id.reset();
    data.reset();
    failed_action.reset();
    announcement_retry.reset();
    activity_account.reset();
    cursor.reset();
    next_cursor.reset();
    cursor_stack.clear();
    activity_cursor.reset();
    announcement_cursor.reset();
    // Emptied before the table rows are removed; `select_account` refuses any row while this list
    // is empty.
    accounts = Json::array();
    recipient_ids.clear();
    recipients_label->setText(QStringLiteral("No accounts selected."));
    note_editor->clear();
    notes_text->setText(QStringLiteral("No internal notes have been added yet."));
    subject->clear();
    message->clear();
    for (QTableWidget* view : {results, history, announcements, activity}) view->setRowCount(0);
    more_announcements_button->hide();
    more_activity_button->hide();
    recent_note->clear();
    overview_note->clear();
    details->clear();
    query->clear();
    detail_tabs->setCurrentIndex(0);
    show_empty_detail(QStringLiteral("Select an account"));
    // The muted style belongs to the empty state and is taken off again by `update_details`.
    name->setStyleSheet(QStringLiteral("font-size: 19px; color: #65584b;"));
    // With the stack and the next cursor gone, this leaves both pager buttons disabled.
    set_controls_enabled(true);
}

// Empties the detail side of the page but leaves `data` and `selected_id` alone; callers reset
// those themselves. `update_details` shows the hidden widgets again.
void AdminPage::show_empty_detail(const QString& heading) {
    set_role_chips(chip_row, {});
    avatar->clear();
    avatar->hide();
    for (QLabel* line : std::initializer_list<QLabel*>{email, joined, status_chip}) {
        line->clear();
        line->hide();
    }
    view_activity_button->hide();
    detail_tabs->hide();
    name->setText(heading);
}

void AdminPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    apply_layout();
}

void AdminPage::apply_layout() {
    // Below the limit the two cards stand one above the other with fixed minimum heights: 580 and
    // 460 make 1040, and the splitter's 1052 leaves 12 pixels beyond them. Side by side, 0 lifts
    // these minimums.
    const bool stacked = width() < STACKED_BELOW;
    splitter->setOrientation(stacked ? Qt::Vertical : Qt::Horizontal);
    search_card->setMinimumHeight(stacked ? 580 : 0);
    detail_card->setMinimumHeight(stacked ? 460 : 0);
    splitter->setMinimumHeight(stacked ? 1052 : 0);
}

void AdminPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The role may have changed while the page was hidden, so the badge is decided anew whenever
    // it is shown.
    refresh_badge();
}

// ---- search and paging ----

void AdminPage::choose_filter(int index) {
    // The chips are set even when the choice is unchanged, because clicking a checkable button
    // that is already on can switch it off.
    for (int each = 0; each < chips.size(); ++each) chips[each]->setChecked(each == index);
    if (index == filter_index_) return;
    filter_index_ = index;
    reset_search();
}

void AdminPage::reset_search() {
    if (pending_) return;
    // Cursors belong to the listing that gave them, so a new search starts without one and with no
    // way back to the old pages.
    cursor.reset();
    cursor_stack.clear();
    search();
}

void AdminPage::search() {
    // The widgets are read here, on the calling thread, and the lambda captures copies for the
    // worker. For the first page `page` is none, and the cursor is left out of the request.
    const QString text = query->text().trimmed();
    const QString filter = chips[filter_index_]->property("filterKey").toString();
    const QString sort_key = sort->currentData().toString();
    const std::optional<QString> page = cursor;
    run(
        [text, filter, sort_key, page](EvrelleAccountClient& client) {
            return client.admin_search(text, {{QStringLiteral("filter"), filter}, {QStringLiteral("sort"), sort_key},
                                              {QStringLiteral("cursor"), page}});
        },
        [this](const Json& reply) { show_results(reply); });
}

void AdminPage::next_page() {
    if (pending_ || !next_cursor) return;
    // The stack holds the cursors of the pages before this one, with an empty text for the first
    // page, which has none. Going from the first page to "b" and then "c" leaves the stack at "",
    // "b" and the cursor at "c".
    cursor_stack.append(cursor.value_or(QString()));
    cursor = next_cursor;
    search();
}

void AdminPage::previous_page() {
    if (pending_ || cursor_stack.isEmpty()) return;
    // The inverse of `next_page`: from "c" with "", "b" on the stack, "b" becomes the cursor; one
    // step further the empty text turns back into none.
    const QString earlier = cursor_stack.takeLast();
    cursor = earlier.isEmpty() ? std::nullopt : std::optional<QString>(earlier);
    search();
}

void AdminPage::show_results(const Json& reply) {
    const Json& rows = json_member(reply, "accounts", null_json());
    require(rows.is_array());
    // The whole answer is checked before anything is replaced, so a malformed row leaves the
    // earlier list and its cursors in place.
    for (const Json& row : rows) require(row.is_object() && json_member(row, "accountId", null_json()).is_string());
    const Json& next = json_member(reply, "nextCursor", null_json());
    accounts = rows;
    // Null, another type and an empty text all mean that this is the last page. `poll` updates the
    // Next button after this callback returns.
    next_cursor = next.is_string() && !json_text(next).isEmpty() ? std::optional<QString>(json_text(next)) : std::nullopt;
    // Changing the row count keeps the remaining rows' cell widgets, which `render_account_row`
    // then reuses; clearing the table first would destroy them.
    results->setRowCount(int(accounts.size()));
    for (int row = 0; row < int(accounts.size()); ++row) render_account_row(row, accounts[size_t(row)]);
    const qsizetype count = qsizetype(accounts.size());
    page_label->setText(QStringLiteral("%1 %2 on this page").arg(count).arg(count == 1 ? QStringLiteral("account") : QStringLiteral("accounts")));
    status_text(count ? QStringLiteral("Select an account to manage access.")
                      : QStringLiteral("No accounts matched your search. Try a different name, email, or filter."));
}

void AdminPage::render_account_row(int row, const Json& account) {
    const QString shown = account_name(account);
    // The item's own text stays empty because the cell widget shows the name; tool tip and
    // accessible text still carry it.
    QTableWidgetItem* name_item = item(QString(), shown);
    name_item->setData(Qt::AccessibleTextRole, shown);
    results->setItem(row, 0, name_item);
    // The row's cell takes the new account: a hundred cells made and deleted again for every page
    // would cost more than everything else the page does.
    auto* cell = qobject_cast<AccountNameCell*>(results->cellWidget(row, 0));
    if (cell) {
        cell->set_name(shown, initials(shown));
    } else {
        cell = new AccountNameCell(shown, initials(shown));
        // The table takes ownership of the widget, so it is not deleted here.
        results->setCellWidget(row, 0, cell);
    }
    const QString address = json_text(account, "email");
    results->setItem(row, 1, item(address.isEmpty() ? QStringLiteral("—") : address, address.isEmpty() ? QStringLiteral("—") : address));
    const Json& roles = json_member(account, "roles", null_json());
    QTableWidgetItem* roles_item = item(QString(), roles_text(roles));
    // The raw keys travel in the item's user data while its text is empty; the tool tip holds the
    // readable labels.
    roles_item->setData(Qt::UserRole, role_keys(roles));
    results->setItem(row, 2, roles_item);
    const QString state = QStringLiteral("● ") + status_label(account);
    QTableWidgetItem* state_item = item(state, state);
    QFont small = results->font();
    small.setPixelSize(11);
    state_item->setFont(small);
    state_item->setForeground(QColor(disabled(account) ? 0xa33328 : 0x23734e));
    results->setItem(row, 3, state_item);
    results->setItem(row, 4, item(QStringLiteral("›"), QStringLiteral("›")));
    // The portrait is requested last, once the row has a cell with a label to receive it.
    portraits->load(cell->portrait(), account);
}

// ---- account detail ----

void AdminPage::select_account(int row) {
    // The row is checked against `accounts`, since the index comes from the table and is used to
    // read that list.
    if (pending_ || row < 0 || row >= int(accounts.size())) return;
    const QString id = json_text(accounts[size_t(row)], "accountId");
    const std::optional<QString> shown = data ? std::optional<QString>(json_text(json_member(*data, "account", null_json()), "accountId"))
                                              : std::nullopt;
    // Choosing another account empties the detail at once. Choosing the one already shown keeps it
    // visible while it is loaded again.
    if (shown != id) {
        // Without this reset a failed load would make `failed` draw the previous account again,
        // although another one was chosen.
        data.reset();
        selected_id.reset();
        show_empty_detail(QStringLiteral("Loading account…"));
    }
    run([id](EvrelleAccountClient& client) { return client.admin_account(id); },
        [this](const Json& detail) { show_account(detail); });
}

void AdminPage::refresh_account() {
    if (!selected_id) return;
    // The id is copied because the worker must not read `selected_id`, which may change on the
    // page meanwhile.
    const QString id = *selected_id;
    run([id](EvrelleAccountClient& client) { return client.admin_account(id); },
        [this](const Json& detail) { show_account(detail); });
}

void AdminPage::show_account(const Json& detail) {
    const Json& account = json_member(detail, "account", null_json());
    // The checks come before any field changes, so a malformed answer keeps the account that was
    // loaded. They also guarantee that `roles` exists for the direct access further down.
    require(account.is_object() && json_member(detail, "roles", null_json()).is_array());
    for (const char* key : {"accountId", "email", "status"}) require(json_member(account, key, null_json()).is_string());
    const QString id = json_text(account, "accountId");
    // A note draft is discarded when the account changes, so it cannot be saved to the wrong one.
    // Refreshing the same account keeps the draft and the open tab.
    if (selected_id != id) {
        note_editor->clear();
        overview_note->clear();
        detail_tabs->setCurrentIndex(0);
    }
    data = detail;
    selected_id = id;
    for (int row = 0; row < int(accounts.size()); ++row) {
        Json& each = accounts[size_t(row)];
        if (json_text(each, "accountId") != id) continue;
        // Members are merged into the list's copy instead of replacing it, so those the detail
        // does not carry survive.
        for (const auto& [key, value] : account.items()) each[key] = value;
        // Roles stand beside `account` in the answer, not inside it, and have to be copied
        // separately for the row to show them.
        each["roles"] = detail["roles"];
        render_account_row(row, each);
        results->selectRow(row);
    }
    const Json& events = json_member(detail, "history", null_json());
    // A missing or malformed history counts as empty and does not reject the account.
    const int count = events.is_array() ? int(events.size()) : 0;
    history->setRowCount(count);
    for (int row = 0; row < count; ++row) {
        const Json& event = events[size_t(row)];
        const QString admin = json_text(event, "adminName");
        const QString reason = json_text(event, "note");
        const QStringList cells{display_date(json_text(event, "timestamp")), readable(json_text(event, "action")),
                                admin.isEmpty() ? QStringLiteral("—") : admin, reason.isEmpty() ? QStringLiteral("—") : reason};
        for (int column = 0; column < cells.size(); ++column) history->setItem(row, column, item(cells[column], cells[column]));
    }
    history->setVisible(count > 0);
    history_empty->setVisible(count == 0);
    // Called after `data` is set, so a later failure can redraw from the same detail.
    update_details(detail);
    status_text(QStringLiteral("Account refreshed."));
}

// Draws everything from `detail` alone, because it serves a fresh answer as well as the redraw
// after a failure. The note editor is not touched, so a failed request does not cost the
// administrator the text.
void AdminPage::update_details(const Json& detail) {
    const Json& account = json_member(detail, "account", null_json());
    const Json& roles = json_member(detail, "roles", null_json());
    const QStringList keys = role_keys(roles);
    for (QWidget* shown : std::initializer_list<QWidget*>{detail_tabs, avatar, email, joined, status_chip, view_activity_button}) {
        shown->show();
    }
    refresh_badge();
    // Boxes follow the loaded roles, which discards ticks that were not saved.
    for (int index = 0; index < role_boxes.size(); ++index) role_boxes[index]->setChecked(keys.contains(QLatin1String(ROLE_KEYS[index])));
    const QString shown_name = account_name(account);
    // Removes the style `clear` gave the heading.
    name->setStyleSheet(QString());
    name->setText(shown_name);
    email->setText(json_text(account, "email"));
    const QString joined_date = display_date(json_text(account, "createdAt"));
    joined->setText(QStringLiteral("Joined ") + joined_date);
    const QString state = status_label(account);
    status_chip->setText(QStringLiteral("● ") + state);
    status_chip->setStyleSheet(disabled(account)
                                   ? QStringLiteral("background: #fce8e3; color: #a33328; border: 1px solid #edc1b6; "
                                                    "border-radius: 8px; padding: 2px 6px;")
                                   : QStringLiteral("background: #e3f4e8; color: #187c43; border: 1px solid #bce4c9; "
                                                    "border-radius: 8px; padding: 2px 6px;"));
    const QString role_line = roles_text(roles);
    metric_status->setText(state);
    metric_role->setText(role_line);
    metric_login->setText(display_date(json_text(account, "lastLoginAt")));
    details->setText(QStringList{QStringLiteral("Name    ") + shown_name, QStringLiteral("Email    ") + json_text(account, "email"),
                                 QStringLiteral("Joined  ") + joined_date, QStringLiteral("Role      ") + role_line,
                                 QStringLiteral("Status   ") + state}
                         .join(QLatin1Char('\n')));
    set_role_chips(chip_row, keys);
    load_avatar(account);
    const bool active = !disabled(account);
    status_button->setText(active ? QStringLiteral("Disable Account") : QStringLiteral("Enable Account"));
    status_button->setProperty("destructive", active);
    // A style sheet's property selectors are evaluated when a widget is polished, so a changed
    // `destructive` property needs this pair of calls to show.
    status_button->style()->unpolish(status_button);
    status_button->style()->polish(status_button);

    // A copy, because it may be refilled: when the answer has no usable notes, the history's
    // "note" events take their place.
    Json notes = json_member(detail, "notes", null_json());
    if (!notes.is_array() || notes.empty()) {
        notes = Json::array();
        const Json& events = json_member(detail, "history", null_json());
        if (events.is_array()) {
            for (const Json& event : events) {
                if (json_text(event, "action") == QLatin1String("note")) notes.push_back(event);
            }
        }
    }
    QStringList entries;
    for (const Json& note : notes) {
        // The name falls back to the account id and then to a general word, so no entry starts
        // without an author.
        QString author = json_text(note, "adminName");
        if (author.isEmpty()) author = json_text(note, "adminAccountId");
        if (author.isEmpty()) author = QStringLiteral("Administrator");
        QString text = json_text(note, "text");
        // Notes may carry their words under "text" or, like the history events used as a
        // substitute, under "note".
        if (text.isEmpty()) text = json_text(note, "note");
        entries.append(author + QStringLiteral(" · ") + display_date(json_text(note, "timestamp")) + QLatin1Char('\n') + text);
    }
    notes_text->setText(entries.isEmpty() ? QStringLiteral("No internal notes have been added yet.") : entries.join(QStringLiteral("\n\n")));
    if (entries.isEmpty()) {
        recent_note->setText(QStringLiteral("No internal notes yet."));
    } else {
        // There is one entry per note, so a non-empty `entries` guarantees that `notes[0]` exists.
        QString first = json_text(notes[0], "text");
        if (first.isEmpty()) first = json_text(notes[0], "note");
        // The preview is cut at 100 code points rather than UTF-16 units, so the cut cannot split
        // a surrogate pair.
        const QList<uint> points = first.toUcs4();
        recent_note->setText(QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), qMin<qsizetype>(points.size(), 100)));
    }
}

void AdminPage::load_avatar(const Json& account) {
    // Setting a pixmap clears a label's earlier content, so the old portrait goes first and the
    // initials follow; in the reverse order the initials would be wiped.
    avatar->setPixmap(QPixmap());
    avatar->setText(initials(account_name(account)));
    portraits->load(avatar, account);
}

}  // namespace evrelle::accounts::admin
