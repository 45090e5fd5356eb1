// Document sessions: autosave checkpoints, Save and Save As, opening files, the unsaved-writing
// question.
#include "common/paths.h"
#include "editor/core/editing_core.h"
#include "fixtures/manuscript.h"
#include "model/mapping/record_snapshot.h"
#include "model/storage/revision_history.h"
#include "shell/session_pending.h"
#include "shell_fixture.h"
#include "support/answer_dialog.h"

#include "model/storage/history_store.h"
#include "model/storage/recovery_store.h"

#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <map>

using namespace evrelle;
using namespace evrelle::shell;
using namespace evrelle::testing;

// Drives DocumentSession through real windows and checks what reaches the screen, the manuscript
// files, the recovery slot and the revision history. Typing raises the session's generation,
// autosave starts a write held in pending, poll_storage takes in its result, and
// checkpoint_generation then tells which generation the slot holds. Some tests step through that
// path by hand, others shorten the timings and wait for it to run by itself. Dialogs are answered
// by scripted prompts, so file names and answers must be queued before the call that asks, and the
// titles and texts shown are compared afterwards. Recovery slots and history versions are looked
// up by the project's identity, which is why many tests follow that identity through opening,
// copying and saving.
TEST_F(ShellTest, IdleAutosaveWritesTheRecoverySlotOnce) {
    MainWindow& window = make_window(fast_timings());
    DocumentSession& session = *window.active_session();
    int checkpoints = 0;
    QString last;
    QObject scope;  // the connection ends with this test's locals
    QObject::connect(&session, &DocumentSession::changed, &scope, [&] {
        // The signal can arrive several times with the same text, so a checkpoint counts only when
        // the text turns into the saving message. This needs the old text, hence last is updated
        // after the comparison.
        if (session.save_status().text() != last && session.save_status().text() == "Saving recovery copy…") ++checkpoints;
        last = session.save_status().text();
    });

    type(session, "The lamps were lit");
    EXPECT_TRUE(session.dirty());
    ASSERT_TRUE(wait_until([&] { return session.save_status().text().startsWith("Recovery copy saved"); }));
    EXPECT_TRUE(QRegularExpression("^Recovery copy saved · \\d\\d:\\d\\d:\\d\\d UTC$")
                    .match(session.save_status().text())
                    .hasMatch())
        << session.save_status().text().toStdString();
    // Equal generations mean the slot holds the newest edit. A smaller checkpoint generation would
    // mean that text typed since is not covered yet.
    EXPECT_EQ(session.checkpoint_generation(), session.generation());
    EXPECT_EQ(session.word_count(), 4);
    EXPECT_EQ(window.save_status()->text(), "Unsaved changes · " + session.save_status().text());
    EXPECT_TRUE(window.windowTitle().startsWith("● "));

    // The slot is read back from the store rather than inferred from the status text, so the test
    // also fails if the session reports a copy that does not hold the words.
    const std::optional<model::ProjectRecord> slot = session.recovery().unresolved(ident(session.project()));
    ASSERT_TRUE(slot.has_value());
    EXPECT_NE(QString::fromStdString(slot->blocks.dump()).indexOf("The lamps were lit"), -1);

    // Nothing changes for several repeating intervals: no further checkpoint.
    QTest::qWait(1500);
    EXPECT_EQ(checkpoints, 1);
}

// Typing without a pause never lets the idle timer fire: the repeating copy keeps the recovery
// slot within one interval (and the copy's write) of the text, while the revision history takes
// versions at its own pace and the final state once typing stops.
TEST_F(ShellTest, ContinuousTypingKeepsTheRecoveryCopyCurrent) {
    // This checks the default timings, not the short ones used below: maximum_ms may be at most
    // 2000, since 2000 + 1000 is exactly the 3000 allowed.
    EXPECT_LE(SessionTimings{}.maximum_ms + 1000, 3000) << "at most about 3 s of typing can be lost";
    const int interval = 200;
    MainWindow& window = make_window({1500, interval, 20, 100, 60000});
    DocumentSession& session = *window.active_session();
    const QString ident_text = ident(session.project());
    QElapsedTimer clock;
    clock.start();
    // Each entry pairs a time with the whole text at that time, not just the new word, so finding
    // an entry in the slot proves that everything typed up to then is held.
    std::vector<std::pair<qint64, QString>> typed;  // when each word was on the page
    qint64 oldest_held = 0;
    for (int word = 0; clock.elapsed() < 2500; ++word) {
        const QString text = QStringLiteral("w%1 ").arg(word);
        type(session, text);
        typed.emplace_back(clock.elapsed(), text_of(session));
        QTest::qWait(30);
        // The slot is looked up after every fifth word, at word 4, 9, 14 and so on, so that
        // reading the store does not slow the typing too much.
        if (word % 5 != 4) continue;
        const std::optional<model::ProjectRecord> slot = session.recovery().unresolved(ident(session.project()));
        const QString held = slot ? QString::fromStdString(slot->blocks.dump()) : QString();
        // The newest typed state the slot holds, and how long ago it was typed.
        qint64 since = clock.elapsed();
        // The search runs from newest to oldest and stops at the first match. If the slot holds
        // "w0 w1" while "w0 w1 w2" is on the page, the entry for w1 matches and its age is the
        // result. With no match, since keeps the whole time since the clock started, so a missing
        // copy counts as a very old one.
        for (auto at = typed.rbegin(); at != typed.rend(); ++at) {
            if (held.contains(at->second.trimmed())) {
                since = clock.elapsed() - at->first;
                break;
            }
        }
        // The first 600 ms (3 × 200) are left out, because the first copy needs an interval and a
        // write before there is anything to find.
        if (clock.elapsed() > 3 * interval) oldest_held = std::max(oldest_held, since);
    }
    // One interval, the copy's write and the poll; generous for a loaded machine, far below the
    // idle timer that alone wrote copies before.
    EXPECT_LT(oldest_held, 4 * interval);
    // The history must be flushed before its store is read, otherwise a version still waiting to
    // be written would be missing from the listing.
    session.history().flush();
    const model::HistoryStore* store = session.history().store();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->listing(ident_text).size(), 1u) << "the history keeps its own pace while typing goes on";
    // The second version appears only after typing has paused, at a moment the test cannot know,
    // so each try flushes again before it counts.
    ASSERT_TRUE(wait_until([&] {
        session.history().flush();
        return store->listing(ident_text).size() == 2;
    })) << "the idle pause gives the history the last words";
}

// A checkpoint holds the text as it was when autosave was called. Words typed while it is in
// flight raise the generation past it, so finishing that write must not mark them as held, and the
// next autosave has to write again.
TEST_F(ShellTest, EditDuringCheckpointIsWrittenByTheNextAutosave) {
    MainWindow& window = make_window();
    DocumentSession& session = *window.active_session();
    type(session, "First");
    ASSERT_TRUE(session.autosave());
    EXPECT_EQ(session.save_status().text(), "Saving recovery copy…");
    EXPECT_FALSE(session.autosave()) << "one checkpoint in flight at a time";
    type(session, " second");
    // Waiting on the future only ends the write itself. The session learns of it in poll_storage,
    // so the generations are compared after both steps, in this order.
    QFuture<void>(session.pending()->future).waitForFinished();
    session.poll_storage();
    EXPECT_LT(session.checkpoint_generation(), session.generation());
    EXPECT_TRUE(session.autosave());
    QFuture<void>(session.pending()->future).waitForFinished();
    session.poll_storage();
    EXPECT_EQ(session.checkpoint_generation(), session.generation());
    // With both generations equal there is nothing to write, so autosave returns false here for
    // another reason than above, where a write was still in flight.
    EXPECT_FALSE(session.autosave()) << "nothing new to hold";
    const auto slot = session.recovery().unresolved(ident(session.project()));
    ASSERT_TRUE(slot);
    EXPECT_NE(QString::fromStdString(slot->blocks.dump()).indexOf("First second"), -1);
}

TEST_F(ShellTest, SaveAndReopen) {
    MainWindow& window = make_window();
    DocumentSession& session = *window.active_session();
    type(session, "Chapter one begins");
    EXPECT_TRUE(session.autosave());

    // A name without the extension gets ".pmq".
    prompts->save_names.push_back(file("novel"));
    // A new manuscript has no path, so a plain save asks for a name. The queued name lacks the
    // extension, and the path checked below is the completed one.
    ASSERT_TRUE(window.save());
    EXPECT_EQ(prompts->suggested.back(), "Untitled.pmq");
    EXPECT_EQ(session.path(), file("novel.pmq"));
    EXPECT_FALSE(session.dirty());
    EXPECT_EQ(session.save_status().text(), "Saved locally · novel.pmq");
    // The title is brought up to date here explicitly, so the comparison does not depend on when
    // the window would refresh by itself.
    window.refresh_now();
    EXPECT_EQ(window.windowTitle(), "novel.pmq — Evrelle");
    EXPECT_EQ(session.saved_revision(), json_text(session.project().manifest, "revisionId"));
    EXPECT_FALSE(session.recovery().unresolved(ident(session.project()))) << "a save resolves the slot";
    const QString saved_id = ident(session.project());

    // Save again without a dialog: the known path is used and the previous file becomes the backup.
    type(session, " at dawn");
    ASSERT_TRUE(window.save());
    // The count of suggested names stays at one, left from the first save: this is how the test
    // knows that no second dialog was shown.
    EXPECT_EQ(prompts->suggested.size(), 1u);
    EXPECT_TRUE(QFileInfo::exists(file("novel.pmq.bak")));

    MainWindow& other = make_window();
    // The result is compared with true because it is an optional that has three outcomes in these
    // tests: true when opened, false when the other pane already holds the file, and nullopt when
    // it cannot be read. A bare truth check would also pass for a contained false.
    ASSERT_EQ(other.open_file(file("novel.pmq")), true);
    DocumentSession& reopened = *other.active_session();
    EXPECT_EQ(text_of(reopened), "Chapter one begins at dawn");
    EXPECT_EQ(ident(reopened.project()), saved_id);
    EXPECT_FALSE(reopened.dirty());
    EXPECT_EQ(reopened.save_status().text(), "Saved locally · novel.pmq");
    EXPECT_TRUE(prompts->shown.empty()) << prompts->titles().join(", ").toStdString();
}

namespace {

// Runs `open`, which shows a file dialog, and answers that dialog: notes the folder it started in,
// then chooses `file` (cancels without one).
QString answer_file_dialog(const std::function<void()>& open, const QString& file = {}) {
    QString started;
    answer_dialog<QFileDialog>(open, [&](QFileDialog& dialog) {
        // Choosing a file moves the dialog to that file's folder, and a refused choice is tried again.
        if (started.isEmpty()) started = dialog.directory().absolutePath();
        // Without a file the dialog is rejected, which lets a caller test cancelling and still
        // learn the starting folder.
        if (file.isEmpty()) {
            dialog.reject();
        } else {
            // The dialog leaves its name field alone while that has the focus, as it has once the
            // dialog is active: without this the choice is sometimes empty and accept refuses it.
            if (QWidget* focused = dialog.focusWidget()) focused->clearFocus();
            dialog.selectFile(file);
            static_cast<QDialog&>(dialog).accept();  // public there; the file dialog's own accept checks the choice
        }
    });
    return started;
}

// HOME set to a folder of the test's own for its lifetime.
struct OwnHome {
    QTemporaryDir folder;
    // Member initializers run before the constructor's body, so these hold the values from before
    // the body overwrites both variables.
    const QByteArray home = qgetenv("HOME"), config = qgetenv("XDG_CONFIG_HOME");
    OwnHome() {
        qputenv("HOME", folder.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", folder.filePath(QStringLiteral(".config")).toUtf8());
    }
    // The destructor's body runs before the members are destroyed, so the variables no longer
    // point into the temporary folder when it is removed.
    ~OwnHome() {
        qputenv("HOME", home);
        qputenv("XDG_CONFIG_HOME", config);
    }
    QString path(const QString& relative) const { return folder.filePath(relative); }
};

}  // namespace

// File dialogs start where the author's files are: the folder of the file last chosen in one, else
// the documents folder, else home; never the folder the program was started from.
TEST(DialogFolder, FileDialogsStartInTheFolderLastUsedElseDocumentsElseHome) {
    const OwnHome home;
    ASSERT_TRUE(QDir().mkpath(home.path(QStringLiteral("gone"))));
    // The remembered folder has to exist when it is remembered and be gone when it is asked for.
    // That forces dialog_folder to notice the loss and go on to its next choice, which is home as
    // long as there is no Documents folder.
    remember_dialog_choice(home.path(QStringLiteral("gone/old.docx")));
    ASSERT_TRUE(QDir(home.path(QStringLiteral("gone"))).removeRecursively());
    EXPECT_EQ(dialog_folder(), QDir::homePath()) << "a folder removed since, and no documents folder";
    ASSERT_TRUE(QDir().mkpath(home.path(QStringLiteral("Documents"))));
    const QString documents = QDir(home.path(QStringLiteral("Documents"))).absolutePath();
    EXPECT_EQ(dialog_folder(), documents);

    Prompts prompts;
    const QString books = QDir(home.path(QStringLiteral("books"))).absolutePath();
    ASSERT_TRUE(QDir().mkpath(books));
    const QString novel = QDir(books).filePath(QStringLiteral("novel.docx"));
    write_bytes(novel, "not read");
    std::optional<QString> chosen;
    // One call checks two things: the dialog starts in the documents folder, as the remembered one
    // is gone, and choosing the novel makes its folder the remembered one. The next dialog, which
    // must start in books, depends on this choice.
    EXPECT_EQ(answer_file_dialog([&] { chosen = prompts.open_file_name(nullptr, "Import Document", "*.docx"); }, novel),
              documents);
    EXPECT_EQ(chosen, novel);
    // The list starts with an entry so that finding it empty proves the cancelled dialog replaced
    // it with an empty answer, rather than leaving it untouched.
    QStringList several{QStringLiteral("not asked")};
    EXPECT_EQ(answer_file_dialog([&] { several = prompts.open_file_names(nullptr, "Choose manuscript files", "*.docx"); }),
              books);
    EXPECT_TRUE(several.isEmpty());
    // Three kinds of suggestion: a bare name is placed in the last used folder, a full path is
    // kept although its folder does not exist here, and an empty name stays empty instead of
    // turning into a folder.
    EXPECT_EQ(save_dialog_start(QStringLiteral("Untitled.pmq")), QDir(books).filePath(QStringLiteral("Untitled.pmq")));
    EXPECT_EQ(save_dialog_start(QStringLiteral("/books/novel.pmq")), QStringLiteral("/books/novel.pmq"));
    EXPECT_EQ(save_dialog_start(QString()), QString());
}

// Import Document… reads a Word document: its dialog lists them first and names no extension
// only this program uses.
TEST_F(ShellTest, ImportAsksForAWordDocumentFirst) {
    MainWindow& window = make_window();
    // The command is triggered by its visible name, so the test takes the same way as the menu and
    // reads the filter and title that the prompt was given.
    window.commands().at(QStringLiteral("Import Document…")).trigger();
    ASSERT_EQ(prompts->open_filters.size(), 1);
    EXPECT_TRUE(prompts->open_filters.back().startsWith(QStringLiteral("Word Documents (*.docx)")));
    EXPECT_FALSE(prompts->open_filters.back().contains(QStringLiteral(".quirn")));
    EXPECT_EQ(prompts->open_titles.back(), "Import Document");
}

// The dialog returned "draft", a name that does not exist, and only the added extension makes it
// collide with draft.pmq. The session therefore has to ask about the final name itself. After No
// the session must be as before: no path, still dirty, and the existing file unchanged byte for
// byte.
TEST_F(ShellTest, SaveAsAsksBeforeReplacingARenamedTarget) {
    const QString existing = saved_manuscript("draft.pmq", "Keep me");
    const QByteArray before = read_bytes(existing);
    MainWindow& window = make_window();
    DocumentSession& session = *window.active_session();
    type(session, "Other words");
    prompts->save_names.push_back(file("draft"));
    prompts->answers.push_back(QMessageBox::No);
    // The argument true means Save As: the name is asked for whether or not the session has a
    // path.
    EXPECT_FALSE(window.save(true));
    ASSERT_EQ(prompts->shown.size(), 1u);
    EXPECT_EQ(prompts->shown[0].title, "Replace Evrelle Document?");
    EXPECT_EQ(prompts->shown[0].text, "draft.pmq already exists. Replace it?");
    EXPECT_EQ(prompts->shown[0].default_button, QMessageBox::No);
    EXPECT_FALSE(session.path());
    EXPECT_TRUE(session.dirty());
    EXPECT_EQ(read_bytes(existing), before);
}

TEST_F(ShellTest, SaveRefusesAFileChangedOutside) {
    const QString path = saved_manuscript("story.pmq", "Original");
    MainWindow& window = make_window();
    DocumentSession& session = *window.active_session();
    ASSERT_EQ(window.open_file(path), true);
    // Another program writes the file meanwhile.
    model::safe_save(path, model::load(saved_manuscript("elsewhere.pmq", "Replaced")));
    type(session, " edited");
    EXPECT_FALSE(window.save());
    ASSERT_EQ(prompts->titles(), QStringList{"File changed outside Evrelle"});
    EXPECT_EQ(prompts->shown[0].text,
              "The saved file has changed since you opened it. Use Save As to preserve both versions.");
    EXPECT_TRUE(session.dirty());

    // Save As gets past the refusal because it writes to another name, so both versions survive.
    // The dialog suggests the current path, which shows that the refused save did not make the
    // session forget its file.
    prompts->save_names.push_back(file("story-2.pmq"));
    EXPECT_TRUE(window.save(true));
    EXPECT_EQ(prompts->suggested.back(), path);
    EXPECT_EQ(model::load(file("story-2.pmq")).blocks.size(), 1u);
}

TEST_F(ShellTest, FailedSaveKeepsTheManuscriptOpenAndDirty) {
    // A folder that cannot hold the file (its "folder" is a regular file; read-only folders do not
    // stop a test run as root).
    write_bytes(file("not-a-folder"), "x");
    MainWindow& window = make_window();
    DocumentSession& session = *window.active_session();
    type(session, "Precious words");
    prompts->save_names.push_back(file("not-a-folder/book.pmq"));
    // The failed write must leave no trace in the session: a path set too early would send the
    // next plain save back to the same impossible place, and a cleared dirty flag would let the
    // window close without a question.
    EXPECT_FALSE(window.save());
    ASSERT_EQ(prompts->titles(), QStringList{"Save could not finish"});
    EXPECT_EQ(prompts->shown[0].icon, QMessageBox::Critical);
    EXPECT_EQ(prompts->shown[0].text, "Your writing is still open in Evrelle. Keep this window open and try Save As "
                                      "to another location.");
    EXPECT_FALSE(prompts->shown[0].details.isEmpty());
    EXPECT_TRUE(session.dirty());
    EXPECT_FALSE(session.path());
    EXPECT_EQ(text_of(session), "Precious words");
    window.refresh_now();
    EXPECT_TRUE(window.windowTitle().startsWith("● "));
}

// An install that fails part way must put everything back. The test gives the editor a state that
// is easy to lose, two lines and a read-only flag, and expects the same record, text and flag
// after the exception.
TEST_F(ShellTest, FailedInstallKeepsTheShownManuscriptAsProtectedAsItWas) {
    MainWindow& window = make_window();
    DocumentSession& session = *window.active_session();
    const model::ProjectRecord shown = line_manuscript({"Kept on screen", "and its second line"});
    session.install_project(shown, std::nullopt);
    editor::EditingCore& core = session.editor()->core();
    // Read-only is set on purpose before the failing install: were the flag left at its usual
    // value, a rollback that forgot it would go unnoticed.
    core.set_read_only(true);

    // A picture run without its picture cannot be populated.
    model::ProjectRecord broken = line_manuscript({"Never shown"});
    broken.blocks[0]["runs"] = Json::array({Json{{"image", {{"width", 640}}}}});
    EXPECT_THROW(session.install_project(broken, std::nullopt), Error);
    EXPECT_EQ(core.project(), shown);
    EXPECT_EQ(text_of(session), "Kept on screen\nand its second line");
    EXPECT_TRUE(core.read_only());
}

TEST_F(ShellTest, LegacyFileIsSavedBesideItAsNative) {
    const QString native = saved_manuscript("old.pmq", "From long ago");
    const QString legacy = file("old.quirn");
    // Only the extension changes, the content stays a native package. The different handling below
    // thus comes from the file's name.
    ASSERT_TRUE(QFile::rename(native, legacy));
    MainWindow& window = make_window();
    DocumentSession& session = *window.active_session();
    ASSERT_EQ(window.open_file(legacy), true);
    prompts->save_names.push_back(file("old.pmq"));
    // Although the session was opened from a file, this plain save asks for a name, because the
    // old kind is not written back. The suggestion is the same folder and base name with the
    // native extension, and the old file stays in place.
    ASSERT_TRUE(window.save());
    EXPECT_EQ(prompts->suggested, QStringList{file("old.pmq")});
    EXPECT_EQ(session.path(), file("old.pmq"));
    EXPECT_TRUE(QFileInfo::exists(legacy));
}

TEST_F(ShellTest, CopyOpenedInTheOtherPaneBecomesItsOwnManuscript) {
    const QString path = saved_manuscript("twin.pmq", "Same words");
    // A plain file copy carries the same project identity as its original. With both open, the two
    // panes would share one recovery slot and one history, so the copy must get an identity of its
    // own.
    ASSERT_TRUE(QFile::copy(path, file("twin-copy.pmq")));
    MainWindow& window = make_window();
    ASSERT_EQ(window.open_file(path), true);
    DocumentSession* second = second_pane(window);

    EXPECT_EQ(second->open_file(path), false) << "the same file is never open twice";
    EXPECT_EQ(prompts->titles(), QStringList{"Document already open"});
    EXPECT_EQ(prompts->shown[0].text, "This document is already open in the other pane.");

    ASSERT_EQ(second->open_file(file("twin-copy.pmq")), true);
    EXPECT_NE(ident(second->project()), ident(window.active_session()->project()));
    // The new book starts at revision 0 and counts as dirty, since the file on disk still carries
    // the identity of the original until the copy is saved.
    EXPECT_EQ(json_member(second->project().manifest, "revision", null_json()), Json(0));
    EXPECT_TRUE(second->dirty());
    EXPECT_EQ(second->save_status().text(), "Copy of another manuscript · now a book of its own · save to keep");
    EXPECT_EQ(text_of(*second), "Same words");
}

// After Save As the author goes on in the file she saved to: it keeps the book's identity and
// History, and the file it left opens as an earlier state of the book, never as a copy, whichever
// is opened first and whether or not both are open.
TEST_F(ShellTest, SaveAsKeepsTheBookInTheNewFileAndTheOldOneIsNoCopy) {
    struct Case {
        const char* name;
        QStringList opened;  // pane by pane, "old" or "new"
    };
    const std::vector<Case> cases = {
        {"old file reopened", {"old"}},
        {"new file reopened", {"new"}},
        {"both open, new first", {"new", "old"}},
        {"both open, old first", {"old", "new"}},
    };
    const QString copy_note = "Copy of another manuscript";
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString old_file = saved_manuscript(QStringLiteral("draft-%1.pmq").arg(round), "First words");
        // The number is raised here, after its first use, so both files of one case share it:
        // draft-0 with renamed-0, then draft-1 with renamed-1. Fresh names keep the cases from
        // meeting each other's files.
        const QString new_file = file(QStringLiteral("renamed-%1.pmq").arg(round++));
        QString book;
        size_t versions = 0;
        {
            MainWindow& writing = make_window();
            DocumentSession& session = *writing.active_session();
            ASSERT_EQ(writing.open_file(old_file), true);
            prompts->save_names.push_back(new_file);
            // Save As comes before the typing, so the files differ: the old one keeps "First
            // words" and only the new one gets the later words. The text shown after reopening
            // then tells which file was read.
            ASSERT_TRUE(session.save(true));
            type(session, " and later ones");
            ASSERT_TRUE(session.save());
            // Recording and flushing make sure that the book has at least two versions in the
            // store before the window closes. The count is compared again after reopening, to show
            // that the history stayed with the new file.
            session.history().record(session.project());
            session.history().flush();
            book = ident(session.project());
            versions = session.history().store()->listing(book).size();
            ASSERT_GE(versions, 2u);
            test_support::close_window(writing);
        }

        MainWindow& window = make_window();
        std::map<QString, DocumentSession*> shown;
        for (const QString& which : c.opened) {
            // The first file goes into the window's own pane and the next into a second pane, so
            // the order of the names in a case is the order of opening.
            DocumentSession* pane = shown.empty() ? window.active_session() : second_pane(window);
            ASSERT_EQ(pane->open_file(which == "old" ? old_file : new_file), true);
            shown[which] = pane;
        }
        // Looking up a missing name in the map yields a null pointer, so a case that opens just
        // one file skips the other block.
        if (DocumentSession* renamed = shown["new"]) {
            EXPECT_EQ(ident(renamed->project()), book);
            EXPECT_FALSE(renamed->dirty());
            EXPECT_EQ(renamed->save_status().text(), QFileInfo(new_file).fileName().prepend("Saved locally · "));
            EXPECT_EQ(text_of(*renamed), "First words and later ones");
            EXPECT_GE(renamed->history().store()->listing(book).size(), versions);
        }
        if (DocumentSession* earlier = shown["old"]) {
            // The old file must not claim the book's identity, even when it is opened alone or
            // first. Its status names the file the book moved to, in place of the note that a real
            // copy gets.
            EXPECT_NE(ident(earlier->project()), book);
            EXPECT_EQ(text_of(*earlier), "First words");
            EXPECT_FALSE(earlier->save_status().text().contains(copy_note)) << earlier->save_status().text().toStdString();
            EXPECT_TRUE(earlier->save_status().text().startsWith(
                QFileInfo(new_file).fileName().prepend("Saved before the book moved to ")));
            // Saving the earlier state writes its new identity into the old file. The check after
            // both blocks makes sure that the new file still carries the book's own identity.
            ASSERT_TRUE(earlier->save());
            EXPECT_EQ(json_text(model::load(old_file).manifest, "projectId"), ident(earlier->project()));
        }
        EXPECT_EQ(json_text(model::load(new_file).manifest, "projectId"), book);
        // The sessions of this round are shut down before the next case makes its own windows, so
        // work still running here cannot reach into it.
        for (DocumentSession* session : window.sessions()) session->shutdown();
    }
    EXPECT_TRUE(prompts->titles().isEmpty()) << prompts->titles().join(", ").toStdString();
}

// Why a file just opened must be saved stays in sight while the recovery copy is written, until
// the author saves.
TEST_F(ShellTest, TheReasonToSaveACopyOutlastsItsRecoveryCopy) {
    const QString path = saved_manuscript("twin.pmq", "Same words");
    MainWindow& window = make_window(fast_timings());
    ASSERT_EQ(window.open_file(path), true);
    ASSERT_TRUE(QFile::copy(path, file("twin-copy.pmq")));
    DocumentSession* copy = second_pane(window);
    ASSERT_EQ(copy->open_file(file("twin-copy.pmq")), true);
    const QString note = "Copy of another manuscript · now a book of its own · save to keep";
    // Nothing is typed in the copy: it is dirty from being opened as a copy, and that alone is
    // enough for a recovery copy to be written.
    ASSERT_TRUE(wait_until([&] { return copy->save_status().text().contains("Recovery copy saved"); }));
    EXPECT_TRUE(copy->save_status().text().startsWith(note + " · Recovery copy saved · "))
        << copy->save_status().text().toStdString();

    ASSERT_TRUE(copy->save());
    EXPECT_EQ(copy->save_status().text(), "Saved locally · twin-copy.pmq");
    // After the save the note must be gone for good. New typing brings back a recovery message,
    // which now starts the status text instead of following the note.
    type(*copy, " more");
    ASSERT_TRUE(wait_until([&] { return copy->save_status().text().startsWith("Recovery copy saved"); }));
}

TEST_F(ShellTest, HistoryFailureKeepsTheManuscriptIdentity) {
    const QString path = saved_manuscript("kept.pmq", "Identity matters");
    const QString expected = ident(model::load(path));
    MainWindow& window = make_window();
    DocumentSession& session = *window.active_session();
    // The store must be open before the database is overwritten, otherwise the test would cover a
    // failure to open it instead of a failure in later use.
    ASSERT_NE(session.history().store(), nullptr);
    // The history database goes bad after it was opened.
    write_bytes(QDir(data()).filePath("history/history.sqlite"), QByteArray(4096, 'x'));

    // A broken history must not make the file look like a copy. That would give it a new identity
    // and mark it as changed, so identity, dirty flag and status are compared with those of a
    // normal opening, while the error is kept apart in the history.
    ASSERT_EQ(window.open_file(path), true);
    EXPECT_EQ(ident(session.project()), expected);
    EXPECT_FALSE(session.dirty());
    EXPECT_FALSE(session.history().error().isEmpty());
    EXPECT_EQ(session.save_status().text(), "Saved locally · kept.pmq");
}

TEST_F(ShellTest, DamagedPackageOffersItsBackup) {
    const QString path = saved_manuscript("damaged.pmq", "Backed up");
    model::safe_save(path, model::load(path));  // the first version becomes "damaged.pmq.bak"
    ASSERT_TRUE(QFileInfo::exists(path + ".bak"));
    write_bytes(path, "this is no package");
    MainWindow& window = make_window();
    DocumentSession& session = *window.active_session();
    const QString before = ident(session.project());

    // Declining the backup ends in a second message, as the damaged file itself cannot be opened.
    // The result is nullopt and the manuscript that was on screen stays.
    prompts->answers.push_back(QMessageBox::No);
    EXPECT_EQ(window.open_file(path), std::nullopt);
    EXPECT_EQ(prompts->titles(), (QStringList{"Recovery copy available", "Unable to open — original preserved"}));
    EXPECT_EQ(prompts->shown[0].default_button, QMessageBox::No);
    EXPECT_EQ(ident(session.project()), before) << "the previous manuscript stays";

    prompts->shown.clear();
    prompts->answers.push_back(QMessageBox::Yes);
    EXPECT_EQ(window.open_file(path), true);
    ASSERT_TRUE(session.path());
    // The recovered text gets a file name of its own, so later saves touch neither the damaged
    // file nor its backup, and both are still there at the end.
    EXPECT_TRUE(QFileInfo(*session.path()).fileName().startsWith("damaged.recovered-"));
    EXPECT_TRUE(session.path()->endsWith(".pmq"));
    EXPECT_EQ(text_of(session), "Backed up");
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_TRUE(QFileInfo::exists(path + ".bak"));
}

TEST_F(ShellTest, UnsavedWritingQuestion) {
    MainWindow& window = make_window();
    DocumentSession& session = *window.active_session();
    EXPECT_TRUE(session.confirm_changes()) << "a clean manuscript needs no question";
    EXPECT_TRUE(prompts->shown.empty());

    type(session, "Draft");
    ASSERT_TRUE(session.autosave());
    QFuture<void>(session.pending()->future).waitForFinished();
    session.poll_storage();
    // The identity is kept in a variable because the project is replaced below. Asking the session
    // again at the end would look up the slot of the new project.
    const QString id = ident(session.project());
    ASSERT_TRUE(session.recovery().unresolved(id));

    prompts->answers = {QMessageBox::Cancel};
    EXPECT_FALSE(session.confirm_changes());
    EXPECT_EQ(prompts->shown.back().text, "Save changes to Untitled before continuing?");
    EXPECT_EQ(prompts->shown.back().buttons, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);

    // No save name is queued, which the scripted prompts treat as a cancelled dialog. Choosing
    // Save without ending up with a file must count as not confirmed, or the caller would go on
    // and lose the draft.
    prompts->answers = {QMessageBox::Save};  // the save dialog is cancelled
    EXPECT_FALSE(session.confirm_changes());

    prompts->answers = {QMessageBox::Discard};
    EXPECT_TRUE(session.confirm_changes());
    EXPECT_EQ(text_of(session), "Draft") << "the caller replaces or closes the manuscript";
    EXPECT_TRUE(session.recovery().unresolved(id)) << "kept while the text is still on screen";
    // Discard alone only permits the replacement. The slot is resolved when the new project is
    // really in place, so a caller that stops in between loses nothing.
    ASSERT_TRUE(window.install_project(model::new_project(), std::nullopt));
    EXPECT_FALSE(session.recovery().unresolved(id)) << "the replacement resolves the discarded slot";
    EXPECT_TRUE(session.recovery().candidates().empty()) << "the next start offers nothing";
}

// After Discard the caller may still stop; the unsaved text must then keep its recovery copy.
TEST_F(ShellTest, DiscardKeepsTheRecoveryCopyUntilTheTextIsReplaced) {
    const QString damaged = file("damaged.pmq");
    write_bytes(damaged, "not a package");
    struct Case {
        const char* name;
        std::function<void(MainWindow&, ScriptedPrompts&)> stop;
    };
    // Each case uses up the queued Discard answer and then stops for its own reason. The first two
    // are asked from within open_file, while the last one asks for itself before it tries to
    // install.
    const Case cases[] = {
        {"open dialog cancelled", [](MainWindow& window, ScriptedPrompts&) { EXPECT_FALSE(window.open_file()); }},
        {"file fails to open",
         [&](MainWindow& window, ScriptedPrompts& scripted) {
             scripted.open_names = {damaged};
             EXPECT_FALSE(window.open_file());
             EXPECT_EQ(scripted.titles().back(), "Unable to open — original preserved");
         }},
        {"install refused",
         [](MainWindow& window, ScriptedPrompts&) {
             // Recovering the manuscript that the other pane holds.
             EXPECT_TRUE(window.confirm_changes());
             // The record has the identity of the manuscript in the first pane, and one manuscript
             // cannot be held by two panes, so the install is refused after the question was
             // already answered.
             const model::ProjectRecord other = window.sessions().front()->project();
             EXPECT_FALSE(window.install_project(other, std::nullopt, true));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MainWindow& window = make_window();
        DocumentSession* second = second_pane(window);
        // The window's own calls act on the active pane, so the second pane is made active first.
        // Without this the question and the opening would concern the empty first pane.
        window.split_view()->activate(second);
        type(*second, "Unsaved");
        ASSERT_TRUE(second->autosave());
        QFuture<void>(second->pending()->future).waitForFinished();
        second->poll_storage();
        const QString id = ident(second->project());

        prompts->answers = {QMessageBox::Discard};
        c.stop(window, *prompts);
        EXPECT_EQ(text_of(*second), "Unsaved");
        EXPECT_TRUE(second->recovery().unresolved(id)) << "the text on screen keeps its recovery copy";
        type(*second, " still");
        EXPECT_TRUE(second->autosave()) << "and later changes are checkpointed as before";
        QFuture<void>(second->pending()->future).waitForFinished();
        second->poll_storage();
        // Matching revisions show that the slot took in the words typed after the interrupted
        // Discard, and does not merely still hold the earlier copy.
        EXPECT_EQ(json_text(second->recovery().unresolved(id)->manifest, "revisionId"),
                  json_text(second->project().manifest, "revisionId"));
    }
}

TEST_F(ShellTest, ClosingAfterDiscardResolvesTheSlotOnlyWhenTheWindowCloses) {
    MainWindow& window = make_window();
    DocumentSession* first = window.active_session();
    DocumentSession* second = second_pane(window);
    type(*first, "one");
    type(*second, "two");
    ASSERT_TRUE(first->autosave());
    QFuture<void>(first->pending()->future).waitForFinished();
    const QString id = ident(first->project());

    // The panes are asked in turn: the first agrees to discard and the second cancels. No slot may
    // be resolved until every pane has agreed, since a single refusal keeps the whole window open.
    prompts->answers = {QMessageBox::Discard, QMessageBox::Cancel};
    QCloseEvent refused;
    // Sending the event directly runs the window's close handler before the call returns, so the
    // result can be read at once. A close event starts out accepted, so finding it refused shows
    // that the window turned it down.
    QCoreApplication::sendEvent(&window, &refused);
    EXPECT_FALSE(refused.isAccepted());
    EXPECT_TRUE(first->recovery().unresolved(id)) << "the second pane refused, so the first stays open";

    prompts->answers = {QMessageBox::Discard, QMessageBox::Discard};
    QCloseEvent accepted;
    QCoreApplication::sendEvent(&window, &accepted);
    EXPECT_TRUE(accepted.isAccepted());
    EXPECT_FALSE(first->recovery().unresolved(id));
}

TEST_F(ShellTest, NoteAnchorsFollowTheText) {
    model::ProjectRecord project = model::load(saved_manuscript("notes.pmq", "Hello brave world"));
    const std::string block = project.blocks[0]["id"];
    // In "Hello brave world" the word "brave" starts at 6, after "Hello" and a space, and ends
    // before 11. Both notes share this anchor and differ in their source, which decides what
    // happens to them once the passage is gone.
    const Json anchor = {{"blockId", block}, {"offset", 6}, {"endBlockId", block}, {"endOffset", 11},
                         {"affinity", "selection"}};
    project.notes = Json::array({Json{{"id", "mine"}, {"text", "Check"}, {"anchor", anchor}},
                                 Json{{"id", "editor"}, {"text", "Cut?"}, {"source", "editor_import"},
                                      {"type", "editor_note"}, {"anchor", anchor}}});
    MainWindow& window = make_window();
    DocumentSession& session = *window.active_session();
    ASSERT_TRUE(window.install_project(project, std::nullopt));
    ASSERT_EQ(session.note_cursors().count("mine"), 1u);
    EXPECT_EQ(session.note_cursors().at("mine").selectedText(), "brave");

    // A new cursor stands at the start of the document, so the four characters of "Oh, " go in
    // before the passage and move the anchor from 6–11 to 10–15.
    QTextCursor start(session.editor()->core().document());
    start.insertText("Oh, ");
    model::ProjectRecord captured = session.snapshot();
    EXPECT_EQ(captured.notes[0]["anchor"]["offset"], 10);
    EXPECT_EQ(captured.notes[0]["anchor"]["endOffset"], 15);
    EXPECT_EQ(captured.notes[0]["anchor"]["affinity"], "selection");

    // The commented passage disappears: the editor's note loses its place, the author's note
    // becomes a point note where the passage was.
    QTextCursor passage = session.note_cursors().at("mine");
    passage.removeSelectedText();
    captured = session.snapshot();
    EXPECT_EQ(captured.notes[0]["anchor"]["affinity"], "after");
    EXPECT_FALSE(captured.notes[0]["anchor"].contains("endBlockId"));
    EXPECT_EQ(captured.notes[0]["anchor"]["offset"], 10);
    EXPECT_EQ(captured.notes[1]["orphaned"], true);
    EXPECT_EQ(session.editor()->core().project().notes, captured.notes) << "the snapshot becomes the editor's record";
}
