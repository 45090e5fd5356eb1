// The page's widgets and layout; behaviour lives in admin_page.cpp and admin_page_actions.cpp.
#include "accounts/admin/admin_page.h"
#include "accounts/admin/admin_widgets.h"
#include "accounts/admin/portraits.h"
#include "common/workers.h"
#include "theme/author_theme.h"
#include "theme/dashboard_artwork.h"
#include "theme/icons.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace evrelle::accounts::admin {

namespace {

namespace theme = workspace::author_theme;

// Counted in Unicode code points, not in the UTF-16 units that QString and QLineEdit use.
// build_announcements() therefore relies on it twice: doubled as the field's hard cap, and as
// given when it trims the text.
constexpr int MAX_SUBJECT = 200;

// Builds the page's rules by filling %1 to %4 with the theme's surface, text, border and peach
// colours in one arg() call. The selectors match object names and dynamic properties set by the
// functions below (AdminCard, Muted, PrimaryButton, adminLink and others), so renaming one side
// alone drops the styling without an error. In the roleChip rules order matters: the general rule
// and the per-role ones weigh the same, so the later one wins, and a role without its own rule
// keeps #eee8df.
QString page_style() {
    // Every rule names the page first, so it outweighs the page's rule for all its widgets.
    return QStringLiteral(
               "QWidget#AdminPage { background: #f7f0e7; }"
               "QWidget#AdminPage QWidget { font-family: 'Inter'; font-size: 13px; color: #302820; }"
               "QFrame#AdminCard { background: #fffdfa; border: 1px solid #e5d9ca; border-radius: 12px; }"
               "QFrame#AdminCard QLabel { border: none; background: transparent; }"
               "QWidget#AdminPage QLabel#AdminHeading { font-family: 'Libre Baskerville'; font-size: 29px; font-weight: bold; }"
               "QWidget#AdminPage QLabel#AdminSection { font-family: 'Libre Baskerville'; font-size: 15px; font-weight: 600; }"
               "QWidget#AdminPage QLabel#AdminAccountName { font-family: 'Libre Baskerville'; font-size: 23px; font-weight: bold; }"
               "QWidget#AdminPage QLabel#Muted { color: #71695f; font-size: 12px; }"
               "QWidget#AdminPage QPushButton#PrimaryButton { background: #cc560f; color: white; border: none; border-radius: 8px; "
               "padding: 6px 12px; }"
               "QWidget#AdminPage QPushButton[adminLink=\"true\"] { background: transparent; color: #b9501b; border: none; }"
               "QWidget#AdminPage QPushButton[destructive=\"true\"] { color: #bd382d; background: #fff8f5; border: 1px solid #e5b0a8; "
               "border-radius: 8px; padding: 6px 12px; }"
               "QTabWidget#AdminMainTabs > QTabBar::tab:selected { background: #d55b0b; color: white; }"
               "QTabWidget#AdminDetailTabs > QTabBar::tab:selected { border-bottom: 2px solid #d55b0b; }"
               "QTableWidget#AuthorAdminTable { background: %1; color: %2; border: 1px solid %3; gridline-color: %3; "
               "border-radius: 8px; selection-background-color: %4; selection-color: %2; }"
               // Row widgets are styled here, not one by one: a style sheet of its own on each of
               // hundreds of labels costs more than the rest of a page of results.
               "QWidget#AdminPage QLabel#AdminRowPortrait { background: #f3e4d2; color: #9e4c21; font-size: 10px; border-radius: 14px; }"
               "QWidget#AdminPage QLabel[roleChip] { color: #554638; padding: 3px 5px; border-radius: 8px; font-size: 10px; border: none; "
               "background: #eee8df; }"
               "QWidget#AdminPage QLabel[roleChip=\"READER\"] { background: #deebff; }"
               "QWidget#AdminPage QLabel[roleChip=\"AUTHOR\"] { background: #ffe7d4; }"
               "QWidget#AdminPage QLabel[roleChip=\"ADMIN\"] { background: #e9e1f2; }"
               "QWidget#AdminPage QLabel[roleChip=\"STAFF\"] { background: #e5e9dd; }"
               "QTableWidget#AuthorAdminTable QHeaderView::section { background: %4; padding: 7px; border: none; "
               "border-bottom: 1px solid %3; }")
        .arg(QLatin1String(theme::SURFACE), QLatin1String(theme::TEXT), QLatin1String(theme::BORDER),
             QLatin1String(theme::PEACH));
}

// Callers reach the card's layout with static_cast<QVBoxLayout*>(frame->layout()) and append below
// the heading. A different layout type here would still compile and make those casts invalid.
QFrame* card(const QString& title, QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("AdminCard"));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(7);
    // An empty title adds no heading label at all, so the account detail card and the small metric
    // boxes start directly with their own content instead of a blank line and its spacing.
    if (!title.isEmpty()) {
        auto* heading = new QLabel(title, frame);
        heading->setObjectName(QStringLiteral("AdminSection"));
        layout->addWidget(heading);
    }
    return frame;
}

QLabel* section(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("AdminSection"));
    return label;
}

// Plain text is forced because a QLabel otherwise guesses the format and would render text that
// looks like HTML as markup. Several of these labels start empty and are kept in fields to be
// filled later, so the format has to hold for whatever text arrives. The muted look comes from the
// object name, which the page style sheet matches.
QLabel* wrapped(const QString& text, QWidget* parent, bool muted = false) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    if (muted) label->setObjectName(QStringLiteral("Muted"));
    return label;
}

// Starts with no rows and one column per header; an empty header string still makes a column, as
// the last one in the account results does. The row height and the stretched last column are
// defaults that a caller may override afterwards.
QTableWidget* table(const QStringList& headers, QWidget* parent) {
    auto* view = new QTableWidget(0, int(headers.size()), parent);
    view->setObjectName(QStringLiteral("AuthorAdminTable"));
    view->setHorizontalHeaderLabels(headers);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->verticalHeader()->hide();
    view->verticalHeader()->setDefaultSectionSize(38);
    view->setShowGrid(false);
    view->setAlternatingRowColors(true);
    view->horizontalHeader()->setStretchLastSection(true);
    return view;
}

// The scroll area takes ownership of the widget, so callers may create it without a parent.
// Callers install the widget's layout before passing it in; with the resizable flag the content
// then follows the width of the viewport and scrolls only when its minimum size no longer fits.
QScrollArea* scroll_page(QWidget* widget, QWidget* parent) {
    auto* area = new QScrollArea(parent);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidget(widget);
    return area;
}

// Each pair becomes the visible label and, as item data, the key that stands for it, so labels can
// be reworded without touching the keys. Labels are read as UTF-8 because some hold characters
// such as the dash in "Name A–Z". Filling an empty box makes its first item current, so the first
// pair is the default.
QComboBox* choice(const QList<QPair<const char*, const char*>>& items, QWidget* parent) {
    auto* box = new QComboBox(parent);
    for (const auto& [label, key] : items) box->addItem(QString::fromUtf8(label), QString::fromUtf8(key));
    return box;
}

}  // namespace

AdminPage::AdminPage(shell::Prompts& prompts, std::function<bool()> role_granted, QWidget* parent)
    : QWidget(parent),
      prompts_(prompts),
      role_granted_(std::move(role_granted)),
      pool_(std::make_unique<WorkerPool>(QString::fromLatin1(ADMIN_WORKER), 2)),
      portrait_pool_(std::make_unique<WorkerPool>(QString::fromLatin1(PORTRAIT_WORKER), 2)) {
    portraits = new PortraitLoader(this);
    // The loader gets a plain pointer while the page keeps the pool. The loader is a child object
    // and is deleted by the base class destructor, after the page's own members are gone, so its
    // destructor must not use the decoder.
    portraits->set_decoder(portrait_pool_.get());
    timer_ = new QTimer(this);
    // Only the interval is set and the timeout connected here; the constructor itself does not
    // start the timer.
    timer_->setInterval(ADMIN_POLL_MS);
    connect(timer_, &QTimer::timeout, this, [this] { poll(); });
    // build() assigns the widget pointers, so it has to come before clear() and anything else that
    // works on the widgets.
    build();
    clear();
}

// A job still running ends unobserved; nothing waits for it.
AdminPage::~AdminPage() {
    pool_->abandon();
    portrait_pool_->abandon();
}

// Makes a button and records it in action_buttons_, so buttons that should be handled as a group
// must be made here; the filter chips are created directly and stay out of that list. The page is
// only the first parent: adding the button to a layout moves it to the widget that layout belongs
// to. The callback must not be empty, since calling an empty std::function throws.
QPushButton* AdminPage::button(const QString& text, std::function<void()> callback, bool primary) {
    auto* made = new QPushButton(text, this);
    if (primary) made->setObjectName(QStringLiteral("PrimaryButton"));
    made->setCursor(Qt::PointingHandCursor);
    // The lambda drops the checked flag that clicked carries, so callbacks take no arguments. With
    // the page as context object, the connection ends when the page is destroyed.
    connect(made, &QPushButton::clicked, this, [callback = std::move(callback)] { callback(); });
    action_buttons_.append(made);
    return made;
}

// Creates the banner, the three tabs and then the status line. The status label does not exist
// while the tab builders run, so nothing they trigger at once may write to it.
void AdminPage::build() {
    setObjectName(QStringLiteral("AdminPage"));
    // A plain QWidget subclass does not paint a style sheet background by itself; without this
    // attribute the #AdminPage background rule would have no effect.
    setAttribute(Qt::WA_StyledBackground);
    // The shared control rules come first and the page's own after them, so the page's rule wins
    // where two selectors weigh the same.
    setStyleSheet(theme::CONTROLS() + page_style());
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(16, 12, 16, 16);
    root->setSpacing(12);
    banner = new AdminBanner(this);
    banner->set_artwork(workspace::load_dashboard_asset(QStringLiteral("evrelle_author_background")),
                        workspace::load_dashboard_asset(QStringLiteral("sidebar_art")));
    root->addWidget(banner);
    main_tabs = new QTabWidget(this);
    main_tabs->setObjectName(QStringLiteral("AdminMainTabs"));
    // The order of these addTab() calls sets the indexes that the currentChanged handler below
    // compares with: Accounts 0, Announcements 1, Recent Activity 2. Inserting or moving a tab
    // means changing those numbers too.
    main_tabs->addTab(build_accounts(), workspace::icon(QStringLiteral("beta-users"), QStringLiteral("#6b5544")),
                      QStringLiteral("Accounts"));
    main_tabs->addTab(build_announcements(), workspace::icon(QStringLiteral("beta-send"), QStringLiteral("#6b5544")),
                      QStringLiteral("Announcements"));
    main_tabs->addTab(build_activity(), workspace::icon(QStringLiteral("beta-more"), QStringLiteral("#6b5544")),
                      QStringLiteral("Recent Activity"));
    root->addWidget(main_tabs, 1);
    status = new QLabel(QStringLiteral("Search or browse Evrelle accounts."), this);
    status->setTextFormat(Qt::PlainText);
    theme::style_help(status);
    root->addWidget(status);
    // Announcements and activity are loaded on each switch to their tab, so coming back to one
    // requests its data again. Index 0 has no branch: returning to Accounts starts no load from
    // here.
    connect(main_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == 1) load_announcements();
        if (index == 2) load_activity();
    });
    refresh_badge();
}

// Builds the search card on the left and the account detail card on the right of one splitter. The
// splitter must be assigned first, because build_detail() uses the field as the parent of its
// card.
QWidget* AdminPage::build_accounts() {
    auto* inner = new QWidget(this);
    auto* layout = new QVBoxLayout(inner);
    layout->setContentsMargins(0, 0, 0, 0);
    splitter = new QSplitter(Qt::Horizontal, inner);
    splitter->setHandleWidth(12);
    splitter->setChildrenCollapsible(false);
    layout->addWidget(splitter);

    search_card = card(QStringLiteral("Find Account"), splitter);
    auto* search_layout = static_cast<QVBoxLayout*>(search_card->layout());
    search_layout->addWidget(wrapped(QStringLiteral("Search by name or email across all Evrelle accounts."), search_card, true));
    query = new QLineEdit(search_card);
    query->setPlaceholderText(QStringLiteral("Search by name or email…"));
    query->addAction(workspace::icon(QStringLiteral("find"), QStringLiteral("#81766a")), QLineEdit::LeadingPosition);
    // Typing alone starts no search; Enter, the Search button and a change of sort order all go
    // through reset_search().
    connect(query, &QLineEdit::returnPressed, this, [this] { reset_search(); });
    search_layout->addWidget(query);
    auto* options = new QHBoxLayout;
    options->addWidget(new QLabel(QStringLiteral("Filter by role"), search_card));
    options->addStretch(1);
    options->addWidget(new QLabel(QStringLiteral("Sort by"), search_card));
    sort = choice({{"Name A–Z", "name"}, {"Name Z–A", "name_desc"}, {"Recently Joined", "joined"}, {"Recently Active", "active"}},
                  search_card);
    sort->setMaximumWidth(145);
    // Connected only after choice() has filled the box. Filling it changes the current index, and
    // a connection made earlier would run reset_search() before the results table and page label
    // exist.
    connect(sort, &QComboBox::currentIndexChanged, this, [this] { reset_search(); });
    options->addWidget(sort);
    options->addWidget(button(QStringLiteral("Search"), [this] { reset_search(); }, true));
    search_layout->addLayout(options);

    // Has no parent yet; strip_scroll takes ownership in setWidget() below.
    auto* strip = new QWidget;
    auto* strip_row = new QHBoxLayout(strip);
    strip_row->setContentsMargins(0, 0, 0, 0);
    chip_group_ = new QButtonGroup(this);
    // The group does not uncheck the other chips when one is clicked. Which chips end up checked
    // is left to choose_filter(), which gets the id of the clicked one.
    chip_group_->setExclusive(false);
    const QList<QPair<const char*, const char*>> filters{
        {"All", "all"}, {"Authors", "authors"}, {"Readers", "readers"}, {"Admin / Staff", "staff"}, {"Disabled", "disabled"}};
    for (const auto& [label, key] : filters) {
        auto* chip = new QPushButton(QString::fromUtf8(label), strip);
        chip->setCheckable(true);
        chip->setProperty("filterKey", QString::fromUtf8(key));
        // The id is taken before the chip is appended, so it equals the chip's index in chips:
        // "All" gets 0, "Authors" 1 and "Disabled" 4. The index passed to choose_filter() can
        // therefore look up the chip and its filterKey, as long as chips was empty at the start
        // and keeps its order.
        chip_group_->addButton(chip, int(chips.size()));
        chips.append(chip);
        strip_row->addWidget(chip);
    }
    strip_row->addStretch(1);
    // Marks "All" as the starting filter. setChecked() is not a click, so idClicked is not emitted
    // and no search starts.
    chips.first()->setChecked(true);
    connect(chip_group_, &QButtonGroup::idClicked, this, [this](int index) { choose_filter(index); });
    auto* strip_scroll = new QScrollArea(search_card);
    // The fixed height, with the vertical bar switched off, keeps the chips on one line: when the
    // card is too narrow for all of them, the strip scrolls sideways.
    strip_scroll->setFixedHeight(48);
    strip_scroll->setFrameShape(QFrame::NoFrame);
    strip_scroll->setWidgetResizable(true);
    strip_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip_scroll->setWidget(strip);
    search_layout->addWidget(strip_scroll);

    results = table({QStringLiteral("Name"), QStringLiteral("Email"), QStringLiteral("Role"), QStringLiteral("Status"), QString()},
                    search_card);
    results->setSelectionBehavior(QAbstractItemView::SelectRows);
    results->setSelectionMode(QAbstractItemView::SingleSelection);
    results->setMinimumHeight(180);
    results->verticalHeader()->setDefaultSectionSize(40);
    // Undoes the default from table(). A stretched last section would override the fixed width
    // given to column 4 below and take the spare room meant for name and email.
    results->horizontalHeader()->setStretchLastSection(false);
    QHeaderView* header = results->horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    // Role, status and the untitled column take 110 + 75 + 18 = 203 pixels, and name and email
    // share the rest. In a viewport 603 pixels wide, each of those two gets 200.
    for (const auto& [column, width] : {std::pair{2, 110}, std::pair{3, 75}, std::pair{4, 18}}) {
        header->setSectionResizeMode(column, QHeaderView::Fixed);
        results->setColumnWidth(column, width);
    }
    // The view does not take ownership of a delegate, so the table is passed as its parent to have
    // it deleted along with the table.
    results->setItemDelegateForColumn(2, new RoleChipsDelegate(results));
    // Only a mouse click on a cell emits this signal. Moving the selection by keyboard or from
    // code does not call select_account() through this connection.
    connect(results, &QTableWidget::cellClicked, this, [this](int row, int) { select_account(row); });
    search_layout->addWidget(results, 1);
    auto* pager = new QHBoxLayout;
    page_label = wrapped(QStringLiteral("Find an account to get started."), search_card, true);
    pager->addWidget(page_label, 1);
    previous_button = button(QStringLiteral("‹"), [this] { previous_page(); });
    next_button = button(QStringLiteral("›"), [this] { next_page(); });
    pager->addWidget(previous_button);
    pager->addWidget(next_button);
    search_layout->addLayout(pager);
    sync_button = button(QStringLiteral("Sync existing accounts"), [this] { sync_directory(std::nullopt, 0); });
    sync_button->setToolTip(QStringLiteral("Reconcile existing sign-in accounts without creating duplicates."));
    search_layout->addWidget(sync_button, 0, Qt::AlignRight);

    // build_detail() is declared to return QWidget*, but what it returns is the QFrame made by
    // card(), which is what makes this cast valid.
    detail_card = static_cast<QFrame*>(build_detail());
    // Both cards already have the splitter as parent; adding them explicitly settles the order,
    // search on the left and details on the right.
    splitter->addWidget(search_card);
    splitter->addWidget(detail_card);
    // The splitter scales these values to the room it has, so they act as a ratio: with 1500
    // pixels for the two cards they come to 630 and 870, unless a minimum width forces another
    // split.
    splitter->setSizes({420, 580});

    accounts_scroll_ = scroll_page(inner, this);
    return accounts_scroll_;
}

// Builds the identity header and the three detail tabs for one account. Labels that depend on the
// account are created empty and kept in fields, so showing another account means setting their
// text, not rebuilding widgets. The tab order is fixed by the addTab() calls: Overview 0, Access
// 1, Notes 2.
QWidget* AdminPage::build_detail() {
    QFrame* frame = card(QString(), splitter);
    auto* layout = static_cast<QVBoxLayout*>(frame->layout());
    auto* identity = new QHBoxLayout;
    identity->setSpacing(16);
    avatar = new QLabel(frame);
    avatar->setFixedSize(62, 62);
    avatar->setAlignment(Qt::AlignCenter);
    avatar->setTextFormat(Qt::PlainText);
    // The radius of 31 is half of the fixed size of 62, which makes the label a circle. Change the
    // two numbers together.
    avatar->setStyleSheet(QStringLiteral("background: #f6e7d4; color: #b9501b; border: 1px solid #eadac8; "
                                         "border-radius: 31px; font-size: 20px;"));
    identity->addWidget(avatar, 0, Qt::AlignTop);
    auto* lines = new QVBoxLayout;
    auto* name_row = new QHBoxLayout;
    name = new AdminElidedLabel(QString(), frame);
    name->setObjectName(QStringLiteral("AdminAccountName"));
    name->setFixedHeight(34);
    name_row->addWidget(name, 1);
    status_chip = new QLabel(frame);
    status_chip->setTextFormat(Qt::PlainText);
    name_row->addWidget(status_chip);
    lines->addLayout(name_row);
    email = new AdminElidedLabel(QString(), frame);
    email->setObjectName(QStringLiteral("Muted"));
    lines->addWidget(email);
    joined = wrapped(QString(), frame, true);
    lines->addWidget(joined);
    identity->addLayout(lines, 1);
    view_activity_button = button(QStringLiteral("View Activity"), [this] { view_account_activity(); });
    identity->addWidget(view_activity_button, 0, Qt::AlignTop | Qt::AlignRight);
    layout->addLayout(identity);
    // Called with no roles to get an empty strip, whose layout is kept as chip_row so chips can be
    // put in place later. The cast relies on role_chips() giving its widget a QHBoxLayout.
    QWidget* chips_widget = role_chips({}, frame);
    chip_row = static_cast<QHBoxLayout*>(chips_widget->layout());
    layout->addWidget(chips_widget);

    detail_tabs = new QTabWidget(frame);
    detail_tabs->setObjectName(QStringLiteral("AdminDetailTabs"));
    // The content widget must already have its layout, since the layout pointer is used without a
    // check. detail_tabs must be assigned as well, because it becomes the parent of the scroll
    // area.
    auto tab_page = [this](QWidget* content) {
        content->layout()->setContentsMargins(10, 12, 10, 12);
        return scroll_page(content, detail_tabs);
    };

    // Overview.
    auto* overview = new QWidget;
    auto* overview_layout = new QVBoxLayout(overview);
    auto* metrics = new QHBoxLayout;
    // Takes the label pointer by reference so that the call fills the member itself, for example
    // metric_status. The lambda may capture locals by reference because it runs only within this
    // method, while the button callback inside it outlives the method and so captures only the
    // page. An empty link leaves the button out, as for "Last Sign In".
    auto metric = [&](const QString& title, QLabel*& value, const QString& link) {
        QFrame* box = card(QString(), overview);
        auto* box_layout = static_cast<QVBoxLayout*>(box->layout());
        box_layout->addWidget(wrapped(title, box, true));
        value = wrapped(QString(), box);
        box_layout->addWidget(value);
        if (!link.isEmpty()) {
            // Tab 1 is "Access && Permissions", so both links lead to the place where status and
            // roles are changed. "Manage roles && access" below uses the same number.
            QPushButton* go = button(link, [this] { detail_tabs->setCurrentIndex(1); });
            go->setProperty("adminLink", true);
            box_layout->addWidget(go, 0, Qt::AlignLeft);
        }
        metrics->addWidget(box, 1);
    };
    metric(QStringLiteral("Account Status"), metric_status, QStringLiteral("Change status"));
    metric(QStringLiteral("Role"), metric_role, QStringLiteral("Manage role"));
    metric(QStringLiteral("Last Sign In"), metric_login, QString());
    overview_layout->addLayout(metrics);
    auto* grid = new QGridLayout;
    // Notes and recent activity in column 0 get three fifths of the spare width, and quick actions
    // and details two fifths: 500 pixels split into 300 and 200, if the contents fit.
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 2);
    QFrame* notes_card = card(QStringLiteral("Account Notes"), overview);
    auto* notes_layout = static_cast<QVBoxLayout*>(notes_card->layout());
    overview_note = new QPlainTextEdit(notes_card);
    overview_note->setFixedHeight(66);
    overview_note->setPlaceholderText(QStringLiteral("Add an internal note about this account…"));
    notes_layout->addWidget(overview_note);
    notes_layout->addWidget(button(QStringLiteral("Save note"), [this] { save_overview_note(); }, true), 0, Qt::AlignLeft);
    notes_layout->addWidget(wrapped(QStringLiteral("Internal · admins only"), notes_card, true));
    recent_note = wrapped(QString(), notes_card);
    notes_layout->addWidget(recent_note);
    grid->addWidget(notes_card, 0, 0);
    QFrame* quick = card(QStringLiteral("Quick Actions"), overview);
    auto* quick_layout = static_cast<QVBoxLayout*>(quick->layout());
    quick_layout->addWidget(button(QStringLiteral("Send password reset email"), [this] { reset_selected_password(); }));
    quick_layout->addWidget(button(QStringLiteral("Refresh account"), [this] { refresh_account(); }));
    // A single ampersand in button text marks a keyboard shortcut, so it is doubled here to show
    // one "&". The same holds for the tab title "Access && Permissions".
    quick_layout->addWidget(button(QStringLiteral("Manage roles && access"), [this] { detail_tabs->setCurrentIndex(1); }));
    // Kept in a field, unlike the "Change account status" button on the access tab, which keeps
    // its neutral wording. Both call toggle_status().
    status_button = button(QStringLiteral("Disable Account"), [this] { toggle_status(); });
    quick_layout->addWidget(status_button);
    grid->addWidget(quick, 0, 1);
    QFrame* recent = card(QStringLiteral("Recent Activity"), overview);
    auto* recent_layout = static_cast<QVBoxLayout*>(recent->layout());
    history = table({QStringLiteral("When"), QStringLiteral("Action"), QStringLiteral("Administrator"), QStringLiteral("Reason")},
                    recent);
    history->setMinimumHeight(95);
    history->setMaximumHeight(130);
    history->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    recent_layout->addWidget(history);
    history_empty = wrapped(QStringLiteral("No recorded administrative activity yet."), recent, true);
    recent_layout->addWidget(history_empty);
    QPushButton* all_activity = button(QStringLiteral("View all activity"), [this] { view_account_activity(); });
    // The style sheet selects on this property, so it is set while the page is being built.
    // Changing such a property after the widget has been styled does not restyle it by itself.
    all_activity->setProperty("adminLink", true);
    recent_layout->addWidget(all_activity, 0, Qt::AlignLeft);
    grid->addWidget(recent, 1, 0);
    QFrame* details_card = card(QStringLiteral("Account Details"), overview);
    details = new AdminDetailsLabel(QString(), details_card);
    details->setStyleSheet(QStringLiteral("font-size: 11px;"));
    static_cast<QVBoxLayout*>(details_card->layout())->addWidget(details);
    grid->addWidget(details_card, 1, 1);
    overview_layout->addLayout(grid);
    overview_layout->addStretch(1);
    detail_tabs->addTab(tab_page(overview), QStringLiteral("Overview"));

    // Access and permissions.
    auto* access = new QWidget;
    auto* access_layout = new QVBoxLayout(access);
    access_layout->addWidget(section(QStringLiteral("Account Roles"), access));
    access_layout->addWidget(
        wrapped(QStringLiteral("Roles describe what this account is. Reader access is required by Evrelle."), access, true));
    // The boxes carry no key of their own, so code using role_boxes has to go by position: Reader
    // 0, Author 1, Admin 2, Staff 3. Keep this order when adding a role.
    for (const char* label : {"Reader", "Author", "Admin", "Staff"}) {
        auto* box = new QCheckBox(QString::fromUtf8(label), access);
        role_boxes.append(box);
        access_layout->addWidget(box);
    }
    // Position 0 is Reader. The user cannot toggle a disabled box, so its check mark changes only
    // from code.
    role_boxes.first()->setEnabled(false);
    access_layout->addWidget(button(QStringLiteral("Save roles"), [this] { save_roles(); }, true), 0, Qt::AlignLeft);
    access_layout->addWidget(section(QStringLiteral("Account Status"), access));
    access_layout->addWidget(button(QStringLiteral("Change account status"), [this] { toggle_status(); }), 0, Qt::AlignLeft);
    access_layout->addStretch(1);
    detail_tabs->addTab(tab_page(access), QStringLiteral("Access && Permissions"));

    // Notes.
    auto* notes = new QWidget;
    auto* notes_tab = new QVBoxLayout(notes);
    notes_tab->addWidget(section(QStringLiteral("Add Note"), notes));
    // Separate from overview_note on the first tab: each editor has its own save method,
    // save_note() here and save_overview_note() there, and text typed in one does not appear in
    // the other through anything connected here.
    note_editor = new QPlainTextEdit(notes);
    note_editor->setFixedHeight(90);
    note_editor->setPlaceholderText(QStringLiteral("Write an internal note about this account…"));
    notes_tab->addWidget(note_editor);
    auto* save_row = new QHBoxLayout;
    save_row->addWidget(button(QStringLiteral("Save Note"), [this] { save_note(); }, true));
    save_row->addWidget(wrapped(QStringLiteral("Notes are internal and visible only to admins."), notes, true), 1);
    notes_tab->addLayout(save_row);
    notes_tab->addWidget(section(QStringLiteral("Notes History"), notes));
    notes_text = wrapped(QString(), notes);
    notes_tab->addWidget(notes_text);
    notes_tab->addStretch(1);
    detail_tabs->addTab(tab_page(notes), QStringLiteral("Notes"));
    layout->addWidget(detail_tabs, 1);
    return frame;
}

// Builds the form for a new announcement and, below it, the table of sent ones. No button here
// sends at once; the form's only way onward is "Preview Message", which calls
// preview_announcement().
QWidget* AdminPage::build_announcements() {
    auto* inner = new QWidget(this);
    auto* outer = new QVBoxLayout(inner);
    QFrame* frame = card(QStringLiteral("Send an Announcement"), inner);
    outer->addWidget(frame);
    auto* layout = static_cast<QVBoxLayout*>(frame->layout());
    layout->addWidget(wrapped(QStringLiteral("Send a message through Evrelle notifications."), frame, true));
    auto* columns = new QHBoxLayout;
    auto* text_column = new QVBoxLayout;
    text_column->addWidget(wrapped(QStringLiteral("Subject"), frame));
    subject = new QLineEdit(frame);
    // 200 characters, counted as the service counts them (a character beyond U+FFFF is one).
    subject->setMaxLength(2 * MAX_SUBJECT);
    connect(subject, &QLineEdit::textChanged, this, [this](const QString& text) {
        const QList<uint> points = text.toUcs4();
        // This return also ends the recursion: the setText() below emits textChanged again, and
        // that nested call finds exactly 200 code points and stops here.
        if (points.size() <= MAX_SUBJECT) return;
        const int cursor = subject->cursorPosition();
        // Cutting the list of code points, not the string, cannot split a surrogate pair. The
        // first 200 are kept, so text inserted in the middle of a full subject pushes characters
        // off the end.
        subject->setText(QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), MAX_SUBJECT));
        // setText() moves the cursor to the end, so the earlier position is put back to let typing
        // go on in the middle. It is limited to the new length: after pasting 250 letters into an
        // empty field, the cursor goes from 250 to 200.
        subject->setCursorPosition(qMin(cursor, int(subject->text().size())));
    });
    subject->setPlaceholderText(QStringLiteral("Enter a clear and engaging subject…"));
    text_column->addWidget(subject);
    text_column->addWidget(wrapped(QStringLiteral("Message"), frame));
    message = new QPlainTextEdit(frame);
    message->setMinimumHeight(140);
    message->setMaximumHeight(200);
    message->setPlaceholderText(QStringLiteral("Write your announcement here…"));
    text_column->addWidget(message);
    columns->addLayout(text_column, 3);
    auto* audience_column = new QVBoxLayout;
    audience_column->addWidget(wrapped(QStringLiteral("Audience"), frame));
    // "All users" comes first and is thus preselected. The recipient label and the two buttons
    // below serve "Specific accounts"; using them does not change this choice through anything
    // connected here.
    audience = choice({{"All users", "all"},
                       {"Authors only", "authors"},
                       {"Readers only", "readers"},
                       {"Admin and Staff only", "staff"},
                       {"Specific accounts", "selected"}},
                      frame);
    audience_column->addWidget(audience);
    recipients_label = wrapped(QString(), frame, true);
    audience_column->addWidget(recipients_label);
    audience_column->addWidget(button(QStringLiteral("Add selected account"), [this] { add_recipient(); }));
    audience_column->addWidget(button(QStringLiteral("Clear audience"), [this] { clear_recipients(); }));
    audience_column->addWidget(wrapped(QStringLiteral("Schedule: Send now"), frame, true));
    audience_column->addStretch(1);
    columns->addLayout(audience_column, 2);
    layout->addLayout(columns);
    layout->addWidget(button(QStringLiteral("Preview Message"), [this] { preview_announcement(); }, true), 0, Qt::AlignLeft);
    auto* sent_row = new QHBoxLayout;
    sent_row->addWidget(section(QStringLiteral("Sent Announcements"), frame), 1);
    sent_row->addWidget(button(QStringLiteral("Refresh"), [this] { load_announcements(); }));
    layout->addLayout(sent_row);
    announcements = table({QStringLiteral("Subject"), QStringLiteral("Audience"), QStringLiteral("Sent"), QStringLiteral("Status"),
                           QStringLiteral("Sent By")},
                          frame);
    announcements->setMinimumHeight(160);
    layout->addWidget(announcements);
    more_announcements_button = button(QStringLiteral("Next announcement page"), [this] { more_announcements(); });
    layout->addWidget(more_announcements_button, 0, Qt::AlignRight);
    outer->addStretch(1);
    return scroll_page(inner, this);
}

// Builds the activity log with two kinds of filter. The type, role and date fields have no change
// signal connected here, so editing them alone starts nothing; "Refresh" or reopening the tab
// calls load_activity(). The text field below them runs filter_activity() on every edit.
QWidget* AdminPage::build_activity() {
    auto* inner = new QWidget(this);
    auto* outer = new QVBoxLayout(inner);
    QFrame* frame = card(QStringLiteral("Recent Activity"), inner);
    outer->addWidget(frame);
    auto* layout = static_cast<QVBoxLayout*>(frame->layout());
    auto* filters = new QHBoxLayout;
    activity_type = choice({{"All Activity", "all"}, {"Account", "account"}, {"Role", "role"}, {"Announcements", "announcements"},
                            {"Notes", "notes"}},
                           frame);
    activity_role = choice({{"All roles", "all"}, {"Reader", "READER"}, {"Author", "AUTHOR"}, {"Admin", "ADMIN"}, {"Staff", "STAFF"}},
                           frame);
    activity_start = new QLineEdit(frame);
    activity_start->setPlaceholderText(QStringLiteral("Start: YYYY-MM-DD"));
    activity_end = new QLineEdit(frame);
    activity_end->setPlaceholderText(QStringLiteral("End: YYYY-MM-DD"));
    // The element type is spelled out because the list mixes QComboBox and QLineEdit pointers,
    // from which the loop could not deduce a common type.
    for (QWidget* widget : std::initializer_list<QWidget*>{activity_type, activity_role, activity_start, activity_end}) {
        filters->addWidget(widget);
    }
    layout->addLayout(filters);
    layout->addWidget(button(QStringLiteral("All accounts"), [this] { clear_activity_account(); }), 0, Qt::AlignLeft);
    activity_filter = new QLineEdit(frame);
    activity_filter->setPlaceholderText(QStringLiteral("Filter visible activity by account, action, or administrator…"));
    connect(activity_filter, &QLineEdit::textChanged, this, [this] { filter_activity(); });
    layout->addWidget(activity_filter);
    layout->addWidget(button(QStringLiteral("Refresh"), [this] { load_activity(); }), 0, Qt::AlignLeft);
    activity = table({QStringLiteral("When"), QStringLiteral("Account"), QStringLiteral("Action"), QStringLiteral("Details"),
                      QStringLiteral("Admin")},
                     frame);
    activity->setMinimumHeight(200);
    layout->addWidget(activity, 1);
    more_activity_button = button(QStringLiteral("Next activity page"), [this] { more_activity(); });
    layout->addWidget(more_activity_button, 0, Qt::AlignRight);
    return scroll_page(inner, this);
}

// Returns a page whose widgets are already built. A non-null parent owns it and deletes it; with a
// null parent that falls to the caller.
AdminPage* make_admin_page(QWidget* parent, shell::Prompts& prompts, std::function<bool()> role_granted) {
    return new AdminPage(prompts, std::move(role_granted), parent);
}

}  // namespace evrelle::accounts::admin
