/*
 * Lists an account's saved reports page by page and hands a chosen report's id to a callback. A
 * load takes the account and filters on the UI thread, runs the request in a pool and leaves a
 * pending future, which a timer polls until it can be turned into rows. The account is compared
 * before and after the request and again before display, so one account's reports are not shown
 * under another. New rows go to whatever layout `body_` points at: the list itself, or the card
 * opened last.
 */
#include "library/ui/insights_library.h"

#include "accounts/account_client.h"
#include "common/error.h"
#include "library/insights_model.h"
#include "library/ui/insights_cards.h"

#include <QComboBox>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace evrelle::library {

namespace {

const QString PAGE_SUBTITLE = QStringLiteral("Frozen reports, newest first.");
const QString LOADED = QStringLiteral("Choose a report to open it.");
const QString LOAD_FAILED = QStringLiteral("Your saved reports couldn’t be loaded. Use Refresh to try again.");

QString book_title(const OrderedJson& report) {
    const QString title = payload_text(report, "bookTitle");
    return title.isEmpty() ? QStringLiteral("Published book") : title;
}

}  // namespace

InsightsLibrary::InsightsLibrary(std::function<QString()> identity, std::shared_ptr<SharedIdentity> shared,
                                 std::function<void(const QString&)> open, QWidget* parent)
    : QWidget(parent),
      identity_(std::move(identity)),
      shared_(std::move(shared)),
      open_(std::move(open)),
      pool_(QStringLiteral("evrelle-library"), 2) {
    // Children take the family at 13 px from the font they inherit (no style sheet over them all).
    QFont font(QStringLiteral("Inter"));
    font.setPixelSize(13);
    setFont(font);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    status_ = new QLabel(QStringLiteral("Your frozen reports, across all books."), this);
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    root->addWidget(status_);
    auto* filters = new QHBoxLayout;
    books_ = new QComboBox(this);
    // This item carries no data, so the `bookId` filter becomes an empty string while it is
    // chosen.
    books_->addItem(QStringLiteral("All books"));
    filters->addWidget(books_);
    since_ = new QLineEdit(this);
    since_->setPlaceholderText(QStringLiteral("Since YYYY-MM-DD"));
    since_->setAccessibleName(QStringLiteral("Snapshots since date"));
    filters->addWidget(since_);
    refresh_ = new QPushButton(QStringLiteral("Refresh"), this);
    connect(refresh_, &QPushButton::clicked, this, [this] { load(false); });
    filters->addWidget(refresh_);
    root->addLayout(filters);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* content = new QWidget(scroll);
    rows_ = new QVBoxLayout(content);
    rows_->setAlignment(Qt::AlignTop);
    rows_->setContentsMargins(0, 0, 0, 0);
    scroll->setWidget(content);
    root->addWidget(scroll, 1);
    more_ = new QPushButton(QStringLiteral("More reports"), this);
    more_->hide();
    connect(more_, &QPushButton::clicked, this, [this] { load(true); });
    root->addWidget(more_, 0, Qt::AlignLeft);
    poll_ = new QTimer(this);
    poll_->setInterval(POLL_MS);
    connect(poll_, &QTimer::timeout, this, &InsightsLibrary::poll);
    // Rows need a target before the first card exists; `section` then moves it into the card,
    // where the sign-in line is added.
    body_ = rows_;
    section(QStringLiteral("Saved Snapshots"), QStringLiteral("One complete frozen report for one published book."));
    add(QStringLiteral("Sign in to see your reports."));
}

InsightsLibrary::~InsightsLibrary() {
    // A job still running ends unobserved.
    pool_.abandon();
}

// Does nothing for the same account, so each load can call it freely. On a change it drops the
// pending result, the rows and the filters, because the book list and cursor belong to the
// previous account.
void InsightsLibrary::set_owner(const QString& owner) {
    if (owner_ == owner) return;
    owner_ = owner;
    pending_.reset();
    clear();
    books_->clear();
    books_->addItem(QStringLiteral("All books"));
    since_->clear();
    status_->setText(owner.isEmpty() ? QStringLiteral("Sign in to see your saved reports.")
                                     : QStringLiteral("Refresh to load this account’s reports."));
}

// Taking an item out of the layout passes its ownership here, so the item is deleted by hand. The
// widget is hidden first because its own deletion waits for the event loop and it would otherwise
// stay visible without a layout.
void InsightsLibrary::clear() {
    while (QLayoutItem* item = rows_->takeAt(0)) {
        if (QWidget* row = item->widget()) {
            row->hide();
            row->deleteLater();
        }
        delete item;
    }
    // `body_` may point into a card that is about to be deleted, so it is set back before anything
    // is added.
    body_ = rows_;
    cursor_.clear();
    more_->hide();
}

// Later `add` calls write into this card until another section or a clear. Adding it to the layout
// also gives the card its parent.
void InsightsLibrary::section(const QString& title, const QString& subtitle) {
    auto* card = new Card(title, subtitle);
    rows_->addWidget(card);
    body_ = card->body;
}

void InsightsLibrary::add(const QString& text) {
    QLabel* line = copy_label(text);
    line->setWordWrap(true);
    line->setMinimumWidth(0);
    body_->addWidget(line);
}

// With `more` the rows stay and the next page follows from the stored cursor; otherwise the list
// is emptied and loading starts from the beginning.
void InsightsLibrary::load(bool more) {
    const QString owner = identity_();
    set_owner(owner);
    if (owner.isEmpty()) return;
    // Read after `set_owner`, which empties the cursor when the account has changed, so a cursor
    // from one account is not sent for another.
    const QString cursor = more ? cursor_ : QString();
    if (!more) clear();
    const accounts::QueryOptions filters{{QStringLiteral("cursor"), cursor},
                                         {QStringLiteral("bookId"), books_->currentData().toString()},
                                         {QStringLiteral("since"), since_->text().trimmed()}};
    // The job gets copies of all it needs and never touches the widget, which may be destroyed
    // while the request runs.
    std::shared_ptr<SharedIdentity> shared = shared_;
    QFuture<OrderedJson> future = pool_.submit([shared, owner, filters] {
        accounts::EvrelleAccountClient client = accounts::account_client();
        // Checked after the client is made and again after the answer, since the account can
        // change at either point. A mismatch ends the job with an error instead of a result.
        if (shared->get() != owner) throw Error(QStringLiteral("Account changed"));
        OrderedJson answer = client.insights_snapshots(filters);
        if (shared->get() != owner) throw Error(QStringLiteral("Account changed"));
        return answer;
    });
    pending_ = Pending{future, owner};
    status_->setText(QStringLiteral("Loading…"));
    refresh_->setEnabled(false);
    poll_->start();
}

void InsightsLibrary::poll() {
    // A change of account can drop the pending load while the timer runs; the next tick stops it
    // here.
    if (!pending_) {
        poll_->stop();
        return;
    }
    if (!pending_->future.isFinished()) return;
    // Copied out before the reset, because the future and owner are still needed below.
    const Pending done = *pending_;
    pending_.reset();
    poll_->stop();
    refresh_->setEnabled(true);
    const QString current = identity_();
    // A finished answer for another account is dropped unread, and the list is reset for the
    // current one.
    if (current != done.owner) {
        set_owner(current);
        return;
    }
    // Any standard exception from the job or from reading the answer ends in the same message.
    // Rows added before it stay in the list.
    try {
        const OrderedJson answer = future_result(done.future);
        const OrderedJson& reports = payload_list(answer, "snapshots", true);
        // Each answer opens its own card, so further pages appear as new cards below the earlier
        // ones.
        section(QStringLiteral("Saved Snapshots"), PAGE_SUBTITLE);
        if (reports.empty()) add(QStringLiteral("No saved reports match these filters."));
        for (const OrderedJson& report : reports) {
            const QString book = payload_text(report, "bookId");
            // The filter list grows from the reports seen so far, and a book already listed is not
            // added twice.
            if (books_->findData(book) < 0) books_->addItem(book_title(report), book);
            OrderedJson readers = payload_number(report, "readerCount");
            // A missing or zero `readerCount` falls back to `sampleSize`: 0 and 42 show 42
            // readers, while two missing values show 0.
            if (readers.is_null() || readers == 0) readers = payload_number(report, "sampleSize");
            if (readers.is_null()) readers = 0;
            add(book_title(report) + QStringLiteral(" · ") + text(payload_member(report, "createdAt")) + QStringLiteral(" · ") +
                text(readers) + QStringLiteral(" readers\nReport ") + text(payload_member(report, "snapshotId")));
            // The line shows a placeholder for a missing id; only a real one can be opened.
            const QString id = payload_id(report, "snapshotId");
            if (id.isEmpty()) continue;
            auto* open = new QPushButton(QStringLiteral("Open Snapshot"));
            // The guarded pointer becomes null if the list is destroyed before the queued click is
            // handled.
            QPointer<InsightsLibrary> self(this);
            // Opening rebuilds the Insights page, which discards this list: after the click.
            connect(open, &QPushButton::clicked, this, [self, id] {
                if (self) self->open_snapshot(id);
            }, Qt::QueuedConnection);
            body_->addWidget(open, 0, Qt::AlignLeft);
        }
        // Set after all rows are added, so a page that fails midway leaves the earlier cursor in
        // place. An empty cursor means there is no further page and hides the button.
        cursor_ = payload_text(answer, "nextCursor");
        more_->setVisible(!cursor_.isEmpty());
        status_->setText(LOADED);
    } catch (const std::exception&) {
        status_->setText(LOAD_FAILED);
    }
}

void InsightsLibrary::open_snapshot(const QString& id) {
    // The callback may be empty, in which case a click does nothing; calling an empty
    // std::function would throw.
    if (open_) open_(id);
}

}  // namespace evrelle::library
