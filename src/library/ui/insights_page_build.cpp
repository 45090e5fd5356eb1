// What the Insights page draws: its pages from a payload's plan, their labels and tables, the
// chapter jumps and the empty state.
#include "library/ui/insights_page.h"

#include "author_hub/hub/author_hub.h"
#include "library/ui/insights_cards.h"
#include "theme/author_components.h"
#include "theme/author_theme.h"
#include "theme/plain_text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QTabWidget>
#include <QVBoxLayout>

namespace evrelle::library {

// Empties the tab widget. The two dashboard pointers refer to widgets inside these pages, so they
// are cleared first and nothing that runs during the removal can follow them. Taking index 0 each
// time works because the remaining tabs move down by one.
void InsightsPage::clear_pages() {
    overview_ = nullptr;
    dashboard_ = nullptr;
    while (tabs_->count() > 0) {
        QWidget* page = tabs_->widget(0);
        tabs_->removeTab(0);
        // removeTab only takes the page out of the tab widget and does not delete it. The delete
        // is deferred so that a signal handler of a widget on that page can still return.
        page->deleteLater();
    }
}

// Makes an unparented page, so the caller owns it until it is given to a tab widget. `layout` is
// set to the layout of the inner content widget; it belongs to that widget and is valid only as
// long as the returned scroll area lives.
std::unique_ptr<QScrollArea> InsightsPage::new_page(QVBoxLayout*& layout) {
    auto scroll = std::make_unique<QScrollArea>();
    scroll->setWidgetResizable(true);
    // With a resizable content widget and no horizontal bar, content is laid out to the viewport's
    // width and pages scroll only vertically.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll.get());
    layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    scroll->setWidget(content);
    return scroll;
}

QVBoxLayout* InsightsPage::add_page(const QString& title) {
    QVBoxLayout* layout = nullptr;
    // release() gives the page to the tab widget, which becomes its parent; from then on
    // clear_pages is what deletes it.
    tabs_->addTab(new_page(layout).release(), title);
    return layout;
}

QLabel* InsightsPage::label(QVBoxLayout* layout, const QString& text, const QString& tooltip) {
    auto* line = new QLabel(layout->parentWidget());
    // The plain format is set before the text, so text that resembles markup is shown literally.
    // The layout must already be installed on a widget, because that widget becomes the label's
    // parent.
    line->setTextFormat(Qt::PlainText);
    line->setText(text);
    // Service text may look like markup; a tool tip shows it as it was sent.
    if (!tooltip.isEmpty()) workspace::set_plain_tooltip(line, tooltip);
    workspace::author_theme::style_help(line, QStringLiteral("info"), false);
    layout->addWidget(line);
    return line;
}

QTableWidget* InsightsPage::table(const InsightsTable& rows, QWidget* parent) {
    auto* view = new QTableWidget(int(rows.rows.size()), int(rows.headings.size()), parent);
    view->setHorizontalHeaderLabels(rows.headings);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setAlternatingRowColors(true);
    view->setStyleSheet(QStringLiteral(
        "QTableWidget { background: #fffdfa; alternate-background-color: #f7f2eb; gridline-color: #e1d8d0; }"
        "QHeaderView::section { background: #eee4d8; color: #554638; padding: 7px; border: none; "
        "border-bottom: 1px solid #d6c9be; }"));
    view->verticalHeader()->hide();
    view->verticalHeader()->setDefaultSectionSize(32);
    view->horizontalHeader()->setStretchLastSection(true);
    if (!rows.tooltip.isEmpty()) workspace::set_plain_tooltip(view, rows.tooltip);
    for (int row = 0; row < rows.rows.size(); ++row) {
        for (int column = 0; column < rows.headings.size(); ++column) {
            // A row shorter than the headings gets empty cells, since value() returns an empty
            // string past the end.
            auto* item = new QTableWidgetItem(rows.rows[row].value(column));
            const std::optional<double> red = rows.tints.value(row);
            // Only the red channel varies, with green fixed at 0.90 and blue at 0.82. A red of 1.0
            // gives a warm peach, while 0.82 gives a pale green. A row without a tint, or a column
            // outside tinted_columns, keeps the alternating row colours.
            if (red && rows.tinted_columns.contains(column)) item->setBackground(QColor::fromRgbF(float(*red), 0.90f, 0.82f));
            view->setItem(row, column, item);
        }
    }
    // Column widths are measured from the cells, so this has to follow the filling loop.
    view->resizeColumnsToContents();
    return view;
}

// Turns the plan's items into widgets, top to bottom, and returns a page that is not yet in the
// tabs. If building throws, the unique_ptr destroys the half-made page and the shown tabs are
// untouched. The handlers hold the shared payload, so a click reads the same data the page was
// drawn from, even after other data is loaded.
std::unique_ptr<QScrollArea> InsightsPage::build_page(const InsightsPagePlan& plan,
                                                      const std::shared_ptr<const InsightsPayload>& payload) {
    using Kind = InsightsItem::Kind;
    QVBoxLayout* layout = nullptr;
    std::unique_ptr<QScrollArea> scroll = new_page(layout);
    QWidget* content = scroll->widget();
    // Carries the combo box made by a Trends item forward to the next Table item, which is the
    // table it controls.
    QComboBox* chooser = nullptr;
    bool stretched = false;
    // Decided once, when the page is built. navigate makes its own checks at click time, so an
    // enabled button can still do nothing, for example while the overlay box is unchecked.
    const bool can_open = !projects_.empty() && !payload_flag(*payload, "testData") &&
                          (hub_.callbacks().open_in_write || hub_.callbacks().open_insights_location);
    for (const InsightsItem& item : plan.items) {
        switch (item.kind) {
        case Kind::Label:
            label(layout, item.text, item.tooltip);
            break;
        case Kind::Progress: {
            auto* bar = new QProgressBar(content);
            bar->setRange(0, 100);
            bar->setValue(item.value.value_or(0));
            // An item without a value leaves a hidden bar at 0 instead of showing an empty one
            // that would read as 0 percent.
            bar->setVisible(item.value.has_value());
            layout->addWidget(bar);
            break;
        }
        case Kind::Table: {
            QTableWidget* view = table(item.table, content);
            if (!item.table.sections.isEmpty()) {
                // sections runs parallel to the table's rows: double-clicking row 3 opens the
                // chapter whose index is sections[3]. Rows beyond the list are ignored.
                const QList<int> sections = item.table.sections;
                QPointer<InsightsPage> page(this);
                connect(view, &QTableWidget::cellDoubleClicked, this, [page, sections, payload](int row, int) {
                    if (page && row >= 0 && row < sections.size()) page->navigate(sections[row], *payload);
                });
            }
            if (chooser) {
                // The index selects from TREND_WINDOWS, so the combo box must list the windows in
                // that same order, as the Trends case does. The table is the connection's context
                // object, which ends the connection when the table is destroyed. Only rows are
                // replaced; the columns stay as first built.
                connect(chooser, &QComboBox::currentIndexChanged, view, [this, view, payload](int index) {
                    if (index < 0 || index >= int(std::size(TREND_WINDOWS))) return;
                    const InsightsTable rows = trend_table(*payload, TREND_WINDOWS[index]);
                    view->clearContents();
                    view->setRowCount(int(rows.rows.size()));
                    for (int row = 0; row < rows.rows.size(); ++row)
                        for (int column = 0; column < rows.headings.size(); ++column)
                            view->setItem(row, column, new QTableWidgetItem(rows.rows[row].value(column)));
                });
                // The combo box is now bound, so a later table in the same plan does not react to
                // it.
                chooser = nullptr;
            }
            layout->addWidget(view);
            break;
        }
        case Kind::Trends:
            chooser = new QComboBox(content);
            for (int days : TREND_WINDOWS) chooser->addItem(QString::number(days) + QStringLiteral(" days"));
            layout->addWidget(chooser, 0, Qt::AlignLeft);
            break;
        case Kind::Opportunity: {
            auto* section = new workspace::author_theme::AuthorFormSection(item.opportunity.heading, item.opportunity.description,
                                                                           content);
            for (const QString& line : item.opportunity.lines) section->body->addWidget(copy_label(line, false, false, section));
            auto* open = new QPushButton(QStringLiteral("Open in Rudiz"), section);
            // A negative section means the opportunity points at no chapter, so its button stays
            // disabled.
            open->setEnabled(can_open && item.opportunity.section >= 0);
            const int chapter = item.opportunity.section;
            QPointer<InsightsPage> page(this);
            connect(open, &QPushButton::clicked, this, [page, chapter, payload] {
                if (page) page->navigate(chapter, *payload);
            });
            section->body->addWidget(open, 0, Qt::AlignLeft);
            layout->addWidget(section);
            break;
        }
        case Kind::Dashboard: {
            if (item.overview_only) {
                // The overview form reads no behaviour, discovery or history.
                InsightsPayload overview = *payload;
                for (const char* key : {"behavior", "betaReaders", "discovery", "history"}) overview.erase(key);
                layout->addWidget(new InsightsDashboard(this, overview, true));
            } else {
                layout->addWidget(new InsightsDashboard(this, *payload, false));
            }
            break;
        }
        case Kind::Snapshots: {
            // The list asks for the identity through a callback each time it needs it, and gets an
            // empty string once the page is gone.
            QPointer<InsightsPage> page(this);
            // The list scrolls inside itself, so it takes the page's height rather than a stretch.
            layout->addWidget(new InsightsLibrary([page] { return page ? page->identity() : QString(); }, shared_identity_,
                                                  [page](const QString& id) {
                                                      if (page) page->open_owned_snapshot(id);
                                                  },
                                                  content),
                              1);
            stretched = true;
            break;
        }
        case Kind::Stretch:
            layout->addStretch(1);
            stretched = true;
            break;
        }
    }
    // Without an item that takes up spare height, this stretch keeps the widgets together at the
    // top of a tall page.
    if (!stretched) layout->addStretch(1);
    return scroll;
}

// Handles both table double-clicks and opportunity buttons. `section` is an index into the
// payload's chapter list, not a chapter id: with 12 chapters, 0 to 11 are accepted and anything
// else does nothing. A chapter without a chapterId is ignored as well.
void InsightsPage::navigate(int section, const InsightsPayload& payload) {
    if (!overlay_->isChecked() || payload_flag(payload, "testData") || projects_.empty()) return;
    const author_hub::ProjectPtr project = selected();
    if (!project) return;
    const OrderedJson& chapters = payload_list(safe_behavior(payload), "chapters", true);
    if (section < 0 || section >= int(chapters.size())) return;
    const OrderedJson& chapter = chapters[size_t(section)];
    const QString block = payload_id(chapter, "chapterId");
    if (block.isEmpty()) return;
    const author_hub::AuthorHubCallbacks& host = hub_.callbacks();
    // The exact location, edition and chapter, is preferred. A host that offers only open_in_write
    // gets the book without a position.
    if (host.open_insights_location) {
        host.open_insights_location(project, payload_id(chapter, "editionId"), block);
    } else if (host.open_in_write) {
        host.open_in_write(project);
    }
}

void InsightsPage::empty_state(QVBoxLayout* layout) {
    auto* card = new Card(QStringLiteral("See how readers experience your story"),
                          QStringLiteral("Choose a published book or active beta read to explore completion, reading pace, "
                                         "rereads, and reader behavior."));
    card->body->addWidget(copy_label(QStringLiteral("Completion  ·  Reading pace  ·  Stopping points  ·  Rereads"), false, true));
    auto* choose = new QPushButton(QStringLiteral("Choose a book"));
    choose->setObjectName(QStringLiteral("primaryButton"));
    // With no books the chooser's popup would have nothing to pick, so the button is disabled and
    // the extra line below tells the reader when entries appear.
    choose->setEnabled(!projects_.empty());
    connect(choose, &QPushButton::clicked, books_, &QComboBox::showPopup);
    card->body->addWidget(choose, 0, Qt::AlignLeft);
    if (projects_.empty()) {
        card->body->addWidget(
            copy_label(QStringLiteral("Your published books and beta reads will appear here when they are available."), false, true));
    }
    layout->addWidget(card);
}

}  // namespace evrelle::library
