// Commands that write the Format engine's outputs of a stored edition.
#include "editor/core/editing_core.h"
#include "model/mapping/record_snapshot.h"
#include "pmqtool.h"

#include "common/error.h"
#include "common/fonts/fonts.h"
#include "common/paths.h"
#include "editor/paged_editor.h"
#include "model/storage/package.h"
#include "publishing/epub.h"
#include "publishing/preflight.h"
#include "publishing/print/pdf_output.h"
#include "publishing/print/print_layout.h"
#include "publishing/print/stepper.h"
#include "publishing/preparation/preparation.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/self_check.h"

#include <QTemporaryDir>
#include <memory>

namespace evrelle::pmqtool {

namespace {

// Produces a PDF, an EPUB or a prepared manuscript from a stored package. The PDF is generated
// step by step and can be dropped part-way, while the EPUB is written in one call. Preparation
// needs a live document session, so it opens a window over a temporary folder, applies the changes
// there and saves the session's snapshot.
constexpr const char* FORMAT_PDF_USAGE = "format-pdf IN.pmq OUT.pdf [--edition ID] [--stop-after N]";

// Writes the edition's PDF with the driver the Format workspace steps it with; `--stop-after N`
// drops the generator after N pages, as closing the workspace mid-export does. Prints the pages done.
const Register format_pdf_command{{"format-pdf", FORMAT_PDF_USAGE, [](const QStringList& given) {
    QStringList args = given;
    const std::optional<QString> edition_id = take_edition(args, FORMAT_PDF_USAGE);
    std::optional<int> stop_after;
    // The option and its value are cut out wherever they stand, so that exactly two file names
    // remain. A missing value leaves `number` false and ends in the usage error; 0 is allowed and
    // stops before the first page.
    if (const qsizetype at = args.indexOf(QStringLiteral("--stop-after")); at >= 0) {
        bool number = false;
        stop_after = at + 1 < args.size() ? args[at + 1].toInt(&number) : 0;
        if (!number || *stop_after < 0) usage_error(FORMAT_PDF_USAGE);
        args.remove(at, 2);
    }
    if (args.size() != 2) usage_error(FORMAT_PDF_USAGE);
    const Built built = build_layout(args[0], edition_id);
    // Held by pointer so that it can be destroyed at a chosen moment. It works on the layout owned
    // by `built`, which has to outlive it.
    auto pages = std::make_unique<publishing::Generator<int>>(publishing::pdf_pages(*built.layout, args[1]));
    int done = 0;
    publishing::Stepper stepper([&] {
        // Tested before the generator is advanced: with N = 3 the third page is completed and the
        // fourth is never begun.
        if (stop_after && done >= *stop_after) return false;
        if (!pages->next()) return false;
        done = pages->value();
        return true;
    });
    while (!stepper.tick()) {
    }
    // The generator goes before a failure is reported, so whatever it holds is released on either
    // path.
    pages.reset();
    if (!stepper.failure().isEmpty()) throw Error(stepper.failure());
    print(QByteArray::number(done));
    return 0;
}}};

constexpr const char* FORMAT_EPUB_USAGE = "format-epub IN.pmq OUT.epub [--edition ID]";

const Register format_epub_command{{"format-epub", FORMAT_EPUB_USAGE, [](const QStringList& given) {
    QStringList args = given;
    const std::optional<QString> edition_id = take_edition(args, FORMAT_EPUB_USAGE);
    if (args.size() != 2) usage_error(FORMAT_EPUB_USAGE);
    const model::ProjectRecord project = read_manuscript(args[0]);
    const Json edition = stored_edition(project, edition_id);
    const publishing::Book book = publishing::parse(project, std::nullopt, edition);
    publishing::write_epub(book, edition, args[1], project.extra);
    // Printed only when there is something to say; otherwise the command is silent.
    if (const QString notice = publishing::epub_links_notice(book); !notice.isEmpty()) print(notice.toUtf8());
    return 0;
}}};

constexpr const char* PREPARE_USAGE = "prepare IN.pmq OUT.pmq [--undo]";

const Register prepare_command{{"prepare", PREPARE_USAGE, [](const QStringList& given) {
    QStringList args = given;
    // Accepted in any position, and repeats are removed as well, so the count below sees file
    // names only.
    const bool undo = args.removeAll(QStringLiteral("--undo")) > 0;
    if (args.size() != 2) usage_error(PREPARE_USAGE);
    const model::ProjectRecord project = model::load(args[0]);
    fonts::register_bundled_fonts(asset_path(QStringLiteral("fonts")));
    // A window of its own, with its recovery slots and history in a folder that goes with it, and
    // nobody to answer questions.
    QTemporaryDir data;
    if (!data.isValid()) throw Error(QStringLiteral("Could not create a temporary folder: %1").arg(data.errorString()));
    shell::WindowOptions options;
    options.prompts = std::make_shared<shell::SelfCheckPrompts>();
    shell::MainWindow window(data.path(), false, std::move(options));
    shell::DocumentSession& session = *window.active_session();
    session.install_project(project, args[0]);
    int changed = 0;
    try {
        changed = publishing::apply_to_manuscript(session);
        print(QByteArray::number(changed));
        // Takes back one undo step. The count already printed stays that of the preparation, while
        // the file saved below holds the document after the undo.
        if (undo) session.editor()->core().document()->undo();
        // The snapshot has to be taken while the session is still open, so saving comes before
        // shutdown().
        model::safe_save(args[1], session.snapshot().record());
    } catch (...) {
        // The session is shut down on failure too, before the window is destroyed, and the error
        // then goes on to the caller.
        session.shutdown();
        throw;
    }
    session.shutdown();
    return 0;
}}};

}  // namespace

}  // namespace evrelle::pmqtool
