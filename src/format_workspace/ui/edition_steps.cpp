/*
 * Holds the three edition steps together and gives them shared lookups. Each step receives this
 * holder, through which it reaches the host window and the other steps. build_screens has the host
 * add a page for each step, then fills the edition list. Nothing about running jobs or editions is
 * cached here: busy, edition and cover_bytes ask the host afresh on each call.
 */
#include "format_workspace/ui/edition_steps.h"

#include "format_workspace/ui/book_review_step.h"
#include "format_workspace/ui/edition_host.h"
#include "format_workspace/ui/editions_step.h"
#include "format_workspace/ui/export_step.h"
#include "format_workspace/ui/format_widgets.h"
#include "publishing/print/print_layout.h"
#include "publishing/print/stepper.h"
#include "shell/document_session.h"

#include <QColor>
#include <QEvent>
#include <QPalette>
#include <QScrollArea>

namespace evrelle::format_workspace {

namespace {

// Being a child of the watched widget, the filter is deleted along with it and needs no other
// owner.
class ResizeWatch : public QObject {
public:
    ResizeWatch(QWidget* watched, std::function<void()> resized) : QObject(watched), resized_(std::move(resized)) {
        watched->installEventFilter(this);
    }

protected:
    // The callback runs before the widget handles the resize itself; the event is then passed on,
    // not swallowed.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) resized_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> resized_;
};

}  // namespace

// Defined here because the header only forward-declares Stepper, and unique_ptr needs the complete
// type to delete it.
EditionJobs::EditionJobs() = default;
EditionJobs::~EditionJobs() = default;

void preview_background(QScrollArea* scroll) {
    QWidget* viewport = scroll->viewport();
    viewport->setObjectName(QStringLiteral("FormatPreviewViewport"));
    viewport->setAttribute(Qt::WA_StyledBackground, true);
    viewport->setStyleSheet(PREVIEW_STYLE());
    QPalette palette = viewport->palette();
    const QColor backdrop(QStringLiteral("#e9e2d8"));
    palette.setColor(QPalette::Window, backdrop);
    palette.setColor(QPalette::Base, backdrop);
    viewport->setPalette(palette);
    viewport->setBackgroundRole(QPalette::Window);
    viewport->setAutoFillBackground(true);
}

void on_resize(QWidget* watched, std::function<void()> resized) { new ResizeWatch(watched, std::move(resized)); }

// The steps get this holder while it is still being built: host is already bound, but the editions
// constructor must not touch exports or book_review.
EditionSteps::EditionSteps(EditionHost& host_window)
    : host(host_window),
      editions(std::make_unique<EditionsStep>(*this)),
      exports(std::make_unique<ExportStep>(*this)),
      book_review(std::make_unique<BookReviewStep>(*this)) {}

EditionSteps::~EditionSteps() = default;

void EditionSteps::build_screens() {
    editions->editions_screen(host.page(QStringLiteral("Ebook")));
    exports->preview_screen(host.page(QStringLiteral("Export")));
    book_review->book_review_screen(host.page(QStringLiteral("Book Review")));
    // The rows of the stored editions, so the first of them is there to select.
    editions->refresh_editions();
}

// An EPUB export does not count, since epub_future is not consulted.
bool EditionSteps::busy() const {
    const EditionJobs& jobs = host.edition_jobs();
    return jobs.builder || jobs.exporter;
}

// Returns a pointer into the host's record, not a copy, so writes through it change the record. If
// ids repeat, the first match wins.
Json* EditionSteps::edition(const QString& id) {
    Json& data = host.data();
    if (id.isEmpty() || !data.contains("editions") || !data["editions"].is_array()) return nullptr;
    for (Json& each : data["editions"])
        if (json_text(each, "id") == id) return &each;
    return nullptr;
}

QByteArray EditionSteps::cover_bytes(const Json& edition) {
    const std::string name = to_std(json_text(json_member(edition, "cover", null_json()), "resourceReference"));
    if (name.empty()) return {};
    // An entry found here wins even when its bytes are empty.
    if (const QByteArray* held = host.resources().get(name)) return *held;
    if (const QByteArray* stored = host.session().project().extra.get(name)) return *stored;
    return {};
}

void EditionSteps::clear_previews() {
    exports->clear();
    book_review->clear();
}

}  // namespace evrelle::format_workspace
