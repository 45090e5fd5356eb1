#include "format_workspace/ui/format_window.h"

#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "format_workspace/ui/format_chrome.h"
#include "format_workspace/ui/format_widgets.h"
#include "format_workspace/ui/format_window_jobs.h"
#include "format_workspace/ui/review_status_label.h"
#include "format_workspace/ui/review_step.h"
#include "format_workspace/ui/section_editor.h"
#include "model/mapping/document_format.h"
#include "publish/work_details.h"
#include "publishing/edition_record.h"
#include "shell/command_registry.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "theme/author_theme.h"
#include "theme/scrolled_page.h"

#include <QAction>
#include <QBoxLayout>
#include <QEvent>
#include <QKeySequence>
#include <QFont>
#include <QLabel>
#include <QScrollArea>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <iterator>

namespace evrelle::format_workspace {

namespace {

// A stored step is used only when it is a whole number from 1 to 6.
int stored_step(const Json& data) {
    const Json& step = json_member(data, "currentStep", null_json());
    if (step.is_number_integer() || step.is_number_unsigned()) {
        const auto value = step.get<long long>();
        if (value >= 1 && value <= 6) return static_cast<int>(value);
    }
    return 1;
}

QString continue_caption(int step) {
    switch (step) {
    case 1: return QStringLiteral("Continue to Book Design →");
    case 2: return QStringLiteral("Continue to Book Matter →");
    case 3: return QStringLiteral("Continue to Ebook →");
    case 4: return QStringLiteral("Review Book →");
    case 6: return QStringLiteral("Continue to Export →");
    default: return QStringLiteral("Back to Book Review");
    }
}

// A timer that fires once, `ms` after its last start: asked again meanwhile, it still fires once.
QTimer* single_shot(QObject* owner, int ms) {
    auto* timer = new QTimer(owner);
    timer->setSingleShot(true);
    timer->setInterval(ms);
    return timer;
}

// The text of the first paragraph in the Subtitle style, as an imported Word document keeps it.
QString subtitle_paragraph(const QTextDocument* document) {
    if (!document) return {};
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().stringProperty(model::slot::PARAGRAPH_STYLE).trimmed().toLower() != QLatin1String("subtitle"))
            continue;
        if (const QString text = block.text().simplified(); !text.isEmpty()) return text;
    }
    return {};
}

}  // namespace

FormatterWindow::FormatterWindow(shell::DocumentSession& session)
    : QMainWindow(&session.window()), session_(session), jobs_(std::make_unique<Jobs>()) {
    // 1. The record first: a record that cannot be used builds nothing.
    data_ = publishing::metadata(session.project());
    // A design without a title starts from the Title paragraph the manuscript opens with, as Publish does.
    if (Json& setup = data_["setup"]; json_text(setup, "title").trimmed().isEmpty()) {
        const QTextDocument* document = session.editor() ? session.editor()->core().document() : nullptr;
        if (const QString title = publish::default_work_title(session.project().settings, document); !title.isEmpty())
            setup["title"] = to_std(title);
    }
    // And the subtitle from the manuscript's Subtitle paragraph.
    if (Json& setup = data_["setup"]; json_text(setup, "subtitle").trimmed().isEmpty()) {
        if (const QString subtitle = subtitle_paragraph(session.editor() ? session.editor()->core().document() : nullptr);
            !subtitle.isEmpty())
            setup["subtitle"] = to_std(subtitle);
    }
    // Likewise the author: the name the manuscript carries (a Word file's creator), else the account's.
    if (Json& setup = data_["setup"]; json_text(setup, "author").trimmed().isEmpty()) {
        QString author = json_text(session.project().manifest, "author").trimmed();
        if (author.isEmpty()) author = account_author_name(session.window());
        if (!author.isEmpty()) setup["author"] = to_std(author);
    }
    loaded_book_choices_ = book_choices(data_);
    resume_step_ = stored_step(data_);

    // 2. The window.
    setObjectName(QStringLiteral("FormatterWindow"));
    setFont(QFont(QStringLiteral("Inter"), 10));
    setWindowTitle(QStringLiteral("Evrelle Professional Book Formatter — ") + session.title());
    resize(1180, 780);
    setMinimumSize(720, 580);

    auto* central = new QWidget(this);
    auto* outer = new QVBoxLayout(central);
    format_outer_ = outer;
    setCentralWidget(central);
    // The look (the shared theme, then the window's own rules) goes on before the pages are built:
    // a style sheet set over a whole book's review and step screens restyles every widget of them,
    // which held the window about a quarter of a second.
    workspace::author_theme::apply_workflow_theme(this);
    setStyleSheet(styleSheet() + STYLE() + PREVIEW_STYLE() + REVIEW_STYLE());

    // 3-5. Header, indicator, status line, the pages in their splitter, the footer. The chrome
    // comes first: the Review page places its own set of it.
    chrome_ = std::make_unique<FormatChrome>([this] { workflow_back(); }, [this] { workflow_forward(); },
                                             [this](int step) { navigate_step(step); });
    const FormatChrome::Set& frame = chrome_->frame();
    outer->addWidget(frame.header);
    outer->addWidget(frame.steps);
    outer->addWidget(frame.status);
    workspace_ = new QSplitter(Qt::Horizontal);
    workspace_->setChildrenCollapsible(false);
    tabs_ = new QTabWidget;
    tabs_->setObjectName(QStringLiteral("FormatTabs"));
    tabs_->tabBar()->hide();
    workspace_->addWidget(tabs_);
    outer->addWidget(workspace_, 1);
    build_pages();
    outer->addWidget(frame.footer);
    chrome_->order_focus();
    framed_ = true;

    // 6. Only Review and Ebook (which navigation guards) stay enabled until a check says more.
    for (int step : {2, 3, 5, 6}) tabs_->setTabEnabled(step, false);

    // 7. The step screens fill their controls from the record.
    loading_ = false;

    // 8. Timers and signals.
    timer_ = new QTimer(this);
    timer_->setInterval(POLL_MS);
    live_timer_ = single_shot(this, LIVE_DEBOUNCE_MS);
    catalog_timer_ = single_shot(this, CATALOG_DEBOUNCE_MS);
    // Work a step change or an edit leaves for the next turn of the loop, done once however often
    // it was asked for meanwhile.
    settle_timer_ = single_shot(this, 0);
    registration_timer_ = single_shot(this, 0);
    connect_signals();

    // 9. The window's own margins, over the theme's.
    outer->setContentsMargins(20, 12, 20, 16);
    outer->setSpacing(10);

    // 10. Review first; the check starts once the window stands.
    loading_ = true;
    tabs_->setCurrentIndex(1);
    loading_ = false;
    update_workflow();
    refresh_header_state();
    register_format_project();
    QTimer::singleShot(0, this, [this] {
        if (!retired_) jobs_->run_preflight(*this);
    });
}

FormatterWindow::~FormatterWindow() = default;

QVBoxLayout* FormatterWindow::page(const QString& title) {
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    workspace::scroll_page_on_wheel(scroll);
    tabs_->addTab(scroll, title);
    return layout;
}

void FormatterWindow::build_pages() {
    // Page numbers equal step numbers; page 0 is never shown.
    page(QStringLiteral("Preparation"));
    preflight_screen();
    build_step_screens();
}

void FormatterWindow::preflight_screen() { jobs_->build_review(*this); }

void FormatterWindow::connect_signals() {
    connect(timer_, &QTimer::timeout, this, [this] { poll(); });
    connect(catalog_timer_, &QTimer::timeout, this, [this] { register_format_project(); });
    connect(registration_timer_, &QTimer::timeout, this, [this] { register_format_project(); });
    connect(settle_timer_, &QTimer::timeout, this, [this] { settle_edits(); });
    connect(live_timer_, &QTimer::timeout, this, [this] {
        if (!retired_) start_live_preview();
    });
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) { step_changed(index); });
    if (editor::PagedEditor* editor = session_.editor())
        connect(editor->core().document(), &QTextDocument::contentsChanged, this, [this] { source_changed(); });
    // Ctrl+S saves the manuscript while the window stands on its own; as a page of the author
    // workspace the main window's own keys serve, and a second one would make the key ambiguous.
    save_action_ = new QAction(this);
    save_action_->setShortcut(QKeySequence::Save);
    save_action_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(save_action_);
    connect(save_action_, &QAction::triggered, this,
            shell::guarded(QStringLiteral("Save"), [this] { session_.save(); }));
    connect(&session_, &shell::DocumentSession::replacing, this, [this] { retire(); });
    connect(&session_, &shell::DocumentSession::ending, this, [this] { retire(); });
    // The header and the rest of a manuscript change follow the window's one pass after each
    // event, never the keystroke itself; every `changed` of the session is recorded for it.
    session_.window().refresh().subscribe(shell::ALL_CHANGES, [this](shell::Changes) { after_refresh(); }, this);
}

void FormatterWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ParentChange && save_action_) save_action_->setEnabled(isWindow());
}

void FormatterWindow::after_refresh() {
    if (retired_) return;
    // The keystroke paints first: the window takes in the change on the next turn, where going
    // back to Review (laying out its page) is a step of its own. Until then the guards set by the
    // keystroke hold back every result made from the old text.
    if (source_stale_) settle_timer_->start();
    refresh_header_state();
}

// ---- the step flow ----

int FormatterWindow::current_step() const { return std::max(1, tabs_->currentIndex()); }

bool FormatterWindow::available(int step) const {
    return available(step, step != 1 && step != 3 && jobs_->book && review_ready());
}

bool FormatterWindow::available(int step, bool ready) const {
    if (step == 1) return true;
    if (!jobs_->book) return false;
    if (step == 3) return true;
    if (!ready || !tabs_->isTabEnabled(step)) return false;
    return step != 6 || edition_selected();
}

void FormatterWindow::update_workflow() {
    if (!framed_) return;
    const int step = current_step();
    jobs_->sync_review_layout(*this, step == 1);
    // The review's readiness reads every finding: once for all the steps.
    const bool ready = jobs_->book && review_ready();
    chrome_->update_steps(step, [this, ready](int index) { return available(index, ready); }, completed_steps_);
    bool enabled = true;
    if (step <= 3) enabled = available(step + 1, ready);
    else if (step == 4) enabled = ready && edition_selected();
    chrome_->update_footer(step, continue_caption(step), step != 5, enabled);
}

void FormatterWindow::settle_edits() {
    if (!retired_ && source_stale_) finish_source_change();
}

void FormatterWindow::navigate_step(int step) {
    if (retired_ || step < 1 || step > 6) return;
    // Never onto a step over a book the manuscript no longer matches.
    settle_edits();
    if (step >= 4 && !ensure_initial_edition()) return;
    if (!tabs_->isTabEnabled(step)) return;
    if (step == 6) {
        review_book();
    } else if (step == 5 && jobs_->edition_id.isEmpty()) {
        build_preview(true);
    } else {
        tabs_->setCurrentIndex(step);
    }
}

void FormatterWindow::workflow_back() {
    const int* begin = std::begin(SHOWN_ORDER);
    const int* at = std::find(begin, std::end(SHOWN_ORDER), current_step());
    navigate_step(at == begin || at == std::end(SHOWN_ORDER) ? 1 : *(at - 1));
}

void FormatterWindow::workflow_forward() {
    const int step = current_step();
    if (step <= 3) {
        if (step == 1) {
            data_["dashboardStarted"] = true;
            persist();
            register_format_project();
        }
        completed_steps_.insert(step);
        navigate_step(step + 1);
        update_workflow();
    } else if (step == 4) {
        review_book();
    } else if (step == 6) {
        build_preview(true);
    } else {
        navigate_step(6);
    }
}

void FormatterWindow::step_changed(int index) {
    if (retired_) return;
    if (!loading_ && index >= 1 && index <= 6) {
        if (index > 1 && jobs_->book && review_ready()) data_["dashboardStarted"] = true;
        data_["currentStep"] = index;
        persist();
        // The catalog file follows on the next turn, so the step shows first; retiring writes it
        // in any case.
        registration_timer_->start();
    }
    update_workflow();
    if (jobs_->live) jobs_->live->step_changed(index);
}

bool FormatterWindow::review_ready() const { return jobs_->review_ready(*this); }

void FormatterWindow::select_edition(const QString& id) {
    selected_edition_ = id;
    update_workflow();
}

// ---- shared state ----

std::optional<publishing::Book>& FormatterWindow::book() { return jobs_->book; }
model::ExtraEntries& FormatterWindow::resources() { return jobs_->resources; }
bool FormatterWindow::edition_building() const { return jobs_->builder != nullptr; }
void FormatterWindow::set_status(const QString& text) { chrome_->set_status(text); }
QWidget* FormatterWindow::header() const { return chrome_->shown().header; }
FormatStepIndicator* FormatterWindow::steps() const { return chrome_->shown().steps; }
ReviewStatusLabel* FormatterWindow::status() const { return chrome_->shown().status; }
FormatFooterNavigation* FormatterWindow::footer() const { return chrome_->shown().footer; }
QLabel* FormatterWindow::cover_label() const { return chrome_->shown().cover; }
QLabel* FormatterWindow::title_label() const { return chrome_->shown().title; }
shell::Prompts& FormatterWindow::prompts() { return session_.window().prompts(); }

void FormatterWindow::leave_for_manuscript() {
    session_.formatter_review = this;
    // As a hub page the window goes with the hub; as a window of its own it steps aside.
    if (isWindow()) hide();
}

}  // namespace evrelle::format_workspace

#include "moc_format_window.cpp"
