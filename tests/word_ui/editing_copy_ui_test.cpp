// The editing-copy dialogs in a window with scripted prompts: creating a copy, importing a returned
// one, the list of rounds, the Editor Note dialog, the indicator and the two questions.
#include "common/ids.h"
#include "common/storage/zip.h"
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "model/storage/package.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/notes_panel.h"
#include "shell/notes_view.h"
#include "shell/prompts.h"
#include "shell/split_view.h"
#include "support/test_support.h"
#include "word/copies/editor_notes.h"
#include "word/copies/rounds.h"
#include "word/ui/editing_copy_ui.h"
#include "word/ui/word_plugins.h"
#include "support/window/window_test.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <deque>
#include <gtest/gtest.h>

namespace evrelle::testing {
namespace {

// Just enough of a notes column for the panel to be built.
class ListOnly : public shell::NotesView {
public:
    using NotesView::NotesView;
    // Keeps just the row count; the other overrides do nothing, and no row is ever current.
    void update_notes(const std::vector<shell::NoteRow>& rows, bool) override { shown = rows.size(); }
    QListWidgetItem* currentItem() const override { return nullptr; }
    void choose(const QString&) override {}
    void _choose_all(const QString&) override {}
    void navigate(int) override {}
    size_t shown = 0;
};

// The caption must match exactly, down to the single ellipsis character in the import dialog's
// button. The first match in child order wins.
QPushButton* button(QWidget& parent, const QString& text) {
    for (QPushButton* found : parent.findChildren<QPushButton*>())
        if (found->text() == text) return found;
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

// Takes the second label in child order as the explanation, so it depends on the order in which a
// dialog creates its labels. With fewer than two labels it gives an empty string.
QString explanation(QDialog& dialog) {
    const QList<QLabel*> labels = dialog.findChildren<QLabel*>();
    return labels.size() > 1 ? labels[1]->text() : QString();
}

// One paragraph each. The index here is also the block number in the project and the paragraph
// number that returned() takes.
const char* const WORDS[] = {"The storm came in off the sea at dusk.", "Mara watched from the lighthouse.", "Nobody spoke."};

// Answers questions from a script, runs each modal dialog with the next dialog script, and
// records every message.
class Scripted : public shell::Prompts {
public:
    std::vector<shell::Message> shown;
    // The three queues are consumed from the front, so a test must fill them in the order in which
    // the prompts will appear, and before the call that raises them.
    std::deque<QMessageBox::StandardButton> answers;
    std::deque<QString> open_names;
    std::deque<std::function<int(QDialog&)>> scripts;
    int busy = 0;

    QMessageBox::StandardButton message(QWidget*, const shell::Message& message) override {
        shown.push_back(message);
        // A plain notice is recorded but takes nothing from the script, so tests queue answers for
        // real questions only.
        if (message.buttons == QMessageBox::Ok) return QMessageBox::Ok;
        // An unscripted question fails the test and is answered with Cancel, so the run goes on
        // instead of waiting for a user.
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected question: " << message.title.toStdString();
            return QMessageBox::Cancel;
        }
        const QMessageBox::StandardButton answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::optional<QString> open_file_name(QWidget*, const QString&, const QString&) override {
        // No name queued acts like a file dialog that the user cancelled.
        if (open_names.empty()) return std::nullopt;
        const QString name = open_names.front();
        open_names.pop_front();
        return name;
    }
    int run(QDialog& dialog) override {
        // Work on the storage worker: its busy dialog closes itself.
        if (qobject_cast<QProgressDialog*>(&dialog)) {
            // This check has to come before the scripts: a busy dialog would otherwise use up the
            // script meant for the next real dialog. The count lets a test see that work went
            // through the worker.
            ++busy;
            return dialog.exec();
        }
        if (scripts.empty()) {
            ADD_FAILURE() << "unexpected dialog " << dialog.windowTitle().toStdString();
            return int(QDialog::Rejected);
        }
        // The script is copied and removed before it runs. A dialog opened from inside it then
        // finds the next script at the front, and the running one does not live in the queue that
        // is being changed.
        const auto script = scripts.front();
        scripts.pop_front();
        return script(dialog);
    }
    QStringList titles() const {
        QStringList list;
        for (const shell::Message& message : shown) list << message.title;
        return list;
    }
};

class EditingCopyWindow : public ::testing::Test {
protected:
    // The folder, the registry and the prompts are declared before the window, so they are
    // destroyed after it; the window is given a pointer to the registry and a path inside the
    // folder.
    QTemporaryDir folder;
    Registry registry;
    std::shared_ptr<Scripted> prompts = std::make_shared<Scripted>();
    // A reference into prompts, which must therefore be declared first. Tests queue dialogs
    // through this short name.
    std::deque<std::function<int(QDialog&)>>& scripts = prompts->scripts;
    std::unique_ptr<shell::MainWindow> made;
    shell::MainWindow* shown = nullptr;

    QString file(const QString& name) const { return folder.filePath(name); }

    void SetUp() override {
        ensure_bundled_fonts();
        // The registry is filled before the window is built from it. The notes list hook is set
        // after install(), so the stub is the one in force when the window is constructed.
        word::install(registry);
        registry.edit<shell::NotesHooks>().make_notes_list = [](shell::MainWindow& window) -> shell::NotesView* {
            return new ListOnly(&window);
        };
        made = std::make_unique<shell::MainWindow>(file("data"), false,
                                                   shell::WindowOptions{test_support::manual_timings(), prompts, &registry});
        shown = made.get();

        model::ProjectRecord project = model::new_project();
        // The colon and the question mark are there for the proposed file name, where both have to
        // be replaced.
        project.manifest["title"] = "Draft: One?";
        project.blocks = Json::array();
        for (const char* words : WORDS)
            project.blocks.push_back({{"id", to_std(uid())}, {"type", "paragraph"}, {"paragraph", Json::object()},
                                      {"runs", {{{"text", words}}}}});
        // The project goes through the disk, so the window starts with what the file holds, and
        // book.pmq stays behind as the saved state that the discard checks compare with.
        model::safe_save(file("book.pmq"), project);
        ASSERT_TRUE(shown->install_project(model::load(file("book.pmq")), file("book.pmq")));
    }

    void TearDown() override {
        // The counterpart of the failure in run(): that one reports a dialog without a script,
        // this one a script without a dialog.
        EXPECT_TRUE(scripts.empty()) << "a dialog the test expected was not shown";
        test_support::close_window(*made);
    }

    // Looks up the active session on each call, so after a pane switch the same expression means
    // another session. One must be active.
    shell::DocumentSession& session() { return *shown->active_session(); }
    size_t round_count() { return editing_copies::rounds(shown->project()).size(); }

    // Runs the create dialog with `destination`; the script checks what it proposes.
    void create(const QString& destination, QString* proposed = nullptr) {
        // Queued first because create_copy() runs the modal dialog before it returns. The proposed
        // name is read before the destination overwrites it.
        scripts.push_back([&, destination, proposed](QDialog& dialog) {
            EXPECT_EQ(dialog.objectName(), "editingWorkflow");
            EXPECT_GE(dialog.minimumWidth(), 530);
            auto* line = dialog.findChild<QLineEdit*>();
            if (proposed) *proposed = line->text();
            EXPECT_TRUE(dialog.findChild<QCheckBox*>()->isChecked());
            line->setText(destination);
            button(dialog, "Create Editing Copy")->click();
            return dialog.result();
        });
        word::create_copy(*shown);
    }

    // A returned copy of `copy` with one comment over the whole paragraph `paragraph`.
    QString returned(const QString& copy, const QString& name, int paragraph, const QByteArray& comment_id = "0") {
        // The sent copy is rebuilt entry by entry. Only word/document.xml is altered, to mark the
        // commented range, and word/comments.xml is added with the comment itself; the shared
        // comment_id ties the two together.
        const zip::Archive archive = zip::Archive::open_file(copy);
        zip::Writer writer(1700000000);
        for (const zip::Entry& entry : archive.entries()) {
            QByteArray data = archive.read(entry);
            if (entry.name == "word/document.xml") {
                // Relies on the export wrapping each paragraph in a bookmark whose id is its
                // number from 0. The range ends and the comment reference sits just before the end
                // of that bookmark.
                const QByteArray start = "<w:bookmarkEnd w:id=\"" + QByteArray::number(paragraph) + "\"/>";
                data.replace(start, "<w:commentRangeEnd w:id=\"" + comment_id + "\"/><w:r><w:commentReference w:id=\"" +
                                        comment_id + "\"/></w:r>" + start);
                // Searched after the replacement, so the position fits the changed bytes. The
                // closing quote keeps number 1 from matching 10, and the tag is left open because
                // other attributes may follow the id.
                const qsizetype at = data.indexOf("<w:bookmarkStart w:id=\"" + QByteArray::number(paragraph) + "\"");
                data.insert(at, "<w:commentRangeStart w:id=\"" + comment_id + "\"/>");
            }
            writer.add(entry.name, data);
        }
        // The author is escaped in the XML and must come back as the literal text Ada <b>, which
        // shows whether a reviewer's name is treated as text or as markup.
        writer.add("word/comments.xml",
                   "<?xml version=\"1.0\"?><w:comments xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                   "<w:comment w:id=\"" + comment_id + "\" w:author=\"Ada &lt;b&gt;\" w:initials=\"A\"><w:p><w:r><w:t>Why "
                   "here?</w:t></w:r></w:p></w:comment></w:comments>");
        write_bytes(file(name), writer.finish());
        return file(name);
    }

    // Runs the import dialog on `path`; returns the details and the result dialog's title and text.
    struct Imported {
        QString details, title, text;
        bool importable = false;
    };
    // Up to two dialogs follow each other: the import dialog and, when notes are imported, the
    // result dialog. With import_notes false the second is not scripted, so title and text stay
    // empty and a result dialog would fail the test.
    Imported import(const QString& path, bool import_notes = true) {
        Imported seen;
        prompts->open_names.push_back(path);
        scripts.push_back([&, import_notes](QDialog& dialog) {
            // The click asks for a file name and receives the path queued above; the details can
            // be read only after that.
            button(dialog, QString::fromUtf8("Select returned DOCX…"))->click();
            seen.details = dialog.findChild<QLabel*>("importDetails")->text();
            // Read before the click below, which may finish the dialog.
            seen.importable = button(dialog, "Import Notes")->isEnabled();
            if (import_notes && seen.importable) button(dialog, "Import Notes")->click();
            return dialog.result();
        });
        if (import_notes)
            scripts.push_back([&](QDialog& dialog) {
                seen.title = dialog.windowTitle();
                seen.text = explanation(dialog);
                button(dialog, "Review Notes")->click();
                return dialog.result();
            });
        word::import_copy(*shown);
        return seen;
    }
};

TEST(EditingCopyNames, FileNamesAndDates) {
    // The colon and the question mark each become a hyphen while the space stays. A name made only
    // of dots and spaces has nothing left and becomes Untitled; a tab counts as a forbidden
    // character too.
    EXPECT_EQ(word::copy_file_name("Draft: One?"), "Draft- One- - Editing Copy.docx");
    EXPECT_EQ(word::copy_file_name(" .. . "), "Untitled - Editing Copy.docx");
    EXPECT_EQ(word::copy_file_name(QString::fromUtf8("a\tb")), "a-b - Editing Copy.docx");
    // A foreign extension is replaced, a missing one is added, and .DOCX is kept as typed. In
    // /x.d/.notes the dot in the folder and the leading dot of the name do not count as
    // extensions, so .docx is appended.
    EXPECT_EQ(word::with_docx_extension("/x/copy.txt"), "/x/copy.docx");
    EXPECT_EQ(word::with_docx_extension("/x/copy"), "/x/copy.docx");
    EXPECT_EQ(word::with_docx_extension("/x/copy.DOCX"), "/x/copy.DOCX");
    EXPECT_EQ(word::with_docx_extension("/x.d/.notes"), "/x.d/.notes.docx");
    // Text that does not parse as a date is returned unchanged.
    EXPECT_EQ(word::date("not a date"), "not a date");
    // Starting from local time and passing UTC makes the expected text hold in any time zone:
    // 15:07 local goes out as UTC and is shown as 03:07 PM again.
    const QDateTime local(QDate(2026, 3, 5), QTime(15, 7));
    EXPECT_EQ(word::date(local.toUTC().toString(Qt::ISODate)), QString::fromUtf8("March 05, 2026 · 03:07 PM"));
}

TEST_F(EditingCopyWindow, CreateImportAndImportAgain) {
    // Compared again after the export and after the import: neither may leave a step on the
    // author's undo stack.
    const bool undo_before = session().editor()->core().document()->isUndoAvailable();
    QString proposed;
    create(file("copy.txt"), &proposed);
    EXPECT_EQ(proposed, file("Draft- One- - Editing Copy.docx"));
    ASSERT_TRUE(QFile::exists(file("copy.docx")));
    EXPECT_EQ(prompts->titles().back(), "Editing Copy created");
    EXPECT_EQ(round_count(), 1u);
    EXPECT_EQ(session().editor()->core().document()->isUndoAvailable(), undo_before);
    // The new round is part of the project, so the session has something to save although the text
    // did not change.
    EXPECT_TRUE(session().dirty());
    shown->update_status();
    // The same button is kept for the later check. Its text and visibility are read after
    // update_status(), which refreshes it.
    QPushButton* indicator = word::editing_copy_state(*shown).editing_copy_status;
    ASSERT_NE(indicator, nullptr);
    EXPECT_EQ(indicator->text(), QString::fromUtf8("Editing copy outstanding · #1"));
    EXPECT_FALSE(indicator->isHidden());

    // The copy went out; the author writes on, then the reviewer's copy comes back.
    const Imported first = import(returned(file("copy.docx"), "back.docx", 1));
    EXPECT_TRUE(first.details.startsWith("Editing Copy #1 recognized\n\nCreated: "));
    EXPECT_TRUE(first.details.endsWith("\n\n1 comment found.\nImporting comments will not change your manuscript."));
    EXPECT_EQ(first.title, "Editor notes imported");
    EXPECT_GE(prompts->busy, 4);  // the copy, its checkpoint, reading, importing (and its checkpoint)
    EXPECT_EQ(first.text, "1 note placed successfully\n0 notes need placement\n0 previously imported comments skipped\n"
                          "0 duplicates imported");
    const Json& note = shown->project().notes.back();
    EXPECT_EQ(note["reviewer"], "Ada <b>");
    EXPECT_EQ(note["anchor"]["blockId"], shown->project().blocks[1]["id"]);
    // The placement has two sides that must agree: the anchor in the record and the live cursor in
    // the editor.
    ASSERT_TRUE(session().note_cursors().count(json_text(note["id"])));
    EXPECT_EQ(session().note_cursors().at(json_text(note["id"])).selectedText(), WORDS[1]);
    // Follows from the script's click on Review Notes: the panel shows the editor notes, across
    // all notes.
    EXPECT_EQ(shown->notes().filter_key(), "editor");
    EXPECT_TRUE(shown->notes().all_notes->isChecked());
    EXPECT_EQ(session().editor()->core().document()->isUndoAvailable(), undo_before);
    shown->update_status();
    // The only round has come back, so nothing is outstanding.
    EXPECT_TRUE(indicator->isHidden());

    // The very same file again: its one comment is recognized and counted as skipped, not as
    // placed or duplicated.
    const Imported again = import(file("back.docx"));
    EXPECT_EQ(again.title, "No new editor notes found");
    EXPECT_EQ(again.text, "0 notes placed successfully\n0 notes need placement\n1 previously imported comment skipped\n"
                          "0 duplicates imported");

    // The copy as sent has no comments: nothing to import.
    const Imported empty = import(file("copy.docx"), false);
    EXPECT_TRUE(empty.details.contains("\n\n0 comments found.\n"));
    EXPECT_TRUE(empty.details.endsWith("\n\nNo notes to import. This round will remain unchanged."));
    EXPECT_FALSE(empty.importable);
}

TEST_F(EditingCopyWindow, CommitAndReadOnlyRefusals) {
    model::ProjectRecord changed = shown->project();
    // Only the copy is edited, so its words differ from those in the window. commit() must refuse
    // such a record rather than overwrite the live text.
    changed.blocks[0]["runs"][0]["text"] = "Other words.";
    EXPECT_EQ(error_of([&] { word::commit(*shown, changed); }), "The manuscript changed. Try the operation again.");

    create(file("copy.docx"));
    ASSERT_EQ(prompts->titles().back(), "Editing Copy created");
    ASSERT_EQ(import(returned(file("copy.docx"), "back.docx", 2)).title, "Editor notes imported");
    const QString id = json_text(shown->project().notes.back()["id"]);

    // The note is made before this switch, since importing is itself refused afterwards. No dialog
    // is scripted from here on, so one that opened in spite of read-only would fail the test.
    session().editor()->core().set_read_only(true);
    prompts->shown.clear();
    word::create_copy(*shown);
    word::import_copy(*shown);
    // True means that the id belongs to an editor note, not that the status changed: the call
    // shows the read-only message and the note stays open. An unknown id gives false and no
    // message, hence three titles for four calls.
    EXPECT_TRUE(word::editor_status(*shown, id, "resolved"));
    EXPECT_FALSE(word::editor_status(*shown, "not-a-note", "resolved"));
    EXPECT_EQ(prompts->titles(), QStringList(3, "Read-only manuscript"));
    EXPECT_EQ(shown->project().notes.back()["status"], "open");

    session().editor()->core().set_read_only(false);
    EXPECT_TRUE(word::editor_status(*shown, id, "resolved"));
    EXPECT_EQ(shown->project().notes.back()["status"], "resolved");
}

TEST_F(EditingCopyWindow, EditorNoteDialog) {
    create(file("copy.docx"));
    import(returned(file("copy.docx"), "back.docx", 2));
    // A copy is altered, not the project, to give the dialog a snapshot paragraph with markup that
    // must appear as typed.
    Json note = shown->project().notes.back();
    note["originalContext"]["snapshotParagraph"] = "Snapshot <i>words</i>";

    // This dialog is not modal: the call returns while it is open, so no script is queued and the
    // test works on its buttons directly.
    word::review_note(*shown, note);
    QPointer<QDialog> first = word::editing_copy_state(*shown)._editor_note_dialog;
    ASSERT_TRUE(first);
    EXPECT_EQ(explanation(*first), QString::fromUtf8("Ada <b> · Open"));
    const QString body = first->findChild<QPlainTextEdit*>()->toPlainText();
    EXPECT_TRUE(body.startsWith(QStringLiteral("Why here?\n\nOriginal highlighted text:\nNobody spoke.\n\nContext:\n")));
    EXPECT_TRUE(body.contains("\n\nOriginal snapshot paragraph:\nSnapshot <i>words</i>"));
    word::review_note(*shown, note);
    // Deletion is deferred, so the event has to be delivered by hand before the QPointer can turn
    // null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);  // only one at a time
    QPointer<QDialog> dialog = word::editing_copy_state(*shown)._editor_note_dialog;

    // Without a selection the note stays where it was.
    QTextCursor caret(session().editor()->core().document());
    session().editor()->core().set_cursor(caret);
    button(*dialog, "Attach to selection")->click();
    EXPECT_EQ(prompts->titles().back(), "Select a passage");

    // In another pane both buttons do nothing.
    shell::DocumentSession* original = shown->active_session();
    // A second session in its own pane becomes the active one, while the dialog still belongs to
    // the first.
    shell::DocumentSession* other = shown->create_session();
    shown->split_view()->add_pane(other);
    shown->activate(other);
    button(*dialog, "Resolve")->click();
    shown->activate(original);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(shown->project().notes.back()["status"], "open");

    // In "The storm came in" the first 4 characters are skipped and the next 5 selected, which
    // gives storm and the offsets 4 and 9. The note moves there from the third paragraph.
    QTextCursor words(session().editor()->core().document()->findBlockByNumber(0));
    words.setPosition(words.position() + 4);
    words.setPosition(words.position() + 5, QTextCursor::KeepAnchor);
    session().editor()->core().set_cursor(words);
    button(*dialog, "Attach to selection")->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A successful attachment closes the dialog, unlike the refusals above, which left it open for
    // another try.
    EXPECT_FALSE(dialog);
    const Json& placed = shown->project().notes.back();
    EXPECT_EQ(placed["anchor"]["blockId"], shown->project().blocks[0]["id"]);
    EXPECT_EQ(placed["anchor"]["offset"], 4);
    EXPECT_EQ(placed["anchor"]["endOffset"], 9);
    // A place chosen by hand counts as certain.
    EXPECT_EQ(placed["confidence"], 1.0);
    EXPECT_EQ(session().note_cursors().at(json_text(placed["id"])).selectedText(), "storm");

    word::review_note(*shown, placed);
    button(*word::editing_copy_state(*shown)._editor_note_dialog, "Resolve")->click();
    EXPECT_EQ(shown->project().notes.back()["status"], "resolved");

    // Replacing the manuscript closes the dialog.
    word::review_note(*shown, shown->project().notes.back());
    dialog = word::editing_copy_state(*shown)._editor_note_dialog;
    // With the session marked clean, unsaved text is no reason for a question; Discard is ready in
    // case the editing history raises one. TearDown checks the scripts but not unused answers.
    session().set_dirty(false);
    prompts->answers.push_back(QMessageBox::Discard);
    shown->install_project(model::new_project(), std::nullopt);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dialog);
}

TEST_F(EditingCopyWindow, HistoryIndicatorAndQuestions) {
    create(file("one.docx"));
    create(file("two.docx"));
    create(file("three.docx"));
    shown->update_status();
    // With several rounds the indicator gives their count; with one it names the round, as in #1.
    EXPECT_EQ(word::editing_copy_state(*shown).editing_copy_status->text(), "3 editing copies outstanding");

    // The list, newest first; closing the selected round.
    prompts->answers.push_back(QMessageBox::Yes);
    QStringList items;
    scripts.push_back([&](QDialog& dialog) {
        auto* list = dialog.findChild<QListWidget*>();
        // Collected before anything is closed, so all three rounds still read as awaiting notes.
        // The first line holds the number and the status.
        for (int i = 0; i < list->count(); ++i) items << list->item(i)->text().section('\n', 0, 0);
        EXPECT_TRUE(list->item(0)->text().endsWith("\nNotes imported: 0"));
        EXPECT_TRUE(button(dialog, "No Notes Will Be Returned")->isEnabled());
        // The script selects nothing, so this acts on the row that is selected on opening. Once
        // closed, a round cannot be closed again, but importing stays available.
        button(dialog, "No Notes Will Be Returned")->click();
        EXPECT_FALSE(button(dialog, "No Notes Will Be Returned")->isEnabled());
        EXPECT_TRUE(button(dialog, "Import Editor Notes")->isEnabled());
        button(dialog, "Done")->click();
        return dialog.result();
    });
    word::show_history(*shown);
    EXPECT_EQ(items, QStringList({QString::fromUtf8("#3 · Awaiting Notes"), QString::fromUtf8("#2 · Awaiting Notes"),
                                  QString::fromUtf8("#1 · Awaiting Notes")}));
    // The record keeps rounds oldest first while the list shows the newest first, so the last
    // entry here is #3, the top row.
    EXPECT_EQ(editing_copies::rounds(shown->project()).back()["status"], editing_copies::CLOSED_WITHOUT_IMPORT);

    // A fork asks while rounds await notes.
    prompts->answers.push_back(QMessageBox::Cancel);
    EXPECT_FALSE(word::confirm_fork(*shown, shown->project()));
    // A new project has no rounds, so no question may appear; with no answer queued, one would
    // fail the test.
    EXPECT_TRUE(word::confirm_fork(*shown, model::new_project()));

    // Discard asks only when rounds or editor notes differ from the saved file.
    const model::ProjectRecord saved = model::load(file("book.pmq"));
    prompts->shown.clear();
    EXPECT_TRUE(word::confirm_editorial_discard(*shown, saved, file("book.pmq")));
    prompts->answers.push_back(QMessageBox::Cancel);
    EXPECT_FALSE(word::confirm_editorial_discard(*shown, shown->project(), file("book.pmq")));
    EXPECT_EQ(prompts->titles(), QStringList{"Discard editing history and editor notes?"});
    // After saving, the comparison with that file finds no difference and the question does not
    // return.
    model::safe_save(file("saved.pmq"), shown->project());
    EXPECT_TRUE(word::confirm_editorial_discard(*shown, shown->project(), file("saved.pmq")));

    // A damaged history: the list is not shown.
    session().editor()->core().project().settings["editingCopies"] = Json::object();
    word::show_history(*shown);
    EXPECT_EQ(prompts->titles().back(), "Editing Copies unavailable");
    shown->update_status();
    EXPECT_TRUE(word::editing_copy_state(*shown).editing_copy_status->isHidden());
}

}  // namespace
}  // namespace evrelle::testing
