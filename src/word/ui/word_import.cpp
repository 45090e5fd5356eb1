#include "word/ui/word_import.h"

#include "common/error.h"
#include "editor/paged_editor.h"
#include "model/mapping/document.h"
#include "shell/document_session.h"
#include "shell/error_log.h"
#include "shell/main_window.h"
#include "word/ui/busy_work.h"

#include <QMessageBox>

namespace evrelle::word {

std::optional<ImportResult> read_word(shell::DocumentSession& session, const QString& filename) {
    shell::MainWindow& window = session.window();
    try {
        return busy_work(session, QStringLiteral("Import Word document"), QStringLiteral("Importing Word document…"),
                         [filename] {
                             ImportResult result = import_docx(filename);
                             // Kept as the editor will save it, so that the first save, and the
                             // version History records now, differ in nothing the author did not do.
                             result.project = model::saved_form(result.project);
                             return result;
                         });
    } catch (const std::exception& error) {
        shell::append_log_record(QStringLiteral("application-error.log"),
                                 shell::log_record(QStringLiteral("DOCX import failed"), {}, shell::error_kind(error),
                                                   error_text(error)));
        // The reason is the import's own sentence; anything else is no sentence for the author.
        const auto* reason = dynamic_cast<const Error*>(&error);
        window.prompts().message(&window, {QMessageBox::Critical, QStringLiteral("Unable to import Word document"),
                                           QStringLiteral("Evrelle couldn't import this Word document. The original "
                                                          "file has not been changed."),
                                           reason ? reason->message() : QString(), {}, QMessageBox::Ok, QMessageBox::Ok});
        return std::nullopt;
    }
}

bool install_word(shell::DocumentSession& session, ImportResult result) {
    shell::MainWindow& window = session.window();
    editor::PagedEditor* editor = session.editor();
    const bool updates = editor->updatesEnabled();
    editor->setUpdatesEnabled(false);
    struct Restore {
        editor::PagedEditor* editor;
        bool updates;
        ~Restore() { editor->setUpdatesEnabled(updates); }
    } restore{editor, updates};
    session.install_unsaved(std::move(result.project));
    session.save_status().setText(QStringLiteral("Word imported · save as .pmq"));
    for (QMessageBox* notice : window.findChildren<QMessageBox*>(QStringLiteral("wordImportNotice"))) notice->close();
    auto* notice = new QMessageBox(QMessageBox::Information, QStringLiteral("Word document imported"), result.message(),
                                   QMessageBox::Ok, &window);
    notice->setTextFormat(Qt::PlainText);
    notice->setObjectName(QStringLiteral("wordImportNotice"));
    // The notice takes the keys until it closes, so a Return meant for it never edits the manuscript.
    notice->setWindowModality(Qt::WindowModal);
    notice->setAttribute(Qt::WA_DeleteOnClose);
    notice->show();
    return true;
}

bool open_word(shell::DocumentSession& session, const QString& filename) {
    std::optional<ImportResult> result = read_word(session, filename);
    return result && install_word(session, std::move(*result));
}

}  // namespace evrelle::word
