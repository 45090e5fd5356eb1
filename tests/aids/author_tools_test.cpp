/*
 * Exercises the Author Tools, from their plain text reports to the menu, overlays, goals and saved
 * versions of a live main window. The first tests call the formatting functions directly; the
 * others share a fixture that installs the aids in a registry, builds a window over a temporary
 * folder and answers its boxes and dialogs by script. A test opens paragraphs as a project,
 * triggers menu actions or calls the tools, then reads back the project settings, cursor, boxes or
 * listings. A dialog script must be set before the call that opens the dialog, and background
 * analysis is awaited by polling.
 */
#include "aids/aids_plugins.h"
#include "aids/analysis_overlays.h"
#include "aids/author_texts.h"
#include "aids/author_tools.h"
#include "aids/persistent_check_menu.h"
#include "common/error.h"
#include "common/json.h"
#include "common/paths.h"
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "fixtures/paragraph_records.h"
#include "model/mapping/record_snapshot.h"
#include "model/storage/package.h"
#include "model/storage/snapshots.h"
#include "shell/author_hub_hooks.h"
#include "shell/crutch_highlighter.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/menus.h"
#include "shell/prompts.h"
#include "shell/split_view.h"
#include "support/test_support.h"
#include "support/window/window_test.h"
#include "support/window/clipped_controls.h"

#include <QAccessible>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QPromise>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <gtest/gtest.h>

namespace evrelle::aids {
namespace {

using evrelle::testing::paragraph_block;
using evrelle::testing::wait_until;

// Answers every box with `answer` and lets a test act on a modal dialog instead of a person.
class ScriptedPrompts : public shell::Prompts {
public:
    // Returns at once, so a box cannot block the test. Title and text are joined as "title: text",
    // the form the tests compare against, and the default button is kept separately.
    QMessageBox::StandardButton message(QWidget*, const shell::Message& message) override {
        boxes << message.title + ": " + message.text;
        defaults << message.default_button;
        return answer;
    }
    // The dialog is handed to the script instead of entering its event loop. What comes back is
    // whatever accept() or reject() left in it; an untouched dialog reports 0, which is Rejected.
    int run(QDialog& dialog) override {
        ran << dialog.windowTitle();
        if (on_dialog) on_dialog(dialog);
        return dialog.result();
    }
    // Confirmations are accepted unless a test sets another answer before triggering the action.
    QMessageBox::StandardButton answer = QMessageBox::Yes;
    // Stays in place until replaced, so it also acts on later dialogs of the same test. When
    // empty, dialogs are only recorded in `ran`.
    std::function<void(QDialog&)> on_dialog;
    QStringList boxes;
    QList<QMessageBox::StandardButton> defaults;
    QStringList ran;
};

TEST(AuthorTexts, GoalProgress) {
    struct Case {
        // `total` is the current word count and `start` the count when the session began, so the
        // session's net is total - start. `manuscript` and `session` are the goals, with 0 meaning
        // none.
        long long total, start, manuscript, session;
        QString text;
        int manuscript_value;
        QString manuscript_bar;
        int session_value;
        QString session_bar;
    };
    const QString tail = "\nSession begins when this project opens. Deletions reduce net progress.";
    // Bar values round halves to the even number: 5 of 200 is 2.5% and gives 2, 7 of 200 is 3.5%
    // and gives 4, 1 of 200 is 0.5% and gives 0. Bars stop at 100 while the text goes on, as in
    // 12,345 of 1,000 giving 1234.5%. A net loss of 50 words shows 0.0%, not a negative share.
    const Case cases[] = {
        {1234, 1234, 1000, 0, "Manuscript: 1,234 words · 123.4%\nSession: +0 net words" + tail, 100,
         "Manuscript 100.0%", 0, "No session goal"},
        {950, 1000, 0, 500, "Manuscript: 950 words\nSession: -50 net words · 0.0%" + tail, 0, "No manuscript goal", 0,
         "Session 0.0%"},
        {5, 0, 200, 0, "Manuscript: 5 words · 2.5%\nSession: +5 net words" + tail, 2, "Manuscript 2.5%", 0,
         "No session goal"},
        {1, 0, 200, 0, "Manuscript: 1 words · 0.5%\nSession: +1 net words" + tail, 0, "Manuscript 0.5%", 0,
         "No session goal"},
        {7, 0, 200, 0, "Manuscript: 7 words · 3.5%\nSession: +7 net words" + tail, 4, "Manuscript 3.5%", 0,
         "No session goal"},
        {0, 0, 0, 0, "Manuscript: 0 words\nSession: +0 net words" + tail, 0, "No manuscript goal", 0,
         "No session goal"},
        {12345, 0, 0, 1000, "Manuscript: 12,345 words\nSession: +12,345 net words · 1234.5%" + tail, 0,
         "No manuscript goal", 100, "Session 100.0%"},
    };
    for (const Case& c : cases) {
        const GoalProgress shown = goal_progress(c.total, c.start, c.manuscript, c.session);
        EXPECT_EQ(shown.text, c.text);
        EXPECT_EQ(shown.manuscript_value, c.manuscript_value) << c.total;
        EXPECT_EQ(shown.manuscript_bar, c.manuscript_bar);
        EXPECT_EQ(shown.session_value, c.session_value) << c.total;
        EXPECT_EQ(shown.session_bar, c.session_bar);
    }
}

TEST(AuthorTexts, ReportsOfAnEmptyManuscriptAndLongLists) {
    // With no paragraphs the averages must come out as 0.0 instead of dividing by zero. The page
    // count is an argument because pagination belongs to the editor, not to the text statistics.
    const Statistics empty = statistics({});
    EXPECT_EQ(statistics_summary(empty, 1),
              "0 words · 0 characters (including spaces, excluding paragraph separators)\n"
              "0 nonempty paragraphs · 0 sentences\n1 pages with current pagination\n"
              "Sentence length: average 0.0, shortest 0, longest 0 words\nAverage paragraph: 0.0 words\n"
              "English sentence boundaries are estimates; scene markers are excluded.");
    EXPECT_EQ(dialogue_summary(empty), "0 candidate dialogue tags · whole manuscript");
    // An empty dialogue list still gets one row saying so, whereas the frequency list stays truly
    // empty.
    ASSERT_EQ(dialogue_rows(empty).size(), 1u);
    EXPECT_EQ(dialogue_rows(empty)[0].text, "No candidate tags found.");
    EXPECT_TRUE(frequency_rows(empty).empty());

    // Filled by hand to reach sizes a short manuscript would not: 150 distinct words against a
    // list that stops at 100 rows, and counts large enough to need thousands separators.
    Statistics many;
    for (int index = 0; index < 150; ++index) many.frequency.emplace_back(QString("w%1").arg(index), 1234567 - index);
    many.dialogue = {{"said", 1200}, {"asked", 3}};
    const std::vector<ReportRow> rows = frequency_rows(many);
    ASSERT_EQ(rows.size(), 100u);
    EXPECT_EQ(rows[0].text, "w0 — 1,234,567");
    EXPECT_EQ(rows[0].word, "w0");
    // The total adds up the counts of the tags, 1200 + 3, rather than counting the two distinct
    // tags.
    EXPECT_EQ(dialogue_summary(many), "1,203 candidate dialogue tags · whole manuscript");
    EXPECT_EQ(dialogue_rows(many)[0].text, "said — 1,200");
}

class AuthorToolsTest : public ::testing::Test {
protected:
    // The aids go into the registry before the window is built from it, because the window
    // receives only a pointer to that registry. A failed assertion here skips the test body.
    void SetUp() override {
        evrelle::testing::ensure_bundled_fonts();
        ASSERT_TRUE(folder.isValid());
        install(registry);
        prompts = std::make_shared<ScriptedPrompts>();
        window = std::make_unique<shell::MainWindow>(folder.filePath("data"), false,
                                                     shell::WindowOptions{test_support::manual_timings(), prompts, &registry});
        window->resize(1200, 900);
        window->show();
        tools = author_tools(*window);
        ASSERT_TRUE(tools);
    }
    // GoogleTest runs this even when SetUp stopped early, so the window may not exist yet.
    // Resetting it here destroys it while the registry, prompts and folder it uses are still
    // alive.
    void TearDown() override {
        if (!window) return;
        test_support::close_window(*window);
        window.reset();
    }
    // Looked up on each call, so it follows the active pane. A test that switches panes must keep
    // its own reference to the earlier session.
    shell::DocumentSession& session() { return *window->active_session(); }
    // Puts one block per string into a new project, installs it in the window and repaginates at
    // once, so the layout matches the text before the test goes on. A failed assertion leaves only
    // this helper, not the calling test.
    void open(const QStringList& paragraphs, const QString& type = "book") {
        model::ProjectRecord project = model::new_project();
        project.manifest["documentType"] = type.toStdString();
        for (const QString& text : paragraphs) project.blocks.push_back(paragraph_block(text));
        ASSERT_TRUE(window->install_project(project, std::nullopt));
        window->editor()->core().repaginate();
    }
    // Matches the whole label, including any "&" and the "…" character. Returns null when nothing
    // matches, and the callers use the result unchecked.
    QAction* entry(QMenu& menu, const QString& text) {
        for (QAction* action : menu.actions())
            if (action->text() == text) return action;
        return nullptr;
    }
    // Sends key events to the editor widget instead of inserting into the document, so the text
    // takes the same path as a writer's typing. The cursor is moved first because keys act where
    // it stands.
    void type_at_end(const QString& text) {
        editor::PagedEditor& editor = *window->editor();
        QTextCursor end(editor.core().document());
        end.movePosition(QTextCursor::End);
        editor.core().set_cursor(end);
        QTest::keyClicks(&editor, text);
    }

    QTemporaryDir folder;
    Registry registry;
    std::shared_ptr<ScriptedPrompts> prompts;
    std::unique_ptr<shell::MainWindow> window;
    // Fetched from the window in SetUp and not owned by the fixture, so it must not be used once
    // the window is gone.
    AuthorTools* tools = nullptr;
};

TEST_F(AuthorToolsTest, MenuEntriesInOrderBeforeView) {
    QStringList titles;
    for (QAction* action : window->menuBar()->actions()) titles << action->text();
    const qsizetype at = titles.indexOf("&Author Tools");
    ASSERT_GE(at, 0);
    // value() gives an empty string past the end of the list, so a missing "&View" fails the
    // comparison instead of reading out of range.
    EXPECT_EQ(titles.value(at + 1), "&View");

    QStringList entries;
    for (QAction* action : tools->menu->actions()) {
        entries << (action->isSeparator() ? QString("-") : action->text());
        // None of these entries may claim a shortcut, and the action's text is printed to name the
        // one that does.
        EXPECT_TRUE(action->shortcut().isEmpty()) << action->text().toStdString();
    }
    EXPECT_EQ(entries, QStringList({"Login / Account…", "-", "Beta Read", "&Publish", "Format Book…", "-",
                                    "Crutch Words", "Highlight Crutch Words", "-", "Repetition Radar",
                                    "Sentence Rhythm", "Adverb Finder", "Filter Words", "Repeated Sentence Openings",
                                    "Long Paragraphs", "-", "Passive Voice", "Was/Were + -ing", "Be Verb Finder", "-",
                                    "Author Tools Sensitivity", "Reset Author Tool Learning…", "-",
                                    "Dialogue Tag Review", "-", "Writing Statistics", "Writing Goals",
                                    "Revision History", "Saved Versions (legacy)"}));
    EXPECT_EQ(tools->actions.at("adverbs")->toolTip(), "Screen-only analysis · hover a passage for details");
    EXPECT_EQ(tools->actions.at("beverbs")->toolTip(), "Screen-only usage flag · hover a passage for details");
    EXPECT_EQ(tools->sensitivity_actions.at("balanced")->toolTip(), "Recommended · show strong and likely observations");
    EXPECT_TRUE(tools->sensitivity_group->isExclusive());

    // No account service and no hub: every Author entry point is closed.
    EXPECT_FALSE(tools->login_action->isEnabled());
    for (QAction* action : {tools->beta_read_action, tools->format_book_action}) {
        EXPECT_FALSE(action->isEnabled());
        EXPECT_EQ(action->toolTip(), "Log in, verify your email, and accept the terms to access Author.");
        EXPECT_EQ(action->statusTip(), action->toolTip());
    }
    EXPECT_TRUE(tools->menu->toolTipsVisible());
    // Assistive technology reaches the entries through their menu and reads the reason as the
    // entry's description; it changes with the access.
    QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(tools->menu);
    ASSERT_NE(menu, nullptr);
    for (QAction* action : {tools->beta_read_action, tools->format_book_action}) {
        // The child index is the action's position in the full list, separators included. Skipping
        // separators on either side would make the two numberings disagree.
        QAccessibleInterface* entry = menu->child(int(tools->menu->actions().indexOf(action)));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->object(), action);
        EXPECT_EQ(entry->role(), QAccessible::MenuItem);
        EXPECT_EQ(entry->text(QAccessible::Name), action->text());
        EXPECT_EQ(entry->text(QAccessible::Description), "Log in, verify your email, and accept the terms to access Author.");
        EXPECT_TRUE(entry->state().disabled);
        EXPECT_EQ(entry->parent()->object(), tools->menu);
        EXPECT_EQ(menu->indexOfChild(entry), tools->menu->actions().indexOf(action));
    }
    // Access is changed on the existing actions, without rebuilding the menu. The description read
    // afterwards must therefore come from the action's present state and not from a cached copy.
    tools->set_author_access(true);
    QAccessibleInterface* format = QAccessible::queryAccessibleInterface(tools->format_book_action);
    EXPECT_EQ(format->text(QAccessible::Description), "Open the Evrelle Author workspace");
    EXPECT_FALSE(format->state().disabled);
    EXPECT_EQ(format->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    tools->set_author_access(false);
    tools->open_format();  // nothing happens without access
    EXPECT_TRUE(prompts->boxes.isEmpty());
}

TEST_F(AuthorToolsTest, ReadyAccessOpensTheHubPages) {
    std::vector<int> pages;
    bool ready = false;
    // The first hook answers whether the account is ready, the second opens the hub and records
    // -1, and the third records the page asked for. They are set after the window was built, so
    // the tools must pick them up from the registry later than that.
    registry.edit<shell::AuthorHubHooks>() = {[&ready](const shell::MainWindow&) { return ready; },
                                              [&pages](shell::MainWindow&) { pages.push_back(-1); },
                                              [&pages](shell::MainWindow&, int page) { pages.push_back(page); }};
    // Called directly while the readiness hook says no, so it is the method itself, and not just a
    // disabled action, that has to refuse.
    tools->open_beta();
    EXPECT_TRUE(pages.empty());
    ready = true;
    tools->set_author_access(true);
    EXPECT_TRUE(tools->beta_read_action->isEnabled());
    EXPECT_EQ(tools->format_book_action->toolTip(), "Open the Evrelle Author workspace");
    tools->beta_read_action->trigger();
    tools->format_book_action->trigger();
    // Each trigger leaves a pair: the hub opens first (-1) and then its page is chosen. The
    // reverse order would show up here as swapped entries.
    EXPECT_EQ(pages, (std::vector<int>{-1, shell::AuthorHubHooks::PAGE_BETAS, -1, shell::AuthorHubHooks::PAGE_FORMAT}));
}

TEST_F(AuthorToolsTest, AnInstalledAccountDialogOpensFromTheMenu) {
    // A separate registry is needed because the fixture's has no account hook, which leaves its
    // login entry disabled. It is declared before the window that points to it and so outlives
    // that window.
    Registry with_account;
    install(with_account);
    QStringList roots;
    // Returning an empty profile stands for a dialog that ended without an account. The flag must
    // be false, since the menu only opens the dialog and does not ask for a signed-in profile
    // back.
    with_account.install(shell::AccountHooks{[&roots](QWidget&, const QString& root, bool return_authenticated) {
        EXPECT_FALSE(return_authenticated);
        roots << root;
        return std::optional<Json>();
    }});
    shell::MainWindow other(folder.filePath("other"), false,
                            shell::WindowOptions{test_support::manual_timings(), prompts, &with_account});
    AuthorTools* other_tools = author_tools(other);
    ASSERT_TRUE(other_tools);
    ASSERT_TRUE(other_tools->login_action->isEnabled());
    other_tools->login_action->trigger();
    EXPECT_EQ(roots, QStringList{resource_root()});
    // The fixture's TearDown closes only its own window, so the sessions of this second one are
    // shut down here before it is destroyed.
    for (shell::DocumentSession* each : other.sessions()) each->shutdown();
}

TEST_F(AuthorToolsTest, CheckableEntriesKeepTheMenuOpenOthersCloseIt) {
    open({"She ran quickly home."});
    QMenu& menu = *tools->menu;
    const auto show = [&] {
        menu.popup(window->mapToGlobal(QPoint(40, 40)));
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&menu));
    };
    // Clicks the middle of the entry through the menu widget, because it is the menu's own mouse
    // handling that decides whether to stay open. trigger() would bypass it. The menu must be
    // showing for the geometry to be valid.
    const auto click = [&](QMenu& where, QAction* action) {
        QTest::mouseClick(&where, Qt::LeftButton, {}, where.actionGeometry(action).center());
    };
    show();
    click(menu, tools->actions.at("adverbs"));
    EXPECT_TRUE(menu.isVisible());
    EXPECT_TRUE(tools->actions.at("adverbs")->isChecked());
    EXPECT_TRUE(tools->analysis()->enabled().contains("adverbs"));

    // Keys act on the active entry, so it is set first. Space switches the layer on and Return
    // switches the same one off again, and neither closes the menu.
    menu.setActiveAction(tools->actions.at("passive"));
    QTest::keyClick(&menu, Qt::Key_Space);
    EXPECT_TRUE(menu.isVisible());
    EXPECT_TRUE(tools->analysis()->enabled().contains("passive"));
    QTest::keyClick(&menu, Qt::Key_Return);
    EXPECT_TRUE(menu.isVisible());
    EXPECT_FALSE(tools->analysis()->enabled().contains("passive"));

    // A command closes the menu as usual.
    menu.setActiveAction(entry(menu, "Reset Author Tool Learning…"));
    // Has to be set before the key press, because the confirmation is answered while the command
    // runs. Cancel is also the expected default, so a stray Return would not clear what was
    // learned.
    prompts->answer = QMessageBox::Cancel;
    QTest::keyClick(&menu, Qt::Key_Return);
    EXPECT_TRUE(wait_until([&] { return !menu.isVisible(); }));
    ASSERT_EQ(prompts->boxes.size(), 1);
    EXPECT_EQ(prompts->boxes[0], "Reset Author Tool Learning?: Clear the words and dialogue rules Evrelle has learned "
                                 "for this manuscript?\n\nThis does not change your manuscript or turn any Author "
                                 "Tools off.");
    EXPECT_EQ(prompts->defaults[0], QMessageBox::Cancel);

    // An entry of an exclusive group closes it too.
    PersistentCheckMenu plain;
    // The group is a child of the menu but also a local variable. Declared after the menu, it is
    // destroyed first and detaches itself, so the menu does not delete it a second time.
    QActionGroup group(&plain);
    QAction* exclusive = plain.addAction("One");
    exclusive->setCheckable(true);
    group.addAction(exclusive);
    plain.popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&plain));
    click(plain, exclusive);
    EXPECT_TRUE(exclusive->isChecked());
    EXPECT_TRUE(wait_until([&] { return !plain.isVisible(); }));
}

TEST_F(AuthorToolsTest, CheckMarksFollowTheActivePane) {
    open({"Left text."});
    // Kept as a reference because session() will return the right pane once that one is activated.
    shell::DocumentSession& left = session();
    tools->actions.at("adverbs")->setChecked(true);
    tools->sensitivity_actions.at("thorough")->setChecked(true);

    shell::DocumentSession* right = window->create_session();
    window->split_view()->add_pane(right);
    window->split_view()->activate(right);
    // Activating a pane must only refresh the check marks. If that refresh counted as a click, it
    // would switch layers in the newly active editor, hence the look at the overlays as well.
    EXPECT_FALSE(tools->actions.at("adverbs")->isChecked());
    EXPECT_FALSE(analysis_overlays(*right->editor())->enabled().contains("adverbs"));
    EXPECT_TRUE(tools->sensitivity_actions.at("thorough")->isChecked()) << "the sensitivity is global";
    window->split_view()->activate(&left);
    EXPECT_TRUE(tools->actions.at("adverbs")->isChecked());
    EXPECT_TRUE(analysis_overlays(*left.editor())->enabled().contains("adverbs"));
    // Set through the method instead of the menu, so the check mark has to follow a change made in
    // code too.
    tools->set_sensitivity("balanced");
    EXPECT_TRUE(tools->sensitivity_actions.at("balanced")->isChecked());

    // A newly installed manuscript starts with every layer off.
    open({"Another."});
    EXPECT_FALSE(tools->actions.at("adverbs")->isChecked());
}

TEST_F(AuthorToolsTest, CrutchSwitchWritesTheSettingExceptWhenReadOnly) {
    open({"Text."});
    // Cleared first, because the dirty flag checked below must come from the switch and not from
    // opening the text.
    session().set_dirty(false);
    tools->crutch_action->setChecked(false);
    // The fallback is true, so reading false proves that the key was really written and is not
    // just absent.
    EXPECT_EQ(session().project().settings.value("crutchEnabled", Json(true)), Json(false));
    EXPECT_TRUE(session().dirty());
    EXPECT_FALSE(session().crutch().is_enabled());
    tools->crutch_action->setChecked(true);
    EXPECT_TRUE(session().crutch().is_enabled());
    EXPECT_TRUE(tools->crutch_action->isEnabled());
    EXPECT_EQ(window->menus().crutch->title(), "Crutch Words");
}

TEST_F(AuthorToolsTest, ContextMenuOffersTheObservationUnderThePointer) {
    open({"He ran quickly. \"She was tired,\" he said."});
    AnalysisOverlays& overlays = *tools->analysis();
    for (const char* layer : {"adverbs", "repetition", "beverbs"}) tools->actions.at(layer)->setChecked(true);
    overlays.submit();
    // The analysis runs in the background and its hits reach the overlays through collect(), so
    // each poll collects before it looks. Waiting for hits as well as for an idle job keeps an
    // empty early state from passing.
    ASSERT_TRUE(wait_until([&] {
        overlays.collect();
        return !overlays.job_pending() && !overlays.hits().empty();
    }));
    const QString text = window->editor()->core().document()->toPlainText();
    // Asks through the editor's host, the route a real context menu takes. Separators are wrapped
    // in brackets so that a section title can be told from a command with the same words.
    const auto entries = [&](int position) {
        QMenu menu;
        const bool added = window->editor()->host()->add_context_actions(menu, *window->editor(), position);
        QStringList texts;
        for (QAction* action : menu.actions())
            texts << (action->isSeparator() ? "[" + action->text() + "]" : action->text());
        return std::pair{added, texts};
    };
    // The offset of 2 lands inside the word rather than on its edge, where it could be unclear
    // which passage is meant.
    const auto [adverb_added, adverb] = entries(int(text.indexOf("quickly")) + 2);
    EXPECT_TRUE(adverb_added);
    ASSERT_GE(adverb.size(), 4);
    EXPECT_EQ(adverb[0], "[Author Tools]");
    EXPECT_EQ(adverb[2], "Why was this flagged?");
    EXPECT_EQ(adverb[3], "Ignore this instance");
    EXPECT_TRUE(adverb.contains("Allow “quickly” in this manuscript"));

    // The first "was" stands inside the quotation, so the rule about dialogue is offered. No
    // "Allow" entry may appear for it, unlike for the adverb.
    const auto [be_added, be] = entries(int(text.indexOf("was")) + 1);
    EXPECT_TRUE(be_added);
    EXPECT_FALSE(be.join("|").contains("Allow"));
    EXPECT_TRUE(be.contains("Don't flag this rule in dialogue for this manuscript"));

    const auto [nothing_added, nothing] = entries(0);
    EXPECT_FALSE(nothing_added);
    EXPECT_TRUE(nothing.isEmpty());

    // "Why was this flagged?" explains; "Ignore this instance" drops that hit.
    QMenu menu;
    const int at = int(text.indexOf("quickly")) + 2;
    ASSERT_TRUE(tools->add_context_actions(menu, *window->editor(), at));
    entry(menu, "Why was this flagged?")->trigger();
    ASSERT_EQ(prompts->boxes.size(), 1);
    EXPECT_TRUE(prompts->boxes[0].contains("\n\nConfidence: "));
    EXPECT_TRUE(prompts->boxes[0].endsWith("\n\nAuthor Tools never changes the manuscript automatically."));
    // The hit is copied before it is ignored, so that there is something to compare with
    // afterwards.
    const std::optional<AnalysisHit> before = overlays.hit_at(at);
    ASSERT_TRUE(before);
    entry(menu, "Ignore this instance")->trigger();
    const std::optional<AnalysisHit> after = overlays.hit_at(at);
    // Another layer may still flag the same place, so a different hit is acceptable there. Only
    // the ignored one must not come back.
    EXPECT_FALSE(after && *after == *before);
}

TEST_F(AuthorToolsTest, WritingStatisticsReadsGoesStaleAndWalksOccurrences) {
    open({"Harbor lights glow. The harbor sleeps.", "", "A harbor dreams of rain."});
    ReportJob* job = tools->report();
    ASSERT_TRUE(job);
    EXPECT_EQ(job->dialog->windowTitle(), "Writing Statistics");
    EXPECT_FALSE(job->next->isEnabled());
    ASSERT_TRUE(wait_until([&] { return job->result.has_value(); }));
    // Six words in the first paragraph and five in the last make 11; the blank paragraph adds
    // none. "Harbor" and "harbor" are counted together, which gives the 3 in the first row.
    EXPECT_TRUE(job->summary->text().startsWith("11 words · ")) << job->summary->text().toStdString();
    ASSERT_GT(job->list->count(), 0);
    EXPECT_EQ(job->list->item(0)->text(), "harbor — 3");
    EXPECT_TRUE(job->next->isEnabled());

    editor::PagedEditor& editor = *window->editor();
    const QString text = editor.core().document()->toPlainText();
    QTextCursor end(editor.core().document());
    end.movePosition(QTextCursor::End);
    // Starting from the end leaves no occurrence ahead, so the first click has to wrap.
    editor.core().set_cursor(end);
    job->next->click();
    EXPECT_EQ(editor.core().cursor().selectionStart(), text.indexOf("Harbor")) << "wraps around to the first";
    job->next->click();
    // This indexOf is case-sensitive and skips the capitalised "Harbor" at the start, so it finds
    // the second occurrence in the text.
    EXPECT_EQ(editor.core().cursor().selectionStart(), text.indexOf("harbor"));
    EXPECT_EQ(editor.core().cursor().selectedText(), "harbor");

    type_at_end("x");
    ASSERT_TRUE(wait_until([&] { return job->stale; }));
    EXPECT_EQ(job->summary->text(), "The manuscript changed. Refresh for current statistics and word locations.");
    EXPECT_FALSE(job->next->isEnabled());
    EXPECT_TRUE(job->refresh->isEnabled());
    const int before = editor.core().cursor().position();
    // The button is already disabled, so the method is called directly: it must itself refuse on a
    // stale report, because the stored word positions no longer fit the edited text.
    tools->next_occurrence(*job);
    EXPECT_EQ(editor.core().cursor().position(), before);

    job->refresh->click();
    EXPECT_EQ(job->summary->text(), "Reading manuscript…");
    ASSERT_TRUE(wait_until([&] { return job->result.has_value(); }));
    EXPECT_FALSE(job->stale);

    // Another manuscript closes the report.
    const QPointer<QDialog> dialog = job->dialog;
    // Installing another project leaves the report without its manuscript, and poll_reports() then
    // drops it. `job` is not used after that point; the guarded pointer shows whether the dialog
    // still exists.
    open({"New."});
    tools->poll_reports();
    EXPECT_TRUE(tools->reports().empty());
    EXPECT_TRUE(!dialog || !dialog->isVisible());
}

TEST_F(AuthorToolsTest, DialogueReviewOfAnEmptyManuscript) {
    open({});
    ReportJob* job = tools->report(true);
    ASSERT_TRUE(job);
    // The dialogue review has no button for walking through occurrences, so this pointer is null
    // and code shared by both reports must check it.
    EXPECT_FALSE(job->next);
    ASSERT_TRUE(wait_until([&] { return job->result.has_value(); }));
    EXPECT_EQ(job->summary->text(), "0 candidate dialogue tags · whole manuscript");
    ASSERT_EQ(job->list->count(), 1);
    EXPECT_EQ(job->list->item(0)->text(), "No candidate tags found.");
}

TEST_F(AuthorToolsTest, CloseDropsQueuedWorkWithoutWaiting) {
    open({"Some words here."});
    QPromise<void> gate;
    // Occupies the tools' pool until the gate is finished, so that close() has to deal with work
    // that cannot complete by itself.
    QFuture<void> blocker = tools->pool().submit([future = gate.future()]() mutable { future.waitForFinished(); });
    ReportJob* job = tools->report();
    ASSERT_TRUE(wait_until([&] { return job->future.has_value(); }));
    QElapsedTimer clock;
    clock.start();
    tools->close();
    // The gate opens only after this check. A close() that waited for the blocker would therefore
    // hang here, not merely run slowly.
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_TRUE(tools->pool().closed());
    // Lets the blocked task end and waits for it, so no worker is left running when the test's
    // locals are destroyed.
    gate.start();
    gate.finish();
    blocker.waitForFinished();
}

TEST_F(AuthorToolsTest, WritingGoals) {
    open({"One two three four five."});
    // Runs inside goals(), between the building of the dialog and the reading of its result. The
    // fatal assertion leaves only this lambda, and the dialog then counts as rejected.
    prompts->on_dialog = [&](QDialog& dialog) {
        auto* manuscript = dialog.findChild<QSpinBox*>("manuscriptGoal");
        auto* goal = dialog.findChild<QSpinBox*>("sessionGoal");
        ASSERT_TRUE(manuscript && goal);
        EXPECT_EQ(manuscript->text(), "No goal");
        EXPECT_EQ(manuscript->maximum(), 10000000);
        EXPECT_EQ(dialog.findChild<QProgressBar*>("manuscriptBar")->format(), "No manuscript goal");
        EXPECT_EQ(dialog.findChild<QLabel*>("goalsProgress")->text().section('\n', 0, 0), "Manuscript: 5 words");
        manuscript->setValue(200);
        // 5 of 200 words is 2.5%, which the bar rounds to 2. The bar must follow the spin box at
        // once, before the dialog is accepted.
        EXPECT_EQ(dialog.findChild<QProgressBar*>("manuscriptBar")->value(), 2);
        goal->setValue(10);
        dialog.accept();
    };
    session().set_dirty(false);
    tools->goals();
    EXPECT_EQ(session().project().settings["writingGoals"], (Json{{"manuscript", 200}, {"session", 10}}));
    // Checked separately because Json compares 200 and 200.0 as equal, so the comparison above
    // would not notice a goal stored as a floating-point number.
    EXPECT_TRUE(session().project().settings["writingGoals"]["manuscript"].is_number_integer());
    EXPECT_TRUE(session().dirty());

    // A new session begun and then cancelled keeps its starting point and stores nothing.
    type_at_end(" six");
    prompts->on_dialog = [&](QDialog& dialog) {
        dialog.findChild<QSpinBox*>("manuscriptGoal")->setValue(999);
        dialog.findChild<QPushButton*>("beginSession")->click();
        EXPECT_TRUE(dialog.findChild<QLabel*>("goalsProgress")->text().contains("Session: +0 net words"));
        dialog.reject();
    };
    tools->goals();
    // The sixth word was typed before the session began, so the new starting point is 6. Beginning
    // a session takes effect immediately, while rejecting the dialog throws away the 999 and
    // leaves 200.
    EXPECT_EQ(session().session_start(), 6);
    EXPECT_EQ(session().project().settings["writingGoals"]["manuscript"], 200);
}

// Under Debian's default interface font at 15 px, no dialog of the menu shows a control cut off.
TEST_F(AuthorToolsTest, DialogsFitUnderAWiderInterfaceFont) {
    // Named so that it lasts to the end of the test and covers each dialog built below.
    const test_support::WiderInterfaceFont wide;
    open({"Harbor lights glow. \"Come,\" she said."});
    // Gives the versions dialog a row to show, since an empty list would leave part of its layout
    // untested.
    ASSERT_TRUE(tools->create_snapshot("Draft", ""));
    std::map<QString, QStringList> clipped;
    prompts->on_dialog = [&](QDialog& dialog) {
        clipped[dialog.windowTitle()] = test_support::clipped_controls(dialog);
        dialog.reject();
    };
    tools->goals();
    tools->snapshot_dialog();
    // The reports do not pass through the scripted prompts, so they are measured here by hand, and
    // only once the result has filled them with their final text.
    for (const bool dialogue : {false, true}) {
        ReportJob* job = tools->report(dialogue);
        ASSERT_TRUE(job);
        ASSERT_TRUE(wait_until([&] { return job->result.has_value(); }));
        clipped[job->dialog->windowTitle()] = test_support::clipped_controls(*job->dialog);
        job->dialog->close();
    }
    // Goals, saved versions and the two reports make four titles. Without this count, a dialog
    // that failed to open would go unnoticed, as it would simply have no clipped controls listed.
    EXPECT_EQ(clipped.size(), 4u);
    for (const auto& [title, controls] : clipped) EXPECT_TRUE(controls.isEmpty()) << title.toStdString() << ": " << controls.join(", ").toStdString();
}

TEST_F(AuthorToolsTest, SavedVersionsAreMadeListedAndRestored) {
    open({"First draft."});
    const std::optional<model::ProjectRecord> made = tools->create_snapshot("", "");
    ASSERT_TRUE(made);
    EXPECT_EQ(json_text(model::snapshots::listing(window->project()).back(), "name"), "Untitled snapshot");
    // A new version is added at the end of the listing, so back() is the one just made. Its id is
    // kept because later versions will take that place.
    const QString first = json_text(model::snapshots::listing(window->project()).back(), "id");
    type_at_end(" Revised.");
    ASSERT_TRUE(tools->create_snapshot("Second", "with a note"));
    // A later capture carries both versions.
    EXPECT_EQ(model::snapshots::listing(session().snapshot().record()).size(), 2u);

    session().set_dirty(false);
    // Restoring changes the open text but not the file. The marker of the last save must stay as
    // it is, with the session dirty against it.
    const std::optional<QString> marker = session().saved_revision();
    ASSERT_TRUE(tools->restore_snapshot(first));
    EXPECT_EQ(window->editor()->core().document()->toPlainText(), "First draft.");
    EXPECT_TRUE(session().dirty());
    EXPECT_EQ(session().saved_revision(), marker);

    QStringList rows;
    prompts->on_dialog = [&](QDialog& dialog) {
        auto* list = dialog.findChild<QListWidget*>();
        // The first 19 characters hold the time, which changes from run to run, so they are cut
        // off. The first line is the heading and a note, if there is one, follows on the next
        // line.
        for (int row = 0; row < list->count(); ++row) rows << list->item(row)->text().section(u'\n', 0, 0).mid(19);
        EXPECT_EQ(list->item(1)->text().section(u'\n', 1), "with a note");
    };
    tools->snapshot_dialog();
    // The dialog lists the newest first, the reverse of the stored listing. Restoring added a
    // version of its own, which keeps the revised text recoverable.
    EXPECT_EQ(rows, QStringList({" UTC · Before snapshot restore", " UTC · Second", " UTC · Untitled snapshot"}));

    // An unknown id must be noticed before the "Before snapshot restore" version is stored, so the
    // count stays at 3.
    EXPECT_THROW(tools->restore_snapshot("no-such-version"), Error);
    EXPECT_EQ(model::snapshots::listing(window->project()).size(), 3u) << "a failed trial stores nothing";
}

TEST_F(AuthorToolsTest, SavedVersionsReachTheFileWithTheNextSave) {
    const QString path = folder.filePath("book.pmq");
    model::ProjectRecord project = model::new_project();
    project.blocks.push_back(paragraph_block("On disk."));
    model::safe_save(path, project);
    ASSERT_EQ(session().open_file(path), true);
    ASSERT_TRUE(tools->create_snapshot("Named", "kept"));
    // The file is loaded afresh from disk, because the open project already holds the version and
    // would hide an early write.
    EXPECT_TRUE(model::snapshots::listing(model::load(path)).empty()) << "the file changes only on Save";
    ASSERT_TRUE(session().save());
    const Json stored = model::snapshots::listing(model::load(path));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(json_text(stored[0], "name"), "Named");
}

TEST_F(AuthorToolsTest, AFailingCheckpointChangesNothing) {
    open({"Kept text."});
    tools->create_snapshot("Keep", "");
    const QString ident = json_text(model::snapshots::listing(window->project()).back(), "id");
    type_at_end(" More.");
    const QString recovery = folder.filePath("data/recovery");
    // The recovery folder is replaced by a plain file of the same name, so nothing can be written
    // beneath that path. This makes the checkpoint fail without depending on file permissions.
    ASSERT_TRUE(QDir(recovery).removeRecursively());
    QFile blocker(recovery);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(tools->create_snapshot("Lost", ""), Error);
    EXPECT_THROW(tools->restore_snapshot(ident), Error);
    // Both calls threw, and neither may leave half its work behind: the typed text is still there
    // and only the version made before the failure is listed.
    EXPECT_EQ(window->editor()->core().document()->toPlainText(), "Kept text. More.");
    EXPECT_EQ(model::snapshots::listing(window->project()).size(), 1u);

    // Through the dialog the failure is a box with the store's text.
    prompts->on_dialog = [&](QDialog& dialog) {
        for (QPushButton* button : dialog.findChildren<QPushButton*>())
            if (button->text() == "Save Named Version") button->click();
    };
    tools->snapshot_dialog();
    // Called through the tools the failure is an exception, but from the dialog it has to end as a
    // message box, since an exception must not escape from a button's click handler.
    ASSERT_FALSE(prompts->boxes.isEmpty());
    EXPECT_TRUE(prompts->boxes.back().startsWith("Version could not be saved: "));
}

TEST_F(AuthorToolsTest, ADamagedIndexKeepsTheDialogClosed) {
    open({"Text."});
    // Writes the bad bytes straight into the project's extra entries, bypassing the snapshot
    // functions, to imitate a project whose index cannot be parsed.
    session().editor()->core().project().extra.set(model::snapshots::INDEX_ENTRY, QByteArray("not json"));
    tools->snapshot_dialog();
    // The listing has to be read before the dialog is run, so that a failure leaves one box and no
    // half-filled window.
    EXPECT_TRUE(prompts->ran.isEmpty());
    ASSERT_EQ(prompts->boxes.size(), 1);
    EXPECT_TRUE(prompts->boxes[0].startsWith("Cannot read saved versions: "));
}

TEST_F(AuthorToolsTest, ReadOnlyPanesOpenNeitherDialog) {
    open({"Text."});
    window->editor()->core().set_read_only(true);
    tools->goals();
    tools->snapshot_dialog();
    // A read-only pane is refused with an empty result and not an exception, unlike a failed
    // checkpoint, so callers must check what they get back.
    EXPECT_FALSE(tools->create_snapshot("x", ""));
    EXPECT_TRUE(prompts->ran.isEmpty());
}

}  // namespace
}  // namespace evrelle::aids
