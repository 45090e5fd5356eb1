#include "format_workspace/ui/format_window_jobs.h"

#include "author_hub/catalog.h"
#include "author_hub/hub/author_hub.h"
#include "author_hub/records.h"
#include "common/error.h"
#include "common/images/pictures.h"
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "format_workspace/ui/format_chrome.h"
#include "format_workspace/ui/format_widgets.h"
#include "format_workspace/ui/review_status_label.h"
#include "publishing/edition_record.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/prompts.h"

#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <memory>

namespace evrelle::format_workspace {

namespace {

// Where a finished export went, as a sentence: the program opens no viewer for it.
QString saved_at(const QString& file) {
    return file.isEmpty() ? QString() : QStringLiteral(" It is at ") + QDir::toNativeSeparators(file) + QLatin1Char('.');
}

bool set_true(const Json& object, const char* key) {
    const Json& value = json_member(object, key, null_json());
    return value.is_boolean() && value.get<bool>();
}

// Adds or updates the hub's record of the project; true when the hub must show it anew.
bool update_hub_record(author_hub::AuthorHub& hub, const QString& project_id, const QString& title,
                       const QString& path) {
    author_hub::Projects& projects = hub.projects();
    author_hub::ProjectPtr record;
    for (const author_hub::ProjectPtr& each : projects)
        if (each && each->project_id == project_id && each->kind == author_hub::AuthorProjectKind::BOOK) {
            record = each;
            break;
        }
    bool render = !record;
    if (!record) {
        record = author_hub::make_project(project_id, title);
        record->kind = author_hub::AuthorProjectKind::BOOK;
        record->status = author_hub::AuthorProjectStatus::DRAFT;
        projects.push_back(record);
    } else if (!record->extra.contains("format_project") || record->manuscript_path != path) {
        render = true;
    }
    record->extra["format_project"] = true;
    record->extra["local_available"] = true;
    record->manuscript_path = path;
    // A published book keeps the title its listing carries.
    if (record->remote_id.isEmpty() && record->title != title) {
        record->title = title;
        render = true;
    }
    return render;
}

}  // namespace

// ---- the record ----

void FormatterWindow::persist() {
    if (loading_ || retired_ || session_.closed() || session_.read_only() || !session_.editor()) return;
    // A record Publish made only for its book details is a Format record from now on.
    data_.erase("publishMatterOnly");
    // Steps write the record back as they are shown; only a record that differs is a change.
    Json& stored = session_.editor()->core().project().settings["publishing"];
    if (stored != data_) {
        stored = data_;
        session_.on_change();
    }
    refresh_header_state();
    show_built_in_hub();
}

void FormatterWindow::show_built_in_hub() {
    // A built edition makes the book's formatting ready at once, not only after the next save.
    const model::ProjectRecord& project = session_.project();
    if (!publishing::has_built_edition(project.settings)) return;
    auto* hub = qobject_cast<author_hub::AuthorHub*>(session_.window().author_hub());
    if (!hub) return;
    const QString project_id = json_text(project.manifest, "projectId");
    for (const author_hub::ProjectPtr& each : hub->projects()) {
        if (!each || each->project_id != project_id || each->kind != author_hub::AuthorProjectKind::BOOK) continue;
        const auto known = each->extra.find("format_status");
        if (known != each->extra.end() && known->is_string() && known->get<std::string>() == "formatted") return;
        each->extra["format_status"] = "formatted";
        if (!hub->load_pending()) hub->_render_projects(hub->account());
        return;
    }
}

// ---- the header and the catalog ----

void FormatterWindow::refresh_header_state() {
    if (retired_) return;
    show_cover();
    catalog_timer_->start();
    QString saved = QStringLiteral("Not yet saved");
    if (session_.dirty()) saved = QStringLiteral("Unsaved changes");
    else if (session_.path()) saved = QStringLiteral("Saved ✓");
    chrome_->set_header(
        publishing::book_title(json_member(data_, "setup", null_json()), true), saved,
        QStringLiteral("Save the Evrelle manuscript in Rudiz to retain publishing editions and review notes."));
}

// The cover's bytes come from the manuscript file, so they are decoded under the picture limits,
// and only when another stored cover became the newest, not on every change of the session.
void FormatterWindow::show_cover() {
    QString reference;
    const QByteArray bytes = publishing::stored_formatter_cover(session_.project(), &reference);
    if (cover_shown_ && reference == shown_cover_) return;
    cover_shown_ = true;
    shown_cover_ = reference;
    QPixmap pixmap;
    if (!bytes.isEmpty()) {
        const pictures::Decoded decoded = pictures::decode(bytes);
        if (decoded.ok())
            pixmap = QPixmap::fromImage(
                decoded.image.scaled(chrome_->frame().cover->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    chrome_->set_cover(pixmap);
}

void FormatterWindow::register_format_project() {
    // Written now, the record makes the write that a save left for later needless.
    catalog_timer_->stop();
    if (!set_true(data_, "dashboardStarted")) return;
    const model::ProjectRecord& project = session_.project();
    const QString project_id = json_text(project.manifest, "projectId");
    QString title = json_text(json_member(data_, "setup", null_json()), "title").trimmed();
    if (title.isEmpty()) title = session_.title();
    const QString path = session_.path().value_or(QString());
    shell::MainWindow& main = session_.window();
    try {
        author_hub::catalog::register_project(main.location(), project_id, title, path,
                                              QLatin1String(author_hub::catalog::FORMAT_PROJECTS), true);
        auto* hub = qobject_cast<author_hub::AuthorHub*>(main.author_hub());
        if (hub && update_hub_record(*hub, project_id, title, path)) {
            if (hub->load_pending()) hub->refresh();
            else hub->_render_projects(hub->account());
        }
    } catch (const std::exception& failure) {
        if (!retired_) set_status(QStringLiteral("Could not update the Format dashboard entry: ") + error_text(failure));
    }
}

// ---- work in progress ----

void FormatterWindow::start_poll() {
    if (!retired_ && !timer_->isActive()) timer_->start();
}

void FormatterWindow::poll() {
    if (retired_) return;
    Jobs& jobs = *jobs_;

    // The page generators running side by side share one tick's slice, and the work that closes an
    // edition build waits for a tick of its own, so no tick holds the window much longer than one
    // slice.
    const auto running = [](const std::unique_ptr<publishing::Stepper>& job) { return job && !job->finished(); };
    const auto building = [&] { return running(jobs.builder) && !source_stale_; };
    const int budget = SLICE_MS /
                       std::max(1, int(running(jobs.live_builder)) + int(building()) + int(running(jobs.exporter)));

    // The tick that closes an edition build is its own: no live slice shares it.
    const bool closing = jobs.builder && jobs.builder->finished() && !source_stale_;
    if (!closing && jobs.live_builder && jobs.live_builder->tick(budget)) {
        const QString failure = jobs.live_builder->failure();
        jobs.live_builder.reset();
        finish_live_preview(failure);
    }

    if (jobs.epub_future && jobs.epub_future->isFinished()) {
        QFuture<void> finished = *jobs.epub_future;
        jobs.epub_future.reset();
        try {
            finished.waitForFinished();
            QString saved = QStringLiteral("Reflowable EPUB saved. Review it in your target reader before publishing.") +
                            saved_at(jobs.epub_file);
            if (!jobs.epub_notice.isEmpty()) saved += QLatin1Char(' ') + jobs.epub_notice;
            set_status(saved);
        } catch (const std::exception& failure) {
            error(failure);
        }
    }

    jobs.poll_preflight(*this);
    if (retired_) return;

    // A build over text that changed since is dropped by the pass that follows the edit.
    if (building()) {
        jobs.builder->tick(budget);
    } else if (jobs.builder && jobs.builder->finished() && !source_stale_) {
        const QString failure = jobs.builder->failure();
        jobs.builder.reset();
        if (failure.isEmpty()) finish_preview();
        else error(failure);
    }

    if (jobs.exporter && jobs.exporter->tick(budget)) {
        const QString failure = jobs.exporter->failure();
        jobs.exporter.reset();
        sync_pdf_button();
        if (failure.isEmpty())
            set_status(QStringLiteral("Complete interior PDF saved.") + saved_at(jobs.pdf_file) +
                       (jobs.pdf_notice.isEmpty() ? QString() : QLatin1Char(' ') + jobs.pdf_notice));
        else error(failure);
    }

    if (retired_) return;
    if (!jobs.preflight_pending() && !jobs.builder && !jobs.live_builder && !jobs.exporter && !jobs.epub_future)
        timer_->stop();
}

// Only what keeps stale work from landing happens at once; the rest waits for the window's pass.
void FormatterWindow::source_changed() {
    if (retired_) return;
    Jobs& jobs = *jobs_;
    live_timer_->stop();
    jobs.live_builder.reset();
    if (jobs.epub_future) *jobs.epub_cancel = true;
    // Dropping the PDF generator closes it, which removes its unfinished file.
    jobs.exporter.reset();
    clear_previews(true);
    ++source_generation_;
    source_stale_ = true;
    // A pane other than the active one reports its edits as a status change only.
    session_.window().refresh().mark(shell::Change::status);
}

void FormatterWindow::finish_source_change() {
    source_stale_ = false;
    Jobs& jobs = *jobs_;
    free_on_worker(session_, jobs.book);
    jobs.builder.reset();
    jobs.rendering.reset();
    jobs.edition_id.clear();
    clear_previews(false);
    jobs.source_changed(*this);
    // The status first: shown while the Review page is hidden, its line costs no layout of the page.
    set_status(QStringLiteral(
        "Manuscript Updated — editions may be from an earlier version. Rerun preflight to update them."));
    // Review next: disabling the step shown would make the tabs walk through every later step,
    // each change writing the record and laying out its page.
    tabs_->setCurrentIndex(1);
    for (int step = 2; step <= 6; ++step) tabs_->setTabEnabled(step, false);
    completed_steps_.clear();
    update_workflow();
    refresh_editions();
}

void FormatterWindow::error(const QString& text) {
    set_status(QStringLiteral("Formatter could not continue: ") + text);
    prompts().message(this, {QMessageBox::Warning, QStringLiteral("Book Formatter"), text});
}

void FormatterWindow::error(const std::exception& failure) { error(error_text(failure)); }

void FormatterWindow::retire() {
    if (retired_) return;
    retired_ = true;
    Jobs& jobs = *jobs_;
    registration_timer_->stop();
    register_format_project();
    live_timer_->stop();
    jobs.live_builder.reset();
    *jobs.epub_cancel = true;
    if (jobs.epub_future) jobs.epub_future->cancel();
    jobs.epub_future.reset();
    timer_->stop();
    jobs.builder.reset();
    jobs.exporter.reset();
    jobs.cancel_preflight();
    if (session_.formatter_window == this) session_.formatter_window = nullptr;
    close();
    deleteLater();
}

}  // namespace evrelle::format_workspace
