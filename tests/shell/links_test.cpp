// Links in the window: Insert › Link… adds, changes and removes one, and Ctrl+click follows one,
// asking before a web address leaves the program.
#include "export_fixture.h"

#include "editor/core/editing_core.h"
#include "model/mapping/document.h"
#include "model/record/links.h"
#include "shell/link_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

namespace evrelle::testing {
namespace {

// The fixture installs a manuscript of three blocks: a paragraph made of the runs a test passes
// in, a filler paragraph and the heading "Setup". Links are read back by capturing the document
// into its record form, so the tests compare text and target, not how the editor draws them. One
// test works the Link dialog through a scripted callback and undoes its changes; the other sends
// mouse clicks and watches the prompts and the recorded addresses.
class Links : public ExportTest {
protected:
    shell::MainWindow& window_with(const Json& runs) {
        shell::MainWindow& window = export_window();
        model::ProjectRecord project = model::new_project();
        Json opening = paragraph_block(QString());
        opening["runs"] = runs;
        // The heading is block 2, counted from 0, which the click test relies on when it checks
        // where the caret went.
        project.blocks = Json::array({opening, paragraph_block(filler(1, 40)), heading});
        EXPECT_TRUE(window.install_project(project, std::nullopt));
        return window;
    }
    static editor::EditingCore& core(shell::MainWindow& window) { return window.editor()->core(); }
    // The links of the manuscript's first paragraph: text and target of each run that has one.
    static std::vector<std::pair<QString, QString>> links(shell::MainWindow& window) {
        std::vector<std::pair<QString, QString>> result;
        const Json blocks = model::capture(*core(window).document(), core(window).project()).blocks;
        // Only the first paragraph is read. A link split over two runs would give two pairs and
        // fail the comparisons.
        for (const Json& run : blocks[0]["runs"])
            if (const auto link = model::links::of_run(run)) result.emplace_back(json_text(run, "text"), *link);
        return result;
    }
    // Ctrl+click in the middle of the text at `position`.
    static void control_click(shell::MainWindow& window, int position) {
        // A cursor of its own finds the place, so the editor's caret has not moved before the
        // click.
        QTextCursor at(core(window).document());
        at.setPosition(position);
        // Two pixels to the right of the caret's centre put the click on the character after
        // `position` instead of on the boundary before it.
        const QPoint point = window.editor()->cursor_view_rect(at).center().toPoint() + QPoint(2, 0);
        QTest::mouseClick(window.editor()->viewport(), Qt::LeftButton, Qt::ControlModifier, point);
    }
    // Must stay above `place`, which is built from this block's id: members are initialized in the
    // order of their declaration.
    const Json heading = heading_block(QStringLiteral("Setup"), 1);
    const QString place = model::links::to_block(json_text(heading, "id"));
};

TEST_F(Links, InsertLinkAddsChangesAndRemovesALinkEachOneUndoStep) {
    shell::MainWindow& window = window_with(Json::array({{{"text", "See the manual here."}}}));
    // A reference to the core's own cursor. Moving a copy would leave the command working on the
    // old selection.
    QTextCursor& cursor = core(window).cursor();
    cursor.setPosition(4);
    cursor.setPosition(14, QTextCursor::KeepAnchor);  // "the manual"

    // A web address typed without its scheme; OK waits for an address that can be opened.
    prompts->dialog = [](QDialog& shown) {
        // If another dialog were shown, the cast to a reference would throw instead of reading it
        // as a link dialog.
        auto& dialog = dynamic_cast<shell::LinkDialog&>(shown);
        EXPECT_EQ(dialog.windowTitle(), "Link");
        EXPECT_EQ(dialog.text->text(), "the manual");
        EXPECT_FALSE(dialog.remove->isEnabled());
        EXPECT_EQ(dialog.address->accessibleName(), "Web or mail address");
        EXPECT_FALSE(dialog.buttons->button(QDialogButtonBox::Ok)->isEnabled());
        dialog.address->setText(QStringLiteral("example.org/manual"));
        EXPECT_TRUE(dialog.buttons->button(QDialogButtonBox::Ok)->isEnabled());
        dialog.buttons->button(QDialogButtonBox::Ok)->click();
        return dialog.result();
    };
    window.commands().at("Link…").trigger();
    using Found = std::vector<std::pair<QString, QString>>;
    EXPECT_EQ(links(window), (Found{{"the manual", "https://example.org/manual"}}));

    // The caret in the link: the dialog opens on it; a heading of the book is chosen instead.
    cursor.setPosition(6);
    const QString target = place;
    prompts->dialog = [&](QDialog& shown) -> int {
        auto& dialog = dynamic_cast<shell::LinkDialog&>(shown);
        EXPECT_EQ(dialog.address->text(), "https://example.org/manual");
        EXPECT_TRUE(dialog.remove->isEnabled());
        // The two paragraphs are not offered as places; the heading is the only one.
        EXPECT_EQ(dialog.places->count(), 1);
        EXPECT_EQ(dialog.places->itemText(0), "Setup");
        dialog.place->setChecked(true);
        dialog.text->setText(QStringLiteral("the setup"));
        dialog.buttons->button(QDialogButtonBox::Ok)->click();
        return dialog.result();
    };
    window.commands().at("Link…").trigger();
    EXPECT_EQ(links(window), (Found{{"the setup", target}}));

    // "the setup" now covers positions 4 to 13, so 6 is still inside the link.
    cursor.setPosition(6);
    prompts->dialog = [](QDialog& shown) {
        auto& dialog = dynamic_cast<shell::LinkDialog&>(shown);
        dialog.remove->click();
        return dialog.result();
    };
    window.commands().at("Link…").trigger();
    EXPECT_TRUE(links(window).empty());
    // Removing takes away the target and keeps the words as last changed.
    EXPECT_TRUE(text_of(*window.active_session()).startsWith("See the setup here.")) << text_of(*window.active_session()).toStdString();

    core(window).undo();
    EXPECT_EQ(links(window), (Found{{"the setup", target}}));
    // The second dialog changed words and target together, and one undo brings both back.
    core(window).undo();
    EXPECT_EQ(links(window), (Found{{"the manual", "https://example.org/manual"}}));
    core(window).undo();
    EXPECT_TRUE(links(window).empty());
}

// The paragraph reads "web and there and file", with links at 0 to 3, 8 to 13 and 18 to 22. The
// clicks at 1, 9 and 19 therefore each fall inside one link.
TEST_F(Links, ControlClickAsksBeforeOpeningAndGoesToPlacesInTheBook) {
    shell::MainWindow& window =
        window_with(Json::array({{{"text", "web"}, {"link", "https://example.org/x"}}, {{"text", " and "}},
                                 {{"text", "there"}, {"link", to_std(place)}}, {{"text", " and "}},
                                 {{"text", "file"}, {"link", "file:///etc/passwd"}}}));

    struct Case {
        const char* name;
        int position;  // inside the linked word
        // With nullopt no question is expected, but a message refusing the address still is.
        std::optional<QMessageBox::StandardButton> answer;
        QList<QUrl> opened;
    };
    const Case cases[] = {
        {"declined", 1, QMessageBox::No, {}},
        {"agreed", 1, QMessageBox::Yes, {QUrl("https://example.org/x")}},
        {"a file address is refused unasked", 19, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        opener->addresses.clear();
        prompts->shown.clear();
        if (c.answer) prompts->answers = {*c.answer};
        control_click(window, c.position);
        EXPECT_EQ(opener->addresses, c.opened);
        ASSERT_EQ(prompts->shown.size(), 1u);
        EXPECT_EQ(prompts->shown[0].text, c.answer ? QStringLiteral("Open https://example.org/x in your browser?")
                                                   : QStringLiteral("Evrelle opens only web and mail addresses. This "
                                                                    "link goes to file:///etc/passwd."));
    }

    // A place in the book takes the caret there, asking nothing.
    prompts->shown.clear();
    control_click(window, 9);
    EXPECT_TRUE(prompts->shown.empty());
    // Block 0 is the clicked paragraph and block 1 the filler, so 2 is the heading.
    EXPECT_EQ(core(window).cursor().block().blockNumber(), 2);
    // The list was last cleared at the start of the file-address case, which opened nothing, so an
    // entry here would come from this click.
    EXPECT_TRUE(opener->addresses.isEmpty());
}

}  // namespace
}  // namespace evrelle::testing
