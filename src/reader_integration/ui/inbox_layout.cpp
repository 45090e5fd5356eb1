/*
 * Builds the widgets of the feedback page and rearranges them as its width changes. The
 * constructor makes everything once in `build`, fills it through `rebuild`, then calls `reflow`,
 * which also runs on every resize. `reflow` turns the dialog's width into `narrow_`, `columns_`
 * and `summary_columns_`, re-places the fields, figures and tabs, and leaves the choice of visible
 * panes to `apply_narrow_view`. `arrange_header` depends on the detail pane's own width instead,
 * so it runs after the layouts settle and again when the splitter is dragged. Filters, search,
 * list and buttons are wired here to the methods that choose rows and act on the current comment.
 */
#include "reader_integration/ui/inbox.h"

#include "reader_integration/cloud/cloud_delivery.h"
#include "reader_integration/ui/feedback_support.h"
#include "reader_integration/ui/inbox_rows.h"
#include "reader_integration/ui/screen_host.h"
#include "theme/author_theme.h"
#include "theme/icons.h"
#include "theme/style_tokens.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace evrelle::reader {

namespace {

using namespace workspace::author_theme;

// Holds a curly apostrophe outside Latin-1, so it has to be read with `fromUtf8`, as `build` does;
// `fromLatin1` would garble it.
const char* const DETAIL_EMPTY = "Select feedback to read the passage and reader’s comment.";

// The rules find their widgets by object name, so renaming a widget in `build` silently drops its
// style. The seven colours go in by place: %1 background, %2 text, %3 muted, %4 accent, %5
// surface, %6 border, %7 warning. The `narrow` and `issue` selectors read dynamic properties,
// which Qt does not check again by itself when they change.
QString inbox_style() {
    return QStringLiteral(
               "QDialog#feedbackInbox { background: %1; font-family: Inter; font-size: 13px; color: %2; }"
               "QLabel#inboxTitle { font-size: 28px; font-weight: 700; color: %2; }"
               "QLabel#inboxTitle[narrow=\"true\"] { font-size: 24px; }"
               "QLabel#inboxSubtitle, QLabel#figureCaption, QLabel#detailReader, QLabel#detailLocation,"
               " QLabel#detailSubmitted, QLabel#detailPosition { font-size: 12px; color: %3; }"
               "QLabel#figureValue { font-size: 17px; font-weight: 700; color: %2; }"
               "QLabel#detailTitle { font-size: 17px; font-weight: 700; font-style: italic; color: %2; }"
               "QLabel#detailBadge, QLabel#detailResolution { color: %4; background: #fff5ec; border-radius: 6px;"
               " padding: 2px 8px; font-size: 11px; font-weight: 700; }"
               "QLabel#detailBadge[issue=\"true\"] { color: #a33a32; background: #fff0ed; }"
               "QLabel#detailSelected, QLabel#detailContext { font-family: 'EB Garamond'; font-style: italic;"
               " font-size: 17px; background: #f7f4ef; border-radius: 8px; padding: 12px; color: %2; }"
               "QLabel#detailComment { font-size: 14px; background: #f7f4ef; border-radius: 8px; padding: 12px; color: %2; }"
               "QLabel#sectionTitle { font-size: 12px; font-weight: 700; color: %3; }"
               "QWidget#summaryStrip, QWidget#detailPane, QWidget#filterPanel { background: %5; border: 1px solid %6;"
               " border-radius: 10px; }"
               "QPushButton#inboxTab { border: 1px solid %6; border-radius: 14px; padding: 4px 12px; background: %5; color: %2; }"
               "QPushButton#inboxTab:checked, QPushButton#openInManuscript { background: %4; color: white; border-color: %4; }"
               "QListWidget#feedbackList { background: transparent; border: none; outline: none; }"
               "QLabel#inboxStatus { color: %7; font-size: 12px; }")
        .arg(QString::fromLatin1(workspace::AUTHOR_BACKGROUND), QString::fromLatin1(TEXT), QString::fromLatin1(MUTED),
             QString::fromLatin1(ACCENT), QString::fromLatin1(SURFACE), QString::fromLatin1(BORDER),
             QString::fromLatin1(WARNING));
}

// Stacks a caption above the control and returns the holder, which is what `fields_` keeps and
// `reflow` moves. Adding the control to the holder's layout makes the holder its parent in place
// of the one it was created with. The accessible name joins the caption to a fixed word: "Book"
// gives "Book feedback".
QWidget* inbox_field(const QString& label, QWidget* control, QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(plain_label(label, "figureCaption", holder));
    layout->addWidget(control);
    control->setAccessibleName(label + QStringLiteral(" feedback"));
    return holder;
}

// The width hint comes from eight characters plus an icon, not from the longest entry, so a long
// book title cannot push the filter grid wider.
QComboBox* inbox_combo(QWidget* parent) {
    auto* made = new QComboBox(parent);
    made->setMinimumContentsLength(8);
    made->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    return made;
}

}  // namespace

// The order matters: `rebuild` and `reflow` use widgets that exist only after `build`. The earlier
// `resize` is harmless because Qt holds back the resize event of a hidden widget until it is
// shown, so `resizeEvent` cannot reach `reflow` while the pointers are still null.
FeedbackInbox::FeedbackInbox(ScreenHost& host, QWidget* parent) : QDialog(parent), host_(host) {
    setObjectName(QStringLiteral("feedbackInbox"));
    setWindowTitle(QStringLiteral("Reader Feedback - Evrelle"));
    resize(1180, 800);
    setMinimumSize(620, 440);
    setStyleSheet(inbox_style() + inbox_row_style());
    // `emplace` fills the outer optional, so an owner counts as recorded even when the inner value
    // is empty.
    owner_.emplace(host_.current_owner());
    build();
    rebuild();
    reflow();
}

// Must run exactly once, since it appends to `figures_`, `tabs_` and the other vectors. Widgets
// are owned by their Qt parents, and the members only point at them. Several grids are left empty
// here: `reflow` places the fields, figures and tabs, and `arrange_header` places the two header
// blocks.
void FeedbackInbox::build() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    const QString accent = QString::fromLatin1(ACCENT);

    auto* header = new QHBoxLayout;
    QLabel* icon = plain_label(QString(), "inboxIcon", this);
    icon->setPixmap(workspace::icon(QStringLiteral("beta-message"), accent).pixmap(32, 32));
    header->addWidget(icon, 0, Qt::AlignTop);
    auto* heading = new QVBoxLayout;
    title_ = plain_label(QStringLiteral("Reader Feedback"), "inboxTitle", this);
    heading->addWidget(title_);
    QLabel* subtitle = plain_label(QStringLiteral("Review comments, issues, and reactions across your books and beta reads."),
                             "inboxSubtitle", this);
    subtitle->setWordWrap(true);
    heading->addWidget(subtitle);
    header->addLayout(heading, 1);
    back_ = new QPushButton(QStringLiteral("‹ Inbox"), this);
    filters_button_ = new QToolButton(this);
    filters_button_->setText(QStringLiteral("Filters"));
    filters_button_->setIcon(workspace::icon(QStringLiteral("beta-settings"), accent));
    filters_button_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto* refresh_button = new QToolButton(this);
    refresh_button->setIcon(workspace::icon(QStringLiteral("beta-refresh"), accent));
    refresh_button->setToolTip(QStringLiteral("Refresh feedback"));
    refresh_button->setAccessibleName(QStringLiteral("Refresh feedback"));
    for (QWidget* each : {static_cast<QWidget*>(back_), static_cast<QWidget*>(filters_button_),
                          static_cast<QWidget*>(refresh_button)})
        header->addWidget(each, 0, Qt::AlignTop);
    layout->addLayout(header);

    auto* strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("summaryStrip"));
    strip->setAttribute(Qt::WA_StyledBackground);
    strip->setMaximumWidth(850);
    // Figures and tabs sit in grids, four across or, in a narrow inbox, two rows of two, so no
    // caption is ever cut.
    figure_grid_ = new QGridLayout(strip);
    figure_grid_->setHorizontalSpacing(16);
    const char* captions[][2] = {{"pieces of feedback", "beta-message"}, {"unread", "beta-mail"}, {"issues", "warning"},
                                 {"readers", "beta-users"}};
    // The three vectors grow together, so one index names the same figure in each: 0 all feedback,
    // 1 unread, 2 issues, 3 readers. Changing the order of `captions` changes what `figure(index)`
    // and `figure_caption(index)` return.
    for (const auto& [caption, icon_name] : captions) {
        auto* cell = new QWidget(strip);
        auto* figure = new QHBoxLayout(cell);
        figure->setContentsMargins(0, 0, 0, 0);
        QLabel* glyph = plain_label(QString(), "figureIcon", cell);
        glyph->setPixmap(workspace::icon(QString::fromLatin1(icon_name), accent).pixmap(18, 18));
        QLabel* value = plain_label(QStringLiteral("0"), "figureValue", cell);
        figures_.push_back(value);
        figure->addWidget(glyph);
        figure->addWidget(value);
        QLabel* words = plain_label(QString::fromLatin1(caption), "figureCaption", cell);
        figure_captions_.push_back(words);
        figure->addWidget(words);
        figure_cells_.push_back(cell);
    }
    layout->addWidget(strip);

    filter_panel_ = new QWidget(this);
    filter_panel_->setObjectName(QStringLiteral("filterPanel"));
    filter_panel_->setAttribute(Qt::WA_StyledBackground);
    auto* panel = new QVBoxLayout(filter_panel_);
    tab_grid_ = new QGridLayout;
    // The bound has to match the entries of `INBOX_TABS`. The index is captured by value, so each
    // button keeps its own: the third tab passes "issues" to `set_filter`.
    for (int index = 0; index < 4; ++index) {
        auto* tab = new QPushButton(filter_panel_);
        tab->setObjectName(QStringLiteral("inboxTab"));
        tab->setCheckable(true);
        tab->setCursor(Qt::PointingHandCursor);
        tabs_.push_back(tab);
        connect(tab, &QPushButton::clicked, this, [this, index] { set_filter(QString::fromLatin1(INBOX_TABS[index])); });
    }
    panel->addLayout(tab_grid_);
    grid_holder_ = new QWidget(filter_panel_);
    grid_ = new QGridLayout(grid_holder_);
    grid_->setContentsMargins(0, 0, 0, 0);
    book_combo_ = inbox_combo(grid_holder_);
    reader_combo_ = inbox_combo(grid_holder_);
    source_combo_ = inbox_combo(grid_holder_);
    sort_combo_ = inbox_combo(grid_holder_);
    // The second value of each pair is stored as item data, so the sort can be told apart by a key
    // that does not depend on the visible label.
    for (const auto& [label, data] : {std::pair{"Newest first", "newest"}, {"Oldest first", "oldest"}, {"Reader", "reader"},
                                      {"Book", "book"}})
        sort_combo_->addItem(QString::fromLatin1(label), QString::fromLatin1(data));
    search_ = new QLineEdit(grid_holder_);
    search_->setPlaceholderText(QStringLiteral("Search feedback..."));
    search_->setClearButtonEnabled(true);
    search_->addAction(workspace::icon(QStringLiteral("beta-search"), QString::fromLatin1(MUTED)), QLineEdit::LeadingPosition);
    // This order is the reading order of the filter grid, because `reflow` works out each field's
    // cell from its index here.
    fields_ = {inbox_field(QStringLiteral("Book"), book_combo_, grid_holder_), inbox_field(QStringLiteral("Reader"), reader_combo_, grid_holder_),
               inbox_field(QStringLiteral("Source"), source_combo_, grid_holder_), inbox_field(QStringLiteral("Sort by"), sort_combo_, grid_holder_),
               inbox_field(QStringLiteral("Search"), search_, grid_holder_)};
    panel->addWidget(grid_holder_);
    layout->addWidget(filter_panel_);
    // Connected only after the sort choices are added. The first item put into an empty combo box
    // changes its current index from -1 to 0, which would otherwise call `rebuild` before the list
    // and the detail pane exist.
    for (QComboBox* box : {book_combo_, reader_combo_, source_combo_, sort_combo_})
        connect(box, &QComboBox::currentIndexChanged, this, &FeedbackInbox::rebuild);
    // Fires on each change of the text, so the list narrows while the author types, without
    // waiting for Enter.
    connect(search_, &QLineEdit::textChanged, this, &FeedbackInbox::rebuild);

    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setHandleWidth(10);
    // Dragging the handle stops at the panes' minimum widths, 280 for the list and 300 for the
    // detail, and cannot fold either pane away.
    splitter_->setChildrenCollapsible(false);
    list_side_ = new QWidget(splitter_);
    auto* side = new QVBoxLayout(list_side_);
    side->setContentsMargins(0, 0, 0, 0);
    empty_ = plain_label(QString(), "inboxEmpty", list_side_);
    empty_->setWordWrap(true);
    empty_->setAlignment(Qt::AlignCenter);
    clear_ = new QPushButton(QStringLiteral("Clear filters"), list_side_);
    list_ = new SmoothListWidget(list_side_);
    list_->setObjectName(QStringLiteral("feedbackList"));
    list_->setMinimumWidth(280);
    list_->setAccessibleName(QStringLiteral("Feedback inbox"));
    // Rows are kept as wide as the visible area by `fit_rows`, so there is nothing to scroll to
    // sideways.
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Every row is one list-wide, 88-pixel row: the list lays out a thousand without asking each.
    list_->setUniformItemSizes(true);
    side->addWidget(empty_);
    side->addWidget(clear_, 0, Qt::AlignHCenter);
    side->addWidget(list_, 1);
    connect(clear_, &QPushButton::clicked, this, &FeedbackInbox::clear_filters);
    // Qt also reports changes made by code. Those that come while `rebuilding_` is set are
    // ignored, so refilling the list does not pass for a choice by the author, and so is -1, which
    // means that no row is current.
    connect(list_, &QListWidget::currentRowChanged, this, [this](int index) {
        if (!rebuilding_ && index >= 0) make_current(index, true);
    });
    connect(list_, &QListWidget::itemActivated, this, [this] { open_current(); });
    // Row widgets are made lazily, so each scroll step has to make those that have just come into
    // view.
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, &FeedbackInbox::make_rows_in_view);
    // The filter goes on the viewport because the visible area is a widget of its own, with its
    // own resize and paint events; a filter on the list itself would not see them.
    list_->viewport()->installEventFilter(this);

    detail_pane_ = new QWidget(splitter_);
    detail_pane_->setObjectName(QStringLiteral("detailPane"));
    detail_pane_->setAttribute(Qt::WA_StyledBackground);
    detail_pane_->setMinimumWidth(300);
    auto* detail = new QVBoxLayout(detail_pane_);
    detail_empty_ = plain_label(QString::fromUtf8(DETAIL_EMPTY), "detailEmpty", detail_pane_);
    detail_empty_->setAlignment(Qt::AlignCenter);
    detail_empty_->setWordWrap(true);
    detail->addWidget(detail_empty_, 1);
    detail_body_ = new QWidget(detail_pane_);
    detail->addWidget(detail_body_, 1);
    auto* body = new QVBoxLayout(detail_body_);
    body->setContentsMargins(0, 0, 0, 0);

    // Stays empty until the first `arrange_header`, which places the title and navigation blocks
    // once the pane has a real width.
    header_grid_ = new QGridLayout;
    title_block_ = new QWidget(detail_body_);
    auto* title_row = new QHBoxLayout(title_block_);
    title_row->setContentsMargins(0, 0, 0, 0);
    cover_ = plain_label(QString(), "detailCover", title_block_);
    cover_->setFixedSize(48, 70);
    cover_->setAlignment(Qt::AlignCenter);
    title_row->addWidget(cover_);
    auto* titles = new QVBoxLayout;
    auto* title_line = new QHBoxLayout;
    QLabel* book_title = plain_label(QString(), "detailTitle", title_block_);
    book_title->setWordWrap(true);
    title_line->addWidget(book_title, 1);
    title_line->addWidget(plain_label(QString(), "detailBadge", title_block_));
    titles->addLayout(title_line);
    titles->addWidget(plain_label(QString(), "detailReader", title_block_));
    titles->addWidget(plain_label(QString(), "detailLocation", title_block_));
    title_row->addLayout(titles, 1);
    nav_block_ = new QWidget(detail_body_);
    nav_layout_ = new QVBoxLayout(nav_block_);
    nav_layout_->setContentsMargins(0, 0, 0, 0);
    nav_row_ = new QHBoxLayout;
    previous_ = new QPushButton(QStringLiteral("‹ Previous"), nav_block_);
    position_ = plain_label(QString(), "detailPosition", nav_block_);
    next_ = new QPushButton(QStringLiteral("Next ›"), nav_block_);
    nav_row_->addWidget(previous_);
    nav_row_->addWidget(position_);
    nav_row_->addWidget(next_);
    nav_layout_->addLayout(nav_row_);
    resolution_ = plain_label(QString(), "detailResolution", nav_block_);
    nav_layout_->addWidget(resolution_, 0, Qt::AlignRight);
    body->addLayout(header_grid_);
    connect(previous_, &QPushButton::clicked, this, [this] { move(-1); });
    connect(next_, &QPushButton::clicked, this, [this] { move(1); });

    scroll_ = new QScrollArea(detail_body_);
    // The inner widget follows the width of the scroll area, so long passages wrap instead of
    // needing a sideways scroll.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    auto* sections = new QWidget(scroll_);
    auto* column = new QVBoxLayout(sections);
    auto* selected_head = new QHBoxLayout;
    QWidget* selected_section = new QWidget(sections);
    selected_section->setObjectName(QStringLiteral("selectedSection"));
    auto* selected_layout = new QVBoxLayout(selected_section);
    selected_layout->setContentsMargins(0, 0, 0, 0);
    selected_head->addWidget(plain_label(QStringLiteral("Selected text"), "sectionTitle", selected_section), 1);
    auto* copy = new QPushButton(QStringLiteral("Copy"), selected_section);
    copy->setAccessibleName(QStringLiteral("Copy selected text"));
    selected_head->addWidget(copy);
    selected_layout->addLayout(selected_head);
    QLabel* selected_text = plain_label(QString(), "detailSelected", selected_section);
    selected_text->setWordWrap(true);
    selected_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    selected_layout->addWidget(selected_text);
    column->addWidget(selected_section);
    // Copies the label's text as it stands at the moment of the click, so the handler need not be
    // connected again when another comment is shown.
    connect(copy, &QPushButton::clicked, this, [this] {
        const QLabel* text = detail_field("detailSelected");
        QApplication::clipboard()->setText(text->text());
    });

    QWidget* context_section = new QWidget(sections);
    context_section->setObjectName(QStringLiteral("contextSection"));
    auto* context_layout = new QVBoxLayout(context_section);
    context_layout->setContentsMargins(0, 0, 0, 0);
    context_layout->addWidget(plain_label(QStringLiteral("In context"), "sectionTitle", context_section));
    auto* context = new QLabel(context_section);
    context->setObjectName(QStringLiteral("detailContext"));
    // The one rich text of the inbox, made only of escaped parts.
    context->setTextFormat(Qt::RichText);
    context->setWordWrap(true);
    context_layout->addWidget(context);
    column->addWidget(context_section);

    column->addWidget(plain_label(QStringLiteral("Reader comment"), "sectionTitle", sections));
    QLabel* comment = plain_label(QString(), "detailComment", sections);
    comment->setWordWrap(true);
    comment->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(comment);
    column->addWidget(plain_label(QString(), "detailSubmitted", sections));
    // Takes up the spare height, so short feedback stays at the top and its sections are not
    // spread apart.
    column->addStretch(1);
    // The layout must already be on `sections` at this point: Qt asks for it before `setWidget`,
    // and a layout added afterwards may leave the contents invisible.
    scroll_->setWidget(sections);
    body->addWidget(scroll_, 1);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    resolve_ = new QPushButton(workspace::icon(QStringLiteral("check"), accent), QStringLiteral("Mark resolved"), detail_body_);
    open_ = new QPushButton(workspace::icon(QStringLiteral("open"), QStringLiteral("white")), QStringLiteral("Open in manuscript"),
                            detail_body_);
    open_->setObjectName(QStringLiteral("openInManuscript"));
    actions->addWidget(resolve_);
    actions->addWidget(open_);
    body->addLayout(actions);
    connect(resolve_, &QPushButton::clicked, this, &FeedbackInbox::toggle_resolved);
    connect(open_, &QPushButton::clicked, this, &FeedbackInbox::open_current);

    // Both panes already have the splitter as parent. Adding them explicitly fixes the order, list
    // first and detail second, on which the indexes in the stretch and size calls below rely.
    splitter_->addWidget(list_side_);
    splitter_->addWidget(detail_pane_);
    splitter_->setStretchFactor(0, 2);
    splitter_->setStretchFactor(1, 3);
    // These sizes act as proportions: when the splitter is wider or narrower than their sum, Qt
    // shares out the difference by their relative weight.
    splitter_->setSizes({430, 680});
    layout->addWidget(splitter_, 1);
    // Dragging the handle changes the width of the panes but not of the dialog, so `reflow` does
    // not run. The header and the rows are therefore refitted from here.
    connect(splitter_, &QSplitter::splitterMoved, this, &FeedbackInbox::arrange_header);
    connect(splitter_, &QSplitter::splitterMoved, this, &FeedbackInbox::fit_rows);

    status_ = plain_label(QString(), "inboxStatus", this);
    status_->setWordWrap(true);
    status_->hide();
    layout->addWidget(status_);

    // Only the view changes; `selected_comment_id_` is left alone, so going back to the list does
    // not lose the author's place.
    connect(back_, &QPushButton::clicked, this, [this] {
        view_ = QStringLiteral("list");
        apply_narrow_view();
    });
    connect(filters_button_, &QToolButton::clicked, this, [this] {
        filters_open_ = !filters_open_;
        apply_narrow_view();
    });
    connect(refresh_button, &QToolButton::clicked, this, [this] {
        host_.transport().start();
        host_.refresh();
    });
    // Comes after all the detail widgets are made, so that none of the pointers it may use is
    // still null.
    clear_detail();
}

// Searches the whole pane at any depth, including the scrolled sections, and returns null for an
// unknown name. It is meant for names used once: "sectionTitle" is on several labels, and only one
// of them would come back.
QLabel* FeedbackInbox::detail_field(const char* name) const {
    return detail_pane_->findChild<QLabel*>(QString::fromLatin1(name));
}

// Qt also sends this before the dialog is first shown, so the layout matches the real size even if
// it was changed after construction.
void FeedbackInbox::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    reflow();
}

// Works only from the current width, so it can be repeated at will. At 980 or more the inbox is
// wide, with five filter columns and four figures across. At 800 it is narrow, with three filter
// columns and still four figures. At 650 both drop to two. The dialog's minimum width of 620 keeps
// the last case within reach.
void FeedbackInbox::reflow() {
    const int inbox_width = width();
    narrow_ = inbox_width < INBOX_WIDE;
    columns_ = inbox_width >= INBOX_WIDE ? 5 : inbox_width >= INBOX_MEDIUM ? 3 : 2;
    // All fields leave the grid before any returns, so none lands in a cell still held by another.
    // Removing a widget from a layout neither deletes nor hides it. Search, at index 4, sits at
    // row 0, column 4 with five columns, at row 1, column 1 with three, and at row 2, column 0
    // with two.
    for (QWidget* each : fields_) grid_->removeWidget(each);
    for (int index = 0; index < int(fields_.size()); ++index) grid_->addWidget(fields_[size_t(index)], index / columns_, index % columns_);
    summary_columns_ = inbox_width >= INBOX_MEDIUM ? 4 : 2;
    // Reads `summary_columns_`, which must be set first. With two columns, index 2 goes to row 1,
    // column 0. The stretch loop covers columns 0 to 4 on every pass because a grid remembers
    // stretch: after going from four columns to two, column 4 must return to 0 while column 2
    // takes the 1.
    const auto place = [this](QGridLayout* grid, const auto& cells) {
        for (QWidget* each : cells) grid->removeWidget(each);
        for (int index = 0; index < int(cells.size()); ++index)
            grid->addWidget(cells[size_t(index)], index / summary_columns_, index % summary_columns_, Qt::AlignLeft);
        // The spare width goes after the last column, never between the figures.
        for (int column = 0; column <= 4; ++column) grid->setColumnStretch(column, column == summary_columns_ ? 1 : 0);
    };
    place(figure_grid_, figure_cells_);
    place(tab_grid_, tabs_);
    splitter_->setOrientation(narrow_ ? Qt::Vertical : Qt::Horizontal);
    // A changed property does not restyle a widget already polished. Without the unpolish and
    // polish that follow, the title would keep its old font size, 28 or 24 pixels.
    title_->setProperty("narrow", narrow_);
    title_->style()->unpolish(title_);
    title_->style()->polish(title_);
    // Needs the new `narrow_`, so it cannot move above the width checks.
    apply_narrow_view();
    // The panes get their new geometry only when the layouts are next applied, so their widths are
    // read on a later turn of the event loop; read now, they could still be the old ones. Passing
    // `this` as context drops the call if the inbox is destroyed first.
    QTimer::singleShot(0, this, &FeedbackInbox::arrange_header);
    QTimer::singleShot(0, this, &FeedbackInbox::fit_rows);
}

// Sets visibility from `narrow_`, `filters_open_` and `view_` alone, so any code that changes one
// of them must call this afterwards. The wide branch shows both panes and leaves the other two
// untouched, so an inbox made narrow again returns to the view it had. The tabs stay visible in
// every case, since only the grid of fields below them is hidden.
void FeedbackInbox::apply_narrow_view() {
    if (!narrow_) {
        grid_holder_->setVisible(true);
        filters_button_->setVisible(false);
        back_->setVisible(false);
        splitter_->setVisible(true);
        list_side_->setVisible(true);
        detail_pane_->setVisible(true);
        return;
    }
    filters_button_->setVisible(true);
    filters_button_->setText(filters_open_ ? QStringLiteral("Done") : QStringLiteral("Filters"));
    grid_holder_->setVisible(filters_open_);
    // In a narrow inbox the open filters take the place of both panes, and the same button, now
    // reading "Done", brings them back.
    splitter_->setVisible(!filters_open_);
    // Any value other than "detail" shows the list, so exactly one side is visible inside the
    // splitter.
    const bool detail = view_ == u"detail";
    list_side_->setVisible(!detail);
    detail_pane_->setVisible(detail);
    // Hidden while the filters are open, when the detail it would leave is not on screen.
    back_->setVisible(detail && !filters_open_);
}

// Goes by the width of the detail pane, not the dialog, because the splitter can make the pane
// small in a large window. At 700 the navigation stands beside the title; at 699 it moves below.
void FeedbackInbox::arrange_header() {
    const bool wide = detail_pane_->width() >= DETAIL_HEADER_WIDE;
    // `header_wide_` is empty until the first call, so that call always places the blocks. Later
    // calls, many of them during one drag, do nothing until the width crosses the limit.
    if (header_wide_ && *header_wide_ == wide) return;
    header_wide_ = wide;
    header_grid_->removeWidget(title_block_);
    header_grid_->removeWidget(nav_block_);
    // The resolution label may be in either layout. Removing it from one that does not hold it has
    // no effect, so both are cleared without asking which.
    nav_row_->removeWidget(resolution_);
    nav_layout_->removeWidget(resolution_);
    if (wide) {
        // In the wide header the label has its own line under the navigation buttons; in the other
        // arrangement it joins their row after Next, which saves a line of height.
        nav_layout_->addWidget(resolution_, 0, Qt::AlignRight);
        header_grid_->addWidget(title_block_, 0, 0);
        header_grid_->addWidget(nav_block_, 0, 1, Qt::AlignRight | Qt::AlignTop);
        header_grid_->setColumnStretch(0, 1);
    } else {
        nav_row_->addWidget(resolution_);
        header_grid_->addWidget(title_block_, 0, 0);
        header_grid_->addWidget(nav_block_, 1, 0, Qt::AlignRight);
    }
}

}  // namespace evrelle::reader
