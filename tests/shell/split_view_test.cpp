// The two panes: activation, headers, linked scrolling, a second manuscript, a stored revision shown
// read-only beside the manuscript and its editable copy, and closing a pane.
#include "editor/core/editing_core.h"
#include "model/mapping/record_snapshot.h"
#include "model/record/content_view.h"
#include "model/storage/history_store.h"
#include "model/storage/revision_history.h"
#include "shell_fixture.h"

#include "editor/core/formatting_commands.h"

#include "shell/form_dialog.h"
#include "shell/menus.h"
#include "shell/side_panels.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QScrollBar>
#include <QSplitter>
#include <QThread>
#include <QToolButton>

using namespace evrelle;
using namespace evrelle::shell;
using namespace evrelle::testing;

namespace {

// Runs on the window and scripted prompts that ShellTest supplies. The helpers fill documents,
// find the pane of a session and put versions into the history, so that the tests can start from a
// split window in a known state.
class SplitViewTest : public ShellTest {
protected:
    // Joins numbered words with single spaces, so words(3) gives "word0 word1 word2". The count
    // sets how long the document becomes, and zero gives an empty string.
    static QString words(int count) {
        QStringList list;
        for (int i = 0; i < count; ++i) list << QStringLiteral("word%1").arg(i);
        return list.join(u' ');
    }
    // The result of pane_of is dereferenced unchecked, so the session must still be open in this
    // window. Fetch the pane again after a close instead of keeping the reference.
    static const SplitView::Pane& pane(MainWindow& window, DocumentSession* session) {
        return *window.split_view()->pane_of(session);
    }
    // Writes what the session shows into its revision history as the next version.
    static void store_version(DocumentSession& session) {
        // The flush follows the checkpoint so that a listing read straight afterwards already
        // holds the new version.
        session.checkpoint(session.snapshot().record(), session.path());
        session.history().flush();
        // Versions are listed by their time; two in the same instant would tie.
        QThread::msleep(5);
    }
    // The manuscript stored as "Stored text", then grown, beside its previous draft; the draft's pane.
    static DocumentSession* previous_draft_beside(MainWindow& window) {
        // Expects a fresh window whose single session is editable. The text ends as "Stored text
        // and more" while the store holds "Stored text", so the newest version already differs
        // from the text and is the one opened.
        DocumentSession& current = *window.active_session();
        type(current, "Stored text");
        store_version(current);
        type(current, " and more");
        window.split_view()->open_version(true);
        // A null result means the draft did not open beside the manuscript, so callers assert on
        // it or on the session count before using the pane.
        return window.sessions().size() == 2 ? window.sessions()[1] : nullptr;
    }
    // Flattens each message to "title:text", which lets one comparison check both parts.
    static QStringList informations(const ScriptedPrompts& prompts) {
        QStringList list;
        for (const Message& message : prompts.shown) list << message.title + u':' + message.text;
        return list;
    }
};

// The documents differ in length on purpose. With equal scroll ranges, copying the raw scroll
// value would pass as well as keeping the fraction.
TEST_F(SplitViewTest, LinkedScrollingKeepsTheSameFractionWithoutBouncing) {
    MainWindow& window = make_window();
    window.open_file(saved_manuscript("long.pmq", words(6000)));
    DocumentSession* first = window.active_session();
    DocumentSession* second = window.split_view()->open_document(saved_manuscript("short.pmq", words(900)));
    ASSERT_TRUE(second);
    // Scroll ranges depend on the viewport size and the laid-out pages, so the window gets a fixed
    // size and is exposed before either maximum is read.
    window.resize(1250, 880);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QScrollBar& long_bar = *first->editor()->verticalScrollBar();
    QScrollBar& short_bar = *second->editor()->verticalScrollBar();
    // Guards the premise of the test. Half of the long range then lies beyond the end of the short
    // one, so a raw copy would stop at the maximum instead of the middle.
    ASSERT_GT(long_bar.maximum(), 2 * short_bar.maximum());
    ASSERT_GT(short_bar.maximum(), 0);

    // Not linked: each pane scrolls alone.
    long_bar.setValue(long_bar.maximum() / 4);
    EXPECT_EQ(short_bar.value(), 0);

    window.split_view()->link_action->trigger();
    EXPECT_TRUE(window.split_view()->linked);
    long_bar.setValue(long_bar.maximum() / 2);
    // Both bars hold whole numbers, so halving and scaling may round differently. With maxima of
    // 1001 and 301, position 500 scales to 150.35, which may land on 150 or 151.
    EXPECT_NEAR(short_bar.value(), short_bar.maximum() / 2, 1);
    // The bar that was moved must hold its exact value. If the other pane's scroll came back as a
    // new request, rounding could shift it.
    EXPECT_EQ(long_bar.value(), long_bar.maximum() / 2);
    short_bar.setValue(short_bar.maximum());
    EXPECT_EQ(long_bar.value(), long_bar.maximum());
    EXPECT_EQ(short_bar.value(), short_bar.maximum());
    // The flag must be down again once both bars have settled, after moves started from either
    // side.
    EXPECT_FALSE(window.split_view()->scrolling);

    // Closing a pane switches linking off; the survivor keeps its place.
    long_bar.setValue(long_bar.maximum() / 3);
    const int kept = long_bar.value();
    // The address is kept to show that the surviving editor still has the same document object,
    // not a reloaded one with equal text, which would lose the scroll position and undo steps.
    const QTextDocument* document = first->editor()->core().document();
    ASSERT_TRUE(window.split_view()->close_pane(second));
    EXPECT_EQ(first->editor()->core().document(), document);
    EXPECT_FALSE(window.split_view()->linked);
    EXPECT_FALSE(window.split_view()->link_action->isChecked());
    EXPECT_FALSE(window.split_view()->link_action->isEnabled());
    EXPECT_EQ(long_bar.value(), kept);
}

// The window is not shown here, so isVisible would be false for its widgets whatever the split
// view did. The header and close button are therefore asked isHidden, while editable_copy is an
// action, whose isVisible does not depend on the window.
TEST_F(SplitViewTest, HeadersShowOnlyWhenSplitAndMarkTheActivePane) {
    MainWindow& window = make_window();
    SplitView& split = *window.split_view();
    DocumentSession* first = window.active_session();
    EXPECT_TRUE(pane(window, first).header->isHidden());
    EXPECT_FALSE(split.close_action->isEnabled());
    EXPECT_FALSE(split.close_pane(first)) << "the last pane never closes";

    DocumentSession* second = split.open_document(saved_manuscript("other.pmq", "Other text"));
    ASSERT_TRUE(second);
    EXPECT_EQ(window.sessions(), (std::vector<DocumentSession*>{first, second}));
    EXPECT_EQ(window.active_session(), second);
    // The headers are read after a forced refresh, so the test does not depend on when a delayed
    // one would run.
    window.refresh_now();
    for (DocumentSession* session : {first, second}) {
        EXPECT_FALSE(pane(window, session).header->isHidden());
        EXPECT_FALSE(pane(window, session).close->isHidden());
        EXPECT_FALSE(pane(window, session).editable_copy->isVisible());
    }
    EXPECT_EQ(pane(window, second).title->text(), "other.pmq");
    EXPECT_TRUE(pane(window, second).header->property("active").toBool());
    EXPECT_FALSE(pane(window, first).header->property("active").toBool());
    EXPECT_EQ(pane(window, first).menu_button->accessibleName(), "Document pane controls");
    EXPECT_EQ(pane(window, first).close->accessibleName(), "Close document pane");
    EXPECT_TRUE(split.close_action->isEnabled());

    // The edit has two uses: it brings the unsaved mark into the title, and it makes closing this
    // pane ask a question below.
    type(*second, "!");
    window.refresh_now();
    EXPECT_EQ(pane(window, second).title->text(), "● other.pmq");

    // Refusing the unsaved-writing question keeps the pane.
    prompts->answers = {QMessageBox::Cancel};
    pane(window, second).close->click();
    EXPECT_EQ(window.sessions().size(), 2u);
    prompts->answers = {QMessageBox::Discard};
    // The command closes the active pane, here the second one, whereas the button above belongs to
    // a particular pane. Both routes have to ask about unsaved writing.
    split.close_action->trigger();
    EXPECT_EQ(window.sessions(), std::vector<DocumentSession*>{first});
    EXPECT_EQ(window.active_session(), first);
    EXPECT_TRUE(pane(window, first).header->isHidden());
}

// Three refusals are tried in turn: a file already open, a damaged Word file and a missing file.
// Each returns null, shows one message and leaves the single pane in place.
TEST_F(SplitViewTest, OpeningRefusalsLeaveThePanesAsTheyWere) {
    MainWindow& window = make_window();
    SplitView& split = *window.split_view();
    const QString path = saved_manuscript("mine.pmq", "Mine");
    window.open_file(path);
    // The file exists and has a Word extension in capitals, but its content is no document, so the
    // refusal has to come from reading it and not from a missing path.
    QFile word(file("letter.DOCX"));
    ASSERT_TRUE(word.open(QIODevice::WriteOnly));
    word.write("PK not really a document");
    word.close();

    EXPECT_EQ(split.open_document(path), nullptr);
    EXPECT_EQ(split.open_document(file("letter.DOCX")), nullptr);
    EXPECT_EQ(split.open_document(file("missing.pmq")), nullptr);
    ASSERT_EQ(prompts->shown.size(), 3u);
    EXPECT_EQ(informations(*prompts)[0], "Document already open:This document is already open. Choose another file.");
    EXPECT_EQ(prompts->shown[1].title, "Unable to open document");
    EXPECT_EQ(prompts->shown[2].title, "Unable to open document");
    EXPECT_EQ(window.sessions().size(), 1u);

    // A copy of the open manuscript made in the file system becomes a manuscript of its own,
    // whose Revision History still holds the versions saved before the copy was made.
    DocumentSession& original = *window.sessions()[0];
    // The version is stored before the file is copied, so there is some history for the copy to
    // inherit.
    store_version(original);
    model::HistoryStore& store = *original.history().store();
    const auto saved = store.listing(ident(original.project()));
    ASSERT_FALSE(saved.empty());
    ASSERT_TRUE(QFile::copy(path, file("copy.pmq")));
    // Supplies the file name that open_another would otherwise get from the user.
    prompts->open_names = {file("copy.pmq")};
    split.open_another();
    ASSERT_EQ(window.sessions().size(), 2u);
    DocumentSession* copy = window.sessions()[1];
    // The copied file carries the same identity as the open manuscript. It needs a new one, or two
    // sessions would write into one history, and the copy is dirty because its new identity is not
    // in the file yet.
    EXPECT_NE(ident(copy->project()), ident(original.project()));
    EXPECT_TRUE(copy->dirty());
    EXPECT_EQ(copy->save_status().text(), "Copy of another manuscript · now a book of its own · save to keep");
    // Anything the copy has queued for the store must be written first, or the size and offset
    // computed below could be out of step.
    copy->history().flush();
    const auto inherited = store.listing(ident(copy->project()));
    // Newest first: whatever the copy stored itself stands above the original's versions.
    ASSERT_GE(inherited.size(), saved.size());
    // Skips the versions the copy stored itself. If the original has 1 and the copy lists 2, first
    // is 1, and inherited[1] is compared with saved[0]. The size assertion above keeps this
    // unsigned subtraction from wrapping round.
    const size_t first = inherited.size() - saved.size();
    for (size_t index = 0; index < saved.size(); ++index) {
        // Times and texts are compared, and each text is read through the id listed for its own
        // manuscript, so the test does not require the two ids to be equal.
        EXPECT_EQ(inherited[first + index].created, saved[index].created);
        EXPECT_EQ(model::history::text(store.read(ident(copy->project()), inherited[first + index].id)),
                  model::history::text(store.read(ident(original.project()), saved[index].id)));
    }
    EXPECT_EQ(model::history::text(store.read(ident(copy->project()), inherited[first].id)), "Mine");
}

// Both panes hold unsaved writing, but the question may concern just the one to be replaced. The
// active pane must come through with its text and its unsaved state.
TEST_F(SplitViewTest, AThirdDocumentFirstClosesTheInactivePaneAfterItsQuestion) {
    MainWindow& window = make_window();
    SplitView& split = *window.split_view();
    DocumentSession* first = window.active_session();
    type(*first, "Kept");
    DocumentSession* second = split.open_document(saved_manuscript("b.pmq", "Second"));
    ASSERT_TRUE(second);
    type(*second, " changed");
    // Opening made the second pane active, so the first is activated again to turn the second into
    // the one that gives way.
    split.activate(first);
    const QString third = saved_manuscript("c.pmq", "Third");

    // A refused question makes the opening fail as a whole: null is returned, and both sessions
    // keep their places.
    prompts->answers = {QMessageBox::Cancel};
    EXPECT_EQ(split.open_document(third), nullptr);
    EXPECT_EQ(window.sessions(), (std::vector<DocumentSession*>{first, second}));
    EXPECT_EQ(prompts->shown.back().text, "Save changes to b.pmq before continuing?");

    prompts->answers = {QMessageBox::Discard};
    DocumentSession* opened = split.open_document(third);
    ASSERT_TRUE(opened);
    // The new session stands where the closed one stood, after the first, and becomes active.
    EXPECT_EQ(window.sessions(), (std::vector<DocumentSession*>{first, opened}));
    EXPECT_EQ(window.active_session(), opened);
    EXPECT_EQ(text_of(*first), "Kept");
    EXPECT_TRUE(first->dirty());
    EXPECT_EQ(text_of(*opened), "Third");
}

TEST_F(SplitViewTest, ASecondPaneStartsWithTheActiveEditorsViewAndEachKeepsItsOwnMarks) {
    MainWindow& window = make_window();
    window.view().set_document_view("writing");
    // The box is searched by its stored percentage and not by its label. 125 there corresponds to
    // a zoom factor of 1.25 in the editor.
    window.formatting().zoom_box->setCurrentIndex(window.formatting().zoom_box->findData(125));
    // The ruler and the markers start switched on, so one trigger turns each off. The second pane
    // can then be seen to copy these choices instead of starting with the defaults.
    window.menus().ruler_action->trigger();
    window.menus().markers_action->trigger();
    DocumentSession* first = window.active_session();
    DocumentSession* second = window.split_view()->open_document(saved_manuscript("b.pmq", "Second"));
    ASSERT_TRUE(second);
    const editor::PagedEditor& copy = *second->editor();
    EXPECT_DOUBLE_EQ(copy.zoom(), 1.25);
    EXPECT_FALSE(copy.ruler_visible());
    EXPECT_EQ(copy.gap(), editor::PagedEditor::WRITING_GAP);
    EXPECT_FALSE(copy.look().markers);

    // The second pane is active now, so the command changes its markers alone. The view is copied
    // at opening and is not shared afterwards.
    window.menus().markers_action->trigger();
    EXPECT_TRUE(second->editor()->look().markers);
    EXPECT_FALSE(first->editor()->look().markers);
    window.split_view()->activate(first);
    // The check mark has to follow the active pane. A stale one would make the next trigger act on
    // the wrong state.
    EXPECT_FALSE(window.menus().markers_action->isChecked());
    window.split_view()->activate(second);
    EXPECT_TRUE(window.menus().markers_action->isChecked());
}

TEST_F(SplitViewTest, AClickInTheInactivePaneActivatesItFirst) {
    MainWindow& window = make_window();
    SplitView& split = *window.split_view();
    DocumentSession* first = window.active_session();
    DocumentSession* second = split.open_document(saved_manuscript("b.pmq", "Second"));
    ASSERT_TRUE(second);
    // The second pane is active after opening, so it gets the multiple-page view and 150. The
    // first is then given 75, and the zoom box can tell which pane the toolbar describes.
    window.view().set_document_view("multiple");
    window.formatting().zoom_box->setCurrentIndex(window.formatting().zoom_box->findData(150));
    split.activate(first);
    window.formatting().zoom_box->setCurrentIndex(window.formatting().zoom_box->findData(75));
    window.resize(1250, 880);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Stays null if the click does not move the caret, for example when it was already there. That
    // is why the check further down is conditional.
    DocumentSession* seen = nullptr;
    // The editor's own press handling sees the pane already active.
    QObject::connect(second->editor(), &editor::PagedEditor::positionChanged, &window,
                     [&] { seen = window.active_session(); });
    QTest::mouseClick(second->editor()->viewport(), Qt::LeftButton, {}, QPoint(60, 60));
    window.refresh_now();
    EXPECT_EQ(window.active_session(), second);
    EXPECT_EQ(window.formatting().zoom_box->currentData().toInt(), 150);
    EXPECT_TRUE(window.menus().view_mode_actions.at("multiple")->isChecked());
    EXPECT_TRUE(pane(window, second).header->property("active").toBool());
    // The count must be that of "Second", the document just clicked. The label starts with two
    // spaces, hence the trimming.
    EXPECT_EQ(window.status()->text().trimmed(), "1 words · Page 1 of 1");
    if (seen) {
        EXPECT_EQ(seen, second);
    }
    // Focus alone activates a pane too.
    QFocusEvent focus(QEvent::FocusIn);
    QApplication::sendEvent(first->editor(), &focus);
    EXPECT_EQ(window.active_session(), first);
    EXPECT_EQ(window.formatting().zoom_box->currentData().toInt(), 75);
}

TEST_F(SplitViewTest, PreviousDraftSkipsTheVersionEqualToTheText) {
    MainWindow& window = make_window();
    SplitView& split = *window.split_view();
    DocumentSession* current = window.active_session();

    // With nothing stored, the two ways of opening a version give different messages: one misses
    // an earlier different draft, the other misses any revision.
    split.open_version(true);
    EXPECT_EQ(informations(*prompts).back(),
              "Historical draft unavailable:There is no earlier different draft in this manuscript’s revision "
              "history yet.");
    split.open_version(false);
    EXPECT_EQ(informations(*prompts).back(),
              "Historical draft unavailable:This manuscript has no stored revisions yet.");

    // Leaves two versions, "First draft" and "First draft grows". The newer equals the text on
    // screen, so the previous draft has to be the older one.
    type(*current, "First draft");
    store_version(*current);
    type(*current, " grows");
    store_version(*current);
    EXPECT_EQ(current->history().store()->listing(ident(current->project())).size(), 2u);

    split.open_version(true);
    ASSERT_EQ(window.sessions().size(), 2u);
    DocumentSession* old = window.sessions()[1];
    EXPECT_EQ(text_of(*old), "First draft");
    EXPECT_TRUE(old->read_only());
    ASSERT_TRUE(old->historical());
    // The pane remembers which manuscript its text came from. The check on document_in_use below
    // shows that such a pane does not count as a second use of that manuscript.
    EXPECT_EQ(old->historical()->document, ident(current->project()));
    EXPECT_EQ(window.active_session(), old);
    EXPECT_EQ(old->save_status().text(), "Historical draft · read-only · use Create Editable Copy to revise");
    EXPECT_TRUE(pane(window, old).title->text().startsWith("Historical · Read-only · Untitled · "));
    EXPECT_FALSE(window.document_in_use(ident(current->project()), current));

    // From a read-only pane no earlier draft is offered.
    split.open_version(true);
    // The historical pane became active when it opened, so the same command now refuses with a
    // message that asks for an editable pane.
    EXPECT_EQ(informations(*prompts).back(),
              "Select current manuscript:Activate an editable manuscript to choose its earlier drafts.");
}

TEST_F(SplitViewTest, SelectVersionListsEveryStoredVersion) {
    MainWindow& window = make_window();
    DocumentSession* current = window.active_session();
    type(*current, "One");
    store_version(*current);
    type(*current, " two");
    store_version(*current);
    QStringList offered;
    // Stands in for the user while the dialog is open. The cast is to a reference, so any other
    // kind of dialog throws instead of passing unnoticed, and the returned code is the dialog's
    // result.
    prompts->dialog = [&](QDialog& shown) {
        auto& dialog = dynamic_cast<QInputDialog&>(shown);
        offered = dialog.comboBoxItems();
        EXPECT_EQ(dialog.windowTitle(), "Select historical version");
        EXPECT_EQ(dialog.labelText(), "Draft");
        // The newest version is preselected. Choosing the second entry therefore proves that the
        // choice is used and not the default. value() gives an empty string for a short list,
        // which the size check then reports.
        EXPECT_EQ(dialog.textValue(), offered.value(0));
        dialog.setTextValue(offered.value(1));
        return int(QDialog::Accepted);
    };
    window.split_view()->open_version(false);
    ASSERT_EQ(offered.size(), 2);
    // The running number at the end keeps two entries distinct even if their time, name and word
    // count agree.
    const QRegularExpression entry(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d · Automatic draft · \d+ words · [12]$)");
    for (const QString& text : offered) EXPECT_TRUE(entry.match(text).hasMatch()) << text.toStdString();
    ASSERT_EQ(window.sessions().size(), 2u);
    EXPECT_EQ(text_of(*window.sessions()[1]), "One");

    // No creation time is set, so just the end of the entry is compared: the name, the grouped
    // word count and the number passed in.
    model::HistoryVersion named;
    named.name = "Before the rewrite";
    named.words = 123456;
    EXPECT_TRUE(version_entry(named, 7).endsWith(" · Before the rewrite · 123,456 words · 7"));
    EXPECT_EQ(version_label(named), "Before the rewrite");
    // A version without a name is labelled by its time to the minute, while the entries in the
    // list show seconds as well.
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\d \d\d:\d\d$)").match(version_label({})).hasMatch());
}

TEST_F(SplitViewTest, AHistoricalPaneTakesNoEditAndDisablesTheEditingCommands) {
    MainWindow& window = make_window();
    SplitView& split = *window.split_view();
    DocumentSession* current = window.active_session();
    DocumentSession* old = previous_draft_beside(window);
    // Stops the test before old, which is null when no draft opened, is used.
    ASSERT_EQ(window.sessions().size(), 2u);
    CommandRegistry& commands = window.commands();

    // The whole text is selected first, so a single key, cut or paste that got through would
    // replace or remove it and show up in the comparison.
    QTextCursor all(old->editor()->core().document());
    all.select(QTextCursor::Document);
    old->editor()->core().set_cursor(all);
    QTest::keyClicks(old->editor(), "typed");
    QTest::keyClick(old->editor(), Qt::Key_Backspace);
    // The same edits are tried by several routes: keys, window commands, the editor's commands and
    // the core's formatting. Read-only has to hold in each, since disabled menu entries do not
    // stop a direct call.
    for (const char* title : {"Cut", "Paste", "Bold", "Center alignment", "Page Break", "Undo"})
        commands.at(title).trigger();
    old->editor()->commands().cut();
    old->editor()->commands().paste();
    old->editor()->core().formatting().format_text("bold");
    EXPECT_EQ(text_of(*old), "Stored text");
    EXPECT_FALSE(old->dirty());
    EXPECT_FALSE(old->autosave());
    EXPECT_FALSE(old->save());
    for (const char* title : {"&Save", "Save &As…", "Cut", "Paste", "Bold", "• Bullets", "Undo", "Page Break"})
        EXPECT_FALSE(commands.at(title).isEnabled()) << title;
    // Reading commands stay enabled, because text may be copied out of an old draft.
    for (const char* title : {"Copy", "Select All"}) EXPECT_TRUE(commands.at(title).isEnabled()) << title;
    EXPECT_FALSE(pane(window, old).save->isEnabled());
    EXPECT_TRUE(pane(window, old).editable_copy->isVisible());
    // The count is still the one version stored by the helper, so neither the refused edits nor
    // the refused saves added to the history.
    EXPECT_EQ(current->history().store()->listing(ident(current->project())).size(), 1u);

    // The command states belong to the active pane, so they must come back when the manuscript is
    // active again.
    split.activate(current);
    window.refresh_now();
    for (const char* title : {"&Save", "Cut", "Bold", "• Bullets"}) EXPECT_TRUE(commands.at(title).isEnabled()) << title;
}

TEST_F(SplitViewTest, EditableCopyAndClosingThePaneBesideAHistoricalOne) {
    MainWindow& window = make_window();
    SplitView& split = *window.split_view();
    DocumentSession* current = window.active_session();
    DocumentSession* old = previous_draft_beside(window);
    ASSERT_TRUE(old);
    // Taken before the conversion, which gives the same session a new identity.
    const QString stored_id = ident(old->project());

    // Closing the editable pane leaves the historical one as it was.
    prompts->answers = {QMessageBox::Discard};
    ASSERT_TRUE(split.close_pane(current));
    EXPECT_EQ(window.sessions(), std::vector<DocumentSession*>{old});
    EXPECT_TRUE(old->read_only());
    // A single editable pane hides its header, but this one keeps it, as the header offers the
    // editable copy. The close button goes, since the last pane cannot be closed.
    EXPECT_FALSE(pane(window, old).header->isHidden());
    EXPECT_TRUE(pane(window, old).close->isHidden());
    EXPECT_TRUE(pane(window, old).editable_copy->isVisible());
    EXPECT_TRUE(pane(window, old).title->text().startsWith("Historical · Read-only · "));
    EXPECT_FALSE(split.close_action->isEnabled());

    // The session is converted in place, so old stays valid and no pane is added. It loses its
    // link to the stored version, has no path and counts as unsaved.
    pane(window, old).editable_copy->trigger();
    EXPECT_FALSE(old->read_only());
    EXPECT_FALSE(old->historical());
    EXPECT_FALSE(old->path());
    EXPECT_TRUE(old->dirty());
    EXPECT_NE(ident(old->project()), stored_id);
    EXPECT_EQ(json_text(old->project().manifest, "title"), "Untitled — editable copy");
    EXPECT_EQ(old->save_status().text(), "Recovered version · save to keep");
    EXPECT_EQ(pane(window, old).title->text(), "● Untitled — editable copy");
    EXPECT_TRUE(pane(window, old).header->isHidden());
    EXPECT_TRUE(window.commands().at("&Save").isEnabled());
    type(*old, "!");
    EXPECT_EQ(text_of(*old), "Stored text!");
}

// Works on a bare splitter, without a window. The sizes run navigation, editor, notes and add up
// to 1200, and what a side gains the editor gives up.
TEST(SidePanels, WidthsOfTheWorkspaceSides) {
    QSplitter splitter(Qt::Horizontal);
    splitter.setChildrenCollapsible(false);
    // Handles would take some of the 1200 and upset the exact sums in the table.
    splitter.setHandleWidth(0);
    // The splitter becomes the parent of these stack widgets. They are declared after it, so they
    // are destroyed first and detach themselves, and it does not try to delete them.
    QWidget navigation;
    QWidget editor;
    QWidget notes;
    editor.setMinimumWidth(10);
    splitter.addWidget(&navigation);
    splitter.addWidget(&editor);
    splitter.addWidget(&notes);
    splitter.resize(1200, 400);
    splitter.show();

    struct Case {
        const char* what;
        QList<int> before;
        int preferred;
        QList<int> after;
        int remembered;
    };
    // A shown side is its preferred width plus the 24 of the edge tab: 270 gives 294, and the
    // editor drops from 1152 to 882. Preferred widths are held between 230 and 520, giving 254 and
    // 544. Hiding remembers the width without the tab, 424 - 24 = 400, but from 40 just 16 would
    // remain, so the old 270 is kept.
    const Case notes_cases[] = {
        {"show at the preferred width", {24, 1152, 24}, 270, {24, 882, 294}, 270},
        {"show clamped up", {24, 1152, 24}, 100, {24, 922, 254}, 100},
        {"show clamped down", {24, 1152, 24}, 900, {24, 632, 544}, 900},
        {"hide remembers the width", {24, 752, 424}, 270, {24, 1152, 24}, 400},
        {"hide a narrow shell keeps the remembered width", {24, 1136, 40}, 270, {24, 1152, 24}, 270},
    };
    for (const Case& c : notes_cases) {
        // Showing and hiding leave width limits on the widgets. Without this reset, the limits of
        // one case would distort the starting sizes of the next.
        navigation.setMinimumWidth(0);
        navigation.setMaximumWidth(QWIDGETSIZE_MAX);
        notes.setMinimumWidth(0);
        notes.setMaximumWidth(QWIDGETSIZE_MAX);
        splitter.setSizes(c.before);
        // Showing returns no width, so a clamped case still remembers the preferred 100 or 900 and
        // not what fitted.
        int remembered = c.preferred;
        if (c.after[2] == EDGE_TAB_WIDTH)
            remembered = hide_notes_side(splitter, notes, c.preferred);
        else
            show_notes_side(splitter, notes, c.preferred);
        EXPECT_EQ(splitter.sizes(), c.after) << c.what;
        EXPECT_EQ(remembered, c.remembered) << c.what;
    }
    EXPECT_EQ(notes.maximumWidth(), EDGE_TAB_WIDTH);

    // The last case left the notes fixed at the tab's width, which would prevent the 294 set next.
    notes.setMaximumWidth(QWIDGETSIZE_MAX);
    splitter.setSizes({24, 882, 294});
    // 250 plus the tab's 24 makes 274, taken from the editor (882 - 250 = 632) while the notes
    // keep 294. The limits include the tab too: 204 is 180 + 24, and 444 is 420 + 24.
    show_navigation_side(splitter, navigation, &notes, 250);
    EXPECT_EQ(splitter.sizes(), (QList<int>{274, 632, 294}));
    EXPECT_EQ(navigation.minimumWidth(), 204);
    EXPECT_EQ(navigation.maximumWidth(), 444);
    hide_navigation_side(splitter, navigation);
    EXPECT_EQ(splitter.sizes(), (QList<int>{24, 882, 294}));
}

// The menu action and the edge tab are two controls for one state. Whichever is used, the other
// must follow, and the arrow on the tab turns round.
TEST_F(ShellTest, SidePanelCommandsKeepTheirStateAndTab) {
    MainWindow& window = make_window();
    SidePanelTab& tab = *window.view().navigation_edge_tab();
    EXPECT_FALSE(window.view().navigation_visible());
    EXPECT_EQ(tab.text(), "›");
    window.menus().navigation_action->trigger();
    EXPECT_TRUE(window.view().navigation_visible());
    EXPECT_TRUE(tab.isChecked());
    EXPECT_EQ(tab.text(), "‹");
    tab.click();
    EXPECT_FALSE(window.view().navigation_visible());
    EXPECT_FALSE(window.menus().navigation_action->isChecked());
    EXPECT_EQ(window.view().navigation_shell()->maximumWidth(), EDGE_TAB_WIDTH);

    // Changes the state from code, not through the action. The action must follow, or the next
    // trigger would start from a stale check mark.
    window.view().toggle_notes(false);
    EXPECT_FALSE(window.menus().notes_action->isChecked());
    window.menus().notes_action->trigger();
    EXPECT_TRUE(window.menus().notes_action->isChecked());
}

TEST_F(SplitViewTest, AWordFileIsReadBeforeAnyPaneChangesAndAFailedInstallClosesThePane) {
    // The window keeps using the registry, and the hooks capture calls by reference, so both must
    // outlive the window created below.
    Registry registry;
    QStringList calls;
    WindowHooks hooks;
    hooks.read_word = [&](DocumentSession& session, const QString& name) -> std::optional<std::any> {
        // Records how many panes exist at the time of reading. A 1 shows that the file is read
        // before a second pane is made.
        calls << QStringLiteral("read %1 panes with %2")
                     .arg(session.window().sessions().size())
                     .arg(QFileInfo(name).fileName());
        // An empty result means the reading was declined, and then install_word must not be
        // called.
        if (name.contains("declined")) return std::nullopt;
        return std::any(42);
    };
    hooks.install_word = [&](DocumentSession& session, const std::any& result) {
        // The final 1 is the comparison printed as a number: the target is not the first session,
        // so the existing manuscript is not written over.
        calls << QStringLiteral("install %1 into a new pane: %2")
                     .arg(std::any_cast<int>(result))
                     .arg(&session != session.window().sessions().front());
        // Reports failure after the pane has been made, so the split view has to close it again
        // and return null.
        return false;
    };
    registry.install(hooks);
    windows.push_back(std::make_unique<MainWindow>(data(), false, WindowOptions{manual_timings(), prompts, &registry}));
    MainWindow& window = *windows.back();
    EXPECT_EQ(window.split_view()->open_document(file("declined.docx")), nullptr);
    // The mixed-case extension must still lead to the Word hooks.
    EXPECT_EQ(window.split_view()->open_document(file("chapter.Docx")), nullptr);
    EXPECT_EQ(calls, (QStringList{"read 1 panes with declined.docx", "read 1 panes with chapter.Docx",
                                  "install 42 into a new pane: 1"}));
    EXPECT_EQ(window.sessions().size(), 1u);
    EXPECT_TRUE(prompts->shown.empty());
    // The fixture's list of windows outlives this function. The window is shut down and removed
    // here, while the registry and the captured list still exist.
    for (DocumentSession* session : window.sessions()) session->shutdown();
    windows.pop_back();
}

}  // namespace
