/*
 * Shows a facing-page view of the whole draft beside the format steps and keeps it current as the
 * choices change. A change goes through schedule, which drops the running build and starts the
 * window's timer; build or build_edition then puts a new Stepper in the window's slot, and finish
 * swaps the finished layout onto the canvas. The old pages stay visible until the new ones are
 * ready. Replaced layouts go to a queue and are freed in slices while no build is running.
 */
#include "format_workspace/ui/live_preview.h"

#include "common/error.h"
#include "format_workspace/ui/design_step.h"
#include "format_workspace/ui/format_ui.h"
#include "format_workspace/ui/format_widgets.h"
#include "format_workspace/ui/review_host.h"
#include "publishing/edition_record.h"
#include "publishing/print/generator.h"
#include "publishing/print/print_layout.h"
#include "publishing/print/stepper.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

namespace evrelle::format_workspace {

namespace {

// Generated pages whose blank text would stop the draft; the live copy shows a placeholder.
const std::pair<const char*, const char*> TEXT_PAGES[] = {
    {"Dedication", "dedication"},           {"Epigraph", "epigraph"},         {"Also By", "alsoBy"},
    {"Custom", "custom"},                   {"Acknowledgments", "acknowledgments"},
    {"About the Author", "aboutAuthor"},    {"A Note from the Author", "authorNote"},
};

// Edits the pages in place. An enabled Dedication whose text is empty or only spaces gets the
// placeholder in its dedication field; a page with text, an unlisted kind or an enabled value
// other than true is left alone.
void fill_blank_pages(Json& pages) {
    if (!pages.is_array()) return;
    for (Json& page : pages) {
        if (!page.is_object() || json_member(page, "enabled", null_json()) != Json(true)) continue;
        const QString kind = json_text(page, "kind");
        for (const auto& [name, field] : TEXT_PAGES) {
            if (kind != QLatin1String(name)) continue;
            if (!page["fields"].is_object()) page["fields"] = Json::object();
            if (json_text(page["fields"], field).trimmed().isEmpty()) page["fields"][field] = "Add your text here.";
        }
    }
}

// The layout and the coroutine stepping it travel together; the coroutine goes first.
struct Build {
    std::shared_ptr<publishing::PrintLayout> layout;
    publishing::Generator<QString> pages;
};

}  // namespace

// Works on a copy of the setup, so the default title and author do not reach the caller's data.
// The blank pages are filled last, once both matter lists are in the edition.
Json live_edition(const Json& data, const QString& revision) {
    Json setup = json_member(data, "setup", null_json());
    if (!setup.is_object()) setup = Json::object();
    if (json_text(setup, "title").trimmed().isEmpty()) setup["title"] = "Untitled Book";
    if (json_text(setup, "author").trimmed().isEmpty()) setup["author"] = "Author";
    Json edition = publishing::new_edition(setup, json_member(data, "frontMatter", null_json()), revision);
    for (const char* key : {"backMatter", "matterSections", "formattingActions", "reviewDecisions"}) {
        const Json& value = json_member(data, key, null_json());
        edition[key] = value.is_null() ? Json::array() : value;
    }
    fill_blank_pages(edition["frontMatter"]);
    fill_blank_pages(edition["backMatter"]);
    return edition;
}

// Indexes count from zero and the label from one, so shown {1, 2} of 180 gives 2–3. An index
// outside the book is dropped: {-1, 0} of 180 reads "Pages 1 of 180".
QString live_label(const std::vector<int>& shown, int count) {
    QStringList numbers;
    for (int index : shown)
        if (index >= 0 && index < count) numbers << QString::number(index + 1);
    return QStringLiteral("Pages ") + numbers.join(QStringLiteral("–")) + QStringLiteral(" of ") + QString::number(count);
}

// Takes the tighter of the two fits after leaving 20 pixels free each way. A viewport of 820 by
// 620 with pages of 400 by 500 gives 800 / 800 = 1.0 across and 600 / 500 = 1.2 down, so the
// result is 1.0. Below 20 pixels the quotient turns negative, which the floor catches.
double spread_zoom(double viewport_width, double viewport_height, double page_width, double page_height) {
    return std::max(0.01, std::min((viewport_width - 20) / (2 * page_width), (viewport_height - 20) / page_height));
}

LivePreview::LivePreview(ReviewHost& host, const StepLinks& links, std::unique_ptr<publishing::Stepper>& builder,
                         QObject* parent)
    : QObject(parent), host_(host), links_(links), builder_(builder), discard_timer_(new QTimer(this)) {
    discard_timer_->setInterval(publishing::STEP_INTERVAL_MS);
    connect(discard_timer_, &QTimer::timeout, this, [this] { discard_some(); });
}

LivePreview::~LivePreview() = default;

// Creates the widgets the other methods write to, so it has to run before schedule, build or
// finish.
QWidget* LivePreview::live_screen(QSplitter* splitter) {
    live_panel = new QWidget;
    live_panel->setObjectName(QStringLiteral("LivePreviewPanel"));
    live_panel->setMinimumWidth(300);
    auto* column = new QVBoxLayout(live_panel);
    column->setContentsMargins(16, 0, 0, 0);
    column->addWidget(text(QStringLiteral("Live Preview"), QStringLiteral("cardTitle")));
    live_note = text(QStringLiteral("Complete interior · your design updates automatically."), QStringLiteral("muted"));
    live_note->setObjectName(QStringLiteral("LiveNote"));
    column->addWidget(live_note);

    auto* navigation = new QHBoxLayout;
    previous = button(QStringLiteral("‹"), [this] { live_page(-1); }, navigation);
    previous->setAccessibleName(QStringLiteral("Previous live spread"));
    live_page_label = text(QStringLiteral("Preparing preview…"));
    live_page_label->setAlignment(Qt::AlignCenter);
    navigation->addWidget(live_page_label, 1);
    live_page_input = new QSpinBox;
    live_page_input->setPrefix(QStringLiteral("Page "));
    live_page_input->setRange(1, 1);
    live_page_input->setKeyboardTracking(false);
    live_page_input->setAccessibleName(QStringLiteral("Jump to preview page"));
    connect(live_page_input, &QSpinBox::editingFinished, this, [this] { jump_live_page(live_page_input->value()); });
    navigation->addWidget(live_page_input);
    next = button(QStringLiteral("›"), [this] { live_page(1); }, navigation);
    next->setAccessibleName(QStringLiteral("Next live spread"));
    column->addLayout(navigation);

    live_scroll = new QScrollArea;
    live_scroll->setAlignment(Qt::AlignCenter);
    live_scroll->setFrameShape(QFrame::NoFrame);
    live_scroll->viewport()->setObjectName(QStringLiteral("FormatPreviewViewport"));
    live_canvas = new PageCanvas;
    live_canvas->facing = true;
    live_scroll->setWidget(live_canvas);
    live_scroll->viewport()->installEventFilter(this);
    column->addWidget(live_scroll, 1);

    auto* zoom_row = new QHBoxLayout;
    live_fit = new QCheckBox(QStringLiteral("Fit Spread"));
    live_fit->setChecked(true);
    connect(live_fit, &QCheckBox::toggled, this, [this] { refresh_live_canvas(); });
    zoom_row->addWidget(live_fit);
    zoom_row->addStretch();
    live_zoom = new QSpinBox;
    live_zoom->setRange(1, 200);
    live_zoom->setSuffix(QStringLiteral("%"));
    live_zoom->setMaximumWidth(90);
    // Set before the connection below; live_zoom_changed would take it for a zoom chosen by hand
    // and untick Fit Spread.
    live_zoom->setValue(100);
    connect(live_zoom, &QSpinBox::valueChanged, this, [this](int percent) { live_zoom_changed(percent); });
    zoom_row->addWidget(live_zoom);
    column->addLayout(zoom_row);

    splitter->addWidget(live_panel);
    splitter->setSizes({460, 660});
    connect(splitter, &QSplitter::splitterMoved, this, [this] { refresh_live_canvas(); });
    live_panel->hide();
    return live_panel;
}

// An unset readiness callback counts as ready. build_edition does not use this gate: it asks only
// for a live host and a book.
bool LivePreview::allowed() const {
    return !host_.retired() && host_.book() && (!links_.review_ready || links_.review_ready());
}

bool LivePreview::building() const { return builder_ != nullptr; }

// Compares the choices stored with the shown pages to the current ones. Pages from build_edition
// carry null, so they do not count as up to date.
bool LivePreview::up_to_date() const {
    return rendering_ && !rendering_from_.is_null() && rendering_from_ == book_choices(host_.data());
}

void LivePreview::step_changed(int step) {
    if (!live_panel) return;
    live_panel->setVisible(step >= 2 && step <= 4);
    if ((step == 2 || step == 3) && host_.book()) host_.schedule_live_preview();
    // The viewport gets its new size only once the panel has been laid out, so the fit waits for
    // the next turn of the loop.
    QTimer::singleShot(0, this, [this] { refresh_live_canvas(); });
}

// Drops the running build at once, since its choices are out of date, while the shown pages stay.
// Starting the timer again restarts its wait, so a burst of changes leads to one build.
void LivePreview::schedule(QTimer* timer) {
    if ((links_.loading && links_.loading()) || !allowed()) return;
    builder_.reset();
    discard(std::exchange(building_, nullptr));
    live_note->setText(QStringLiteral("Updating the complete interior…"));
    timer->start();
}

void LivePreview::build() {
    if (!allowed()) return;
    try {
        // The edition is made before start runs, so choices that live_edition refuses leave the
        // shown pages untouched.
        start(live_edition(host_.data(), host_.book()->source_revision));
        // Recorded once start has succeeded, for finish to pass on to the shown pages. It holds
        // the choices, not the edition with its placeholders, because up_to_date compares choices.
        building_from_ = book_choices(host_.data());
    } catch (const std::exception& failure) {
        live_note->setText(QStringLiteral("Preview needs valid choices: ") + error_text(failure));
    }
}

void LivePreview::build_edition(const Json& edition) {
    if (host_.retired() || !host_.book()) return;
    try {
        start(edition);
        building_from_ = nullptr;
    } catch (const std::exception& failure) {
        live_note->setText(QStringLiteral("Preview could not update: ") + error_text(failure));
    }
}

void LivePreview::start(const Json& edition) {
    // The builder goes first because it owns the coroutine that works on the layout. building_
    // still holds that layout here, so the reset does not free it in one go; discard takes it over
    // for slow freeing.
    builder_.reset();
    discard(std::exchange(building_, nullptr));
    auto build = std::make_shared<Build>();
    build->layout = std::make_shared<publishing::PrintLayout>(*host_.book(), edition, host_.resources());
    build->pages = build->layout->build();
    building_ = build->layout;
    builder_ = std::make_unique<publishing::Stepper>([build] { return build->pages.next(); });
    host_.start_poll();
}

void LivePreview::finish(const QString& failure) {
    builder_.reset();
    std::shared_ptr<publishing::PrintLayout> made = std::exchange(building_, nullptr);
    if (!failure.isEmpty() || !made) {
        discard(std::move(made));
        live_note->setText(QStringLiteral("Preview could not update: ") + failure);
        return;
    }
    // The canvas holds a plain pointer, so it moves to the new layout before the old one is queued
    // for freeing.
    live_canvas->rendering = made.get();
    discard(std::exchange(rendering_, std::move(made)));
    rendering_from_ = std::exchange(building_from_, nullptr);
    const int count = int(rendering_->pages().size());
    // Keeps the reader's place where it can: index 40 in a book that now has 30 pages becomes 29.
    live_canvas->page = std::clamp(live_canvas->page, 0, std::max(0, count - 1));
    if (!live_focus_kind.isEmpty()) {
        // Opens at the first page of the first section of the asked kind, or at index 0 if that
        // section has no pages. If no section has the kind, the place stays. The request is
        // cleared either way, so later builds do not jump.
        for (const publishing::Section& section : rendering_->sections()) {
            if (section.kind != live_focus_kind) continue;
            const auto& pages = rendering_->pages();
            const auto first = std::find_if(pages.begin(), pages.end(),
                                            [&](const publishing::PrintPage& page) { return page.chapter_id == section.id; });
            live_canvas->page = first == pages.end() ? 0 : int(first - pages.begin());
            break;
        }
        live_focus_kind.clear();
    }
    refresh_live_canvas();
    live_note->setText(QStringLiteral("Complete interior · draft preview"));
    if (rendered) rendered();
}

// Drops both the running build and the shown pages. up_to_date then turns false because rendering_
// is null, although rendering_from_ keeps its value.
void LivePreview::clear() {
    builder_.reset();
    discard(std::exchange(building_, nullptr));
    discard(std::exchange(rendering_, nullptr));
    if (live_canvas) {
        live_canvas->rendering = nullptr;
        live_canvas->update();
    }
}

void LivePreview::discard(std::shared_ptr<publishing::PrintLayout> layout) {
    if (!layout) return;
    discarded_.push_back(std::move(layout));
    if (!discard_timer_->isActive()) discard_timer_->start();
}

// Frees the oldest layout first, a slice at a time, until half the step budget is spent. A layout
// leaves the queue once its discard returns true; what remains waits for the next tick.
void LivePreview::discard_some() {
    // A running build keeps the thread's share; the freeing waits for it.
    if (building()) return;
    constexpr int PARAGRAPHS = 400;  // a few milliseconds of freeing
    QElapsedTimer clock;
    clock.start();
    while (!discarded_.empty() && clock.elapsed() < publishing::STEP_BUDGET_MS / 2) {
        if (discarded_.front()->discard(PARAGRAPHS)) discarded_.erase(discarded_.begin());
    }
    if (discarded_.empty()) discard_timer_->stop();
}

void LivePreview::refresh_live_canvas() {
    if (host_.retired() || !rendering_ || !live_canvas) return;
    if (live_fit->isChecked()) {
        const QSize viewport = live_scroll->viewport()->size();
        live_canvas->zoom = spread_zoom(viewport.width(), viewport.height(), rendering_->width(), rendering_->height());
        // Without the blocker, setValue would reach live_zoom_changed, which unticks Fit Spread.
        // The box shows a rounded value: a zoom of 0.456 reads 46% while the canvas keeps 0.456.
        const QSignalBlocker quiet(live_zoom);
        live_zoom->setValue(int(std::lround(live_canvas->zoom * 100)));
    }
    live_canvas->refresh();
    const int count = int(rendering_->pages().size());
    {
        const QSignalBlocker quiet(live_page_input);
        live_page_input->setRange(1, std::max(1, count));
        live_page_input->setValue(live_canvas->page + 1);
    }
    live_page_label->setText(live_label(live_canvas->visible_pages(), count));
}

// Counts from the left page of the visible spread, so it does not matter which of the two pages is
// current. From left index 3, a delta of 1 goes to 5 and -1 goes to 1; the ends are clamped.
void LivePreview::live_page(int delta) {
    if (!rendering_) return;
    const int count = int(rendering_->pages().size());
    const std::vector<int> shown = live_canvas->visible_pages();
    const int left = shown.front();
    live_canvas->page = std::clamp(left + 2 * delta, 0, std::max(0, count - 1));
    refresh_live_canvas();
}

void LivePreview::jump_live_page(int number) {
    if (!rendering_) return;
    const int count = int(rendering_->pages().size());
    live_canvas->page = std::clamp(number - 1, 0, std::max(0, count - 1));
    refresh_live_canvas();
}

// Fitting has to be off before the refresh, which would otherwise replace the chosen zoom at once.
// The checkbox is kept quiet so that its own refresh does not run first with the old zoom. 150
// becomes 1.5.
void LivePreview::live_zoom_changed(int percent) {
    {
        const QSignalBlocker quiet(live_fit);
        live_fit->setChecked(false);
    }
    live_canvas->zoom = percent / 100.0;
    refresh_live_canvas();
}

bool LivePreview::eventFilter(QObject* watched, QEvent* event) {
    // A burst of resizes fits once, on the next turn of the loop.
    if (live_scroll && watched == live_scroll->viewport() && event->type() == QEvent::Resize && !refresh_queued_) {
        refresh_queued_ = true;
        QTimer::singleShot(0, this, [this] {
            // Cleared before the refresh, so a resize that the refresh itself causes can queue
            // another one.
            refresh_queued_ = false;
            refresh_live_canvas();
        });
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace evrelle::format_workspace
