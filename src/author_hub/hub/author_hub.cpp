// The hub's widgets and navigation; the library load, the rendering and the profile sync are in
// hub_library.cpp.
#include "author_hub/hub/author_hub.h"
#include "author_hub/hub/nav_button.h"

#include "author_hub/hub/author_background.h"
#include "author_hub/hub/hub_style.h"
#include "common/paths.h"
#include "shell/command_registry.h"
#include "shell/settings_hooks.h"
#include "theme/author_components.h"
#include "theme/author_theme.h"
#include "theme/dashboard_artwork.h"
#include "theme/icons.h"
#include "theme/scrolled_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace evrelle::author_hub {

namespace {

const QString NAV_INK = QStringLiteral("#f2d6ad");
// The dynamic property that names a hosted window's sidebar entry.
const char PAGE_ENTRY[] = "hubSidebarEntry";

struct NavEntry {
    const char* text;
    const char* icon;
    // The help article of the entry's page, which F1 opens while it shows.
    const char* help;
};
// The rows follow the PAGE_ constants: one index picks the button, the help article and the page,
// so a row moved here must move there too.
constexpr std::array<NavEntry, AuthorHub::PAGE_COUNT> NAV = {{{"Dashboard", "author", "author_dashboard"},
                                                             {"My Books", "book", "author_dashboard"},
                                                             {"Beta Reading", "beta-book-open", "beta_reading"},
                                                             {"Formatter", "page", "format_window"},
                                                             {"Publish", "beta-send", "publish_workflow"},
                                                             {"Query", "find", "author_dashboard"},
                                                             {"Account", "beta-users", "account"},
                                                             {"Settings", "beta-settings", "author_dashboard"},
                                                             {"Insights", "beta-chart", "insights_guide"},
                                                             {"Admin", "author", "author_dashboard"}}};

// A timer on the event loop, the real clock of the administrator role.
class QtRoleTimer : public RoleTimer {
public:
    // The owner deletes the QTimer as its child; this object only borrows it. The timeout function
    // is looked up when the timer fires, so it can be assigned after construction, as the hub
    // does.
    explicit QtRoleTimer(QObject* owner) : timer_(new QTimer(owner)) {
        timer_->setSingleShot(true);
        QObject::connect(timer_, &QTimer::timeout, timer_, shell::guarded(QStringLiteral("Author"), [this] {
                             if (timeout) timeout();
                         }));
    }
    // Starting a timer that already runs begins the full period again.
    void start(int milliseconds) override { timer_->start(milliseconds); }
    void stop() override { timer_->stop(); }
    bool active() const override { return timer_->isActive(); }

private:
    QTimer* timer_;
};

QPushButton* nav_button(const QString& text, const QString& icon_name, const QString& ink, QWidget* parent) {
    auto* button = new NavButton(workspace::icon(icon_name, ink), text, parent);
    button->setIconSize(QSize(19, 19));
    return button;
}

// The notice until the library subsystem installs its own: one plain-text line.
ServiceNotice plain_notice(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setContentsMargins(12, 9, 12, 9);
    label->hide();
    // The functions below keep the bare label pointer, so they can be called only while the parent
    // still holds the label.
    ServiceNotice notice;
    notice.widget = label;
    notice.set_text = [label](const QString& message) { label->setText(message); };
    notice.clear = [label] { label->clear(); };
    notice.main_message = [label] { return label->text(); };
    notice.set_compact = [label](bool compact) {
        compact ? label->setContentsMargins(9, 3, 9, 3) : label->setContentsMargins(12, 9, 12, 9);
    };
    return notice;
}

HubPage fallback_page(const QString& title) { return HubPage{placeholder_page(title)}; }

// Until the real Settings page exists, page 7 only holds the account summary.
HubPage account_holder() {
    HubPage page = fallback_page(QStringLiteral("Settings"));
    // Both functions share this one object, so what set_account stores is what account returns,
    // even after the HubPage has been copied into the hub's array.
    auto held = std::make_shared<Json>(Json::object());
    page.set_account = [held](const Json& account) { *held = account; };
    page.account = [held] { return *held; };
    return page;
}

// A missing factory and a factory that returns no widget both end in the placeholder. In the
// second case the functions the factory did set on the page are kept.
HubPage built(const PageFactory& factory, AuthorHub& hub, const QString& title) {
    HubPage page = factory ? factory(hub) : HubPage{};
    if (!page.widget) page.widget = placeholder_page(title);
    return page;
}

}  // namespace

QWidget* placeholder_page(const QString& title, QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(28, 24, 28, 28);
    layout->setSpacing(14);
    layout->addWidget(workspace::author_theme::page_header(title, {}, page));
    auto* notice = new workspace::author_theme::AuthorHelperText(QStringLiteral("This page is not available yet."), page);
    notice->setObjectName(QStringLiteral("PlaceholderNotice"));
    layout->addWidget(notice);
    layout->addStretch(1);
    return page;
}

// The order of the steps matters: timers first, then the sidebar, then the pages, then the layout
// that takes them in, and the first load last, when there are pages and a notice to receive its
// results.
AuthorHub::AuthorHub(AuthorHubCallbacks callbacks, AuthorHubPages pages, QWidget* parent, RoleTimerFactory role_timer)
    : QWidget(parent), callbacks_(std::move(callbacks)), factories_(std::move(pages)) {
    setObjectName(QStringLiteral("AuthorHub"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(workspace::author_theme::CONTROLS() + HUB_STYLE());

    // The hub owns this clock through a unique_ptr, whichever factory made it. Its expiry leads to
    // expire_admin, which takes no argument and so needs no record of when the role began.
    admin_role_timer_ = role_timer ? role_timer() : std::make_unique<QtRoleTimer>(this);
    admin_role_timer_->timeout = [this] { expire_admin(); };
    // This timer is set up here but not started; the reload timer below starts at once and keeps
    // ticking, and reload_library decides at each tick whether a load is due.
    load_timer_ = new QTimer(this);
    load_timer_->setInterval(POLL_MS);
    connect(load_timer_, &QTimer::timeout, this, shell::guarded(QStringLiteral("Author"), [this] { poll_load(); }));
    reload_timer_ = new QTimer(this);
    reload_timer_->setInterval(LIBRARY_RELOAD_MS);
    connect(reload_timer_, &QTimer::timeout, this, shell::guarded(QStringLiteral("Author"), [this] { reload_library(); }));
    reload_timer_->start();

    // The page factories receive the hub itself, so the sidebar and its buttons must exist before
    // they run.
    build_sidebar();
    build_pages();

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(sidebar_scroll_);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The top bar is optional and has no substitute, unlike the notice, which build_pages fills in
    // when the factory gives none.
    if (top_bar_.widget) column->addWidget(top_bar_.widget);
    column->addWidget(notice_.widget);
    // The stretch of 1 gives the stack the spare height, so a hidden notice leaves its room to the
    // page.
    column->addWidget(stack_, 1);
    row->addLayout(column, 1);

    stack_->setCurrentIndex(PAGE_HOME);
    check_only(PAGE_HOME);
    refresh();
}

// This runs while the hub's members still exist; the base class deletes the child widgets
// afterwards.
AuthorHub::~AuthorHub() { cancel_load(); }

void AuthorHub::build_sidebar() {
    sidebar_ = new workspace::SidebarArtwork;
    sidebar_->setObjectName(QStringLiteral("Sidebar"));
    sidebar_->setAttribute(Qt::WA_StyledBackground);
    sidebar_->setMaximumWidth(SIDEBAR_WIDTH);
    auto* layout = new QVBoxLayout(sidebar_);
    layout->setContentsMargins(14, 20, 14, 14);
    layout->setSpacing(6);

    // The label is made only when the picture loads. fit_brand tests the label pointer, not the
    // picture, so the two must stay in step; the mark below works the same way.
    logo_ = workspace::load_dashboard_asset(QStringLiteral("dashboard_logo"));
    if (!logo_.isNull()) {
        logo_label_ = new QLabel(sidebar_);
        logo_label_->setObjectName(QStringLiteral("DashboardLogo"));
        layout->addWidget(logo_label_);
    }

    brand_ = new QHBoxLayout;
    mark_ = QPixmap(asset_path(QStringLiteral("branding/evrelle-logo.png")));
    if (!mark_.isNull()) {
        mark_label_ = new QLabel(sidebar_);
        mark_label_->setObjectName(QStringLiteral("BrandMark"));
        brand_->addWidget(mark_label_);
    }
    brand_title_ = new QLabel(QStringLiteral("EVRELLE"), sidebar_);
    brand_title_->setObjectName(QStringLiteral("BrandTitle"));
    brand_->addWidget(brand_title_, 1);
    layout->addLayout(brand_);
    // Called once the sidebar's margins and the brand row are set, since it measures both. The
    // stored width starts at 0, so this first call is not taken for an unchanged width.
    fit_brand(SIDEBAR_WIDTH);
    auto* subtitle = new QLabel(QStringLiteral("Author\nRudiz. Publish. Reach Readers."), sidebar_);
    subtitle->setObjectName(QStringLiteral("BrandSub"));
    subtitle->setWordWrap(true);
    layout->addWidget(subtitle);
    layout->addSpacing(18);

    for (int index = 0; index < PAGE_COUNT; ++index) {
        QPushButton* button = nav_button(QString::fromUtf8(NAV[index].text), QString::fromLatin1(NAV[index].icon), NAV_INK, sidebar_);
        button->setCheckable(true);
        connect(button, &QPushButton::clicked, this, shell::guarded(QStringLiteral("Author"), [this, index] { show_page(index); }));
        layout->addWidget(button);
        nav_buttons_[index] = button;
    }
    // The entry starts hidden because no role has been granted yet; show_page checks the role as
    // well, so hiding is not what keeps the page closed.
    nav_buttons_[PAGE_ADMIN]->hide();

    // Reader Feedback opens the inbox as a hosted window, which marks the entry current; a click
    // alone never does, so an inbox that did not open leaves the entry of the page still shown.
    feedback_button_ = nav_button(QStringLiteral("Reader Feedback"), QStringLiteral("beta-message"), NAV_INK, sidebar_);
    feedback_button_->setCheckable(true);
    connect(feedback_button_, &QPushButton::clicked, this, shell::guarded(QStringLiteral("Reader Feedback"), [this] {
                // Without an inbox to open, the entry leads to Beta Reading, and show_page sets
                // the marks.
                if (!callbacks_.open_feedback_inbox) {
                    show_page(PAGE_BETAS);
                    return;
                }
                // The click toggled the entry; it reads current only while the inbox shows.
                const QWidget* shown = stack_->currentWidget();
                // A page without the property yields an invalid QVariant, which does not equal 10,
                // so the entry is unchecked for it.
                feedback_button_->setChecked(shown && shown->property(PAGE_ENTRY) == QVariant(ENTRY_FEEDBACK));
                callbacks_.open_feedback_inbox();
                // The callback may have changed what the stack shows, so the marks are worked out
                // again from the page now in front.
                check_shown();
            }));
    layout->addWidget(feedback_button_);

    earnings_button_ = nav_button(QStringLiteral("Earnings"), QStringLiteral("beta-file"), QStringLiteral("#b9a185"), sidebar_);
    earnings_button_->setEnabled(false);
    earnings_button_->setToolTip(QStringLiteral("Earnings reporting is not available yet."));
    layout->addWidget(earnings_button_);

    layout->addStretch(1);
    auto* quote = new QLabel(QStringLiteral("Stories build brighter worlds."), sidebar_);
    quote->setWordWrap(true);
    quote->setStyleSheet(QStringLiteral("color: #bfa78d; font-size: 12px; padding: 8px 4px;"));
    layout->addWidget(quote);
    back_button_ = new NavButton(QIcon(), QStringLiteral("← Back to Rudiz"), sidebar_);
    // The hub only announces the wish to leave; hiding or closing it is up to whoever is connected
    // to the signal.
    connect(back_button_, &QPushButton::clicked, this, &AuthorHub::exit_requested);
    layout->addWidget(back_button_);

    sidebar_scroll_ = new QScrollArea;
    sidebar_scroll_->setFrameShape(QFrame::NoFrame);
    sidebar_scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sidebar_scroll_->setWidgetResizable(true);
    sidebar_scroll_->setWidget(sidebar_);
    // With no horizontal scroll bar, anything wider would be cut off. The fixed width here and the
    // sidebar's maximum width are therefore the same number, and apply_width changes them
    // together.
    sidebar_scroll_->setFixedWidth(SIDEBAR_WIDTH);
}

void AuthorHub::build_pages() {
    // Made without a parent; the constructor's layout adopts it later. It exists before the
    // factories run, so they can already ask the hub for its stack.
    stack_ = new AuthorPageStack;
    stack_->setObjectName(QStringLiteral("AuthorPages"));
    // A tall page never makes the window taller: pages scroll inside themselves.
    stack_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);

    // The notice and the top bar come before the pages, so a page factory that asks the hub for
    // them finds them in place.
    notice_ = factories_.service_notice ? factories_.service_notice(*this) : ServiceNotice{};
    if (!notice_.widget) notice_ = plain_notice(this);
    if (factories_.top_bar) top_bar_ = factories_.top_bar(*this);

    pages_[PAGE_HOME] = built(factories_.dashboard, *this, QStringLiteral("Dashboard"));
    home_scroll_ = new QScrollArea;
    home_scroll_->setWidgetResizable(true);
    home_scroll_->setFrameShape(QFrame::NoFrame);
    home_scroll_->setWidget(pages_[PAGE_HOME].widget);
    workspace::scroll_page_on_wheel(home_scroll_);
    // Added first, so the Dashboard has stack index 0. The stack holds the scroll area rather than
    // the page's own widget, which matters when comparing against currentWidget().
    stack_->addWidget(home_scroll_);

    pages_[PAGE_BOOKS] = built(factories_.books, *this, QStringLiteral("My Books"));
    pages_[PAGE_BETAS] = built(factories_.betas, *this, QStringLiteral("Beta Reading"));
    // show_page goes straight to the host's formatter or publication callback when there is one,
    // so it shows these two pages only without it. The Query page shows either way, and its button
    // calls the host.
    format_page_ = new SimpleToolPage(
        QStringLiteral("Formatter"),
        QStringLiteral("Format manuscripts for print, ebook, and Evrelle Read. This page launches the existing formatter "
                       "instead of replacing it."),
        QStringLiteral("Open Formatter"));
    publish_page_ = new SimpleToolPage(
        QStringLiteral("Publish"),
        QStringLiteral("Create a new publication or manage publication settings through Evrelle's existing account and "
                       "cloud publishing pipeline."),
        QStringLiteral("Start Publication"));
    query_page_ = new SimpleToolPage(
        QStringLiteral("Query"),
        QStringLiteral("This will become the home for Evrelle Query. For now, the workspace is reserved without changing "
                       "processor behavior."),
        QStringLiteral("Open Query"));
    connect(format_page_, &SimpleToolPage::launch_requested, this,
            shell::guarded(QStringLiteral("Open Formatter"), [this] { open_formatter(); }));
    connect(publish_page_, &SimpleToolPage::launch_requested, this,
            shell::guarded(QStringLiteral("Start Publication"), [this] { start_publication(); }));
    connect(query_page_, &SimpleToolPage::launch_requested, this,
            shell::guarded(QStringLiteral("Open Query"), [this] { open_query(); }));
    pages_[PAGE_FORMAT] = HubPage{format_page_};
    pages_[PAGE_PUBLISH] = HubPage{publish_page_};
    pages_[PAGE_QUERY] = HubPage{query_page_};
    pages_[PAGE_ACCOUNT] = built(factories_.account, *this, QStringLiteral("Account"));
    // Settings does not go through the plain placeholder when its factory is missing, because that
    // would leave no place to keep the account summary which account() reads.
    pages_[PAGE_SETTINGS] = factories_.settings ? built(factories_.settings, *this, QStringLiteral("Settings")) : account_holder();
    pages_[PAGE_INSIGHTS] = built(factories_.insights, *this, QStringLiteral("Insights"));
    // The page gets a function rather than a bool, so it reads the role as it stands at the time
    // of asking and notices when it has expired.
    pages_[PAGE_ADMIN] = factories_.admin ? factories_.admin(*this, [this] { return admin_authorized_; }) : HubPage{};
    // An empty widget still takes the slot, so that the stack indexes stay equal to the page
    // constants.
    if (!pages_[PAGE_ADMIN].widget) pages_[PAGE_ADMIN].widget = new QWidget;
    // Pages 1 to 9 follow the Dashboard in order, so stack index and page index agree. Widgets
    // added later come at 10 or above, which is how current_page tells them apart.
    for (int index = PAGE_BOOKS; index < PAGE_COUNT; ++index) stack_->addWidget(pages_[index].widget);
}

// A Settings page that offers no account function gives an empty object, not an error.
Json AuthorHub::account() const {
    const HubPage& settings = pages_[PAGE_SETTINGS];
    return settings.account ? settings.account() : Json::object();
}

// ---- navigation ----

void AuthorHub::check_only(int index) {
    // Index 10 unchecks the ten page entries and checks Reader Feedback. Index -1 unchecks
    // everything and leaves the help article as it was.
    for (int other = 0; other < PAGE_COUNT; ++other) nav_buttons_[other]->setChecked(other == index);
    feedback_button_->setChecked(index == ENTRY_FEEDBACK);
    // F1 anywhere in the hub that names no topic of its own opens the article of what shows.
    if (index >= 0 && index < PAGE_COUNT) setProperty(shell::HELP_CONTEXT, QString::fromLatin1(NAV[std::size_t(index)].help));
    else if (index == ENTRY_FEEDBACK) setProperty(shell::HELP_CONTEXT, QStringLiteral("beta_reading"));
}

// The entry is stored on the window itself, so the hub keeps no list of hosted windows and has
// nothing to tidy up when one is deleted.
void AuthorHub::set_page_entry(QWidget& page, int entry) { page.setProperty(PAGE_ENTRY, entry); }

void AuthorHub::check_shown() {
    QWidget* shown = stack_->currentWidget();
    // An entry given by name wins over the stack index, and the index over the transient slots.
    // Validity is tested rather than the number, since 0 is a real entry, the Dashboard.
    if (const QVariant entry = shown ? shown->property(PAGE_ENTRY) : QVariant(); entry.isValid()) {
        check_only(entry.toInt());
        return;
    }
    if (const int index = current_page(); index >= 0) {
        // The Dashboard's page is its scroll area.
        check_only(index);
        return;
    }
    for (size_t slot = 0; slot < transient_.size(); ++slot) {
        // A slot reads null once its page is deleted. Without the null test such a slot would
        // match when the stack shows nothing.
        if (!transient_[slot] || transient_[slot] != shown) continue;
        const auto kind = static_cast<TransientSlot>(slot);
        // A LISTING page, for example, marks My Books (1), and a BETA_READERS page marks Beta
        // Reading (2).
        check_only(kind == TransientSlot::WORK || kind == TransientSlot::LISTING ? PAGE_BOOKS : PAGE_BETAS);
        return;
    }
}

int AuthorHub::current_page() const {
    // Transient pages and hosted windows have indexes from 10 up and give -1; an empty stack gives
    // -1 by itself.
    const int index = stack_->currentIndex();
    return index < PAGE_COUNT ? index : -1;
}

// The request passes several gates before the stack changes: the range, the administrator role,
// beta access and a running workflow's consent. A refusal at any of them puts the marks back and
// returns. Only then is the page handed to the host or shown here.
void AuthorHub::show_page(int index) {
    if (index < 0 || index >= PAGE_COUNT) return;
    // A click has already marked its entry; until the page really changes, the entry of what shows
    // stays the only current one, also while a question about leaving it is up.
    if (workflow_leave_) check_only(PAGE_PUBLISH);
    else check_shown();
    if (index == PAGE_ADMIN && !admin_authorized_) {
        nav_buttons_[PAGE_ADMIN]->setChecked(false);
        return;
    }
    // The host's ensure_betas_page, when set, replaces the access check instead of adding to it.
    // With neither callback set, access counts as ready.
    if (index == PAGE_BETAS && !(callbacks_.ensure_betas_page ? callbacks_.ensure_betas_page() : beta_access_ready())) {
        // The callback may have changed what shows. For a transient page current_page() is -1,
        // which clears the marks, and check_shown then sets the one that belongs to it.
        check_only(workflow_leave_ ? PAGE_PUBLISH : current_page());
        if (!workflow_leave_) check_shown();
        return;
    }
    if (workflow_leave_) {
        // The question comes after the role and access gates, so nobody is asked to leave a
        // workflow for a page that would not open anyway.
        if (!workflow_leave_(index)) {
            check_only(PAGE_PUBLISH);
            return;
        }
        // Dropped once the workflow has agreed, so the next change of page does not ask again. A
        // refusal keeps it for the next attempt.
        workflow_leave_ = nullptr;
    }
    check_only(index);
    // The host takes over here, so the steps below are skipped: no switch of the stack, no change
    // to the notice and no reload that is owed.
    if (index == PAGE_FORMAT && callbacks_.open_formatter) {
        open_formatter();
        return;
    }
    if (index == PAGE_PUBLISH && callbacks_.new_publication) {
        start_publication();
        return;
    }
    stack_->setCurrentIndex(index);
    // The notice may come from a factory that offers no compact form. Admin gets the tight one,
    // and the other pages shown here restore the full one.
    if (notice_.set_compact) notice_.set_compact(index == PAGE_ADMIN);
    check_only(index);
    const HubPage& shown = pages_[index];
    // These three are rebuilt at each visit through here, if they offer it; the others keep what
    // they last showed.
    if ((index == PAGE_BOOKS || index == PAGE_BETAS || index == PAGE_INSIGHTS) && shown.rebuild) shown.rebuild();
    // This must follow the switch, because reload_library looks at the page that shows before it
    // loads.
    if (reload_owed_) reload_library();
}

void AuthorHub::show_transient(TransientSlot slot, QWidget* page) {
    // A reference into the array, so the assignment at the end fills the slot itself. The slot
    // clears itself if the page is deleted elsewhere.
    QPointer<QWidget>& held = transient_[static_cast<size_t>(slot)];
    if (held) {
        // removeWidget only takes the old page out of the stack; deleteLater then lets it finish
        // if the call came from one of its own handlers. The new page must be a different widget
        // from the one held.
        stack_->removeWidget(held);
        held->deleteLater();
    }
    stack_->addWidget(page);
    check_only(slot == TransientSlot::WORK || slot == TransientSlot::LISTING ? PAGE_BOOKS : PAGE_BETAS);
    stack_->setCurrentWidget(page);
    held = page;
}

// Null when nothing was put in the slot or when its page has since been deleted.
QWidget* AuthorHub::transient_page(TransientSlot slot) const { return transient_[static_cast<size_t>(slot)]; }

void AuthorHub::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Back from the writing window: what the syncs brought meanwhile is loaded before it is read.
    if (reload_owed_) reload_library();
}

void AuthorHub::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    apply_width(event->size().width());
}

void AuthorHub::apply_width(int width) {
    // A hub 949 wide gets the 150 sidebar, and one 950 wide gets the 214.
    const int sidebar = width < NARROW_BELOW ? NARROW_SIDEBAR_WIDTH : SIDEBAR_WIDTH;
    sidebar_scroll_->setFixedWidth(sidebar);
    sidebar_->setMaximumWidth(sidebar);
    fit_brand(sidebar);
}

void AuthorHub::fit_brand(int sidebar) {
    // Resizing calls this constantly, but the pictures are scaled again only when the hub crosses
    // the narrow limit.
    if (sidebar == brand_width_) return;
    brand_width_ = sidebar;
    const QMargins margins = sidebar_->layout()->contentsMargins();
    // With side margins of 14, the wide sidebar leaves 214 - 28 = 186 and the narrow one 150 - 28
    // = 122. The logo's width limit is then 180 or 122.
    const int room = sidebar - margins.left() - margins.right();
    if (logo_label_) {
        logo_label_->setPixmap(QPixmap::fromImage(
            logo_.scaled(std::min(180, room), 50, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    }
    if (!mark_label_) return;
    // The product's name stays whole: the mark beside it shrinks, and gives way when too small.
    brand_title_->ensurePolished();
    // The title must be polished first, or its size hint would miss the style sheet's font. With
    // room 122, a title of 90 and spacing 6, the mark gets 26 and shows; a title of 100 leaves 16,
    // below the limit, and hides it. Spacing can be negative when unset, so it counts as at least
    // 0.
    const int side = std::min(38, room - brand_title_->sizeHint().width() - std::max(brand_->spacing(), 0));
    constexpr int SMALLEST_MARK = 20;
    mark_label_->setVisible(side >= SMALLEST_MARK);
    if (side >= SMALLEST_MARK) mark_label_->setPixmap(mark_.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// ---- operations the pages call ----

void AuthorHub::start_publication() {
    // Without a host callback nothing can have changed, so the library is not loaded again either.
    if (!callbacks_.new_publication) return;
    callbacks_.new_publication();
    refresh();
}

// A host that sets no access check is taken to allow beta reading.
bool AuthorHub::beta_access_ready() { return !callbacks_.ensure_beta_access || callbacks_.ensure_beta_access(); }

void AuthorHub::start_beta() {
    if (!beta_access_ready() || !callbacks_.new_beta) return;
    // Kept just to compare addresses afterwards; the widget may be gone by then and is not used.
    const QWidget* before = stack_->currentWidget();
    callbacks_.new_beta();
    // A host that opened a beta page keeps it; a reload would dispose of it.
    if (stack_->currentWidget() == before) refresh();
}

// The sidebar and the Formatter page pass no record, so the host must accept a null one here. This
// and the four functions after it do nothing when their callback is missing.
void AuthorHub::open_formatter(const ProjectPtr& record) {
    if (callbacks_.open_formatter) callbacks_.open_formatter(record);
}

void AuthorHub::open_query(const ProjectPtr& record) {
    if (callbacks_.open_query) callbacks_.open_query(record);
}

void AuthorHub::open_in_write(const ProjectPtr& record) {
    if (callbacks_.open_in_write) callbacks_.open_in_write(record);
}

void AuthorHub::open_feedback(const ProjectPtr& record) {
    if (callbacks_.open_feedback) callbacks_.open_feedback(record);
}

void AuthorHub::view_as_reader(const ProjectPtr& record) {
    if (callbacks_.view_as_reader) callbacks_.view_as_reader(record);
}

void AuthorHub::manage_project(const ProjectPtr& record) {
    if (!record) return;
    // A beta without a manage_beta callback does nothing; it does not fall through to the
    // publication callback, which takes the records of other kinds.
    if (record->kind == AuthorProjectKind::BETA) {
        if (callbacks_.manage_beta) callbacks_.manage_beta(record);
    } else if (callbacks_.manage_publication) {
        callbacks_.manage_publication(record);
    }
}

void AuthorHub::manage_work(const Projects& work) {
    // The view falls back to a placeholder titled after the first record, or My Books when the
    // list is empty or starts with a null. Either way it replaces the work page opened before.
    QWidget* view = factories_.work_view ? factories_.work_view(*this, work) : nullptr;
    if (!view) view = placeholder_page(work.empty() || !work.front() ? QStringLiteral("My Books") : work.front()->title);
    show_transient(TransientSlot::WORK, view);
}

}  // namespace evrelle::author_hub

#include "moc_author_hub.cpp"
