/*
 * Tests the way from a reader's comment back to its passage in the manuscript, and the self check
 * that runs the reader against a synthetic cloud. The first tests type a text, attach a comment to
 * one word and pass the stored comment, or an altered copy, to open_comment. A result of false has
 * to leave the open project as it was. The last test runs the self check in a window and then
 * inspects the journal it filled.
 */
#include "reader_ui/controller_fixture.h"

#include "model/mapping/record_snapshot.h"
#include "model/storage/package.h"
#include "reader_integration/ui/open_comment.h"
#include "reader_integration/ui/reader_plugins.h"
#include "reader_integration/ui/reader_self_check.h"
#include "reader_integration/validators.h"
#include "shell/notes_panel.h"
#include "shell/notes_view.h"

#include <QDockWidget>

namespace evrelle::reader::testing {
namespace {

TEST_F(ControllerTest, OpenCommentShowsTheCommentOfTheOpenManuscript) {
    ReaderController& controller = make_controller();
    type(session_of(controller), QStringLiteral("The harbour lay quiet."));
    const QString id = comment_on(controller, QStringLiteral("harbour"));
    const OrderedJson comment = *controller.store().comment(id);
    // The store hands out ordered JSON while open_comment takes the sorted kind, hence the
    // conversion.
    ASSERT_TRUE(open_comment(controller, to_sorted(comment)));
    shell::NotesPanel& notes = controller.window().notes();
    EXPECT_EQ(notes.notes_list->selected, std::optional<QString>(id));
    EXPECT_TRUE(notes.notes_dock->isVisibleTo(&controller.window()));
    // The editor selection must cover the commented passage itself, here offsets 4 to 11 of the
    // typed sentence.
    EXPECT_EQ(session_of(controller).editor()->core().cursor().selectedText(), QStringLiteral("harbour"));
    EXPECT_FALSE(controller.store().notifications().front().unread);
}

TEST_F(ControllerTest, OpenCommentRefusesAnotherManuscriptBeforeOpeningIt) {
    ReaderController& controller = make_controller();
    type(session_of(controller), QStringLiteral("The harbour lay quiet."));
    const QString id = comment_on(controller, QStringLiteral("harbour"));
    Json comment = to_sorted(*controller.store().comment(id));
    const QString open_before = project_of(controller);

    // Not open and nowhere known: the author is asked; cancelling changes nothing.
    comment["document_id"] = uid().toStdString();
    // An empty name stands for a cancelled file dialog. Scripted replies have to be queued before
    // the call that asks for them.
    prompts->open_names.push_back(std::nullopt);
    EXPECT_FALSE(open_comment(controller, comment));
    ASSERT_EQ(prompts->open_titles.size(), 1);
    EXPECT_EQ(prompts->open_titles[0], QStringLiteral("Locate document for Book"));
    EXPECT_EQ(prompts->open_filters[0], QString::fromLatin1(model::OPEN_FILTER));

    // A file of another project is refused before anything opens.
    const QString other = file(QStringLiteral("other.pmq"));
    // The file is a valid manuscript saved from the open window. It is refused because the comment
    // now carries a fresh document id that no file has.
    model::safe_save(other, controller.window().snapshot().record());
    prompts->open_names.push_back(other);
    EXPECT_FALSE(open_comment(controller, comment));
    ASSERT_FALSE(prompts->shown.empty());
    EXPECT_EQ(prompts->shown.back().title, QStringLiteral("Different document"));
    EXPECT_EQ(prompts->shown.back().text,
              QStringLiteral("This file is not the document the reader commented on. Your reader feedback is preserved."));
    EXPECT_EQ(project_of(controller), open_before);
    // The manuscript was never saved, so a path here would mean the refused file had taken its
    // place.
    EXPECT_FALSE(session_of(controller).path());

    // A comment the journal no longer lists for the open manuscript gives false.
    Json unknown = to_sorted(*controller.store().comment(id));
    // This copy keeps the right document id and changes just the comment id, so the failure comes
    // from the comment lookup and not from the document check.
    unknown["comment_id"] = uid().toStdString();
    EXPECT_FALSE(open_comment(controller, unknown));
}

class ReaderCheckTest : public test_support::WindowTest<> {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // Both installs have to come before make_window, which builds the window from the
        // registry.
        panels::install(registry);
        install(registry);
    }
};

TEST_F(ReaderCheckTest, TheSyntheticCloudGivesEveryFlagAndARepeatedPassImportsNothing) {
    shell::MainWindow& window = make_window();
    type(*window.active_session(), QStringLiteral("Packaged test"));
    const std::map<QString, bool> flags = check(window);
    // The count test guards at, which throws on a missing key; a flag that was never set thus
    // fails under its own name.
    for (const char* key : {"readerCloudContract", "readerNotifications", "readerSnapshotReceipt", "readerFeedbackNotes",
                            "readerNoLocalServer"})
        EXPECT_TRUE(flags.count(QString::fromLatin1(key)) && flags.at(QString::fromLatin1(key))) << key;

    auto* controller = dynamic_cast<ReaderController*>(window.reader_integration());
    ASSERT_TRUE(controller);
    const std::vector<Notification> comments = controller->store().notifications();
    // A repeated pass that imported the comment again would leave two entries here.
    ASSERT_EQ(comments.size(), 1u);
    // The emoji takes two UTF-16 units: the passage ends one past its code points.
    const OrderedJson& comment = comments.front().annotation;
    const QString passage = to_qstring(comment["selected_text"].get<std::string>());
    EXPECT_TRUE(passage.endsWith(QString::fromUtf8("😀")));
    // The sum holds because the passage starts at offset 0 and has one character outside the basic
    // plane: ten code points would end at offset 11.
    EXPECT_EQ(comment["end_offset"].get<qint64>(), *code_points(passage) + 1);
}

}  // namespace
}  // namespace evrelle::reader::testing
