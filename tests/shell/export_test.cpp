// PDF and Word export from the window: file names, replacing, failures, the viewer, and what the
// PDF holds.
#include "editor/core/editing_core.h"
#include "export_fixture.h"

#include "common/error.h"
#include "layout/book_layout.h"
#include "model/mapping/document_format.h"
#include "shell/export_print.h"
#include "shell/window_hooks.h"
#include "support/pdf_tools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextCharFormat>
#include <sys/stat.h>

using namespace evrelle;
using namespace evrelle::shell;
using namespace evrelle::testing;

namespace {

bool have_poppler() {
    return !find_tool(QStringLiteral("pdfinfo")).isEmpty() && !find_tool(QStringLiteral("pdftotext")).isEmpty();
}

// Every file of a folder, hidden ones too: a temporary file left behind shows here.
QStringList files_in(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Only "PDF" selects the PDF export; any other kind goes to Word.
void run_export(MainWindow& window, const QString& kind) {
    if (kind == QLatin1String("PDF")) export_pdf(window);
    else export_docx(window);
}

// One pdfinfo field ("Title", "Creator").
QString pdf_field(const QString& path, const QString& field) {
    const QString info = run_tool(QStringLiteral("pdfinfo"), {path});
    // Multiline mode lets ^ and $ match at each line of the output, so "Title:   Harbour Lights"
    // gives "Harbour Lights". The field name goes into the pattern unescaped and must hold no
    // special characters.
    const auto match = QRegularExpression(QStringLiteral("(?m)^%1:\\s+(.*)$").arg(field)).match(info);
    return match.hasMatch() ? match.captured(1).trimmed() : QString();
}

// The PDF without what differs between two writes of the same pages: creation time and document id.
QByteArray without_stamps(QByteArray pdf) {
    static const QRegularExpression stamps(QStringLiteral(
        R"(/CreationDate \([^)]*\)|/ID \[[^\]]*\]|<xmp:CreateDate>[^<]*<|<xmpMM:DocumentID>[^<]*<|)"
        R"(<xmpMM:InstanceID>[^<]*<|<xmp:ModifyDate>[^<]*<|<xmp:MetadataDate>[^<]*<)"));
    // Latin-1 maps every byte to one character and back, so the binary streams of the PDF survive
    // the trip through QString.
    return QString::fromLatin1(pdf).remove(stamps).toLatin1();
}

// Answers the night mode question with yes and leaves everything else to the base class.
class NightHost : public editor::EditorHost {
public:
    std::optional<bool> night_mode() const override { return true; }
};

// Writes a few bytes where the Word subsystem would write a document, and keeps what it got.
struct FakeWordWriter {
    std::vector<model::ProjectRecord> received;
    std::optional<QString> failure;
    void operator()(const model::ProjectRecord& project, const QString& path) {
        // Kept before the failure check, so a call that throws has still recorded its project.
        received.push_back(project);
        if (failure) throw Error(*failure);
        write_bytes(path, "PK word");
    }
};

}  // namespace

TEST_F(ExportTest, TypedNamesGetTheExtensionOnce) {
    FakeWordWriter writer;
    // std::ref makes the hook call this very object; a copy would collect the records where the
    // test could not read them.
    registry.edit<WindowHooks>().write_docx = std::ref(writer);
    MainWindow& window = export_window();
    install(window, 3);
    struct Case {
        QString kind, typed, written, status;
    };
    // An extension counts in any letter case and stays as typed. Only the format's own extension
    // counts: "draft.pdf" exported to Word becomes "draft.pdf.docx".
    const Case cases[] = {
        {"PDF", "out", "out.pdf", "PDF exported · out.pdf"},
        {"PDF", "plain.pdf", "plain.pdf", "PDF exported · plain.pdf"},
        {"PDF", "Report.PDF", "Report.PDF", "PDF exported · Report.PDF"},
        {"PDF", "x.Pdf", "x.Pdf", "PDF exported · x.Pdf"},
        {"Word", "chapter", "chapter.docx", "Word document exported · chapter.docx"},
        {"Word", "Notes.DOCX", "Notes.DOCX", "Word document exported · Notes.DOCX"},
        {"Word", "draft.pdf", "draft.pdf.docx", "Word document exported · draft.pdf.docx"},
    };
    QStringList written;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        prompts->save_names = {file(c.typed)};
        run_export(window, c.kind);
        written << c.written;
        QStringList present = files_in(folder.path());
        // Both lists are sorted by the same function, since the folder listing's own order need
        // not agree with it.
        present.sort();
        written.sort();
        EXPECT_EQ(present, written) << "one file per export, nothing left beside it";
        EXPECT_EQ(window.save_status()->text(), c.status);
        ASSERT_FALSE(opener->opened.isEmpty());
        // The viewer gets the path that was written, with the appended extension, not the name
        // that was typed.
        EXPECT_EQ(opener->opened.last(), file(c.written));
    }
    // None of these names existed before its export, so there was nothing to ask about.
    EXPECT_TRUE(prompts->shown.empty()) << prompts->titles().join(", ").toStdString();
    // Every export suggests the book's title.
    EXPECT_EQ(prompts->suggested, (QStringList{"Harbour Lights.pdf", "Harbour Lights.pdf", "Harbour Lights.pdf",
                                               "Harbour Lights.pdf", "Harbour Lights.docx", "Harbour Lights.docx",
                                               "Harbour Lights.docx"}));

    // The Format design's title first; without any title a document and a book propose their own
    // names; cancelling changes nothing.
    const struct {
        const char* mode;
        Json settings;
        // Characters such as the colon and question mark are dropped from the suggestion, so "The
        // Salt: Road?" becomes "The Salt Road". A title of blanks or dots alone leaves nothing
        // usable and counts as no title.
        QString title, pdf, docx;
    } names[] = {
        {"book", Json{{"publishing", {{"setup", {{"title", "The Salt: Road?"}}}}}}, "Harbour Lights", "The Salt Road.pdf",
         "The Salt Road.docx"},
        {"book", Json::object(), " ", "Book.pdf", "Manuscript.docx"},
        {"document", Json::object(), "", "Document.pdf", "Manuscript.docx"},
        {"document", Json::object(), "...", "Document.pdf", "Manuscript.docx"},
    };
    for (const auto& c : names) {
        install(window, 1, c.settings, QString::fromLatin1(c.mode));
        // install() always sets the title "Harbour Lights", so the case's title is put into the
        // record and the project is installed a second time.
        model::ProjectRecord project = window.project();
        project.manifest["title"] = to_std(c.title);
        ASSERT_TRUE(window.install_project(project, std::nullopt));
        const QString status = window.save_status()->text();
        // An empty optional stands for a cancelled dialog; the suggestion is recorded all the
        // same.
        prompts->save_names = {std::nullopt};
        export_pdf(window);
        EXPECT_EQ(prompts->suggested.last(), c.pdf) << c.title.toStdString();
        prompts->save_names = {std::nullopt};
        export_docx(window);
        EXPECT_EQ(prompts->suggested.last(), c.docx) << c.title.toStdString();
        EXPECT_EQ(window.save_status()->text(), status);
    }
    // Only the seven exports of the first table reached the viewer; the cancelled ones added
    // nothing.
    EXPECT_EQ(opener->opened.size(), qsizetype(std::size(cases)));
}

// Where no export is handed to a viewer (outside Windows), the author is told where it was saved.
TEST_F(ExportTest, WithoutAViewerTheAuthorIsToldWhereTheExportWasSaved) {
    FakeWordWriter writer;
    registry.edit<WindowHooks>().write_docx = std::ref(writer);
    // The opener now says that it does not take exports, so a message box has to name the place.
    opener->opens = false;
    MainWindow& window = export_window();
    install(window, 1);
    for (const QString& kind : {QStringLiteral("PDF"), QStringLiteral("Word")}) {
        SCOPED_TRACE(kind.toStdString());
        const QString target = file(kind == "PDF" ? "kept.pdf" : "kept.docx");
        // Cleared in each round so that the count of one below belongs to this export alone.
        prompts->shown.clear();
        prompts->save_names = {target};
        run_export(window, kind);
        EXPECT_TRUE(QFileInfo::exists(target));
        ASSERT_EQ(prompts->shown.size(), 1u);
        const Message& box = prompts->shown[0];
        EXPECT_EQ(box.icon, QMessageBox::Information);
        EXPECT_EQ(box.title, kind + " exported");
        EXPECT_EQ(box.text, "Your exported file was saved to " + QDir::toNativeSeparators(target) + ".");
    }
    EXPECT_TRUE(opener->opened.isEmpty());
    // The slash, backslash, angle brackets and bar are dropped, the blank and tab before "D"
    // become one blank, and the ends are trimmed.
    EXPECT_EQ(file_name_for_title(QStringLiteral(" A/B\\C \t<D>|  ")), "ABC D");
}

TEST_F(ExportTest, AnAppendedNameThatExistsIsAskedAbout) {
    FakeWordWriter writer;
    registry.edit<WindowHooks>().write_docx = std::ref(writer);
    MainWindow& window = export_window();
    install(window, 2);
    const QString contract = file("contract.pdf");
    write_bytes(contract, "an unrelated contract");
    const QString status = window.save_status()->text();

    // The dialog asked about "contract", not about "contract.pdf".
    prompts->save_names = {file("contract")};
    // Answering No must leave the file, the status line and the viewer exactly as they were.
    prompts->answers = {QMessageBox::No};
    export_pdf(window);
    ASSERT_EQ(prompts->shown.size(), 1u);
    const Message& question = prompts->shown[0];
    EXPECT_EQ(question.icon, QMessageBox::Question);
    EXPECT_EQ(question.title, "Replace File?");
    EXPECT_EQ(question.text, "contract.pdf already exists. Replace it?");
    EXPECT_EQ(question.buttons, QMessageBox::Yes | QMessageBox::No);
    // No is the default, so pressing Enter without reading does not replace the file.
    EXPECT_EQ(question.default_button, QMessageBox::No);
    EXPECT_EQ(read_bytes(contract), "an unrelated contract");
    EXPECT_EQ(window.save_status()->text(), status);
    EXPECT_TRUE(opener->opened.isEmpty());

    prompts->save_names = {file("contract")};
    prompts->answers = {QMessageBox::Yes};
    export_pdf(window);
    // A PDF starts with "%PDF", which shows that the unrelated text really was replaced.
    EXPECT_TRUE(read_bytes(contract).startsWith("%PDF"));
    EXPECT_EQ(opener->opened, QStringList{contract});

    // A name typed with its extension was the dialog's question: replaced without another one.
    prompts->shown.clear();
    write_bytes(contract, "again unrelated");
    prompts->save_names = {contract};
    export_pdf(window);
    EXPECT_TRUE(prompts->shown.empty());
    EXPECT_TRUE(read_bytes(contract).startsWith("%PDF"));

    // Word follows the same rule, and the writer is not reached when the author keeps the file.
    write_bytes(file("letter.docx"), "kept");
    prompts->save_names = {file("letter")};
    // Cancel is not Yes, so it keeps the file just as No does.
    prompts->answers = {QMessageBox::Cancel};
    export_docx(window);
    ASSERT_EQ(prompts->shown.size(), 1u);
    EXPECT_EQ(prompts->shown[0].text, "letter.docx already exists. Replace it?");
    EXPECT_EQ(read_bytes(file("letter.docx")), "kept");
    // The question has to come before the writer is called; asked afterwards, the old file could
    // already be gone.
    EXPECT_TRUE(writer.received.empty());
}

TEST_F(ExportTest, AFailedExportLeavesTheEarlierFileAndNoTemporaryFile) {
    QStringList while_writing;
    // A text box whose drawing fails stands for any failure half-way through the pages.
    registry.edit<layout::LayoutHooks>().text_box_painter = [&](QPainter&, const Json&, const QRectF&, const QFont&, const layout::FieldValues&, bool) {
        // Lists the folder in the middle of the drawing, the one moment at which the temporary
        // file can be seen.
        while_writing = files_in(folder.path());
        throw Error("No space left on device");
    };
    FakeWordWriter writer;
    // Makes the Word writer throw before it writes anything.
    writer.failure = QStringLiteral("Word could not be written");
    registry.edit<WindowHooks>().write_docx = std::ref(writer);
    MainWindow& window = export_window();
    install(window, 2);
    QTextCharFormat box;
    // The painter is called for a text box character whose format carries this data. Inserting it
    // at the end brings the failure into the export and also leaves the manuscript with an unsaved
    // change.
    box.setProperty(model::slot::TEXT_BOX_DATA, QStringLiteral(R"({"id":"box","x":20,"y":20})"));
    QTextCursor cursor(window.editor()->core().document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QString(QChar(model::TEXT_BOX_CHARACTER)), box);

    struct Case {
        QString kind, name, details;
    };
    const Case cases[] = {{"PDF", "book.pdf", "No space left on device"},
                          {"Word", "book.docx", "Word could not be written"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind.toStdString());
        const QString target = file(c.name);
        write_bytes(target, "the earlier export of " + c.name.toUtf8());
        // Taken after the target is written, so any extra name after the export is a leftover.
        const QStringList before = files_in(folder.path());
        // The window's pass after the edit above has run: an export lets the event loop turn.
        QCoreApplication::processEvents();
        const QString status = window.save_status()->text();
        prompts->shown.clear();
        prompts->save_names = {target};
        run_export(window, c.kind);

        // The earlier export must survive whole, which rules out writing straight into the target.
        EXPECT_EQ(read_bytes(target), "the earlier export of " + c.name.toUtf8());
        EXPECT_EQ(files_in(folder.path()), before);
        ASSERT_EQ(prompts->shown.size(), 1u);
        const Message& box_shown = prompts->shown[0];
        EXPECT_EQ(box_shown.icon, QMessageBox::Critical);
        EXPECT_EQ(box_shown.title, c.kind + " export failed");
        EXPECT_EQ(box_shown.text, "The export could not be completed. Your writing is still open in Evrelle.");
        EXPECT_EQ(box_shown.informative, "Try exporting again with a different filename or folder. Check that you "
                                         "have space available and permission to save there.");
        EXPECT_EQ(box_shown.details, "Destination: " + target + "\n\n" + c.details);
        // A failed export does not touch the status line, so it never claims success.
        EXPECT_EQ(window.save_status()->text(), status);
        EXPECT_TRUE(opener->opened.isEmpty());
    }
    // While the pages were drawn, the PDF went to a file of its own beside the target.
    QStringList temporary = while_writing;
    temporary.removeAll(QStringLiteral("book.pdf"));
    temporary.removeAll(QStringLiteral("book.docx"));
    // With both targets taken away exactly one name must remain: the file that the pages were
    // being drawn into.
    ASSERT_EQ(temporary.size(), 1) << while_writing.join(", ").toStdString();
    EXPECT_TRUE(temporary[0].endsWith(".pdf")) << temporary[0].toStdString();
    EXPECT_TRUE(window.active_session()->dirty()) << "the manuscript stays as it was, unsaved changes too";
}

// An export holds the author's words: only she may read it, whatever the umask.
TEST_F(ExportTest, TheExportIsOwnerOnly) {
    MainWindow& window = export_window();
    install(window, 1);
    struct UmaskGuard {
        // The umask belongs to the whole process, so the guard restores it even when an assertion
        // leaves the test early. With 022 a file created in the ordinary way would get 0644, which
        // the check for 0600 would catch.
        mode_t previous = ::umask(022);
        ~UmaskGuard() { ::umask(previous); }
    } guard;
    const auto mode = [](const QString& path) {
        struct stat info {};
        // A file that cannot be examined gives 0, which never equals the expected 0600.
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 0777) : 0u;
    };
    const QString target = file("open.pdf");
    prompts->save_names = {target};
    export_pdf(window);
    EXPECT_EQ(mode(target), 0600u);
    // Replacing a file others could read leaves none that they can.
    ::chmod(QFile::encodeName(target).constData(), 0644);
    ::umask(0);
    // The target is now 0644 and the umask masks nothing, so neither the old file's mode nor the
    // umask could produce 0600; the export has to set it itself.
    prompts->save_names = {target};
    export_pdf(window);
    EXPECT_EQ(mode(target), 0600u);
}

TEST_F(ExportTest, AViewerThatCannotStartIsExplainedAfterTheExport) {
    FakeWordWriter writer;
    registry.edit<WindowHooks>().write_docx = std::ref(writer);
    // The opener still records the path and then returns this text as the reason.
    opener->failure = QStringLiteral("No handler for this file type.");
    MainWindow& window = export_window();
    install(window, 1);
    for (const QString& kind : {QStringLiteral("PDF"), QStringLiteral("Word")}) {
        SCOPED_TRACE(kind.toStdString());
        const QString target = file(kind == "PDF" ? "seen.pdf" : "seen.docx");
        prompts->shown.clear();
        prompts->save_names = {target};
        run_export(window, kind);
        EXPECT_TRUE(QFileInfo::exists(target));
        EXPECT_EQ(opener->opened.last(), target);
        // The status line reports the finished export even though the viewer failed, because the
        // file is in place.
        EXPECT_TRUE(window.save_status()->text().endsWith(" · " + QFileInfo(target).fileName()))
            << "the export counts as done";
        ASSERT_EQ(prompts->shown.size(), 1u);
        const Message& box = prompts->shown[0];
        EXPECT_EQ(box.icon, QMessageBox::Warning);
        EXPECT_EQ(box.title, kind + " exported — viewer could not open");
        EXPECT_EQ(box.text, "Your exported file was saved, but its viewer could not be opened.");
        EXPECT_EQ(box.informative, "Open the file from this location using a compatible app:\n" + target);
        // The viewer's own words go into the details unchanged.
        EXPECT_EQ(box.details, "No handler for this file type.");
    }
}

TEST_F(ExportTest, WordExportWritesAFreshSnapshotAndSaysWhatWordCannotCarry) {
    FakeWordWriter writer;
    registry.edit<WindowHooks>().write_docx = std::ref(writer);
    MainWindow& window = export_window();
    const QString masters_text = "Word exported · master layouts may reflow; page overrides require PDF";
    const QString suppression_text = "Word exported · page-specific header/footer suppression is not supported";
    struct Case {
        const char* name;
        bool masters;
        const char* suppression;  // paragraph key set on one block, or none
        QString status;
    };
    // The last case meets both conditions and expects the suppression text, so that message wins
    // over the one about master layouts.
    const Case cases[] = {
        {"plain", false, nullptr, "Word document exported · out.docx"},
        {"master layouts", true, nullptr, masters_text},
        {"header suppressed", false, "suppressHeader", suppression_text},
        {"footer suppressed with master layouts", true, "suppressFooter", suppression_text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model::ProjectRecord project = model::new_project();
        project.blocks.push_back(paragraph_block(QStringLiteral("Opening line.")));
        Json paragraph = Json::object();
        // The key is set on the second paragraph only; a single block is enough to bring the
        // message.
        if (c.suppression) paragraph[c.suppression] = true;
        project.blocks.push_back(paragraph_block(QStringLiteral("Second line."), paragraph));
        if (c.masters)
            project.settings["masterPages"] = {
                {"version", 1}, {"definitions", {{"opening", {{"name", "Opening"}}}}}, {"assignments", Json::object()}};
        ASSERT_TRUE(window.install_project(project, std::nullopt));
        // Typed after the project was installed, so these words are in the live document and reach
        // the writer only if the export captures it afresh.
        type(*window.active_session(), " Typed last.");
        const double revision = *json_number(window.project().manifest["revision"]);

        // The typed name "out" lacks its extension, so a file left by the previous case would
        // bring up the replace question.
        QFile::remove(file("out.docx"));
        prompts->save_names = {file("out")};
        export_docx(window);
        EXPECT_EQ(window.save_status()->text(), c.status);
        ASSERT_FALSE(writer.received.empty());
        const model::ProjectRecord& written = writer.received.back();
        EXPECT_NE(QString::fromStdString(written.blocks.dump()).indexOf("Typed last."), -1)
            << "the live document, captured now";
        // Capturing for the export raises the revision above the one read before it.
        EXPECT_GT(*json_number(written.manifest["revision"]), revision);
        // The capture also becomes the window's own record, so the two must be equal, revision
        // included.
        EXPECT_EQ(written, window.project()) << "a copy of the record the editor now holds";
    }
    // Each case exports to the same path, so the list holds that path once per case.
    EXPECT_EQ(opener->opened, QStringList(std::size(cases), file("out.docx")));
}

TEST_F(ExportTest, WithoutTheWordSubsystemNothingPretendsToWriteWord) {
    MainWindow& window = export_window();
    // A name is ready in case a dialog is opened; the empty list of suggestions then proves that
    // none was.
    prompts->save_names = {file("out")};
    export_docx(window);
    create_editing_copy(window);
    EXPECT_TRUE(prompts->suggested.isEmpty()) << "no dialog";
    EXPECT_TRUE(files_in(folder.path()).isEmpty());

    int copies = 0;
    MainWindow* expected = nullptr;
    // The hook captures expected by reference, because the window it must be called with is made
    // only afterwards.
    registry.edit<WindowHooks>().create_copy = [&](MainWindow& with) {
        EXPECT_EQ(&with, expected);
        ++copies;
    };
    // A second window is made after the hook is registered, and the copy is requested from that
    // one.
    MainWindow& second = export_window();
    expected = &second;
    create_editing_copy(second);
    EXPECT_EQ(copies, 1);
}

TEST_F(ExportTest, ThePdfHoldsTheEditorsPagesInPrintColours) {
    if (!have_poppler()) GTEST_SKIP() << "pdfinfo/pdftotext not installed; PDF output not judged";
    MainWindow& window = export_window();
    install(window, 30, {{"orientation", "landscape"}});
    editor::PagedEditor& editor = *window.editor();

    const QString plain = file("plain.pdf");
    // Written without the dialog, to serve as the reference for the export further down.
    write_pdf(window, plain);
    const PdfInfo info = pdf_info(plain);
    // Letter is 8.5 by 11 inches, or 612 by 792 points at 72 to the inch; turned on its side the
    // width becomes 792.
    EXPECT_DOUBLE_EQ(info.width, 792) << "Letter turned on its side";
    EXPECT_DOUBLE_EQ(info.height, 612);
    EXPECT_GE(info.pages, 3);
    // The PDF must break into as many pages as the editor's own layout.
    EXPECT_EQ(info.pages, editor.core().page_layout().pages());
    EXPECT_EQ(pdf_field(plain, "Title"), "Harbour Lights");
    EXPECT_EQ(pdf_field(plain, "Creator"), "Evrelle");
    const QStringList pages = pdf_pages(plain);
    ASSERT_EQ(pages.size(), info.pages);
    EXPECT_TRUE(pages[0].contains("An office of fluffy towels.")) << pages[0].toStdString();
    // Index 1 is the second page, whose footer pattern "p{page}" gives "p2".
    EXPECT_TRUE(pages[1].contains("p2"));

    // A note, a selection, night colours and a read-only pane leave the PDF as it was.
    editor.core().project().notes.push_back({{"id", to_std(uid())}, {"text", "A margin thought"}});
    QTextCursor selection(editor.core().document());
    // Selects characters 3 to 400, a stretch that would show up if the selection were drawn into
    // the PDF.
    selection.setPosition(3);
    selection.setPosition(400, QTextCursor::KeepAnchor);
    editor.core().set_cursor(selection);
    NightHost night;
    editor.set_host(&night);
    editor.look().paper = QColor("#1d1f21");
    editor.look().text = QColor("#e6e1da");
    editor.core().set_read_only(true);
    const QString marked = file("marked.pdf");
    // This time the export goes through the dialog, which also shows that a read-only pane does
    // not block it.
    prompts->save_names = {marked};
    export_pdf(window);
    // The host is a local object while the window belongs to the fixture and lives longer, so the
    // editor must let go of it before the test ends.
    editor.set_host(nullptr);
    EXPECT_TRUE(prompts->shown.empty()) << "a read-only pane exports too";
    EXPECT_EQ(pdf_pages(marked), pages);
    // The text comparison above cannot see colours or marks. Comparing the bytes without their
    // time stamps and ids can, since a changed colour would alter the drawing commands.
    EXPECT_EQ(without_stamps(read_bytes(marked)), without_stamps(read_bytes(plain)));
    expect_embedded_font_and_clean_structure(marked);
}
