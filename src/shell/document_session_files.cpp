// The session's files: Save and Save As, and opening a manuscript with its backup offer.
#include "common/error.h"
#include "common/ids.h"
#include "common/workers.h"
#include "editor/core/editing_core.h"
#include "editor/core/rest_of_book.h"
#include "editor/paged_editor.h"
#include "model/mapping/record_snapshot.h"
#include "model/storage/package.h"
#include "model/record/workflow_hooks.h"
#include "model/storage/recovery_store.h"
#include "model/storage/revision_history.h"
#include "shell/busy_work.h"
#include "shell/document_session.h"
#include "common/file_identity.h"
#include "shell/main_window.h"
#include "editor/text_box_view.h"
#include "shell/session_first_part.h"
#include "shell/session_pending.h"
#include "editor/overlay_view.h"
#include "model/mapping/capture_tracker.h"
#include "shell/crutch_highlighter.h"

#include <QFileInfo>
#include <QTextDocument>
#include <memory>
#include <mutex>
#include <utility>

namespace evrelle::shell {

namespace {

// Opening says what it does within a tenth of a second.
constexpr BusyOptions OPENING{80, 10};
// A step of taking the replaced book out of the editor while the rest of a book is read.
constexpr double EMPTY_STEP_MS = 20;

// The name the save dialog proposes.
QString suggested_name(const model::ProjectRecord& project, const std::optional<QString>& path) {
    if (path) return model::native_save_path(*path);
    if (json_text(project.manifest, "importSourceType") == QLatin1String("docx")) {
        const QString source = json_text(project.manifest, "importSourceFilename");
        if (!source.isEmpty()) return QFileInfo(source).completeBaseName() + QLatin1String(".pmq");
    }
    return QStringLiteral("Untitled.pmq");
}

}  // namespace

bool DocumentSession::save(bool save_as) {
    if (read_only() || closed_) return false;
    Prompts& prompts = window_.prompts();
    std::optional<QString> target = path_;
    const bool legacy = target && model::is_legacy(*target);
    if (save_as || !target || legacy) {
        const std::optional<QString> chosen =
            prompts.save_file_name(&window_, QStringLiteral("Save Evrelle Document"), suggested_name(project(), path_),
                                   QString::fromLatin1(model::NATIVE_DOCUMENT_FILTER));
        if (!chosen || chosen->isEmpty()) return false;
        const QString native = model::native_save_path(*chosen);
        // The dialog asked about the name the author typed; a name we changed needs its own question.
        if (native != *chosen && QFileInfo::exists(native)) {
            const auto answer = prompts.message(
                &window_, {QMessageBox::Question, QStringLiteral("Replace Evrelle Document?"),
                          QFileInfo(native).fileName() + QStringLiteral(" already exists. Replace it?"), {}, {},
                          QMessageBox::Yes | QMessageBox::No, QMessageBox::No});
            if (answer != QMessageBox::Yes) return false;
        }
        target = native;
    }
    if (window_.path_in_use(*target, this)) {
        prompts.message(&window_, {QMessageBox::Warning, QStringLiteral("Document already open"),
                                  QStringLiteral("Choose a different file; this file is open in the other pane."), {},
                                  {}, QMessageBox::Ok, QMessageBox::Ok});
        return false;
    }

    try {
        if (path_ && same_path(*target, *path_) && QFileInfo::exists(*target) && saved_revision_) {
            // Only the revision is compared, so only the manifest is read.
            if (json_text(model::load_manifest(*target), "revisionId") != *saved_revision_) {
                prompts.message(&window_, {QMessageBox::Warning, QStringLiteral("File changed outside Evrelle"),
                                          QStringLiteral("The saved file has changed since you opened it. Use Save "
                                                         "As to preserve both versions."),
                                          {}, {}, QMessageBox::Ok, QMessageBox::Ok});
                return false;
            }
        }
        editor_->text_box_view().finish_text_box_edit();
        const model::RecordSnapshot copy = snapshot();
        const QString file = *target;
        const QString ident = json_text(copy.manifest(), "projectId");
        model::HistoryStore* store = history_->store();
        wait_busy(window_, QStringLiteral("Saving manuscript"),
                  QStringLiteral("Saving %1\u2026").arg(QFileInfo(file).fileName()),
                  io_->submit([this, copy, file, ident, store, previous = path_] {
                      model::ProjectRecord record = copy.record();
                      model::safe_save(file, record);
                      checkpoint(record, file);
                      recovery_->clear(ident);
                      if (!store) return;
                      // The history is told where the manuscript lives now; a Save As or a
                      // migration keeps the identity. Its failures never stop a save.
                      try {
                          store->register_file(record, file, previous);
                      } catch (const std::exception& error) {
                          history_->set_error(error_text(error));
                      }
                  }));
        pending_.reset();
        path_ = file;
        saved_revision_ = json_text(copy.manifest(), "revisionId");
        dirty_ = false;
        checkpoint_generation_ = generation_;
        discarded_generation_.reset();
        editor_->core().document()->setModified(false);
        keep_note_.clear();
        save_status_.setText(QStringLiteral("Saved locally · ") + QFileInfo(file).fileName());
        update_status();
        return true;
    } catch (const std::exception& error) {
        prompts.message(&window_, {QMessageBox::Critical, QStringLiteral("Save could not finish"),
                                  QStringLiteral("Your writing is still open in Evrelle. Keep this window open and "
                                                 "try Save As to another location."),
                                  {}, error_text(error), QMessageBox::Ok, QMessageBox::Ok});
        return false;
    }
}

std::optional<bool> DocumentSession::open_file(const std::optional<QString>& filename,
                                               const std::optional<model::ProjectRecord>& project, OpenDialog dialog) {
    if (!confirm_changes()) return std::nullopt;
    QString file;
    if (filename) {
        file = *filename;
    } else {
        // Import Document… offers Word documents first.
        const bool import = dialog == OpenDialog::import_word;
        const std::optional<QString> chosen = window_.prompts().open_file_name(
            &window_, import ? QStringLiteral("Import Document") : QStringLiteral("Open document"),
            QString::fromLatin1(import ? model::IMPORT_FILTER : model::OPEN_FILTER));
        if (!chosen) return std::nullopt;
        file = *chosen;
    }
    return open_confirmed(file, project);
}

std::optional<bool> DocumentSession::open_confirmed(const QString& file,
                                                    const std::optional<model::ProjectRecord>& given) {
    Prompts& prompts = window_.prompts();
    if (window_.path_in_use(file, this)) {
        prompts.message(&window_, {QMessageBox::Warning, QStringLiteral("Document already open"),
                                  QStringLiteral("This document is already open in the other pane."), {}, {},
                                  QMessageBox::Ok, QMessageBox::Ok});
        return false;
    }
    if (!given && file.endsWith(QLatin1String(".docx"), Qt::CaseInsensitive) && window_.hooks().open_word)
        return window_.hooks().open_word(*this, file);

    try {
        model::ProjectRecord project = given ? *given : read_book(file);
        const QString opened = json_text(project.manifest, "projectId");
        const auto confirm_fork = [this](const model::ProjectRecord& copy) {
            return !window_.hooks().confirm_fork || window_.hooks().confirm_fork(window_, copy);
        };

        // A file the book was saved away from by Save As is an earlier state of it, not a copy.
        std::optional<QString> moved_to;
        if (model::HistoryStore* store = history_->store()) {
            try {
                moved_to = store->left_for(opened, file);
            } catch (const std::exception& error) {
                history_->set_error(error_text(error));
            }
        }
        if (window_.document_in_use(opened, this)) {
            if (!confirm_fork(project)) {
                put_back_replaced();
                return false;
            }
            model::fork_identity(project);
        }
        if (model::HistoryStore* store = history_->store()) {
            try {
                if (!store->register_file(project, file, std::nullopt, confirm_fork)) {
                    put_back_replaced();
                    return false;
                }
            } catch (const std::exception& error) {
                // The manuscript keeps its identity: a new one would cut the file off from its
                // history, recovery slot and workflows at the next Save.
                history_->set_error(error_text(error));
            }
        }
        const bool identity_changed = json_text(project.manifest, "projectId") != opened;
        if (identity_changed) {
            model::detach_workflow(project);
            // The copy starts with the versions the original had saved, so Revision History still
            // reaches them; from now on each history changes on alone.
            if (model::HistoryStore* store = history_->store()) {
                try {
                    store->inherit(opened, json_text(project.manifest, "projectId"));
                } catch (const std::exception& error) {
                    history_->set_error(error_text(error));
                }
            }
        }
        install_project(std::move(project), file, identity_changed);
        // Not a recovery: the file copies a manuscript this computer already knows, or is one the
        // book was saved away from, so it became a book of its own; its edits stay apart.
        if (identity_changed) {
            keep_note_ = moved_to
                             ? QStringLiteral("Saved before the book moved to %1 · now a book of its own · save to keep")
                                   .arg(QFileInfo(*moved_to).fileName())
                             : QStringLiteral("Copy of another manuscript · now a book of its own · save to keep");
            save_status_.setText(keep_note_);
        }
        record_version();
        return true;
    } catch (const std::exception& error) {
        put_back_replaced();
        std::optional<bool> result;
        if (!given && offer_backup(file, error_text(error), result)) return result;
        prompts.message(&window_, {QMessageBox::Critical, QStringLiteral("Unable to open — original preserved"),
                                  QStringLiteral("Evrelle could not open this project file. A recovery copy may be "
                                                 "available. If this file was created by a newer Evrelle version, "
                                                 "update Evrelle before opening it."),
                                  {}, {}, QMessageBox::Ok, QMessageBox::Ok});
        return std::nullopt;
    }
}

namespace {

// Where the reading worker leaves a book's first part for the interface thread.
class FirstPartSlot {
public:
    void put(model::ProjectRecord part) {
        const std::lock_guard lock(mutex_);
        part_ = std::move(part);
    }
    std::optional<model::ProjectRecord> take() {
        const std::lock_guard lock(mutex_);
        return std::exchange(part_, std::nullopt);
    }

private:
    std::mutex mutex_;
    std::optional<model::ProjectRecord> part_;
};

}  // namespace

model::ProjectRecord DocumentSession::read_book(const QString& file) {
    auto arrived = std::make_shared<FirstPartSlot>();
    QFuture<model::ProjectRecord> reading = opening_worker().submit([file, arrived] {
        return model::load(file, [&arrived](model::ProjectRecord part) { arrived->put(std::move(part)); });
    });
    run_busy(window_, QStringLiteral("Opening manuscript"),
             QStringLiteral("Opening %1\u2026").arg(QFileInfo(file).fileName()),
             [&](BusyLine&) {
                 if (reading.isFinished()) return true;
                 if (!first_part_) {
                     if (std::optional<model::ProjectRecord> part = arrived->take()) show_first_part(std::move(*part));
                 } else {
                     // The replaced book leaves the editor while the rest is read.
                     editor::FirstPages::empty_step(editor_->core(), EMPTY_STEP_MS);
                 }
                 return false;
             },
             OPENING);
    reading.waitForFinished();
    // Taken, not copied: the result is a whole book. Its error is thrown again here.
    return reading.takeResult();
}

void DocumentSession::show_first_part(model::ProjectRecord part) {
    // The replaced book is put back as it stands should the rest fail: unsaved writing is first
    // brought into its record.
    if (dirty_) snapshot();
    emit replacing();
    // Nothing reads or writes the replaced book's document while another one is on screen.
    timers_.idle.stop();
    timers_.count.stop();
    timers_.counting.stop();
    timers_.priming.stop();
    installing_ = true;
    first_part_ = std::make_unique<FirstPart>();
    first_part_->read_only = editor_->core().read_only();
    editor_->core().set_read_only(true);
    editor_->set_project(std::move(part), &first_part_->replaced, editor::PagedEditor::Part::first);
}

void DocumentSession::put_back_replaced() {
    if (!first_part_) return;
    const std::unique_ptr<FirstPart> shown = std::move(first_part_);
    installing_ = false;
    editor_->set_project(std::move(shown->replaced));
    editor_->core().set_read_only(shown->read_only);
    // Whatever pointed into the document it had points nowhere now.
    clear_findings(*this);
    search_scope.reset();
    rebuild_note_cursors();
    // The capture of the book that failed to open is freed on the storage worker.
    std::shared_ptr<void> old_capture = capture_->let_go();
    if (!io_->closed()) io_->submit([old_capture = std::move(old_capture)]() mutable { old_capture.reset(); });
    capture_->start_priming(editor_->core().project());
    timers_.priming.start();
    crutch_->schedule();
    if (editor::Spellchecker* checker = editor_->overlay_view().spellchecker()) checker->schedule();
    update_status();
}

bool DocumentSession::offer_backup(const QString& file, const QString& failure, std::optional<bool>& result) {
    // A newer format cannot be helped by an older backup.
    if (!QFileInfo::exists(file + QLatin1String(".bak")) || failure.contains(QLatin1String("Unsupported")))
        return false;
    Prompts& prompts = window_.prompts();
    const auto answer = prompts.message(
        &window_, {QMessageBox::Question, QStringLiteral("Recovery copy available"),
                  QStringLiteral("Evrelle could not open this project file. Open a separate copy of the last saved "
                                 "backup? The original will be preserved."),
                  {}, {}, QMessageBox::Yes | QMessageBox::No, QMessageBox::No});
    if (answer != QMessageBox::Yes) return false;
    QString copy;
    try {
        copy = model::recovery_copy(file);
    } catch (const std::exception&) {
        prompts.message(&window_, {QMessageBox::Critical, QStringLiteral("Recovery unavailable"),
                                  QStringLiteral("Evrelle could not validate the backup. Both original files were "
                                                 "preserved."),
                                  {}, {}, QMessageBox::Ok, QMessageBox::Ok});
        result = false;
        return true;
    }
    // Unsaved writing was already settled before this open; asking again could only lose the copy.
    result = open_confirmed(copy, std::nullopt);
    return true;
}

}  // namespace evrelle::shell
