/*
 * Builds an editable form for one book's listing and moves its values between the widgets and a
 * store, which is the account service when the book has a remote id and the local draft file
 * otherwise. Loading, saving and Discover changes all go through run(), which locks the form and
 * hands a closure to a worker, while a timer calls poll() on the interface thread until the result
 * is there. poll() then either reports the error or passes the JSON to apply(), the one place that
 * fills the fields and takes over the revision and Discover version that later updates send back.
 * The optional pending_ is the gate: while it holds a future, new jobs are turned away.
 */
#include "publish/listing_page.h"

#include "accounts/account_client.h"
#include "author_hub/file_locks.h"
#include "common/atomic_file.h"
#include "common/error.h"
#include "common/json_writer.h"
#include "common/text.h"
#include "common/workers.h"
#include "publish/checks/content_declaration.h"
#include "publish/draft_rules.h"
#include "publish/draft_store.h"
#include "publish/step_base.h"
#include "shell/author_hub_hooks.h"
#include "shell/main_window.h"
#include "theme/author_components.h"
#include "theme/author_theme.h"
#include "theme/scrolled_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>

namespace evrelle::publish {

namespace {

constexpr int LISTING_POLL_MS = 100;
// Compared with the width of the whole page, margins included, not with that of the form inside
// it.
constexpr int TWO_COLUMNS_FROM = 760;

// Every listing page of the program shares these two workers; a job outlives its page.
WorkerPool& listing_workers() {
    // Created on first use and never deleted, so no destructor runs at program exit while a job
    // may still be busy.
    static auto* pool = new WorkerPool(QStringLiteral("author-listing"), 2);
    return *pool;
}

// A missing member and an explicit null both come back as empty text, so callers that must tell
// absent from empty ask contains() themselves.
QString text_member(const Json& object, const char* key) {
    const Json& value = json_member(object, key, null_json());
    return value.is_null() ? QString() : json_text(value);
}

// Plain text format keeps Qt from reading markup in strings that come from elsewhere, such as the
// error messages shown in the status label.
QLabel* plain(const QString& text, QWidget* parent) {
    auto* made = new QLabel(text, parent);
    made->setTextFormat(Qt::PlainText);
    made->setWordWrap(true);
    return made;
}

QLabel* note(const QString& text, QWidget* parent) {
    QLabel* made = plain(text, parent);
    made->setStyleSheet(QStringLiteral("color: #756d66;"));
    return made;
}

// The returned layout already holds the heading and the description, so callers just append their
// own rows below. The frame belongs to `parent` until the caller adds it to a layout.
std::pair<QFrame*, QVBoxLayout*> section(const QString& title, const QString& description, QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("ListingSection"));
    workspace::author_theme::style_surface(frame);
    auto* body = new QVBoxLayout(frame);
    body->setContentsMargins(20, 16, 20, 20);
    body->setSpacing(12);
    QLabel* heading = plain(title, frame);
    heading->setStyleSheet(QStringLiteral("font-size: 17px; font-weight: 600;"));
    body->addWidget(heading);
    body->addWidget(note(description, frame));
    return {frame, body};
}

// The remote jobs first make sure the signed-in account still owns the book.
void guard_account(accounts::EvrelleAccountClient& client, const QString& author_id) {
    // A book without a recorded author skips the check. Otherwise a profile that names no account
    // gives an empty id, which differs from `author_id` and so also throws, before the job reaches
    // its listing call.
    if (author_id.isEmpty()) return;
    const Json profile = client.profile();
    const Json account = object_member(profile, "account");
    if (text_member(account, "accountId") != author_id) throw Error(ACCOUNT_CHANGED);
}

}  // namespace

// Expects input that is already trimmed and upper-cased, as save_listing() passes it: "usd" is
// refused here although the page accepts it. The first failing rule decides the message, so a bad
// price hides a missing confirmation.
std::optional<QString> listing_refusal(const QString& price, const QString& currency, bool confirmed,
                                       const QString& description, const QString& notes) {
    // "0", "12.5" and "99999.99" match; "100000" has six digits, ".99" lacks a leading digit and
    // "1." lacks a decimal, so these are refused. A minus sign never matches, which keeps the
    // price non-negative.
    static const QRegularExpression amount(QStringLiteral("^[0-9]{1,5}(\\.[0-9]{1,2})?$"));
    static const QRegularExpression code(QStringLiteral("^[A-Z]{3}$"));
    if (!amount.match(price).hasMatch() || !code.match(currency).hasMatch()) {
        return QStringLiteral("Enter a non-negative price and a three-letter currency code.");
    }
    if (!confirmed) return QStringLiteral("Review and confirm the content declarations before saving.");
    // Counting code points rather than QString units means a character outside the basic plane,
    // such as an emoji, counts once and not twice. A text of exactly 10,000 passes.
    if (code_point_count(description) > LISTING_TEXT_LIMIT || code_point_count(notes) > LISTING_TEXT_LIMIT) {
        return QStringLiteral("Description and content notes must each be under 10,000 characters.");
    }
    return std::nullopt;
}

// Gives the draft the same shape as a service answer, with everything under "listing", so that
// apply() can treat both kinds of book alike. There is no "revision" or "discovery" member, and
// apply() copes with their absence.
Json local_listing(const QString& draft_path, const QString& project_id) {
    const Json draft = read_publication_draft(draft_path, project_id);
    const Json pricing = object_member(draft, "pricing");
    QString price = text_member(pricing, "price");
    if (price.isEmpty()) price = QStringLiteral("0.00");
    // Just a missing or null currency becomes USD; an empty string stored in the draft is passed
    // on as it is. The price differs: there an empty text also becomes 0.00.
    const Json& currency = json_member(pricing, "currency", null_json());
    return Json{{"listing",
                 {{"price", to_std(price)},
                  {"currency", currency.is_null() ? Json("USD") : Json(to_std(json_text(currency)))},
                  {"blurb", to_std(text_member(object_member(draft, "workDetails"), "blurb"))},
                  {"contentDeclarations", object_member(draft, "contentDeclaration")}}}};
}

Json save_local_listing(const QString& draft_path, const ListingBook& book, const Json& listing) {
    // The wizard saves the same file from the interface thread: the read belongs inside the lock
    // too, or one of the two writes would drop what the other stored.
    const auto lock = author_hub::lock_file(draft_path);
    Json draft = read_publication_draft(draft_path, book.project_id);
    draft["projectId"] = to_std(book.project_id);
    draft["draftVersion"] = 1;
    // A draft that already records a step keeps it, so saving from this page does not move the
    // author to another place in the wizard.
    const QString step = text_member(draft, "currentStep");
    draft["currentStep"] = step.isEmpty() ? std::string("work_details") : to_std(step);
    // Each section is copied out, changed and put back, rather than built anew, so members this
    // page knows nothing about survive the save. The same holds for the pricing and declaration
    // sections below.
    Json work = object_member(draft, "workDetails");
    work["title"] = to_std(book.title);
    work["blurb"] = json_member(listing, "blurb", null_json());
    draft["workDetails"] = work;
    Json pricing = object_member(draft, "pricing");
    pricing["price"] = json_member(listing, "price", null_json());
    pricing["currency"] = json_member(listing, "currency", null_json());
    draft["pricing"] = pricing;
    const Json declarations = object_member(listing, "contentDeclarations");
    Json declaration = object_member(draft, "contentDeclaration");
    // Copies these three members one by one and leaves the rest of the declaration alone.
    // "ratings" is replaced as a whole, and a member missing from `listing` is stored as null.
    for (const char* key : {"ratings", "additionalNotes", "authorConfirmed"}) {
        declaration[key] = json_member(declarations, key, null_json());
    }
    draft["contentDeclaration"] = declaration;
    // `lock` is a local that lives until the function returns, so this write happens under the
    // same lock as the read above.
    replace_with_new_file(draft_path, encoded(draft), QStringLiteral(".tmp"));
    return Json{{"listing", listing}};
}

ListingPage::ListingPage(shell::MainWindow& window, ListingBook book, QWidget* parent)
    : QWidget(parent), window_(window), book_(std::move(book)), timer_(new QTimer(this)) {
    setObjectName(QStringLiteral("ListingPage"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#ListingPage { background: #f5f0e8; }"));
    workspace::author_theme::apply_workflow_theme(this);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(24, 20, 24, 16);
    root->setSpacing(12);

    // The back button exists only if the hub has registered a page hook by now. The click looks
    // the hook up again and tests it, instead of holding on to the one seen here.
    const auto& hub = window_.registry().get<shell::AuthorHubHooks>();
    if (hub.show_page) {
        auto* back = new QPushButton(QStringLiteral("← My Books"), this);
        back->setObjectName(QStringLiteral("secondaryButton"));
        root->addWidget(back, 0, Qt::AlignLeft);
        connect(back, &QPushButton::clicked, this, [this] {
            if (const auto& show = window_.registry().get<shell::AuthorHubHooks>().show_page) show(window_, 1);
        });
    }
    root->addWidget(workspace::author_theme::page_header(QStringLiteral("Manage Listing"), book_.title, this));
    status_ = plain(QStringLiteral("Loading listing…"), this);
    status_->setObjectName(QStringLiteral("ListingStatus"));
    root->addWidget(status_);

    auto* scroll = new QScrollArea(this);
    workspace::scroll_page_on_wheel(scroll);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    // Created without a parent because the scroll area takes ownership in setWidget() below. Every
    // input sits inside this one widget, so enabling or disabling it covers the whole form.
    form_ = new QWidget;
    form_->setMaximumWidth(1000);
    auto* form = new QVBoxLayout(form_);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(16);

    auto [details, details_body] =
        section(QStringLiteral("Listing details"), QStringLiteral("Set the price and description readers will see."), form_);
    auto* money_row = new QHBoxLayout;
    price_ = new QLineEdit(details);
    price_->setMaximumWidth(160);
    price_->setAccessibleName(QStringLiteral("Price"));
    currency_ = new QLineEdit(QStringLiteral("USD"), details);
    currency_->setMaximumWidth(100);
    currency_->setMaxLength(3);
    currency_->setAccessibleName(QStringLiteral("Currency"));
    for (auto [caption_text, field] : {std::pair{"Price", price_}, std::pair{"Currency", currency_}}) {
        auto* column = new QVBoxLayout;
        column->addWidget(plain(QString::fromLatin1(caption_text), details));
        column->addWidget(field);
        money_row->addLayout(column);
    }
    money_row->addStretch(1);
    details_body->addLayout(money_row);
    details_body->addWidget(plain(QStringLiteral("Description"), details));
    description_ = new QPlainTextEdit(details);
    description_->setFixedHeight(130);
    description_->setAccessibleName(QStringLiteral("Description"));
    details_body->addWidget(description_);
    form->addWidget(details);

    auto [declarations, declarations_body] = section(
        QStringLiteral("Content declarations"),
        QStringLiteral("Choose the level of each theme to help readers decide whether this book is right for them."), form_);
    categories_ = new QGridLayout;
    categories_->setHorizontalSpacing(16);
    categories_->setVerticalSpacing(10);
    // The cells are only collected here; arrange_categories() puts them into the grid. `ratings_`
    // and `category_cells_` grow together in the order of CATEGORIES.
    for (const ContentCategory& category : CATEGORIES) {
        auto* cell = new QWidget(declarations);
        auto* cell_layout = new QVBoxLayout(cell);
        cell_layout->setContentsMargins(0, 0, 0, 0);
        cell_layout->setSpacing(4);
        cell_layout->addWidget(plain(QString::fromUtf8(category.label), cell));
        auto* choice = new QComboBox(cell);
        for (const char* level : {"none", "mild", "moderate", "strong"}) choice->addItem(QString::fromLatin1(level));
        choice->setAccessibleName(QString::fromUtf8(category.label));
        // The key travels with the combo box, so apply() and listing_record() can match a choice
        // to its rating without relying on its position or its visible label.
        choice->setProperty("category", QString::fromLatin1(category.key));
        cell_layout->addWidget(choice);
        ratings_.push_back(choice);
        category_cells_.push_back(cell);
    }
    declarations_body->addLayout(categories_);
    declarations_body->addWidget(plain(QStringLiteral("Additional content notes"), declarations));
    notes_ = new QPlainTextEdit(declarations);
    notes_->setFixedHeight(90);
    notes_->setAccessibleName(QStringLiteral("Additional content notes"));
    declarations_body->addWidget(notes_);
    confirmation_ = new QCheckBox(QStringLiteral("I have reviewed these declarations and confirm they are accurate."), declarations);
    confirmation_->setAccessibleName(QStringLiteral("Confirm content declarations are accurate"));
    declarations_body->addWidget(confirmation_);
    form->addWidget(declarations);

    reader_support_ = new QCheckBox(QStringLiteral("Allow Reader Support on this work"), form_);
    form->addWidget(reader_support_);
    form->addWidget(note(QStringLiteral("Optional support after Loved or Obsessed. Off by default. Payments are not enabled yet."), form_));
    discover_ = new QCheckBox(QStringLiteral("List this edition in Evrelle Read Discover"), form_);
    form->addWidget(discover_);
    form->addWidget(note(QStringLiteral("Off by default. Listing exposes the cover, description, author bio and declarations. "
                                        "Free books can be explicitly downloaded by readers. Paid purchases are not enabled "
                                        "yet. Removing a listing does not remove copies readers already acquired."),
                         form_));
    discover_button_ = new QPushButton(QStringLiteral("Update Discover availability"), form_);
    form->addWidget(discover_button_, 0, Qt::AlignLeft);
    form->addStretch(1);
    scroll->setWidget(form_);
    root->addWidget(scroll, 1);

    auto* actions = new QHBoxLayout;
    reload_ = new QPushButton(QStringLiteral("Reload Listing"), this);
    save_ = new QPushButton(QStringLiteral("Save Listing"), this);
    save_->setObjectName(QStringLiteral("SaveListing"));
    actions->addWidget(reload_);
    actions->addStretch(1);
    actions->addWidget(save_);
    root->addLayout(actions);

    connect(reload_, &QPushButton::clicked, this, [this] { load_listing(); });
    connect(save_, &QPushButton::clicked, this, [this] { save_listing(); });
    connect(discover_button_, &QPushButton::clicked, this, [this] { save_discovery(); });
    timer_->setInterval(LISTING_POLL_MS);
    connect(timer_, &QTimer::timeout, this, [this] { poll(); });

    // Needs the cells built above. The column count still stands at 0, which matches neither
    // layout, so this first call always places them; resizeEvent() corrects the arrangement once
    // the real width is known.
    arrange_categories(width());
    // Locked before loading because load_listing() can return without starting a job when the
    // draft path cannot be worked out. The form then stays locked, with Reload still available.
    set_form_enabled(false);
    save_->setEnabled(false);
    load_listing();
}

// Destroying the future neither cancels nor waits for a running job. The job's closure holds
// copies of what it needs and not the page, so it can finish afterwards and its result is dropped.
ListingPage::~ListingPage() = default;

// Depends on the account id in the wizard's current state and may throw Error, so callers work it
// out on the interface thread and give the job the finished path.
QString ListingPage::draft_path() const {
    return draft_file_path(publish_state_directory(window_.location(), wizard_state(window_)._publish_account_id),
                           book_.project_id);
}

void ListingPage::load_listing() {
    if (pending_) return;
    if (published()) {
        run([remote_id = book_.remote_id, author_id = book_.author_id] {
            accounts::EvrelleAccountClient client = accounts::account_client();
            guard_account(client, author_id);
            return client.publication_listing(remote_id);
        }, false);
        return;
    }
    QString path;
    try {
        path = draft_path();
    } catch (const Error& error) {
        status_->setText(QStringLiteral("Could not load listing. ") + error.message());
        return;
    }
    // The path and id are captured by value, because the worker must not reach into the page or
    // the window.
    run([path, project_id = book_.project_id] { return local_listing(path, project_id); }, false);
}

void ListingPage::run(std::function<Json()> action, bool saving) {
    if (pending_) return;
    set_form_enabled(false);
    save_->setEnabled(false);
    reload_->setEnabled(false);
    status_->setText(saving ? QStringLiteral("Saving listing…") : QStringLiteral("Loading listing…"));
    saving_ = saving;
    // Exceptions are turned into an Outcome inside the worker, so poll() receives a failure as
    // data. An empty `result` marks the failure, whatever the error text says. Error is caught
    // first because its message() is already a QString.
    pending_ = listing_workers().submit([action = std::move(action)] {
        Outcome outcome;
        try {
            outcome.result = action();
        } catch (const Error& error) {
            outcome.error = error.message();
        } catch (const std::exception& error) {
            outcome.error = QString::fromUtf8(error.what());
        }
        return outcome;
    });
    timer_->start();
}

void ListingPage::poll() {
    if (!pending_ || !pending_->isFinished()) return;
    timer_->stop();
    // The isFinished() test above matters because result() would otherwise block the interface
    // thread. The outcome is copied before `pending_` is cleared, and clearing it lets the next
    // job start.
    const Outcome outcome = pending_->result();
    pending_.reset();
    reload_->setEnabled(true);
    if (!outcome.result) {
        status_->setText((saving_ ? QStringLiteral("Could not save listing. ") : QStringLiteral("Could not load listing. ")) +
                         outcome.error);
        // After a failed save the fields still hold what the author typed, so they are opened for
        // another try. After a failed load they may not hold this book's values, so the form stays
        // locked and only Reload is offered.
        if (saving_) {
            set_form_enabled(true);
            save_->setEnabled(true);
        }
        return;
    }
    // A published book's listing always carries a price: an answer without one is the service's
    // gap, never the author's choice, so the page offers Reload instead of blank fields.
    if (published() && !object_member(*outcome.result, "listing").contains("price")) {
        status_->setText(QStringLiteral("Could not load listing. Evrelle has no stored listing for this book yet. "
                                        "Choose Reload Listing to try again."));
        return;
    }
    apply(*outcome.result, saving_);
}

void ListingPage::apply(const Json& result, bool saving) {
    // The revision is replaced by every answer, and one without a revision clears it;
    // save_listing() then sends null in its place.
    const Json& revision = json_member(result, "revision", null_json());
    revision_ = revision.is_null() ? std::nullopt : std::optional<Json>(revision);
    const Json listing = object_member(result, "listing");
    const QString price = text_member(listing, "price");
    // The default of 0.00 applies only when the member is absent. A price that is present but null
    // or empty shows as a blank field, which listing_refusal() turns away on save. The currency
    // below follows the same rule.
    price_->setText(price.isEmpty() && !listing.contains("price") ? QStringLiteral("0.00") : price);
    const QString currency = text_member(listing, "currency");
    currency_->setText(listing.contains("currency") ? currency : QStringLiteral("USD"));
    reader_support_->setChecked(json_member(listing, "readerSupportEnabled", null_json()) == Json(true));
    // Unlike the revision, the Discover version and the checkbox keep their state when the answer
    // has no "discovery" member.
    if (result.contains("discovery")) {
        const Json discovery = object_member(result, "discovery");
        const Json& version = json_member(discovery, "version", null_json());
        discovery_version_ = version.is_null() ? std::nullopt : std::optional<Json>(version);
        discover_->setChecked(json_member(discovery, "listed", null_json()) == Json(true));
    }
    description_->setPlainText(text_member(listing, "blurb"));
    const Json declarations = object_member(listing, "contentDeclarations");
    const Json ratings = object_member(declarations, "ratings");
    for (QComboBox* choice : ratings_) {
        const std::string key = to_std(choice->property("category").toString());
        // A category without a rating shows as "none". A level that is not among the four choices
        // gives index -1 and leaves the box as it was.
        const QString value = ratings.contains(key) ? json_text(ratings[key]) : QStringLiteral("none");
        if (const int index = choice->findText(value); index >= 0) choice->setCurrentIndex(index);
    }
    notes_->setPlainText(text_member(declarations, "additionalNotes"));
    confirmation_->setChecked(json_member(declarations, "authorConfirmed", null_json()) == Json(true));
    // Must follow the Discover version taken above, since that decides whether the Discover button
    // is enabled.
    set_form_enabled(true);
    save_->setEnabled(true);
    status_->setText(saving ? QStringLiteral("Listing saved.") : QStringLiteral("Update price, description and declarations here."));

    const Json review = object_member(result, "policyReview");
    const auto set = [&review](const char* key) { return json_member(review, key, null_json()) == Json(true); };
    // With "freeOnly" alone the price is locked; with "legacyPaidConflict" as well it stays
    // editable, because the author has to enter 0.00 personally. Qt keeps an explicitly disabled
    // child disabled when its parent is enabled again, so the lock lasts through a failed save
    // until another answer is applied.
    price_->setEnabled(!set("freeOnly") || set("legacyPaidConflict"));
    // The conflict is tested first so that an existing paid price is not overwritten by the 0.00
    // of the next branch. Whichever message applies replaces the "Listing saved." set above.
    if (set("legacyPaidConflict")) {
        status_->setText(QStringLiteral("This existing paid short work needs your review. Its price and buyer access are "
                                        "unchanged. To apply Free to Read, explicitly enter 0.00 and save, or return to "
                                        "Publish to correct its classification."));
    } else if (set("freeOnly")) {
        price_->setText(QStringLiteral("0.00"));
        status_->setText(QStringLiteral("Free to Read — this category helps readers discover your writing. Reader support "
                                        "remains optional."));
    } else if (set("sampleBoundaryRequired")) {
        status_->setText(QStringLiteral("Your existing paid novel and buyer access are unchanged. Return to Publish to "
                                        "prepare and preview a first-chapter sample before updating this listing."));
    }
    if (!saving) return;

    if (!published()) {
        // The open manuscript's wizard holds its sections in memory: take the saved listing into
        // them, or its next save would write the old values back.
        try {
            // The wizard is touched only when it has this very book open, matched by both draft
            // stem and file path, so another open manuscript keeps its own sections.
            const QString open = _publish_project_id(window_);
            if (!open.isEmpty() && draft_stem(open) == draft_stem(book_.project_id) && _publish_state_path(window_) == draft_path()) {
                _apply_draft_to_window(window_, _publication_draft(window_));
            }
        } catch (const std::exception&) {
            // A draft the manuscript cannot take is reported when the wizard starts.
        }
    }
    // Runs last, after the fields and status are settled, and no member of the page is used after
    // it returns.
    if (const auto& refresh = window_.registry().get<shell::AuthorHubHooks>().refresh_hub) refresh(window_);
}

Json ListingPage::listing_record() const {
    Json ratings = Json::object();
    for (QComboBox* choice : ratings_) ratings[to_std(choice->property("category").toString())] = to_std(choice->currentText());
    // Trims and upper-cases exactly as save_listing() does for its check, so what is stored is
    // what was checked: " usd " becomes "USD". "authorConfirmed" can be a fixed true because the
    // sole caller has already refused an unticked confirmation.
    return Json{{"price", to_std(price_->text().trimmed())},
                {"currency", to_std(currency_->text().trimmed().toUpper())},
                {"blurb", to_std(description_->toPlainText().trimmed())},
                {"readerSupportEnabled", published() && reader_support_->isChecked()},
                {"contentDeclarations",
                 {{"ratings", ratings}, {"additionalNotes", to_std(notes_->toPlainText().trimmed())}, {"authorConfirmed", true}}}};
}

void ListingPage::save_listing() {
    if (pending_) return;
    const std::optional<QString> refusal =
        listing_refusal(price_->text().trimmed(), currency_->text().trimmed().toUpper(), confirmation_->isChecked(),
                        description_->toPlainText().trimmed(), notes_->toPlainText().trimmed());
    if (refusal) {
        status_->setText(*refusal);
        return;
    }
    Json record = listing_record();
    if (published()) {
        // The record is built before the job starts and captured by value, so the worker never
        // reads widgets. The revision is the one from the last applied answer.
        run([remote_id = book_.remote_id, author_id = book_.author_id, revision = revision_.value_or(Json()), record] {
            accounts::EvrelleAccountClient client = accounts::account_client();
            guard_account(client, author_id);
            return client.update_publication_listing(remote_id, to_ordered(revision), to_ordered(record));
        }, true);
        return;
    }
    // A local book keeps neither reader support nor Discover.
    record.erase("readerSupportEnabled");
    QString path;
    try {
        path = draft_path();
    } catch (const Error& error) {
        status_->setText(QStringLiteral("Could not save listing. ") + error.message());
        return;
    }
    run([path, book = book_, record] { return save_local_listing(path, book, record); }, true);
}

void ListingPage::save_discovery() {
    if (pending_) return;
    // The version comes only from an applied answer with a "discovery" member, so there is nothing
    // to send until such a load has succeeded.
    if (!published() || !discovery_version_) {
        status_->setText(QStringLiteral("Reload a published edition before changing Discover availability."));
        return;
    }
    run([remote_id = book_.remote_id, author_id = book_.author_id, version = *discovery_version_,
         listed = discover_->isChecked()] {
        accounts::EvrelleAccountClient client = accounts::account_client();
        guard_account(client, author_id);
        client.configure_publication_discovery(remote_id, to_ordered(version), listed);
        // The listing is read again after the change so that apply() gets a full answer. Running
        // as a save also makes poll() reopen the form after a failure and apply() refresh the hub
        // after success.
        return client.publication_listing(remote_id);
    }, true);
}

void ListingPage::set_form_enabled(bool enabled) {
    form_->setEnabled(enabled);
    // Reader support and Discover belong to a published book only.
    reader_support_->setEnabled(enabled && published());
    discover_->setEnabled(enabled && published());
    discover_button_->setEnabled(enabled && published() && discovery_version_.has_value());
}

void ListingPage::arrange_categories(int width) {
    const int columns = width >= TWO_COLUMNS_FROM ? 2 : 1;
    // Resize events come in long runs, so the grid is rebuilt only when the width crosses the
    // limit.
    if (columns == category_columns_) return;
    category_columns_ = columns;
    // Taking a cell out of the layout does not delete it or change its parent, so the same widgets
    // and their chosen ratings are placed again. The cell at index 3 goes to row 1, column 1 with
    // two columns, and to row 3, column 0 with one.
    for (QWidget* cell : category_cells_) categories_->removeWidget(cell);
    for (int index = 0; index < int(category_cells_.size()); ++index) {
        categories_->addWidget(category_cells_[std::size_t(index)], index / columns, index % columns);
    }
    // Both columns are set each time, because a stretch left over on the second would keep half
    // the width empty after the change to one column.
    for (int column = 0; column < 2; ++column) categories_->setColumnStretch(column, column < columns ? 1 : 0);
}

void ListingPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange_categories(event->size().width());
}

}  // namespace evrelle::publish
