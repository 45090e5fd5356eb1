/*
 * Builds the author's library page: fixed heading, figures and search controls above a scrolling
 * column that is emptied and filled again on each rebuild. New content, a typed search, a changed
 * filter and some resizes all end in rebuild(), which reads the records from the hub afresh.
 * Depending on include_workflows, the column holds either publication cards grouped in sections or
 * a grid of dashboard books filtered by the account's stored preferences. The widgets in the
 * column last only until the next rebuild, so pointers to them must not be kept across one.
 */
#include "library/ui/library_page.h"

#include "author_hub/hub/author_hub.h"
#include "author_hub/preferences.h"
#include "common/text.h"
#include "library/library_text.h"
#include "library/ui/carousel.h"
#include "library/ui/library_cards.h"
#include "library/ui/library_label.h"
#include "shell/command_registry.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <set>

namespace evrelle::library {

using author_hub::AuthorHub;
using author_hub::AuthorProjectKind;
using author_hub::AuthorProjectStatus;

namespace {

// The texts in the filter box double as keys: rebuild() and passes_filter() compare them
// literally, so a renamed entry must change in each place.
const QString ALL = QStringLiteral("All");

// Used for the book grid, where a status is display text and not an enum value. "All" lets through
// even a status that none of the three lists names; "Formatting" passes under "Drafts" and fails
// under "Published". An unknown filter matches nothing.
bool passes_filter(const QString& status, const QString& filter) {
    static const QStringList published{QStringLiteral("Published"), QStringLiteral("Update Available")};
    static const QStringList drafts{QStringLiteral("Writing"),         QStringLiteral("Formatting"),
                                    QStringLiteral("Formatted"),       QStringLiteral("Ready to Format"),
                                    QStringLiteral("Ready to Publish"), QStringLiteral("Publishing")};
    static const QStringList unpublished{QStringLiteral("Pulled"), QStringLiteral("Archived")};
    if (filter == ALL) return true;
    if (filter == QLatin1String("Published")) return published.contains(status);
    if (filter == QLatin1String("Drafts")) return drafts.contains(status);
    if (filter == QLatin1String("Unpublished")) return unpublished.contains(status);
    return false;
}

// The cloud publications and local publish drafts among the hub's records, as works.
std::vector<AuthorWork> publication_works(const author_hub::Projects& projects) {
    author_hub::Projects listed;
    // Null records are skipped, and a book with neither a remote id nor the publishing setup mark
    // is left out here. The book grid is built from the hub's unfiltered records instead.
    for (const ProjectPtr& record : projects)
        if (record && record->kind == AuthorProjectKind::BOOK &&
            (!record->remote_id.isEmpty() || extra_true(*record, "publishing_setup")))
            listed.push_back(record);
    return aggregate_works(listed);
}

}  // namespace

LibraryPage::LibraryPage(AuthorHub& hub, QWidget* parent) : QWidget(parent), hub_(hub) {
    setObjectName(QStringLiteral("AuthorLibraryPage"));
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral(
        "#AuthorLibraryPage { background: transparent; }"
        "#LibraryHeading { font-size: 34px; font-weight: 750; color: #302820; }"
        "#LibrarySubtitle { font-size: 16px; color: #807365; }"
        "#LibraryMessage { font-size: 17px; color: #827568; padding: 24px; }"
        "#LibraryScroll, #LibraryColumn { background: transparent; }"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(24, 20, 24, 20);
    page->setSpacing(14);

    header_ = new QBoxLayout(QBoxLayout::LeftToRight);
    auto* titles = new QVBoxLayout;
    heading = label(QStringLiteral("AUTHOR LIBRARY"), QStringLiteral("LibraryHeading"), this);
    subtitle = label(QStringLiteral("Your Evrelle Read publications and publication drafts."),
                     QStringLiteral("LibrarySubtitle"), this);
    titles->addWidget(heading);
    titles->addWidget(subtitle);
    header_->addLayout(titles, 1);
    new_publication = new QPushButton(QStringLiteral("+ New Publication"), this);
    new_publication->setObjectName(QStringLiteral("PrimaryButton"));
    connect(new_publication, &QPushButton::clicked, this,
            shell::guarded(new_publication->text(), [this] { hub_.start_publication(); }));
    back = new QPushButton(QStringLiteral("← Back to Dashboard"), this);
    back->setObjectName(QStringLiteral("SecondaryButton"));
    connect(back, &QPushButton::clicked, this,
            shell::guarded(back->text(), [this] { hub_.show_page(AuthorHub::PAGE_HOME); }));
    header_->addWidget(new_publication);
    header_->addWidget(back);
    page->addLayout(header_);

    // The order of these titles fixes the tile indexes that update_figures() writes to.
    metrics = new MetricRow({QStringLiteral("Published"), QStringLiteral("Unpublished"), QStringLiteral("Drafts"),
                             QStringLiteral("Readers"), QStringLiteral("Total Reads")},
                            this);
    metrics->tiles[2]->setToolTip(QStringLiteral("Evrelle Read publishing drafts on this device"));
    page->addWidget(metrics);

    auto* controls = new QHBoxLayout;
    search = new QLineEdit(this);
    search->setPlaceholderText(QStringLiteral("Search books or authors…"));
    search->setClearButtonEnabled(true);
    filter = new QComboBox(this);
    filter->addItems({ALL, QStringLiteral("Published"), QStringLiteral("Drafts"), QStringLiteral("Unpublished")});
    controls->addWidget(search, 1);
    controls->addWidget(filter);
    page->addLayout(controls);
    // Connected only after the filter has its entries: adding the first one changes the current
    // text, which would otherwise call rebuild() before the column exists.
    connect(search, &QLineEdit::textChanged, this, shell::guarded(QStringLiteral("My Books"), [this] { rebuild(); }));
    connect(filter, &QComboBox::currentTextChanged, this, shell::guarded(QStringLiteral("My Books"), [this] { rebuild(); }));

    scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("LibraryScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The scroll area takes ownership of this widget in setWidget(). The layout installed on it
    // makes it the column's parentWidget(), which the other methods use as parent for what they
    // add.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("LibraryColumn"));
    column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 4, 4);
    column->setSpacing(12);
    scroll->setWidget(content);
    page->addWidget(scroll, 1);
}

// The records passed in are not used, since rebuild() takes them from the hub. The account is
// stored first because the book grid loads its preferences from it; anything but a JSON object
// becomes an empty one.
void LibraryPage::refresh_content(const author_hub::Projects&, const Json& account) {
    account_ = account.is_object() ? account : Json::object();
    rebuild();
}

// Whole cells that fit: room for two and a half gives 2. The minimum of 1 also covers a viewport
// with no width yet, and keeps the division and remainder in rebuild_workflows() valid.
int LibraryPage::grid_columns(int visible_width) { return std::max(1, visible_width / GRID_CELL); }

void LibraryPage::clear_column() {
    // Both point at widgets or layouts inside the column, which are about to go, so they are reset
    // before anything can follow them.
    grid = nullptr;
    retry = nullptr;
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Deletion is deferred because a rebuild may be running inside a signal from one of
            // these widgets, such as the retry button. Hiding keeps the old widget from showing
            // over the new content until the event loop deletes it.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt() hands the item over to the caller, and deleting it does not delete its widget.
        // Stretches have no widget and need only this.
        delete item;
    }
}

void LibraryPage::add_message(const QString& text) {
    column->addWidget(label(text, QStringLiteral("LibraryMessage"), column->parentWidget()));
}

void LibraryPage::add_retry() {
    retry = new QPushButton(QString::fromUtf8(TRY_AGAIN), column->parentWidget());
    retry->setObjectName(QStringLiteral("SecondaryButton"));
    connect(retry, &QPushButton::clicked, this, shell::guarded(QString::fromUtf8(TRY_AGAIN), [this] { hub_.refresh(); }));
    column->addWidget(retry, 0, Qt::AlignLeft);
}

// Counts whole works, untouched by search or filter. Any status other than published or draft
// counts as unpublished, the same split the sections in rebuild() make.
void LibraryPage::update_figures(const std::vector<AuthorWork>& works) {
    const bool ready = hub_.library_state() == QLatin1String("ready");
    int published = 0, drafts = 0, others = 0;
    for (const AuthorWork& work : works) {
        const AuthorProjectStatus status = work.book()->status;
        (status == AuthorProjectStatus::PUBLISHED ? published : status == AuthorProjectStatus::DRAFT ? drafts : others)++;
    }
    // Until the cloud library is ready a count could be mistaken for a real zero, so these tiles
    // get no value and show the dash instead.
    const auto count = [ready](int value) { return ready ? std::optional(QString::number(value)) : std::nullopt; };
    metrics->tiles[0]->set_value(count(published));
    metrics->tiles[1]->set_value(count(others));
    // Drafts are shown in every library state, because they include local ones that do not depend
    // on the cloud.
    metrics->tiles[2]->set_value(QString::number(drafts));
    metrics->tiles[3]->set_value(std::nullopt);
    metrics->tiles[4]->set_value(std::nullopt);
    // Checked again on each rebuild, so the button follows whether the hub currently has a
    // callback for starting a publication.
    new_publication->setEnabled(bool(hub_.callbacks().new_publication));
}

void LibraryPage::rebuild() {
    clear_column();
    const std::vector<AuthorWork> works = publication_works(hub_.projects());
    // Done before the branch, so the tiles show publication figures in both forms of the page.
    update_figures(works);
    if (include_workflows) {
        rebuild_workflows();
        return;
    }
    QWidget* content = column->parentWidget();
    const QString needle = casefold(search->text().trimmed());
    const QString chosen = filter->currentText();
    const auto matches = [&needle](const AuthorWork& work) {
        if (needle.isEmpty()) return true;
        const AuthorProject& record = *work.primary();
        // Title and author are searched as one text, so a search can span both: "rivers ann" finds
        // "Two Rivers" by Ann Lee. Both sides are case-folded.
        return casefold(record.title + QLatin1Char(' ') + author_name(record)).contains(needle);
    };
    struct Section {
        QString title;
        QString filter;
        bool draft;
        std::function<bool(AuthorProjectStatus)> holds;
    };
    // The three conditions exclude each other and cover every status, so a work appears in exactly
    // one section. The filter key is separate from the title because the last section's heading
    // differs from its entry in the filter box.
    const Section sections[] = {
        {QStringLiteral("Published"), QStringLiteral("Published"), false,
         [](AuthorProjectStatus status) { return status == AuthorProjectStatus::PUBLISHED; }},
        {QStringLiteral("Drafts"), QStringLiteral("Drafts"), true,
         [](AuthorProjectStatus status) { return status == AuthorProjectStatus::DRAFT; }},
        {QStringLiteral("Archived / Unpublished"), QStringLiteral("Unpublished"), false,
         [](AuthorProjectStatus status) {
             return status != AuthorProjectStatus::PUBLISHED && status != AuthorProjectStatus::DRAFT;
         }},
    };
    bool any = false;
    for (const Section& section : sections) {
        if (chosen != ALL && chosen != section.filter) continue;
        // These pointers refer into `works`, which must stay unchanged while the sections are
        // built.
        std::vector<const AuthorWork*> shown;
        for (const AuthorWork& work : works)
            if (section.holds(work.book()->status) && matches(work)) shown.push_back(&work);
        if (shown.empty()) continue;
        any = true;
        column->addWidget(new SectionHeader(section.title, int(shown.size()), content));
        for (const AuthorWork* work : shown) {
            if (section.draft) column->addWidget(new DraftCard(work->records, hub_, content));
            else column->addWidget(new PublicationCard(work->records, hub_, false, content));
        }
    }
    // An unready library is reported before an empty search, since the missing books may simply
    // not have loaded. Only the error state offers a retry.
    if (!any) {
        if (hub_.library_state() != QLatin1String("ready")) {
            add_message(hub_.cloud_state_text());
            if (hub_.library_state() == QLatin1String("error")) add_retry();
        } else if (!needle.isEmpty() || chosen != ALL) add_message(QStringLiteral("No projects match this view."));
        else add_message(QStringLiteral("Your shelf is waiting. Start a publication or keep writing your manuscript."));
    }
    // Recent activity belongs to the unfiltered view only; a search or a chosen filter hides it.
    if (chosen == ALL && needle.isEmpty()) {
        std::vector<const AuthorWork*> recent;
        for (const AuthorWork& work : works) recent.push_back(&work);
        // The timestamps are compared as text, newest first, so they need a form whose text order
        // is also time order. Empty ones sort last, and equal ones keep their order.
        std::stable_sort(recent.begin(), recent.end(), [](const AuthorWork* a, const AuthorWork* b) {
            return a->primary()->updated_text > b->primary()->updated_text;
        });
        QStringList lines;
        for (const AuthorWork* work : recent) {
            const QString date = human_date(work->primary()->updated_text);
            // A work without a readable date is passed over without using up one of the three
            // places.
            if (date.isEmpty()) continue;
            lines << work->primary()->title + QStringLiteral(" · Updated ") + date;
            if (lines.size() == 3) break;
        }
        if (!lines.isEmpty()) {
            column->addWidget(new SectionHeader(QStringLiteral("Recent activity"), std::nullopt, content));
            for (const QString& line : lines) column->addWidget(label(line, QStringLiteral("BookMetadata"), content));
        }
    }
    // Takes up the spare height so that short content stays at the top.
    column->addStretch(1);
}

void LibraryPage::rebuild_workflows() {
    QWidget* content = column->parentWidget();
    const OrderedJson preferences = author_hub::preferences::load(account_);
    const std::set<QString> hidden = stored_texts(preferences, HIDDEN_DASHBOARD_ITEMS);
    const std::set<QString> deleted = stored_texts(preferences, DELETED_DASHBOARD_ITEMS);
    heading->setText(QStringLiteral("YOUR BOOKS"));
    subtitle->setText(QStringLiteral("Your manuscripts, beta reads, book designs, and publications."));

    const QString needle = casefold(search->text().trimmed());
    const QString chosen = filter->currentText();
    std::vector<DashboardBook> kept;
    for (DashboardBook& book : dashboard_books(hub_.projects())) {
        const std::set<QString> own = aliases(book.work);
        // One deleted alias is enough to drop the whole book, whichever of its records the alias
        // came from.
        if (std::any_of(own.begin(), own.end(), [&deleted](const QString& alias) { return deleted.count(alias) > 0; }))
            continue;
        // Hidden entries are keyed by section name and id, with the remote id preferred over the
        // project id: a record with remote id "r7" is looked up as "Your Books:r7". A match on any
        // record hides the book.
        if (std::any_of(book.work.records.begin(), book.work.records.end(), [&hidden](const ProjectPtr& record) {
                const QString id = record->remote_id.isEmpty() ? record->project_id : record->remote_id;
                return hidden.count(QStringLiteral("Your Books:") + id) > 0;
            }))
            continue;
        // An empty search needs no special case, because every text contains the empty string.
        if (!casefold(book.title()).contains(needle) || !passes_filter(book.primary_status, chosen)) continue;
        kept.push_back(std::move(book));
    }

    column->addWidget(new SectionHeader(QStringLiteral("Your Books"), int(kept.size()), content));
    auto* holder = new QWidget(content);
    grid = new QGridLayout(holder);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(14);
    grid->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    // Remembered so that resizeEvent() can tell whether a new width changes the number of columns.
    grid_columns_ = grid_columns(scroll->viewport()->width());
    const auto open = [this](const DashboardBook& book) {
        if (open_dashboard_book) open_dashboard_book(book);
    };
    // The section name passed here is the same one that prefixes the hidden keys checked above.
    const auto remove = [this](const DashboardBook& book) {
        if (remove_dashboard_item) remove_dashboard_item(QStringLiteral("Your Books"), book.work.primary());
    };
    DashboardCarouselCard::style_cards(*holder);
    // Fills the grid row by row: with 3 columns, index 7 goes to row 2, column 1.
    for (int index = 0; index < int(kept.size()); ++index)
        grid->addWidget(new DashboardCarouselCard(kept[index], open, remove, holder), index / grid_columns_,
                        index % grid_columns_);
    column->addWidget(holder);
    if (kept.empty()) add_message(QStringLiteral("No books match this view."));
    column->addStretch(1);
}

void LibraryPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int width = event->size().width();
    metrics->set_columns(width >= FIVE_TILES_FROM ? 5 : width >= THREE_TILES_FROM ? 3 : 2);
    header_->setDirection(width >= HEADER_ROW_FROM ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    // Rebuilds only when the column count changes, not on each step of a drag. The viewport is
    // measured, not the page, because margins and a scroll bar take some of the width.
    if (include_workflows && grid_columns(scroll->viewport()->width()) != grid_columns_) rebuild();
}

}  // namespace evrelle::library

#include "moc_library_page.cpp"
