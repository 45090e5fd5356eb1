// The merge dialog over a window with scripted prompts: staging and ordering, the places it
// offers, a merge into the open manuscript and into a new document, and a failing file.
#include "common/ids.h"
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "fixtures/paragraph_records.h"
#include "model/mapping/capture_tracker.h"
#include "model/mapping/document.h"
#include "model/storage/history_store.h"
#include "model/storage/revision_history.h"
#include "model/storage/snapshots.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/session_pending.h"
#include "support/window/clipped_controls.h"
#include "support/window/window_test.h"
#include "word/docx_writer.h"
#include "word/merge_assembly.h"
#include "support/word/word_parts_fixture.h"
#include "word/ui/merge_dialog.h"
#include "word/ui/word_plugins.h"

#include <QAction>
#include <QComboBox>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace evrelle::testing {
namespace {

// Drives the merge dialog over a real main window whose file choices and questions are answered
// from scripted lists. The tests stage files by calling the dialog's own methods, then compare its
// widgets with the session behind the window: the text, the snapshots, the recovery copies and the
// History store. A merge runs in the background of the event loop: merge() only starts it, and
// finish() must follow before the status line or the text means anything. The last test goes the
// whole way through the window's command, with the merge played inside the prompt hook.
class MergeDialogTest : public test_support::WindowTest<> {
protected:
    // Null until SetUp has run. The window is made by the base fixture, and this only keeps its
    // address, so nothing here deletes it.
    shell::MainWindow* window = nullptr;

    // The order matters: the base fixture first, then the Word commands into the registry, and the
    // window last, so that the registry is already filled when the window is made.
    void SetUp() override {
        WindowTest::SetUp();
        word::install(registry);
        window = &make_window();
    }
    // Asks the window at each call instead of keeping a reference, so the helpers read whichever
    // session is active by then. A session must be active.
    shell::DocumentSession& session() const { return *window->active_session(); }
    // toPlainText() puts one line break between paragraphs, so an expected "Old text\nfirst" means
    // two paragraphs.
    QString text() const { return session().editor()->core().document()->toPlainText(); }

    // Writes a one-paragraph file with the application's own writer and returns its full path. The
    // merge reports simplified headers and footers even for such a file, and the tooltip check in
    // the undo test relies on that.
    QString docx(const QString& name, const QString& words) {
        model::ProjectRecord file = model::new_project(QStringLiteral("document"));
        file.blocks.push_back(paragraph_block(words));
        word::write_docx(file, folder.filePath(name));
        return folder.filePath(name);
    }
    // Installs the blocks as the open manuscript and puts the caret at a character position, 0
    // being the very beginning. The caret matters because the dialog derives its current section
    // from it.
    void manuscript(Json blocks, int caret = 0) {
        model::ProjectRecord project = model::new_project();
        project.blocks = std::move(blocks);
        // A single table cell among the blocks is enough to need schema version 2; without one the
        // project keeps the version new_project() gave it.
        for (const Json& block : project.blocks)
            if (block.contains("tableSpec")) project.manifest["schemaVersion"] = 2;
        session().install_project(project, std::nullopt);
        // A QTextCursor is an object of its own: moving it leaves the editor's caret alone until
        // set_cursor() hands it over. It is made after the install, from the document the editor
        // then holds.
        QTextCursor cursor(session().editor()->core().document());
        cursor.setPosition(caret);
        session().editor()->core().set_cursor(cursor);
    }
    // Returns the accessible text of each row and checks the row on the way. The item's own text
    // must stay empty, since the row widget's label already shows the words. A row without its
    // widget or button is a failure and is left out, so the caller's comparison of the list fails
    // as well.
    static QStringList rows(const word::MergeImportDialog& dialog) {
        QStringList texts;
        for (int row = 0; row < dialog.staging().count(); ++row) {
            QListWidgetItem* item = dialog.staging().item(row);
            EXPECT_TRUE(item->text().isEmpty());
            QWidget* widget = dialog.staging().itemWidget(item);
            EXPECT_NE(widget, nullptr);
            if (!widget) continue;
            EXPECT_EQ(widget->findChild<QLabel*>("stagedFilename")->text(), item->data(Qt::AccessibleTextRole).toString());
            // The themed "×" fits its row, and its glyph its width.
            const QPushButton* remove = widget->findChild<QPushButton*>();
            EXPECT_NE(remove, nullptr);
            if (!remove) continue;
            EXPECT_GE(item->sizeHint().height(), remove->sizeHint().height());
            EXPECT_LE(remove->sizeHint().width(), remove->width());
            texts << item->data(Qt::AccessibleTextRole).toString();
        }
        return texts;
    }
    // QComboBox has no call for the state of a single entry, so this reads it from the standard
    // item model that a combo box uses by default. The row must exist.
    static bool entry_enabled(QComboBox& box, int row) {
        return qobject_cast<QStandardItemModel*>(box.model())->item(row)->isEnabled();
    }
    // Calls collect() again and again until merging() turns false, since the outcome reaches the
    // dialog only that way here. An ASSERT returns just from the function it stands in, so on a
    // timeout the calling test goes on and its own checks fail next; it is also why this returns
    // void.
    static void finish(word::MergeImportDialog& dialog) {
        ASSERT_TRUE(wait_until([&] {
            dialog.collect();
            return !dialog.merging();
        }, 20000));
    }
};

TEST_F(MergeDialogTest, StagingAsksAboutDuplicatesAndNumbersRowsInOrder) {
    const QString a = docx("Alpha.docx", "alpha"), b = docx("Beta.docx", "beta"), c = docx("Gamma.docx", "gamma");
    word::MergeImportDialog dialog(*window);
    EXPECT_EQ(dialog.windowTitle(), "Bulk Import & Merge");
    EXPECT_FALSE(dialog.start_button().isEnabled());
    EXPECT_EQ(dialog.start_button().text(), "Merge into New Document");
    EXPECT_EQ(dialog.choose_button().text(), "Choose Files");

    // Each choose() takes one scripted list. The second adds to the first instead of replacing it,
    // so Gamma.docx becomes row 3.
    prompts->open_lists.push_back({a, b});
    dialog.choose();
    prompts->open_lists.push_back({c});
    dialog.choose();
    // QStringList(2, x) holds x twice, so this also proves that the file prompt opened exactly two
    // times.
    EXPECT_EQ(prompts->open_titles, QStringList(2, "Choose manuscript files"));
    EXPECT_EQ(prompts->open_filters, QStringList(2, "Word documents (*.docx)"));
    EXPECT_EQ(rows(dialog), QStringList({"1   Alpha.docx   DOCX", "2   Beta.docx   DOCX", "3   Gamma.docx   DOCX"}));
    EXPECT_TRUE(dialog.start_button().isEnabled());
    EXPECT_EQ(dialog.choose_button().text(), "Add More Files");
    // The buttons all look alike, so the accessible name has to carry the file name to tell them
    // apart.
    const auto remove_buttons = dialog.staging().findChildren<QPushButton*>();
    QStringList names;
    for (QPushButton* button : remove_buttons) names << button->accessibleName();
    EXPECT_TRUE(names.contains("Remove Beta.docx"));

    // The same file again, by another spelling of its path: asked, and No keeps the list.
    prompts->answers = {QMessageBox::No, QMessageBox::Yes};
    dialog.add_paths({folder.path() + "/./Alpha.docx"});
    EXPECT_EQ(prompts->titles(), QStringList({"Duplicate file"}));
    EXPECT_EQ(dialog.staging().count(), 3);
    // The second scripted answer, Yes, is used up here: the list may hold the same path twice, and
    // later steps rely on both copies.
    dialog.add_paths({a});
    EXPECT_EQ(dialog.staging().count(), 4);

    // The list is a, b, c, a and the last row climbs: a, b, a, c after one move, a, a, b, c after
    // two, and past the other a after three. The selection has to travel with the file, or the
    // next move() would shift a different one.
    dialog.staging().setCurrentRow(3);
    dialog.move(-1);
    dialog.move(-1);
    dialog.move(-1);
    dialog.move(-1);  // already first
    EXPECT_EQ(dialog.staged(), QStringList({a, a, b, c}));
    EXPECT_EQ(dialog.staging().currentRow(), 0);
    // Swaps the two copies of Alpha.docx. The files read the same afterwards, and the numbers must
    // still run from 1 to 4 without a gap.
    dialog.move(1);
    EXPECT_EQ(rows(dialog), QStringList({"1   Alpha.docx   DOCX", "2   Alpha.docx   DOCX", "3   Beta.docx   DOCX",
                                         "4   Gamma.docx   DOCX"}));
    // Without a mouse: the Delete key removes the selected file; the row's context menu names it.
    dialog.staging().setCurrentRow(2);
    QTest::keyClick(&dialog.staging(), Qt::Key_Delete);
    EXPECT_EQ(rows(dialog), QStringList({"1   Alpha.docx   DOCX", "2   Alpha.docx   DOCX", "3   Gamma.docx   DOCX"}));
    QListWidgetItem* last = dialog.staging().item(2);
    EXPECT_EQ(last->data(Qt::AccessibleDescriptionRole).toString(), "Delete key or context menu: Remove Gamma.docx");
    QMenu menu;
    // The menu is filled directly, without a popup that would wait for a click. Triggering its
    // action takes the row out of the list, so everything read from the item comes before that.
    dialog.fill_row_menu(menu, last);
    ASSERT_EQ(menu.actions().size(), 1);
    EXPECT_EQ(menu.actions()[0]->text(), "Remove Gamma.docx");
    menu.actions()[0]->trigger();
    EXPECT_EQ(dialog.staged(), QStringList({a, a}));
    // An emptied list returns to the state the dialog opened in: nothing to start, and the first
    // label on the choose button.
    dialog.clear();
    EXPECT_FALSE(dialog.start_button().isEnabled());
    EXPECT_EQ(dialog.choose_button().text(), "Choose Files");
}

TEST_F(MergeDialogTest, NothingIsCutOffUnderAWiderInterfaceFont) {
    // Declared before the dialogs, so that they are built and measured while the wider font is in
    // force.
    const test_support::WiderInterfaceFont wide;
    // Both forms are measured: false merges into a new document, true adds to the open manuscript
    // and has the choice of places as well.
    for (const bool existing : {false, true}) {
        word::MergeImportDialog dialog(*window, existing);
        dialog.add_paths({docx("A rather long chapter title.docx", "words"), docx("B.docx", "more")});
        const QStringList clipped = test_support::clipped_controls(dialog);
        EXPECT_TRUE(clipped.isEmpty()) << existing << ": " << clipped.join(", ").toStdString();
    }
}

TEST_F(MergeDialogTest, PlacesFollowTheOutlineAndSkipHeadingsInTables) {
    // The block numbers used below: 0 Preface, 1 One, 2 text, 3 Sub, 4 more, 5 Deeper, 6 Two, 7
    // before table; the cells and the closing paragraph follow.
    Json blocks = Json::array({paragraph_block("Preface"), heading_block("One", 1), paragraph_block("text"),
                               heading_block("Sub", 2), paragraph_block("more"), heading_block("Deeper", 3),
                               heading_block("Two", 1), paragraph_block("before table")});
    Json cells = table_blocks({{"rows", 1}, {"columns", 2}});
    // Turns the first cell's paragraph into a level 1 heading, so the document holds five headings
    // of which only four may be offered.
    cells[0]["paragraph"] = heading_block("Cell", 1)["paragraph"];
    for (Json& cell : cells) blocks.push_back(cell);
    blocks.push_back(paragraph_block("end"));
    manuscript(blocks);
    const QTextDocument& document = *session().editor()->core().document();
    // Gives the position of a block's first character, which is where an insertion before that
    // block has to go.
    auto at = [&](int block) { return document.findBlockByNumber(block).position(); };
    // characterCount() includes the separator after the last paragraph, so the last place a cursor
    // can stand is one less.
    const int end = document.characterCount() - 1;

    // The caret before the first heading: no current section.
    {
        // manuscript() left the caret at 0, inside the Preface. The two entries that need a
        // current section are greyed out, while choosing a heading by name still works.
        word::MergeImportDialog dialog(*window, true);
        EXPECT_EQ(dialog.windowTitle(), "Add Files to Current Manuscript");
        EXPECT_FALSE(dialog.current_section());
        EXPECT_FALSE(entry_enabled(dialog.destinations(), word::MergeImportDialog::BEFORE_SECTION));
        EXPECT_FALSE(entry_enabled(dialog.destinations(), word::MergeImportDialog::AFTER_SECTION));
        EXPECT_TRUE(entry_enabled(dialog.destinations(), word::MergeImportDialog::LOCATION));
        EXPECT_EQ(dialog.destinations().currentIndex(), word::MergeImportDialog::END);
        EXPECT_EQ(dialog.insertion_position(), end);
        ASSERT_EQ(dialog.locations().count(), 4);  // the heading in the table is no place
        // The locations are One, Sub, Deeper and Two. Index 2 is a level 3 heading and shows its
        // depth by four leading spaces.
        EXPECT_EQ(dialog.locations().itemText(2), "    Deeper");
    }
    // The caret in the subsection.
    QTextCursor caret(session().editor()->core().document());
    // Two characters into "more", the paragraph under "Sub". A new dialog is then made for the new
    // caret.
    caret.setPosition(at(4) + 2);
    session().editor()->core().set_cursor(caret);
    word::MergeImportDialog dialog(*window, true);
    // The value is an index into the outline, not a block number: One is 0 and Sub is 1.
    ASSERT_EQ(dialog.current_section(), std::optional<int>(1));
    struct Case {
        int destination, location, side, position;
    };
    // A side of 0 means before the heading and 1 after its section. A section runs up to the next
    // heading of the same or a higher level: "Sub" at level 2 takes in "Deeper" at level 3 and
    // stops at "Two", block 6. "Two" has no heading after it outside the table, so its end is the
    // end of the document. Location and side count only for the LOCATION cases.
    const Case cases[] = {
        {word::MergeImportDialog::BEGINNING, 0, 0, 0},
        {word::MergeImportDialog::END, 0, 0, end},
        {word::MergeImportDialog::BEFORE_SECTION, 0, 0, at(3)},
        {word::MergeImportDialog::AFTER_SECTION, 0, 0, at(6)},    // past "Deeper", before "Two"
        {word::MergeImportDialog::LOCATION, 0, 1, at(6)},         // after "One": all its subsections
        {word::MergeImportDialog::LOCATION, 2, 0, at(5)},
        {word::MergeImportDialog::LOCATION, 3, 1, end},           // after the last heading
    };
    for (const Case& c : cases) {
        dialog.destinations().setCurrentIndex(c.destination);
        dialog.locations().setCurrentIndex(c.location);
        dialog.sides().setCurrentIndex(c.side);
        EXPECT_EQ(dialog.insertion_position(), c.position) << c.destination << " " << c.location;
        // The dialog is never shown, so isVisible() would be false for every control.
        // isVisibleTo() asks whether the box would appear if the dialog did.
        EXPECT_EQ(dialog.locations().isVisibleTo(&dialog), c.destination == word::MergeImportDialog::LOCATION);
    }

    // A manuscript without headings offers only the beginning and the end.
    manuscript(Json::array({paragraph_block("plain")}));
    word::MergeImportDialog bare(*window, true);
    EXPECT_TRUE(bare.outline().empty());
    // These rows, the ones after the beginning and the end, each need a heading to refer to.
    for (int row : {2, 3, 4}) EXPECT_FALSE(entry_enabled(bare.destinations(), row));
}

TEST_F(MergeDialogTest, MergingIntoTheManuscriptIsOneUndoWithSnapshotAndHistory) {
    manuscript(Json::array({paragraph_block("Old text")}));
    // Puts the old text into History first, so the version made by the merge has an earlier one to
    // stand in front of.
    session().history().record(session().project());
    const QString a = docx("One.docx", "first"), b = docx("Two.docx", "second"), c = docx("Three.docx", "third");
    const QString broken = folder.filePath("Broken.docx");
    // The temporary QFile closes at once and leaves an empty file behind: it exists, so it can be
    // staged, but there is no document in it to read.
    QFile(broken).open(QIODevice::WriteOnly);

    word::MergeImportDialog dialog(*window, true);
    dialog.add_paths({a, broken, c});
    dialog.merge();
    ASSERT_TRUE(dialog.merging());
    // This covers the remove buttons in the rows too, so the list cannot change under a running
    // merge.
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(dialog.staging().isEnabled());
    // Nothing closes it and nothing is added while it runs.
    dialog.reject();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(b)});
    // One event serves twice: it is ignored here while the merge runs, and below, after the
    // failure, it stages Two.docx. It only points to the data, which must outlive both uses.
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    dialog.drop_files(&drop);
    EXPECT_EQ(dialog.staging().count(), 3);
    finish(dialog);
    EXPECT_EQ(dialog.status().text(), "Could not import Broken.docx\nEvrelle could not read this document. It may be "
                                      "damaged or password-protected. Open it in Word and save an unlocked DOCX copy.\n"
                                      "Remove it from the list or choose another copy.");
    EXPECT_TRUE(dialog.staging().isEnabled());
    EXPECT_TRUE(dialog.start_button().isEnabled());
    // One.docx is readable and stood before the broken file, yet nothing of it has gone in: one
    // failing file holds back the whole merge.
    EXPECT_EQ(text(), "Old text");

    // Row 1 is Broken.docx. With it gone and Two.docx dropped, the order is One, Three, Two, and
    // the merged text has to follow that order.
    dialog.remove_item(dialog.staging().item(1));
    dialog.drop_files(&drop);
    dialog.merge();
    finish(dialog);
    EXPECT_EQ(dialog.status().text(), "3 files merged successfully.\nSome Word features were simplified. Hover here for details.");
    EXPECT_TRUE(dialog.status().toolTip().contains("One.docx: headers and footers"));
    EXPECT_EQ(dialog.start_button().text(), "Done");
    // After the merge only the start button, now "Done", still works, so the same files cannot go
    // in a second time.
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
        EXPECT_EQ(button->isEnabled(), button == &dialog.start_button());
    // No destination was chosen, so the files land at the default place, the end.
    EXPECT_EQ(text(), "Old text\nfirst\nthird\nsecond");
    EXPECT_EQ(session().save_status().text(), QString::fromUtf8("Import 3 files completed · Undo reverses this import"));
    EXPECT_TRUE(session().dirty());
    // The snapshot is kept in the project itself, apart from the History store checked next.
    const Json snapshots = model::snapshots::listing(session().project());
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(snapshots[0]["name"], "Before file merge");
    // Versions may still be waiting to be written, so History is flushed before its store is read.
    session().history().flush();
    const auto versions = session().history().store()->listing(json_text(session().project().manifest, "projectId"));
    ASSERT_FALSE(versions.empty());
    // The listing has the newest version first: the old text recorded at the start comes after
    // this one.
    EXPECT_EQ(versions.front().name, "Import 3 files");
    // The added files were read in steps before the version was taken, so its capture had nothing
    // left to read; it is recorded once, and it is the book as it now stands.
    EXPECT_FALSE(session().capture_tracker().last_reading().whole);
    EXPECT_EQ(session().capture_tracker().last_reading().paragraphs, 0);
    EXPECT_EQ(std::count_if(versions.begin(), versions.end(),
                            [](const model::HistoryVersion& version) { return version.name == "Import 3 files"; }),
              1);
    const model::ProjectRecord recorded = session().history().store()->read(
        json_text(session().project().manifest, "projectId"), versions.front().id);
    // Captures the open document afresh and compares it block by block with the stored version.
    // Four blocks are the old paragraph and one from each file.
    EXPECT_EQ(recorded.blocks, model::capture(*session().editor()->core().document(), recorded).blocks);
    EXPECT_EQ(recorded.blocks.size(), 4u);

    // A single undo has to take out all three files, although they were read and added in steps.
    session().editor()->core().undo();
    EXPECT_EQ(text(), "Old text");
    dialog.start_button().click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(MergeDialogTest, NoRecoveryCopyHoldsTheFilesHalfWayIn) {
    manuscript(Json::array({paragraph_block("Old text")}));
    model::ProjectRecord file = model::new_project(QStringLiteral("document"));
    // Long enough that the merge cannot finish in one turn of the event loop; the paragraphs are
    // numbered so that each has its own filler.
    for (int i = 0; i < 400; ++i) file.blocks.push_back(paragraph_block(filler(i, 12)));
    const QString long_file = folder.filePath("Long.docx");
    word::write_docx(file, long_file);
    // The autosave as eager as it can be: a copy whenever the writing changed.
    shell::SessionTimers& timers = session().timers();
    // A zero interval makes a Qt timer fire on every turn of the event loop, so the autosave gets
    // its chance between the steps of the merge.
    for (QTimer* timer : {&timers.idle, &timers.maximum, &timers.poll}) timer->setInterval(0);
    timers.maximum.start();
    timers.poll.start();
    session().on_change();
    // The paragraphs the document held at each generation of the writing, and those of each copy.
    QTextDocument& document = *session().editor()->core().document();
    // Starts with the present generation, since the signal connected below reports only later
    // ones.
    std::map<long long, int> paragraphs{{session().generation(), document.blockCount()}};
    QObject::connect(&session(), &shell::DocumentSession::changed,
                     [&] { paragraphs[session().generation()] = document.blockCount(); });
    std::set<int> copied;
    QTimer watch;
    watch.setInterval(0);
    // Looks at the pending copy on every turn and notes how many paragraphs its generation held. A
    // generation that was never announced is noted as -1, which the check at the end rejects.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (const shell::DocumentSession::Pending* pending = session().pending())
            copied.insert(paragraphs.count(pending->generation) ? paragraphs[pending->generation] : -1);
    });
    watch.start();
    prompts->steps[QStringLiteral("Add Files to Current Manuscript")] = [](QDialog& dialog) { return dialog.exec(); };

    word::MergeImportDialog dialog(*window, true);
    dialog.add_paths({long_file});
    dialog.merge();
    finish(dialog);
    const int after = document.blockCount();
    // The one old paragraph and the 400 from the file.
    ASSERT_EQ(after, 401);
    // The files went in over several turns of the event loop, and the copy after them holds them all.
    EXPECT_GT(paragraphs.size(), 3u);
    EXPECT_TRUE(wait_until([&] { return copied.count(after) > 0; }, 20000));
    // A copy may hold the manuscript before the merge, 1 paragraph, or after it, 401; a number in
    // between is a half-merged book.
    for (const int held : copied) EXPECT_TRUE(held == 1 || held == after) << held;
    // Undo takes all of them out at once.
    session().editor()->core().undo();
    EXPECT_EQ(text(), "Old text");
}

TEST_F(MergeDialogTest, ANewDocumentOpensOnlyAfterTheSaveQuestion) {
    manuscript(Json::array({paragraph_block("unsaved words")}));
    // Tells the session that the writing changed, so that opening another document has something
    // to ask about.
    session().on_change();
    const QString a = docx("One.docx", "first");
    // A file with a tracked deletion: the notice says the changes were accepted, as a single import's does.
    WordParts changed;
    // The word " gone" stands in a tracked deletion, so accepting the changes leaves only "Kept".
    changed.body = "<w:p><w:r><w:t>Kept</w:t></w:r><w:del w:id=\"1\" w:author=\"A\"><w:r><w:delText> gone</w:delText>"
                   "</w:r></w:del></w:p>";
    QFile changes(folder.filePath("Changes.docx"));
    ASSERT_TRUE(changes.open(QIODevice::WriteOnly) && changes.write(changed.bytes()) > 0);
    // Closed before the merge reads it, so that all the bytes are in the file by then.
    changes.close();
    bool shown = false;
    // Called when the window's command runs its dialog. The whole merge is played in here, and the
    // returned value stands for what exec() would have given.
    prompts->dialog = [&](QDialog& dialog) {
        auto* merge = qobject_cast<word::MergeImportDialog*>(&dialog);
        EXPECT_NE(merge, nullptr);
        if (!merge) return int(QDialog::Rejected);
        shown = true;
        merge->add_paths({a, changes.fileName()});
        merge->merge();
        finish(*merge);
        EXPECT_EQ(merge->status().text(), "2 files merged successfully.\nChanges.docx: Tracked changes were accepted: the "
                                          "text reads as Word shows it with every change accepted.\nSome Word features "
                                          "were simplified. Hover here for details.");
        EXPECT_EQ(merge->start_button().text(), "Open Merged Document");
        EXPECT_FALSE(merge->staging().isEnabled());
        // Cancel at the save question keeps the merged book in the dialog and the old words in the
        // window, so the same button can be pressed again. The second answer, Discard, lets it
        // open.
        prompts->answers = {QMessageBox::Cancel};
        merge->start_button().click();
        EXPECT_TRUE(merge->result_project());
        // The notes on how each file fared serve the status line and must not stay behind in the
        // settings of the finished book.
        if (merge->result_project()) { EXPECT_FALSE(merge->result_project()->settings.contains(word::MERGE_OUTCOMES)); }
        EXPECT_EQ(text(), "unsaved words");
        prompts->answers = {QMessageBox::Discard};
        merge->start_button().click();
        return merge->result();
    };
    QAction* command = nullptr;
    // In the text of a Qt action a doubled ampersand is a literal one, so the search has to spell
    // it that way.
    for (QAction* action : window->findChildren<QAction*>())
        if (action->text() == QString::fromUtf8("Bulk Import && Merge…")) command = action;
    ASSERT_NE(command, nullptr);
    ASSERT_TRUE(command->isEnabled());
    command->trigger();
    // Without this, a command that opened no dialog would skip every check in the hook unnoticed.
    ASSERT_TRUE(shown);
    EXPECT_EQ(text(), "first\nKept");
    EXPECT_FALSE(session().path());
    EXPECT_FALSE(session().saved_revision());
    EXPECT_TRUE(session().dirty());
    // The source files were written from projects of type "document"; the merged result is a book
    // all the same.
    EXPECT_EQ(session().project().manifest["documentType"], "book");

    // The merged book came as the editor saves it: its first History version is the book as
    // opened, and the capture after it reads only what changed, not the whole book again.
    ASSERT_TRUE(wait_until([&] { return !session().capture_tracker().priming(); }, 30000));
    session().history().flush();
    const QString ident = json_text(session().project().manifest, "projectId");
    const auto versions = session().history().store()->listing(ident);
    ASSERT_EQ(versions.size(), 1u);
    // Equal blocks mean that the version stored on opening is in the form the session itself
    // holds, with nothing rewritten in between.
    EXPECT_EQ(session().history().store()->read(ident, versions[0].id).blocks, session().project().blocks);
    session().snapshot();
    EXPECT_FALSE(session().capture_tracker().last_reading().whole);
}

}  // namespace
}  // namespace evrelle::testing
