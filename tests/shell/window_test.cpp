// The main window: pane bookkeeping, shut-down order, the recovery offer, repair after a failed
// command, and the small shared widgets.
#include "common/workers.h"
#include "editor/core/editing_core.h"
#include "fixtures/manuscript.h"
#include "layout/book_layout.h"
#include "shell/session_pending.h"
#include "shell_fixture.h"

#include "shell/application.h"
#include "shell/form_dialog.h"
#include "shell/recovery_dialog.h"
#include "shell/split_view.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace evrelle;
using namespace evrelle::shell;
using namespace evrelle::testing;

// Drives whole main windows made by the ShellTest fixture, with scripted prompts in place of a
// user: queued answers settle message boxes, and a callback clicks a button in the dialog it is
// handed. Typed text goes into a session's editor, an autosave carries it to a recovery slot in
// the data folder, and a later window over the same folder offers it back. Autosaves are started
// by hand and waited for through the pending future, because the slot must be written before the
// next window looks. The remaining tests cover the refresh passes, failing commands, shared
// widgets and the layout of a long book.
TEST_F(ShellTest, WindowIsTheSharedContext) {
    MainWindow& window = make_window();
    EXPECT_EQ(window.location(), data());
    ASSERT_EQ(window.sessions().size(), 1u);
    EXPECT_EQ(window.sessions()[0], window.active_session());
    EXPECT_EQ(window.centralWidget(), static_cast<QWidget*>(window.main_workspace()));
    EXPECT_EQ(window.minimumSize(), QSize(800, 600));
    EXPECT_EQ(window.save_status()->text(), "Ready") << "written from the session once the window stands";
    EXPECT_EQ(window.windowTitle(), "Untitled — Evrelle");
    EXPECT_EQ(json_text(window.project().manifest, "documentType"), "book");
}

TEST_F(ShellTest, OneRefreshPassPerEventRunsOnlyThePartsOfItsChanges) {
    MainWindow& window = make_window();
    // Clears the changes left over from opening the window, so the passes counted below come from
    // the test's own keys.
    window.refresh_now();
    QCoreApplication::processEvents();
    QStringList ran;
    window.refresh().subscribe(Change::notes, [&](Changes) { ran << "notes"; });
    // Subscribed to two kinds of change at once. Each call adds one word, so a keystroke that
    // marks both must give the single entry "document"; two calls would give two.
    window.refresh().subscribe(Change::document | Change::caret, [&](Changes what) {
        ran << (what.testFlag(Change::document) ? "document" : "caret");
    });
    const long long before = window.refresh().passes();
    // A keystroke changes the text and moves the caret: one pass, each part once.
    QTest::keyClick(window.editor(), Qt::Key_A);
    // The key press only marks its changes. The pass itself waits for the event loop, which is how
    // several changes in one event share one pass.
    EXPECT_TRUE(window.refresh().pending());
    QCoreApplication::processEvents();
    EXPECT_EQ(window.refresh().passes(), before + 1);
    EXPECT_EQ(ran, QStringList{"document"});
    EXPECT_TRUE(window.status()->text().endsWith("Page 1 of 1"));

    // An arrow key moves only the caret; the notes part depends on neither.
    ran.clear();
    QTest::keyClick(window.editor(), Qt::Key_Left);
    // Runs the waiting pass at once instead of through the event loop. It is the second since the
    // count was taken, so the later call with nothing waiting must leave the total at before + 2.
    window.refresh_now();
    EXPECT_EQ(ran, QStringList{"caret"});
    EXPECT_FALSE(window.refresh().pending());
    window.refresh_now();
    EXPECT_EQ(window.refresh().passes(), before + 2) << "nothing waiting, no pass";

    // A part owned by an object stops with it.
    ran.clear();
    auto owner = std::make_unique<QObject>();
    window.refresh().subscribe(Change::notes, [&](Changes) { ran << "owned"; }, owner.get());
    window.refresh().mark(Change::notes);
    // The owner goes after the change was marked but before the pass, so the subscription must be
    // gone even with its change already waiting. The first notes part, which has no owner, still
    // runs.
    owner.reset();
    window.refresh_now();
    EXPECT_EQ(ran, QStringList{"notes"});
}

TEST_F(ShellTest, PathInUseComparesFilesNotSpellings) {
    const QString path = saved_manuscript("shared.pmq", "Words");
    // A link has a different name in the same folder, so tidying the path text is not enough to
    // match it; the file behind the link has to be found.
    ASSERT_TRUE(QFile::link(path, file("link.pmq")));
    MainWindow& window = make_window();
    ASSERT_EQ(window.open_file(path), true);
    DocumentSession* first = window.active_session();
    EXPECT_TRUE(window.path_in_use(folder.path() + "/./sub/../shared.pmq"));
    EXPECT_TRUE(window.path_in_use(folder.path() + "//shared.pmq"));
    EXPECT_TRUE(window.path_in_use(file("link.pmq")));
    EXPECT_FALSE(window.path_in_use(path, first)) << "a session's own file does not count";
    // A missing file and an empty path both answer false instead of failing.
    EXPECT_FALSE(window.path_in_use(file("missing.pmq")));
    EXPECT_FALSE(window.path_in_use(QString()));
}

TEST_F(ShellTest, DocumentInUseIgnoresReadOnlyPanes) {
    MainWindow& window = make_window();
    DocumentSession* first = window.active_session();
    second_pane(window);
    const QString id = ident(first->project());
    EXPECT_TRUE(window.document_in_use(id));
    // The second argument leaves one session out of the search. With the first pane left out
    // nothing matches, which also shows that the second pane holds a different document.
    EXPECT_FALSE(window.document_in_use(id, first));
    first->editor()->core().set_read_only(true);
    EXPECT_FALSE(window.document_in_use(id)) << "a stored revision shown read-only is no editable copy";
    EXPECT_FALSE(first->on_change()) << "a read-only session accepts no change";
    EXPECT_FALSE(first->save());
}

TEST_F(ShellTest, ForwardersReachTheActiveSessionOnly) {
    MainWindow& window = make_window();
    DocumentSession* first = window.active_session();
    DocumentSession* second = second_pane(window);
    type(*first, "one");
    type(*second, "two");
    window.split_view()->activate(second);
    EXPECT_EQ(window.editor(), second->editor());
    // Goes through the window on purpose: only the second session's flag may be cleared, while the
    // first keeps the unsaved state it got from typing.
    window.active_session()->set_dirty(false);
    EXPECT_FALSE(second->dirty());
    EXPECT_TRUE(first->dirty());
    window.update_status();
    EXPECT_EQ(window.windowTitle(), "Untitled — Evrelle");
}

TEST_F(ShellTest, CloseAsksEachPaneInOrderAndStopsAtTheFirstRefusal) {
    MainWindow& window = make_window();
    DocumentSession* first = window.active_session();
    DocumentSession* second = second_pane(window);
    type(*first, "one");
    type(*second, "two");

    // One answer is enough because a Cancel ends the round. Both sessions must stay open,
    // including the one that was never asked.
    prompts->answers = {QMessageBox::Cancel};
    QCloseEvent refused;
    QCoreApplication::sendEvent(&window, &refused);
    EXPECT_FALSE(refused.isAccepted());
    EXPECT_EQ(prompts->shown.size(), 1u) << "the second pane is not asked";
    EXPECT_FALSE(first->closed());
    EXPECT_FALSE(second->closed());

    // The refused close settled nothing, so this one starts again at the first pane and needs an
    // answer for each.
    prompts->answers = {QMessageBox::Discard, QMessageBox::Discard};
    QCloseEvent accepted;
    QCoreApplication::sendEvent(&window, &accepted);
    EXPECT_TRUE(accepted.isAccepted());
    EXPECT_TRUE(first->closed());
    EXPECT_TRUE(second->closed());
    EXPECT_TRUE(first->io().closed()) << "the storage worker was drained and stopped";
    // Discarding must also clear the recovery slot, or the next start would offer text the author
    // has just thrown away.
    EXPECT_TRUE(first->recovery().candidates().empty());
    first->shutdown();  // a second shut-down does nothing
}

TEST_F(ShellTest, RecoveryOfferAfterACrash) {
    QString typed_id;
    {
        // The earlier run: typed, autosaved, then gone without closing.
        auto crashed = std::make_unique<MainWindow>(data(), false, WindowOptions{manual_timings(), prompts});
        DocumentSession& session = *crashed->active_session();
        type(session, "Lost at sea");
        ASSERT_TRUE(session.autosave());
        // The write has to be complete before the block ends, because the window is then destroyed
        // without a close event and the slot is all that remains of the text.
        QFuture<void>(session.pending()->future).waitForFinished();
        // Copied out because the session dies with its window; the recovered project must come
        // back under the same identifier.
        typed_id = ident(session.project());
    }
    MainWindow& window = make_window();
    QStringList rows;
    // Starts as true so that the EXPECT_FALSE below can pass only if the callback ran and read the
    // button.
    bool open_enabled = true;
    prompts->dialog = [&](QDialog& shown) {
        // A cast to a reference throws for a dialog of another type, so a wrong dialog cannot pass
        // unnoticed.
        auto& dialog = dynamic_cast<RecoveryDialog&>(shown);
        for (int i = 0; i < dialog.list->count(); ++i) rows << dialog.list->item(i)->text();
        open_enabled = dialog.open_button->isEnabled();
        EXPECT_EQ(dialog.windowTitle(), "Recovery copies");
        EXPECT_EQ(dialog.detail->text(),
                  "Recover opens the autosaved state. Open manual copy opens the last saved file instead.");
        dialog.recover_button->click();
        return dialog.result();
    };
    window.offer_recovery();
    // The callback adds a row for every list item each time it runs, so one row means one dialog
    // with one slot.
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows[0].startsWith("Untitled\nAutosaved: ")) << rows[0].toStdString();
    EXPECT_FALSE(rows[0].contains("+00:00")) << "the time reads as the author's clock shows it";
    EXPECT_TRUE(rows[0].endsWith("\nManual file: Never manually saved"));
    EXPECT_FALSE(open_enabled);

    DocumentSession& session = *window.active_session();
    EXPECT_EQ(text_of(session), "Lost at sea");
    EXPECT_EQ(ident(session.project()), typed_id);
    EXPECT_TRUE(session.dirty());
    // The text was never saved by hand, so the session has no file to write to and save has to ask
    // for a name.
    EXPECT_FALSE(session.path());
    EXPECT_EQ(session.save_status().text(), "Recovered version · save to keep");
    EXPECT_TRUE(session.timers().idle.isActive()) << "the recovered state is checkpointed again soon";

    // "Later" leaves the slot for the next start.
    MainWindow& later = make_window();
    // Two offers must show two dialogs: putting a slot off neither resolves it nor hides it for
    // the rest of the run.
    int offers = 0;
    prompts->dialog = [&](QDialog& shown) {
        ++offers;
        dynamic_cast<RecoveryDialog&>(shown).later_button->click();
        return shown.result();
    };
    later.offer_recovery();
    later.offer_recovery();
    EXPECT_EQ(offers, 2);
}

TEST_F(ShellTest, RecoveryOfferOpensTheManualCopyOrRefusesAManuscriptOpenElsewhere) {
    const QString path = saved_manuscript("novel.pmq", "Saved words");
    {
        // The earlier run: opened the saved file, typed more, autosaved, then gone.
        auto crashed = std::make_unique<MainWindow>(data(), false, WindowOptions{manual_timings(), prompts});
        ASSERT_EQ(crashed->open_file(path), true);
        type(*crashed->active_session(), " and more");
        ASSERT_TRUE(crashed->autosave());
        QFuture<void>(crashed->active_session()->pending()->future).waitForFinished();
        // Shuts the session down directly, without the window's close prompts. No one is asked to
        // save or discard, and the slot just written must still be there for the next window.
        crashed->active_session()->shutdown();
    }

    // The manual copy: the file as last saved.
    MainWindow& window = make_window();
    prompts->dialog = [&](QDialog& shown) {
        auto& dialog = dynamic_cast<RecoveryDialog&>(shown);
        // Unlike a manuscript that was never saved, this slot knows its manual file, so the row
        // ends with the path and the open button is enabled.
        EXPECT_TRUE(dialog.list->item(0)->text().endsWith("\nManual file: " + path));
        EXPECT_TRUE(dialog.open_button->isEnabled());
        dialog.open_button->click();
        return dialog.result();
    };
    window.offer_recovery();
    // The words " and more" exist only in the slot. Their absence shows that the text came from
    // the file, and a session that matches its file is not dirty.
    EXPECT_EQ(text_of(*window.active_session()), "Saved words");
    EXPECT_FALSE(window.active_session()->dirty());

    // Recovering it in the second pane while the first shows it is refused.
    DocumentSession* second = second_pane(window);
    // Recovery goes into the active session, so the second pane has to be active for the two
    // copies to clash. The dialog appearing again also shows that opening the manual copy left the
    // slot in place.
    window.split_view()->activate(second);
    prompts->dialog = [&](QDialog& shown) {
        dynamic_cast<RecoveryDialog&>(shown).recover_button->click();
        return shown.result();
    };
    window.offer_recovery();
    EXPECT_EQ(prompts->titles().back(), "Manuscript already open");
    // The refusal has to come before anything is installed, so the pane stays empty and unchanged.
    EXPECT_EQ(text_of(*second), "");
    EXPECT_FALSE(second->dirty());
}

TEST_F(ShellTest, UnreadableRecoverySlotCannotBeRecovered) {
    QDir().mkpath(QDir(data()).filePath("recovery"));
    const QString slot = QDir(data()).filePath("recovery/" + uid() + ".sqlite");
    // A run of one repeated letter lacks the header every SQLite file begins with, so the slot is
    // listed but no record can be read from it.
    write_bytes(slot, QByteArray(2048, 'z'));
    model::RecoveryStore store(QDir(data()).filePath("recovery"));
    const std::vector<model::RecoveryCandidate> candidates = store.candidates();
    ASSERT_EQ(candidates.size(), 1u);
    RecoveryDialog dialog(candidates);
    // With no readable record there is no title to show, so the row names the slot file instead.
    EXPECT_TRUE(dialog.list->item(0)->text().startsWith("Unreadable recovery data — " + QFileInfo(slot).fileName()));
    EXPECT_FALSE(dialog.recover_button->isEnabled());
    EXPECT_FALSE(dialog.open_button->isEnabled());
    EXPECT_EQ(dialog.detail->text(), "This recovery copy could not be read. Evrelle has left it untouched.");
}

TEST_F(ShellTest, GuardedInstallRefusesAManuscriptOpenInTheOtherPane) {
    MainWindow& window = make_window();
    DocumentSession* first = window.active_session();
    DocumentSession* second = second_pane(window);
    window.split_view()->activate(second);
    // A copy of the record keeps its identifier, and it is the identifier that makes it the same
    // manuscript as the one in the first pane.
    const model::ProjectRecord copy = first->project();
    EXPECT_FALSE(window.install_project(copy, std::nullopt, true));
    EXPECT_EQ(prompts->titles(), QStringList{"Manuscript already open"});
    // The second pane must keep its own project after the refusal, not end up with half of the
    // other one.
    EXPECT_NE(ident(second->project()), ident(copy));
}

namespace {
// A command that opens an edit block, changes the text and then fails.
class FailingCommand : public QObject {
public:
    explicit FailingCommand(QTextDocument& document) : document_(document) {}
    bool event(QEvent* event) override {
        // Fails only on the event posted by the test; other events, such as those Qt sends to the
        // object itself, are handled as usual.
        if (event->type() != QEvent::User) return QObject::event(event);
        QTextCursor cursor(&document_);
        cursor.movePosition(QTextCursor::End);
        // The throw below leaves this block open, as endEditBlock() is never reached.
        // QTextDocument holds back its change signals while a block is open, so without a repair
        // the session would hear of no further edits.
        cursor.beginEditBlock();
        cursor.insertText(" half");
        throw Error("the command failed");
    }

private:
    // Held by reference, so the document must outlive the command.
    QTextDocument& document_;
};
}  // namespace

TEST_F(ShellTest, FailedCommandLeavesAnUndoableDocument) {
    MainWindow& window = make_window();
    DocumentSession& session = *window.active_session();
    type(session, "Whole");
    QStringList reported;
    // The handler is shared by the whole application and captures a local list by reference. It
    // has to be replaced before the test returns, or a later error would write into a list that is
    // gone.
    Application::set_error_handler([&](const std::exception& error, const QString&) { reported << error.what(); });

    FailingCommand command(*session.editor()->core().document());
    // Qt takes ownership of a posted event, so it must come from new. The exception is thrown
    // during processEvents() and has to reach the handler rather than this test.
    QCoreApplication::postEvent(&command, new QEvent(QEvent::User));
    QCoreApplication::processEvents();
    Application::set_error_handler(report_exception);

    EXPECT_EQ(reported, QStringList{"the command failed"});
    // The repair closes the open block but does not roll the text back; taking it out is left to
    // undo.
    EXPECT_EQ(text_of(session), "Whole half");
    const long long generation = session.generation();
    // The document reports changes again, and the half-done change is one undo step.
    session.editor()->commands().undo();
    EXPECT_EQ(text_of(session), "Whole");
    // The generation rises only if the undo's change signal got through to the session, which
    // shows that the block was closed.
    EXPECT_GT(session.generation(), generation);
}

TEST(SharedWidgets, FormDialogAndSidePanelTab) {
    FormDialog dialog("Page Setup");
    dialog.form->addRow("Width:", new QLabel("8.5"));
    dialog.prepare();
    EXPECT_GE(dialog.width(), 520);
    EXPECT_TRUE(dialog.isModal());
    // One row was added above; the other is the dialog's own.
    EXPECT_EQ(dialog.form->rowCount(), 2);
    // finish() waits in an event loop of its own, so the click has to be queued first and fires
    // once that loop runs. Cancel and closing the dialog both give false and only OK gives true.
    // The same dialog is run three times, so a result left from one round must not leak into the
    // next.
    QTimer::singleShot(0, &dialog, [&] { dialog.buttons->button(QDialogButtonBox::Cancel)->click(); });
    EXPECT_FALSE(dialog.finish());
    QTimer::singleShot(0, &dialog, [&] { dialog.close(); });
    EXPECT_FALSE(dialog.finish());
    QTimer::singleShot(0, &dialog, [&] { dialog.buttons->button(QDialogButtonBox::Ok)->click(); });
    EXPECT_TRUE(dialog.finish());

    struct Case {
        const char* side;
        bool checked;
        const char* arrow;
    };
    // A checked tab points towards its own side and an unchecked one away from it: left and
    // checked gives ‹, left and unchecked gives ›, and the right side mirrors both.
    for (const Case& c : {Case{"left", true, "‹"}, Case{"left", false, "›"}, Case{"right", true, "›"},
                          Case{"right", false, "‹"}}) {
        SidePanelTab tab(c.side, "Notes");
        tab.setChecked(c.checked);
        // Called by hand after the state is set, so the arrow is worked out from the tab's side
        // and its checked state at this moment.
        tab.update_arrow();
        EXPECT_EQ(tab.text(), QString::fromUtf8(c.arrow)) << c.side << c.checked;
        EXPECT_EQ(tab.size(), QSize(24, 52));
        EXPECT_EQ(tab.accessibleName(), "Notes panel tab");
        EXPECT_EQ(tab.toolTip(), "Show or hide Notes");
    }
}

// Nothing the window does on opening (its panes, status, title, first paint) lays out more of a
// long book than its first pages; the count in the status bar says so until the rest is counted.
TEST_F(ShellTest, ALongBookShowsItsFirstPagesAndCountsTheRest) {
    MainWindow& window = make_window();
    window.resize(1200, 900);
    window.show();
    // The window must really be on screen, because its first paint is one of the steps that could
    // lay out too much.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QString path = file(QStringLiteral("long.pmq"));
    model::safe_save(path, generate_manuscript({.chapters = 4, .words = 14000}));
    ASSERT_EQ(window.open_file(path), std::optional<bool>(true));
    window.refresh_now();
    // Forces the status refresh and the paint to happen now. Had either asked for the whole book,
    // the layout would already be complete at the check below.
    window.editor()->viewport()->repaint();

    // Finds the label by its text rather than by a member. If no label matches, the empty string
    // fails the endsWith checks.
    const auto status = [&] {
        window.refresh_now();
        for (const QLabel* label : window.findChildren<QLabel*>())
            if (label->text().contains(QStringLiteral(" · Page "))) return label->text();
        return QString();
    };
    layout::BookLayout& pages = window.editor()->core().page_layout();
    // Checked before any waiting, since the layout goes on to completion while wait_until() runs.
    EXPECT_FALSE(pages.complete()) << "the window laid the whole book out on opening";
    EXPECT_TRUE(status().endsWith(QStringLiteral(" so far, counting…"))) << status().toStdString();

    ASSERT_TRUE(wait_until([&] { return pages.complete(); }, 60000));
    // The expected total is taken from the finished layout, not written as a number, so fonts and
    // page metrics may differ between machines.
    EXPECT_TRUE(status().endsWith(QStringLiteral(" · Page 1 of %1").arg(pages.pages()))) << status().toStdString();
}
