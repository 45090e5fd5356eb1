/*
 * Drives the Format window over a document session: which steps are open, what is stored in the
 * project, and how edits, read-only sessions and replaced manuscripts affect it. The fixture
 * installs a project, opens the window through open_formatter() and reads it back from the
 * session. Opening starts a background check whose result the window picks up by polling. Some
 * tests set the book and the enabled tabs by hand, while others wait for that check or hold it
 * back. Tests that open several windows retire one before asking for the next.
 */
#include "author_hub/catalog.h"
#include "common/ids.h"
#include "common/json.h"
#include "common/workers.h"
#include "format_workspace/format_workspace.h"
#include "format_workspace/ui/format_widgets.h"
#include "format_workspace/ui/format_window.h"
#include "format_workspace/ui/format_workspace_plugins.h"
#include "format_workspace/ui/review_status_label.h"
#include "model/record/project.h"
#include "publishing/book.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "support/service/data_folder.h"
#include "support/test_support.h"
#include "support/window/window_test.h"

#include <QAction>
#include <QBuffer>
#include <QKeySequence>
#include <QCoreApplication>
#include <QTest>
#include <QFuture>
#include <QPromise>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <gtest/gtest.h>
#include <set>
#include <vector>

namespace evrelle::format_workspace {
namespace {

class FormatWindowTest : public test_support::WindowTest<> {
protected:
    // The workspace is registered before session() makes the first main window.
    void SetUp() override {
        WindowTest::SetUp();
        install(registry);
    }

    // Makes the main window on first use and then keeps returning the first window's active
    // session, so repeated calls in a test see the same one.
    shell::DocumentSession& session() {
        if (windows.empty()) make_window();
        return *windows.front()->active_session();
    }

    // Installs `project` in the session and opens the Format window over it.
    FormatterWindow* open(const model::ProjectRecord& project) {
        session().install_project(project, std::nullopt);
        return open();
    }
    // Gives null when opening was refused and the session holds no formatter window; the refusal
    // tests rely on that.
    FormatterWindow* open() {
        open_formatter(session().window());
        return qobject_cast<FormatterWindow*>(session().formatter_window.data());
    }

    // The formatter's record lives in the project settings under "publishing". This places one
    // there unchecked, so tests can also start from records the window must refuse.
    static model::ProjectRecord with_record(const Json& record) {
        model::ProjectRecord project = model::new_project();
        project.settings["publishing"] = record;
        return project;
    }
    // Gives a JSON null when nothing has been stored, which lets a test tell "never written" from
    // an empty record.
    static Json stored_record(const shell::DocumentSession& session) {
        return json_member(session.project().settings, "publishing", null_json());
    }

    // The catalog asks who is signed in; never the developer's own login.
    evrelle::testing::ScopedDataFolder data_folder;

    // The default is an issue that needs review. As a WARNING it holds the book back in the step
    // test, while an auto-fixable INFO does not.
    static publishing::Issue finding(const char* severity, const char* category = "needs_review") {
        publishing::Issue issue;
        issue.id = QStringLiteral("finding");
        issue.severity = QLatin1String(severity);
        issue.category = QLatin1String(category);
        return issue;
    }
};

// Encodes a flat grey picture in memory, since the covers are stored as bytes in the project
// rather than as files.
QByteArray png(int width, int height) {
    QImage image(width, height, QImage::Format_Grayscale8);
    image.fill(200);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The states a preflight leaves behind, as the Review step's results set them.
enum class State { no_book, parsed, ready, edition_selected };

// One row of the step test: the steps that must be open in that state, and whether Continue is
// enabled while Review is shown.
struct FlowCase {
    State state;
    std::set<int> available;
    bool forward_from_review;
};

TEST_F(FormatWindowTest, StepAvailabilityFollowsTheBookItsReviewAndTheSelectedEdition) {
    // Each row adds to the one before: a parsed book opens step 3, a ready one also 2 and 4, and a
    // selected edition also 6. Step 5 is open in none of them.
    const FlowCase cases[] = {
        {State::no_book, {1}, false},
        {State::parsed, {1, 3}, false},
        {State::ready, {1, 2, 3, 4}, true},
        {State::edition_selected, {1, 2, 3, 4, 6}, true},
    };
    for (const FlowCase& each : cases) {
        SCOPED_TRACE(static_cast<int>(each.state));
        FormatterWindow* window = open(model::new_project());
        ASSERT_NE(window, nullptr);
        if (each.state != State::no_book) {
            publishing::Book book;
            // The warning is what keeps a parsed book from being ready. The later states carry a
            // harmless finding instead of none, so having an issue does not block by itself.
            if (each.state == State::parsed) book.issues.push_back(finding("WARNING"));
            else book.issues.push_back(finding("INFO", "auto_fixable"));
            window->book() = book;
            const bool ready = each.state != State::parsed;
            // Tab 6 is enabled for a merely ready book too, yet step 6 is not expected there. So
            // available() has to look at the selected edition and not just at the tab.
            for (int step : {2, 4, 6}) window->tabs()->setTabEnabled(step, ready);
            window->tabs()->setTabEnabled(3, true);
        }
        if (each.state == State::edition_selected) window->select_edition(QStringLiteral("edition-1"));
        // The book and the tabs were changed behind the window's back, so the step indicator and
        // the footer are refreshed by hand.
        window->update_workflow();

        std::set<int> available;
        for (int step = 1; step <= 6; ++step)
            if (window->available(step)) available.insert(step);
        EXPECT_EQ(available, each.available);
        // The indicator is in shown order: its fifth button is step 6, its sixth step 5.
        const std::vector<QPushButton*>& buttons = window->steps()->buttons;
        for (size_t position = 0; position < buttons.size(); ++position)
            EXPECT_EQ(buttons[position]->isEnabled(), each.available.count(window->steps()->indices[position]) > 0);
        EXPECT_EQ(window->footer()->forward->isEnabled(), each.forward_from_review);
        EXPECT_FALSE(window->footer()->back->isEnabled());

        // Design needs a review-ready book; Book Matter only a parsed one.
        window->navigate_step(2);
        // A refused step leaves the window where it was. Without a book both moves stay on 1; a
        // parsed book goes from 1 to 3, and a ready one to 2 and then 3.
        EXPECT_EQ(window->current_step(), each.available.count(2) ? 2 : 1);
        window->navigate_step(3);
        EXPECT_EQ(window->current_step(), each.available.count(3) ? 3 : (each.available.count(2) ? 2 : 1));
        window->retire();
    }
}

TEST_F(FormatWindowTest, ContinueAndBackWalkTheShownOrder) {
    FormatterWindow* window = open(model::new_project());
    ASSERT_NE(window, nullptr);
    window->book() = publishing::Book{};
    window->select_edition(QStringLiteral("edition-1"));
    for (int step = 2; step <= 6; ++step) window->tabs()->setTabEnabled(step, true);

    struct Caption {
        int step;
        const char* text;
        bool primary;
    };
    // Listed in shown order, so step 6 comes before step 5. At step 5 the forward button leads
    // back to the book review and is no longer the primary one.
    const Caption captions[] = {{1, "Continue to Book Design →", true}, {2, "Continue to Book Matter →", true},
                                {3, "Continue to Ebook →", true},       {4, "Review Book →", true},
                                {6, "Continue to Export →", true},      {5, "Back to Book Review", false}};
    for (const Caption& each : captions) {
        window->tabs()->setCurrentIndex(each.step);
        EXPECT_EQ(window->footer()->forward->text(), QString::fromUtf8(each.text));
        EXPECT_EQ(window->footer()->forward->property("primary").toBool(), each.primary);
        EXPECT_EQ(window->footer()->back->isEnabled(), each.step != 1);
        // isVisibleTo() asks whether the group would show if the window did, so the answer does
        // not depend on the window being on screen.
        EXPECT_EQ(window->footer()->ready_group->isVisibleTo(window), each.step == 1);
    }

    // Back from Ebook, Book Matter and Design goes one step down; Review stays.
    for (auto [from, to] : {std::pair{4, 3}, {3, 2}, {2, 1}, {1, 1}}) {
        window->tabs()->setCurrentIndex(from);
        window->workflow_back();
        EXPECT_EQ(window->current_step(), to) << from;
    }

    // Continue from Review starts the dashboard entry and ticks Review.
    window->tabs()->setCurrentIndex(1);
    window->workflow_forward();
    EXPECT_EQ(window->current_step(), 2);
    // The earlier tab changes and Back moves ticked nothing. Leaving Review through Continue is
    // what completes it.
    EXPECT_EQ(window->completed_steps(), std::set<int>{1});
    const Json stored = stored_record(session());
    EXPECT_EQ(stored["dashboardStarted"], true);
    EXPECT_EQ(stored["currentStep"], 2);
    EXPECT_EQ(window->steps()->buttons[0]->text(), QStringLiteral("✓  Review"));
    const std::vector<Json> entries = author_hub::catalog::entries_for(
        {}, data(), QLatin1String(author_hub::catalog::FORMAT_PROJECTS));
    // The catalog must hold exactly one entry, and its project id ties it to the manuscript in
    // this session.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["firstStepComplete"], true);
    EXPECT_EQ(entries[0]["projectId"], session().project().manifest["projectId"]);
}

TEST_F(FormatWindowTest, NoCatalogEntryBeforeTheAuthorContinuesPastReview) {
    FormatterWindow* window = open(model::new_project());
    ASSERT_NE(window, nullptr);
    // Asking for registration directly must do nothing while the author has not continued past
    // Review.
    window->register_format_project();
    window->tabs()->setTabEnabled(3, true);
    window->book() = publishing::Book{};
    window->book()->issues.push_back(finding("WARNING"));
    // Going to Book Matter through the steps stores the current step, but does not mark the
    // dashboard as started the way Continue does in the test above.
    window->navigate_step(3);
    ASSERT_EQ(window->current_step(), 3);
    EXPECT_TRUE(author_hub::catalog::entries_for({}, data(), QLatin1String(author_hub::catalog::FORMAT_PROJECTS)).empty());
    EXPECT_EQ(stored_record(session())["currentStep"], 3);
    EXPECT_FALSE(stored_record(session()).contains("dashboardStarted"));
}

TEST_F(FormatWindowTest, OpeningTwiceShowsTheSameWindow) {
    FormatterWindow* first = open(model::new_project());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(open(), first);
    EXPECT_EQ(first->objectName(), QStringLiteral("FormatterWindow"));
    EXPECT_EQ(first->minimumSize(), QSize(720, 580));
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Evrelle Professional Book Formatter — ") + session().title());
    EXPECT_EQ(first->tabs()->objectName(), QStringLiteral("FormatTabs"));
    // Tab indexes equal step numbers, so the six steps need seven tabs, and index 0 is not one of
    // the steps.
    EXPECT_EQ(first->tabs()->count(), 7);
    EXPECT_EQ(first->tabs()->tabText(3), QStringLiteral("Front & Back Matter"));
    EXPECT_EQ(first->current_step(), 1);
}

TEST_F(FormatWindowTest, StoredRecordsThatCannotBeUsedAreRefusedAndKept) {
    struct Case {
        Json record;
        const char* sentence;
    };
    // The first record has an unknown version and the second a setup that is text instead of an
    // object. Both must be refused with their own sentence.
    const Case cases[] = {
        {Json{{"version", 2}, {"setup", Json::object()}}, "This formatter metadata version is not supported. It has been preserved."},
        {Json{{"version", 1}, {"setup", "plain"}}, "Invalid formatter metadata. It has been preserved."},
    };
    for (const Case& each : cases) {
        // Messages from the round before would upset the count of one below.
        prompts->shown.clear();
        EXPECT_EQ(open(with_record(each.record)), nullptr);
        ASSERT_EQ(prompts->shown.size(), 1u);
        EXPECT_EQ(prompts->shown[0].title, QStringLiteral("Book Formatter"));
        EXPECT_EQ(prompts->shown[0].text, QString::fromUtf8(each.sentence));
        // The whole record is compared, and the session must not become dirty: refusing a record
        // may not repair or rewrite it.
        EXPECT_EQ(stored_record(session()), each.record);
        EXPECT_FALSE(session().dirty());
    }
}

TEST_F(FormatWindowTest, AReadOnlySessionIsRefusedAndAWindowOverOneWritesNothing) {
    FormatterWindow* window = open(model::new_project());
    ASSERT_NE(window, nullptr);
    // Clears the flag after opening, so the check at the end responds to writes made from here on.
    session().set_dirty(false);
    // Read-only is set after the window is open, which reaches the case of a window that already
    // stands over such a session.
    session().editor()->core().set_read_only(true);
    window->book() = publishing::Book{};
    window->tabs()->setTabEnabled(3, true);
    // The view may still move to step 3, but neither this move, nor Continue, nor a direct
    // persist() may store anything.
    window->navigate_step(3);
    window->workflow_forward();
    window->persist();
    EXPECT_EQ(window->current_step(), 3);
    EXPECT_TRUE(stored_record(session()).is_null());
    EXPECT_FALSE(session().dirty());

    // Retires the window so that the next request is a fresh one and meets the read-only refusal
    // instead of finding an open window.
    window->retire();
    EXPECT_EQ(open(), nullptr);
    ASSERT_FALSE(prompts->shown.empty());
    EXPECT_EQ(prompts->shown.back().text,
              QStringLiteral("Return to the current editable manuscript before formatting a book."));
}

TEST_F(FormatWindowTest, TheStoredStepResumesOnlyWhenItIsAStepNumber) {
    // Only a whole JSON number from 1 to 6 resumes: 9 and 0 are out of range, "3" is text and 3.5
    // a fraction. Even 6.0 falls back to 1, because it is stored as a floating-point number.
    const std::pair<Json, int> cases[] = {{9, 1}, {0, 1}, {"3", 1}, {3.5, 1}, {4, 4}, {6.0, 1}};
    for (const auto& [stored, resumed] : cases) {
        FormatterWindow* window = open(with_record({{"version", 1}, {"currentStep", stored}}));
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->resume_step(), resumed) << stored.dump();
        window->retire();
    }
}

TEST_F(FormatWindowTest, TheFirstWriteDropsThePublishOnlyMarker) {
    FormatterWindow* window = open(with_record({{"version", 1}, {"publishMatterOnly", true}}));
    ASSERT_NE(window, nullptr);
    // Opening alone leaves the marker in place. The first persist() drops it and makes the session
    // dirty.
    EXPECT_TRUE(stored_record(session()).contains("publishMatterOnly"));
    window->persist();
    EXPECT_FALSE(stored_record(session()).contains("publishMatterOnly"));
    EXPECT_TRUE(session().dirty());
    EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("FormatSaveState"))->text(), QStringLiteral("Unsaved changes"));
}

TEST_F(FormatWindowTest, TheHeaderShowsTitlesAsTextAndOnlyCoversThatDecode) {
    struct Case {
        QByteArray cover;
        bool picture;
    };
    // A picture wider than the decoder's side limit is refused from its header.
    const Case cases[] = {{png(30, 40), true}, {png(30001, 1), false}, {QByteArray("not a picture"), false}};
    for (const Case& each : cases) {
        // The title contains markup on purpose. With the label set to plain text, the tags and the
        // ampersand appear as typed instead of being rendered.
        model::ProjectRecord project = with_record(
            {{"version", 1},
             {"setup", {{"title", "<b>Night</b> & <i>Day</i>"}}},
             {"editions", Json::array({{{"id", "e"}, {"cover", {{"resourceReference", "format/covers/c.png"}}}}})}});
        project.extra.set("format/covers/c.png", each.cover);
        FormatterWindow* window = open(project);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->title_label()->text(), QStringLiteral("<b>Night</b> & <i>Day</i>"));
        EXPECT_EQ(window->title_label()->textFormat(), Qt::PlainText);
        const QLabel* cover = window->cover_label();
        // The label keeps its size with or without a picture, so the header does not shift; a word
        // stands in when the cover cannot be decoded.
        EXPECT_EQ(cover->size(), QSize(44, 62));
        EXPECT_EQ(!cover->pixmap().isNull(), each.picture);
        EXPECT_EQ(cover->text(), each.picture ? QString() : QStringLiteral("EVRELLE"));
        window->retire();
    }
}

TEST_F(FormatWindowTest, AnEditDropsTheBookOnceTheWindowsPassRuns) {
    FormatterWindow* window = open(model::new_project());
    ASSERT_NE(window, nullptr);
    // The check that opening starts ends first; started after the edit, it would bring a book back.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->book().has_value() && !window->timer()->isActive(); }, evrelle::testing::scaled(60000)));
    // Replaces the checked book with an empty one and opens the later steps, so the edit has a
    // book, a position and a completed step to take away.
    window->book() = publishing::Book{};
    for (int step = 2; step <= 6; ++step) window->tabs()->setTabEnabled(step, true);
    window->navigate_step(2);
    window->completed_steps() = {1};
    // Records the tabs as they become current. An unwanted stop at another step on the way back
    // would show up as an extra number.
    std::vector<int> shown;
    const QMetaObject::Connection watch =
        QObject::connect(window->tabs(), &QTabWidget::currentChanged, window, [&](int index) { shown.push_back(index); });

    type(session(), QStringLiteral("x"));
    // The guard moves with the keystroke; the rest follows the window's pass, on the next turn.
    EXPECT_GE(window->source_generation(), 1);
    session().window().refresh_now();
    // Waiting runs the event loop, which the window's pass needs in order to happen.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->book(); }, evrelle::testing::scaled(5000)));
    // The handler writes to a local vector and the window outlives this function, so the
    // connection is cut here.
    QObject::disconnect(watch);
    EXPECT_FALSE(window->book());
    EXPECT_EQ(window->current_step(), 1);
    EXPECT_EQ(shown, std::vector<int>{1}) << "straight back to Review, through no later step";
    EXPECT_TRUE(window->completed_steps().empty());
    for (int step = 2; step <= 6; ++step) EXPECT_FALSE(window->tabs()->isTabEnabled(step)) << step;
    EXPECT_EQ(window->status()->text(), QStringLiteral("Manuscript Updated — editions may be from an earlier version. "
                                                       "Rerun preflight to update them."));

    // A check started between an edit and the window's pass takes the edit in first, so a pass
    // that runs after the check has landed leaves its book alone.
    type(session(), QStringLiteral("y"));
    static_cast<EditionHost&>(*window).run_preflight();
    // The empty job is queued behind the check, so once it has finished the check has too. poll()
    // then takes the result in without waiting for the timer.
    session().io().submit([] {}).waitForFinished();
    window->poll();
    ASSERT_TRUE(window->book().has_value());
    session().window().refresh_now();
    // Gives a late pass time to run. If it still counted the second edit as new, the book would be
    // gone afterwards.
    QTest::qWait(50);
    EXPECT_TRUE(window->book().has_value());
}

TEST_F(FormatWindowTest, ACheckOfTextThatChangedMeanwhileIsDroppedByThePoll) {
    // The storage worker is busy with an earlier job, so the first check waits behind it.
    session().install_project(model::new_project(), std::nullopt);
    // The gate keeps the worker's first job waiting until finish() is called, which holds the
    // check back for as long as the test needs.
    QPromise<void> gate;
    gate.start();
    QFuture<void> opened = gate.future();
    session().io().submit([opened]() mutable { opened.waitForFinished(); });
    FormatterWindow* window = open();
    ASSERT_NE(window, nullptr);
    // A running timer shows that the check has been requested and its result is awaited. The edit
    // below must come after that point.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->timer()->isActive(); }, evrelle::testing::scaled(5000)));

    type(session(), QStringLiteral("x"));
    session().window().refresh_now();
    // The gate has to open before drain(), which would otherwise wait on a job that is itself
    // waiting for the gate.
    gate.finish();
    session().io().drain();
    // The result now belongs to text from before the edit, so poll() must discard it, say so, and
    // stop the timer.
    window->poll();
    EXPECT_FALSE(window->book());
    EXPECT_EQ(window->status()->text(), QStringLiteral("Manuscript changed during analysis. Rerun preflight."));
    EXPECT_FALSE(window->timer()->isActive());
}

// Opening Format over a manuscript just saved, the first time or again at the step it was left
// on, changes nothing in it.
TEST_F(FormatWindowTest, OpeningAJustSavedManuscriptLeavesItSaved) {
    model::ProjectRecord project = model::new_project();
    project.blocks = Json::array();
    for (const char* text : {"Chapter One", "The first line of the book.", "Chapter Two", "The second chapter."}) {
        Json block{{"id", to_std(uid())}, {"type", "paragraph"}, {"paragraph", Json::object()},
                   {"runs", Json::array({Json{{"text", text}}})}};
        // The two chapter titles get a heading style, so the manuscript has a real structure for
        // the check to read.
        if (QByteArray(text).startsWith("Chapter")) block["paragraph"]["styleId"] = "heading1";
        project.blocks.push_back(block);
    }
    session().install_project(project, std::nullopt);
    prompts->save_names.push_back(file(QStringLiteral("book.pmq")));
    // The first round opens a manuscript never formatted before. The second finds the step that
    // workflow_forward() stored at the end of the first.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(session().save());
        // Loading the file again makes the session match what is on disk, so a dirty flag later on
        // must come from opening Format.
        ASSERT_TRUE(session().open_file(file(QStringLiteral("book.pmq"))).value_or(false));
        ASSERT_FALSE(session().dirty());
        FormatterWindow* window = open();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->book().has_value() && !window->timer()->isActive(); },
                                    evrelle::testing::scaled(60000)));
        // Forces the pending pass and lets its events run, so a late change would be seen before
        // the flag is read.
        session().window().refresh_now();
        QCoreApplication::processEvents();
        EXPECT_FALSE(session().dirty());
        const QLabel* state = window->findChild<QLabel*>(QStringLiteral("FormatSaveState"));
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->text(), QStringLiteral("Saved ✓"));
        // The author goes on to Design, which is a change worth saving.
        window->workflow_forward();
    }
}

TEST_F(FormatWindowTest, CtrlSSavesTheManuscriptWhileTheWindowStandsAlone) {
    FormatterWindow* window = open(model::new_project());
    ASSERT_NE(window, nullptr);
    QAction* save = nullptr;
    // Finds the action by the platform's standard Save key, so the test does not depend on a name
    // or on its position.
    for (QAction* action : window->actions())
        if (action->shortcut() == QKeySequence(QKeySequence::Save)) save = action;
    ASSERT_NE(save, nullptr);
    // The project has no file yet, so saving asks for a name, and the path afterwards proves that
    // the save went through.
    prompts->save_names.push_back(file(QStringLiteral("book.pmq")));
    save->trigger();
    EXPECT_EQ(session().path(), file(QStringLiteral("book.pmq")));

    // Inside another widget (a page of the author workspace) the main window's key serves alone.
    QWidget page;
    window->setParent(&page, Qt::Widget);
    EXPECT_FALSE(save->isEnabled());
    // Takes the window back before the local page is destroyed, because a Qt widget deletes its
    // children. It also shows that the key returns once the window stands alone.
    window->setParent(&session().window(), Qt::Window);
    EXPECT_TRUE(save->isEnabled());
}

TEST_F(FormatWindowTest, ReplacingTheManuscriptRetiresTheWindow) {
    // A QPointer turns null when its object is deleted, which is how the end of the window can be
    // checked safely.
    QPointer<FormatterWindow> window = open(model::new_project());
    ASSERT_TRUE(window);
    session().install_project(model::new_project(), std::nullopt);
    // Retiring takes effect at once: the timer stops and the session lets go of the window, while
    // the object itself still exists.
    EXPECT_TRUE(window->retired());
    EXPECT_FALSE(window->timer()->isActive());
    EXPECT_FALSE(session().formatter_window);
    // Deferred deletions wait for the event loop, which is not running here, so they are delivered
    // by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window);
    // A new request makes a new window.
    EXPECT_NE(open(), nullptr);
}

}  // namespace
}  // namespace evrelle::format_workspace
