/*
 * Runs the program unattended on a folder, tries one feature after another on a real window and
 * writes the findings to result.json. Values collect in one map by key; a feature whose hook is
 * empty adds no key, and the exit status is computed from that same map. The steps share one
 * window and build on each other: text typed early is what the later save, snapshot, history and
 * Word checks look for. Nobody can answer a prompt, so message boxes, file dialogs and escaped
 * errors all lead to one exit that records the reason and kills the process.
 */
#include "shell/self_check.h"

#include "common/atomic_file.h"
#include "common/colors/colors.h"
#include "common/error.h"
#include "common/fonts/fonts.h"
#include "common/json_writer.h"
#include "common/storage/zip.h"
#include "editor/core/editing_core.h"
#include "editor/core/formatting_marks.h"
#include "editor/core/typing_commands.h"
#include "editor/paged_editor.h"
#include "layout/book_layout.h"
#include "layout/page_map.h"
#include "model/mapping/record_snapshot.h"
#include "model/storage/package.h"
#include "model/storage/revision_history.h"
#include "model/storage/snapshots.h"
#include "shell/application.h"
#include "shell/crutch_highlighter.h"
#include "shell/spell_hooks.h"
#include "shell/document_session.h"
#include "shell/error_log.h"
#include "shell/export_print.h"
#include "shell/main_window.h"
#include "shell/self_check_parts.h"
#include "shell/window_hooks.h"
#include "editor/overlay_view.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QProgressDialog>
#include <QSet>
#include <QSettings>
#include <QTextDocument>
#include <cstdlib>
#include <functional>
#include <memory>

namespace evrelle::shell {

namespace {

// Holds the run's folder for end_self_check, which is also called from places that have no folder
// at hand, such as the prompts and the error handler. It is empty until begin_self_check sets it.
QString& run_folder() {
    static QString folder;
    return folder;
}

// The paragraphs of a record, to compare what was saved with what came back.
bool same_blocks(const model::ProjectRecord& a, const model::ProjectRecord& b) { return a.blocks == b.blocks; }

// The texts of the formatting marks on the pages the editor shows.
QStringList visible_marks(editor::PagedEditor& editor) {
    QStringList marks;
    // The range is half open: (2, 4) means pages 2 and 3.
    const auto [from, to] = editor.visible_pages();
    for (int page = from; page < to; ++page)
        for (const editor::formatting_marks::Mark& mark : editor::formatting_marks::items(editor.core().page_layout(), page))
            marks << mark.text;
    return marks;
}

// The Word export as the window makes it: a sound ZIP whose document holds the typed words and
// which has its styles.
bool docx_export_check(const std::function<void(const model::ProjectRecord&, const QString&)>& write_docx,
                       const model::ProjectRecord& project, const QString& path) {
    try {
        write_docx(project, path);
        const zip::Archive archive = zip::Archive::open_file(path);
        bool document = false, styles = false;
        for (const zip::Entry& entry : archive.entries()) {
            const QByteArray data = archive.read(entry);
            // Every entry is read, not just the two looked for, so an exception from a damaged
            // entry elsewhere in the archive also makes the check false. The searched text is what
            // run_self_check types first; the two must stay the same.
            if (entry.name == "word/document.xml") document = data.contains("Packaged Pagora test");
            styles = styles || entry.name == "word/styles.xml";
        }
        return document && styles;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

// A new check needs its key here as well: one that is missing is left out of result.json, though
// self_check_status would still count its value.
const QStringList& SELF_CHECK_KEYS() {
    static const QStringList keys{
        "font", "workspaceBackground", "primaryToolbarRows", "widowOrphanControl", "tabSpacing", "authorTools",
        "icons", "snapshots", "crutchMatching", "spellcheck", "roundtrip", "pages", "automaticHistory",
        "formattingMarks", "nightPaperContrast", "focusMode", "visualContentUnchanged", "accessibleName",
        "docxExport", "splitIndependentSaves", "splitToolbarRouting", "splitLinkedScroll", "splitFocus",
        "splitHistoricalProtection", "splitEditableCopy", "splitSurvivorPreserved", "readerCloudContract",
        "readerNotifications", "readerSnapshotReceipt", "readerFeedbackNotes", "readerNoLocalServer", "templates",
        "tables", "clipboardCopyCutPaste", "recoveryAndHandleCleanup", "imageWrapSaveReopenAndOutput",
        "formatResources", "formatImages", "formatSections"};
    return keys;
}

std::string self_check_result(const SelfCheckValues& values) {
    OrderedJson result = OrderedJson::object();
    // Walks the key list rather than the map, because the map is sorted by name and would lose the
    // intended order.
    for (const QString& key : SELF_CHECK_KEYS())
        if (const auto found = values.find(key); found != values.end())
            result[to_std(key)] = OrderedJson(found->second);
    JsonStyle style = JsonStyle::ordinary();
    style.item_separator = ",";
    style.indent = 2;
    return write_json(result, style);
}

int self_check_status(const SelfCheckValues& values) {
    for (const auto& [key, value] : values) {
        // Null, strings, arrays and objects count as failures, so a check must store a boolean or
        // a number. A page count of 3 passes and 0 fails; an empty map gives status 0.
        const bool truthy = value.is_boolean() ? value.get<bool>() : value.is_number() && value.get<double>() != 0;
        if (!truthy) return 1;
    }
    return 0;
}

void begin_self_check(const QString& folder) {
    // Set before the handler is installed, since the handler's report goes into this folder.
    run_folder() = folder;
    // Nobody is there to close a message box: an error that escapes a command ends the run.
    Application::set_error_handler([](const std::exception& error, const QString& trace) {
        end_self_check(log_record(QStringLiteral("Unhandled application error"), trace, error_kind(error),
                                  error_text(error)));
    });
}

void end_self_check(const QString& record) {
    QFile file(QDir(run_folder()).filePath(QStringLiteral("startup-error.txt")));
    // If the report cannot be opened the run still ends with status 1, just without its text.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(record.toUtf8());
        file.flush();
        // Closed by hand because _Exit runs no destructors, and text still in the buffer would be
        // lost.
        file.close();
    }
    // Nothing may run after this: destructors of a half-done run could wait or show more.
    std::_Exit(1);
}

QMessageBox::StandardButton SelfCheckPrompts::message(QWidget*, const Message& message) {
    // Needs no return value, as end_self_check never comes back; the same holds for the other
    // prompts. Title and text share the first line, and the informative text and details follow on
    // lines of their own when present.
    end_self_check(QStringLiteral("The self-check met a message nobody can answer: ") + message.title + ": " +
                   message.text + (message.informative.isEmpty() ? QString() : "\n" + message.informative) +
                   (message.details.isEmpty() ? QString() : "\n" + message.details) + "\n");
}

std::optional<QString> SelfCheckPrompts::save_file_name(QWidget*, const QString& title, const QString&,
                                                        const QString&) {
    end_self_check(QStringLiteral("The self-check met a file dialog nobody can answer: ") + title + "\n");
}

std::optional<QString> SelfCheckPrompts::open_file_name(QWidget*, const QString& title, const QString&) {
    end_self_check(QStringLiteral("The self-check met a file dialog nobody can answer: ") + title + "\n");
}

int SelfCheckPrompts::run(QDialog& dialog) {
    // A busy line (a save on a loaded machine) closes itself when its work ends: nobody answers it.
    if (qobject_cast<QProgressDialog*>(&dialog)) return dialog.exec();
    end_self_check(QStringLiteral("The self-check met a dialog nobody can answer: ") + dialog.windowTitle() + "\n");
}

int run_self_check(const QString& folder, const Registry& registry) {
    const QDir dir(folder);
    // The folder must exist before begin_self_check, or an early failure would have nowhere to
    // write its report.
    QDir().mkpath(folder);
    begin_self_check(folder);
    // The run's settings and per-user folders stay apart from the author's.
    QApplication::setApplicationName(QStringLiteral("LumidexSmokeTest"));
    // These names and the settings path must be in place before the window is built, because a
    // QSettings object takes its location from them when it is constructed.
    QApplication::setOrganizationName(QStringLiteral("LumidexSmokeTest"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.filePath(QStringLiteral("preferences")));

    WindowOptions options;
    options.registry = &registry;
    options.prompts = std::make_shared<SelfCheckPrompts>();
    auto window = std::make_unique<MainWindow>(folder, false, std::move(options));
    editor::PagedEditor& first = *window->editor();
    DocumentSession& session = *window->active_session();

    first.core().typing().insert_typing_text(QStringLiteral("Packaged Pagora test"));
    first.core().repaginate();
    write_pdf(*window, dir.filePath(QStringLiteral("packaged.pdf")));
    const QString packaged = dir.filePath(QStringLiteral("packaged.pmq"));
    // Captured before more text is typed. The snapshot and round-trip checks compare against this
    // record, which matches packaged.pmq, not against what the editor shows by then.
    const model::ProjectRecord saved = window->snapshot().record();
    model::safe_save(packaged, saved);
    window->show();
    QApplication::processEvents();

    SelfCheckValues values;
    const SelfCheckHooks& hooks = registry.get<SelfCheckHooks>();
    if (hooks.workspace_background) {
        QImage picture(160, 90, QImage::Format_RGB32);
        picture.fill(QColor(QStringLiteral("#467c99")));
        const QString picture_path = dir.filePath(QStringLiteral("workspace-test.png"));
        // The hook runs only if the picture was written; a failed write gives false instead of
        // leaving the key out.
        values["workspaceBackground"] =
            picture.save(picture_path) && hooks.workspace_background(session, picture_path);
    }

    // Two of the three words must match: "just" and "JUST" show that case is ignored, and
    // "justify" that a word merely starting with the term is not taken.
    first.core().typing().insert_typing_text(QStringLiteral(" just justify JUST"));
    first.core().repaginate();
    session.crutch().refresh();
    if (registry.get<CrutchHooks>().make) {
        QStringList highlighted;
        for (const auto& selection : first.overlay_view().crutch_highlights()) highlighted << selection.cursor.selectedText();
        // The comparison is ordered, so the highlights must also come in text order and without
        // duplicates.
        values["crutchMatching"] = highlighted == QStringList{QStringLiteral("just"), QStringLiteral("JUST")};
    }

    if (registry.get<SpellHooks>().make) {
        editor::Spellchecker* checker = first.overlay_view().spellchecker();
        // An installed hook that yields no checker is a failure, not a skipped check.
        values["spellcheck"] = checker && checker->misspelled(QStringLiteral("qzxwvvv"));
    }

    if (hooks.analysis_layers) {
        const QStringList probe_layers{QStringLiteral("rhythm"), QStringLiteral("adverbs"), QStringLiteral("repetition")};
        const QStringList found = hooks.analysis_layers(
            QStringLiteral("He looked quietly. She looked away. They looked back. We stayed home. Nobody came near."),
            probe_layers);
        // Compared as sets: the order of the layers does not matter, but a missing or an extra one
        // fails.
        values["authorTools"] = QSet<QString>(found.begin(), found.end()) ==
                                QSet<QString>(probe_layers.begin(), probe_layers.end());
    }

    const model::ProjectRecord with_snapshot = model::snapshots::create(saved, QStringLiteral("Packaged test"));
    const Json listing = model::snapshots::listing(with_snapshot);
    // An empty listing makes at(0) throw, so a snapshot that was not created stops the run instead
    // of being noted as false.
    const model::ProjectRecord restored =
        model::snapshots::restore(with_snapshot, json_text(listing.at(0), "id"), registry);
    values["snapshots"] = same_blocks(restored, saved);

    const QStringList families = QFontDatabase::families();
    bool fonts = true;
    // A single missing family is enough to fail.
    for (const QString& family : fonts::BUNDLED_FONT_FAMILIES) fonts = fonts && families.contains(family);
    values["font"] = fonts;
    values["widowOrphanControl"] = first.core().page_layout().page_map() == layout::PageMapKind::widow_orphan;
    values["tabSpacing"] = first.core().document()->defaultTextOption().tabStopDistance() == 48.0;
    values["roundtrip"] = same_blocks(model::load(packaged), saved);
    // Stored as a number, so result.json shows the page count itself.
    values["pages"] = first.core().page_layout().pages();
    if (hooks.primary_rows) {
        values["primaryToolbarRows"] = hooks.primary_rows(*window);
        // The command is looked up by its text including the mnemonic "&"; renaming it turns
        // "icons" false.
        const QAction* save = window->commands().find(QStringLiteral("&Save"));
        values["icons"] = save && !save->icon().isNull();
    }

    // Unlike the earlier record this one includes the words typed for the crutch check, so finding
    // the older text in the history does not pass.
    const model::ProjectRecord current = window->snapshot().record();
    session.checkpoint(current, packaged);
    // The store is read directly just below, so pending history work has to be finished first.
    session.history().flush();
    bool history = false;
    if (const model::HistoryStore* store = session.history().store()) {
        const QString ident = json_text(current.manifest, "projectId");
        const std::vector<model::HistoryVersion> versions = store->listing(ident);
        // Expects the listing to start with the newest version: the first entry must equal the
        // record checkpointed a moment ago.
        history = !versions.empty() && same_blocks(store->read(ident, versions.front().id), current);
    }
    values["automaticHistory"] = history;

    if (hooks.night_mode) hooks.night_mode(*window);
    window->dialogs().toggle_markers(true);
    const QStringList marks = visible_marks(first);
    // The typed text contains spaces and ends a paragraph, so both marks have to turn up on the
    // visible pages.
    values["formattingMarks"] = marks.contains(editor::formatting_marks::SPACE_MARK) &&
                                marks.contains(editor::formatting_marks::PARAGRAPH_MARK);
    if (hooks.night_mode)
        values["nightPaperContrast"] = colors::luminance(first.look().text) > colors::luminance(first.look().paper);
    const ChromeHooks& chrome = registry.get<ChromeHooks>();
    // All three hooks are needed: to enter, to inspect and to get back out. Otherwise the key
    // stays out and the window is left as it was.
    if (chrome.toggle_focus_mode && chrome.leave_focus_mode && hooks.focus_exit_visible) {
        chrome.toggle_focus_mode(*window);
        // Lets the window system and layout catch up before the full-screen state is read.
        QApplication::processEvents();
        values["focusMode"] = window->isFullScreen() && hooks.focus_exit_visible(*window);
        chrome.leave_focus_mode(*window);
        QApplication::processEvents();
    }
    values["accessibleName"] = first.accessibleName() == QLatin1String("Manuscript");
    if (const auto& write_docx = window->hooks().write_docx)
        values["docxExport"] = docx_export_check(write_docx, window->snapshot().record(),
                                                 dir.filePath(QStringLiteral("packaged.docx")));

    // Moves the first session to another file and bolds its text, so checks that depend on the
    // original path or formatting belong above. It hands the window back with one session and no
    // unsaved changes.
    for (const auto& [key, value] : split_view_check(*window, folder)) values[key] = value;
    if (const auto& check = hooks.template_check)
        values["templates"] = check(dir.filePath(QStringLiteral("templates"))) == 0;
    if (const auto& check = hooks.table_check) {
        // The check runs even without the Word interchange, for its files and for whatever it
        // throws.
        const bool tables = check(dir.filePath(QStringLiteral("tables")));
        if (hooks.word_round_trip) values["tables"] = tables;
    }
    for (const auto& [key, value] : release_check(dir.filePath(QStringLiteral("beta")), registry)) values[key] = value;
    if (const auto& check = hooks.format_check)
        for (const auto& [key, value] : check(dir.filePath(QStringLiteral("format")))) values[key] = value;
    if (const auto& check = hooks.reader_check)
        for (const auto& [key, value] : check(*window)) values[key] = value;

    // Written before the teardown, so the results are already on disk if closing the window goes
    // wrong.
    write_file_atomically(dir.filePath(QStringLiteral("result.json")),
                          QByteArray::fromStdString(self_check_result(values)));

    // With nothing unsaved there is no reason for the close to ask; a question would end the run
    // with status 1.
    window->active_session()->set_dirty(false);
    window->close();
    QApplication::clipboard()->clear();
    // The references to the editor and session taken from the window are dangling from here on.
    window.reset();
    // Objects released with deleteLater are destroyed here explicitly, because processEvents alone
    // does not deliver deferred deletes.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    return self_check_status(values);
}

}  // namespace evrelle::shell
