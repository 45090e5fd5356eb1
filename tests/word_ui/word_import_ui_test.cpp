// The window's Word import with scripted prompts: the busy dialog, the notice, and a failure that
// leaves the open manuscript as it was.
#include "common/storage/zip.h"
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "model/storage/history_store.h"
#include "model/storage/package.h"
#include "model/storage/revision_history.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/prompts.h"
#include "support/prompts/scripted_prompts.h"
#include "support/test_support.h"
#include "word/ui/word_plugins.h"
#include "support/window/window_test.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTextDocument>
#include <deque>
#include <gtest/gtest.h>

namespace evrelle::testing {
namespace {

// Opens Word files through a real window and checks what the author is left with: the text, the
// path, the unsaved mark, the notice and the History versions. The files are built by hand as
// small packages, so a test controls every byte and can cut one short. Each test calls window()
// once, which also hooks the busy dialog; an import therefore runs to its end inside open_file()
// or the menu command, and the checks can follow directly. A failed import must leave the session
// as it was.
QByteArray simple_docx(const QString& text) {
    zip::Writer writer(0);
    // A reader finds its way by relationships: this part leads to word/document.xml, whose own
    // relationships part leads to the styles.
    writer.add("_rels/.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                              "<Relationship Id=\"d\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                              "relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>");
    writer.add("word/_rels/document.xml.rels",
               "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
               "<Relationship Id=\"s\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
               "Target=\"styles.xml\"/></Relationships>");
    // One default paragraph style, so the paragraph below, which names no style, still has one to
    // fall back on.
    writer.add("word/styles.xml", "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                                  "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"N\"><w:name w:val=\"Normal\"/>"
                                  "</w:style></w:styles>");
    // The text goes into the XML as it is, so callers must pass words without "&" or "<".
    writer.add("word/document.xml", ("<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                                     "<w:body><w:p><w:r><w:t>" + text + "</w:t></w:r></w:p></w:body></w:document>").toUtf8());
    return writer.finish();
}

// Records the messages shown, discards unsaved writing when asked, and runs dialogs.
class Answers : public test_support::ScriptedPrompts {
public:
    // Used where a test has scripted no answer, so a file can be opened over unsaved words without
    // preparing one.
    Answers() { unanswered = QMessageBox::Discard; }
};

class WordImportWindow : public ::testing::Test {
protected:
    Registry registry;
    QTemporaryDir folder;
    std::shared_ptr<Answers> prompts = std::make_shared<Answers>();
    // Declared after the registry, the folder and the prompts it is built with. Members are
    // destroyed in reverse order, so the window goes before the things it uses.
    std::unique_ptr<shell::MainWindow> made;

    void SetUp() override { ensure_bundled_fonts(); }
    // Dereferences the window, so each test has to call window(), even one that would only look at
    // files.
    void TearDown() override {
        test_support::close_window(*made);
    }
    QString file(const QString& name) const { return folder.filePath(name); }
    static QString text_of(const shell::DocumentSession& session) { return session.editor()->core().document()->toPlainText(); }

    // Makes the window anew at each call, so a test calls it once and keeps the reference. The
    // Word commands are installed before the window is given the registry.
    shell::MainWindow& window() {
        word::install(registry);
        made = std::make_unique<shell::MainWindow>(folder.filePath("data"), false,
                                                   shell::WindowOptions{test_support::manual_timings(), prompts, &registry});
        // The busy dialog runs until the import has finished.
        prompts->dialog = [this](QDialog& dialog) {
            auto* progress = qobject_cast<QProgressDialog*>(&dialog);
            EXPECT_NE(progress, nullptr);
            if (progress) {
                EXPECT_EQ(progress->windowTitle(), "Import Word document");
                EXPECT_EQ(progress->labelText(), QString::fromUtf8("Importing Word document…"));
                EXPECT_EQ(progress->windowModality(), Qt::ApplicationModal);
            }
            ++dialogs;
            return dialog.exec();
        };
        return *made;
    }
    // A notice closed with deleteLater() stays a child of the window until its deferred deletion
    // is delivered. Delivering those first, and then skipping hidden boxes, leaves only what the
    // author can see.
    std::vector<QMessageBox*> notices(shell::MainWindow& shown) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::vector<QMessageBox*> visible;
        for (QMessageBox* box : shown.findChildren<QMessageBox*>(QStringLiteral("wordImportNotice")))
            if (box->isVisible()) visible.push_back(box);
        return visible;
    }
    int dialogs = 0;
};

TEST_F(WordImportWindow, AnImportBecomesTheUnsavedManuscriptWithItsNotice) {
    shell::MainWindow& shown = window();
    shell::DocumentSession& session = *shown.active_session();
    write_bytes(file("first.docx"), simple_docx("First import"));
    write_bytes(file("second.docx"), simple_docx("Second import"));

    // The result is an optional bool; comparing it with true rules out both false and no value.
    ASSERT_EQ(session.open_file(file("first.docx")), std::optional<bool>(true));
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(text_of(session), "First import");
    // The Word file does not become the manuscript's own path, so the imported text counts as
    // unsaved until a place is chosen.
    EXPECT_FALSE(session.path());
    EXPECT_FALSE(session.saved_revision());
    EXPECT_TRUE(session.dirty());
    EXPECT_EQ(session.save_status().text(), QString::fromUtf8("Word imported · save as .pmq"));
    std::vector<QMessageBox*> first = notices(shown);
    ASSERT_EQ(first.size(), 1u);
    // Plain text keeps Qt from reading anything in the message as markup.
    EXPECT_EQ(first[0]->textFormat(), Qt::PlainText);
    EXPECT_EQ(first[0]->windowTitle(), "Word document imported");
    EXPECT_EQ(first[0]->windowModality(), Qt::WindowModal) << "the notice takes the keys until it closes";
    EXPECT_EQ(first[0]->text(), "Word document imported successfully. Your original Word file has not been changed. "
                                "Save this document to create an Evrelle file.");
    session.history().flush();
    ASSERT_NE(session.history().store(), nullptr);
    // The import has stored one version by itself, before any save.
    EXPECT_EQ(session.history().store()->listing(json_text(session.project().manifest, "projectId")).size(), 1u);

    // Clears the unsaved mark, so that the second import meets a manuscript with nothing to lose.
    session.set_dirty(false);
    ASSERT_EQ(session.open_file(file("second.docx")), std::optional<bool>(true));
    EXPECT_EQ(text_of(session), "Second import");
    EXPECT_EQ(notices(shown).size(), 1u);  // the first notice was closed
}

TEST_F(WordImportWindow, AFailedImportChangesNothing) {
    shell::MainWindow& shown = window();
    shell::DocumentSession& session = *shown.active_session();
    session.editor()->core().document()->setPlainText(QStringLiteral("unsaved words"));
    session.set_dirty(true);
    // Begins with the two letters every ZIP file starts with, so the failure has to come from
    // reading the archive, not from a glance at its first bytes.
    write_bytes(file("broken.docx"), "PK but no archive");
    // Taken before the attempt, so the check holds whether or not the session had a path.
    const std::optional<QString> path = session.path();
    EXPECT_NE(session.open_file(file("broken.docx")), std::optional<bool>(true));
    EXPECT_TRUE(prompts->titles().contains("Unable to import Word document"));
    EXPECT_EQ(text_of(session), "unsaved words");
    EXPECT_EQ(session.path(), path);
    EXPECT_TRUE(notices(shown).empty());
}

// As an author would: File › Open of a Word file, its notice, Save As to a manuscript file, then
// a damaged Word file opened over unsaved words.
TEST_F(WordImportWindow, OpenSaveAsAndADamagedFileThroughTheMenu) {
    shell::MainWindow& shown = window();
    shell::DocumentSession& session = *shown.active_session();
    write_bytes(file("Chapter draft.docx"), simple_docx("Words from Word"));
    // The name the scripted file prompt gives back when the menu command asks for one.
    prompts->open_names.push_back(file("Chapter draft.docx"));
    shown.commands().at(QString::fromUtf8("&Open…")).trigger();
    EXPECT_EQ(text_of(session), "Words from Word");
    EXPECT_EQ(notices(shown).size(), 1u);

    prompts->save_names.push_back(file("Chapter draft.pmq"));
    shown.commands().at(QString::fromUtf8("Save &As…")).trigger();
    // The suggestion keeps the Word file's name and changes only its ending. value(0) gives an
    // empty string if nothing was suggested, which fails the check without reading past the list.
    EXPECT_EQ(QFileInfo(prompts->suggested.value(0)).fileName(), "Chapter draft.pmq");
    EXPECT_EQ(session.path(), std::optional<QString>(file("Chapter draft.pmq")));
    EXPECT_FALSE(session.dirty());
    EXPECT_TRUE(QFileInfo(file("Chapter draft.pmq")).size() > 0);
    // The import was kept as the editor saves it: the save with no edit stored no new version, and
    // the version the import stored holds what the file does.
    session.history().flush();
    const QString ident = json_text(session.project().manifest, "projectId");
    const std::vector<model::HistoryVersion> versions = session.history().store()->listing(ident);
    ASSERT_EQ(versions.size(), 1u);
    // Loads the saved file again and compares its blocks with the stored version.
    EXPECT_EQ(session.history().store()->read(ident, versions[0].id).blocks, model::load(file("Chapter draft.pmq")).blocks);

    // The words are typed through a separate cursor straight into the document, and on_change()
    // then reports them to the session.
    QTextCursor end(session.editor()->core().document());
    end.movePosition(QTextCursor::End);
    end.insertText(QStringLiteral(" and unsaved ones"));
    session.on_change();
    // A ZIP archive keeps its directory at the end, so the first 200 bytes have a proper beginning
    // but no list of entries.
    write_bytes(file("damaged.docx"), simple_docx("x").left(200));
    prompts->open_names.push_back(file("damaged.docx"));
    shown.commands().at(QString::fromUtf8("&Open…")).trigger();
    EXPECT_TRUE(prompts->titles().contains("Unable to import Word document"));
    EXPECT_TRUE(prompts->texts().contains(
        "Evrelle couldn't import this Word document. The original file has not been changed."));
    // The reason, in the author's words: the file was cut short.
    ASSERT_FALSE(prompts->shown.empty());
    EXPECT_TRUE(prompts->shown.back().informative.startsWith("This Word document is damaged or incomplete"))
        << prompts->shown.back().informative.toStdString();
    // The typed words, the saved file's path and the unsaved mark must all survive the failed
    // import.
    EXPECT_EQ(text_of(session), "Words from Word and unsaved ones");
    EXPECT_EQ(session.path(), std::optional<QString>(file("Chapter draft.pmq")));
    EXPECT_TRUE(session.dirty());
}

}  // namespace
}  // namespace evrelle::testing
