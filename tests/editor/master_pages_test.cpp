/*
 * Follows master pages from the dialog that sets them up to the badge that shows them on the page.
 * The setup dialog is first checked alone; the other tests share a fixture that installs a
 * three-page book with a chosen masterPages setting, act through the editor's master view and
 * compare the core's master state as JSON. Modal dialogs are answered from a callback while the
 * call that opened them is still running, so results are read after that call returns. The master
 * editor works on a copy in a nested editor, and cancelling it must leave the host's state
 * untouched.
 */
#include "common/error.h"
#include "common/ids.h"
#include "editor/core/editing_core.h"
#include "editor/following_pages_dialog.h"
#include "editor/master_edit_dialog.h"
#include "editor/text_box_edit.h"
#include "editor_fixture.h"
#include "fixtures/pictures.h"
#include "layout/header_footer.h"
#include "editor_support/menu_support.h"
#include "editor/core/image_commands.h"
#include "editor/core/master_pages.h"
#include "editor/core/text_box_commands.h"
#include "editor/text_box_view.h"
#include "editor/master_view.h"
#include "support/answer_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolBar>

namespace evrelle::editor::testing {

namespace {

// One fixed id ties together the image run, the bytes stored under images/ and the master objects,
// so the tests can look for it by value.
const QString PICTURE_ID = QStringLiteral("3f0c2a4e-8d7b-4e1a-9c6f-2b5d8e7a1c40");

// Builds a master definition with a fresh id and no objects, then lets the given keys replace
// those defaults whole. Passing {} gives a null Json, which update would reject with an exception,
// so anything but an object leaves the defaults as they are.
Json definition_with(const Json& changes) {
    Json result = {{"id", uid().toStdString()}, {"objects", Json::array()}};
    if (changes.is_object()) result.update(changes);
    return result;
}

using evrelle::testing::answer_dialog;

}  // namespace

TEST(FollowingPagesDialogTest, FieldsRowsAndValue) {
    // Chosen to reach the odd cases: an unknown key that must survive, a footer mode the dialog
    // does not know, no numbering key at all, and numberFollowing switched off.
    const Json existing = {{"id", "x-id"}, {"objects", Json::array({1})}, {"future", "kept"}, {"footerMode", "mirror"},
                           {"header", {"a", "b", "c"}}, {"numberFollowing", false}, {"pageStart", 7}};
    FollowingPagesDialog dialog(nullptr, existing);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Set Up Following Pages"));
    EXPECT_EQ(dialog.property("help_context").toString(), QStringLiteral("layout.master_headers"));
    EXPECT_EQ(dialog.field("header", "", 1)->text(), QStringLiteral("b"));
    EXPECT_EQ(dialog.field("header", "Odd", 0)->accessibleName(), QStringLiteral("header Odd Left"));
    // The accessible name joins region, row and column with spaces; the row used for the same text
    // on all pages has an empty name, which leaves two spaces here.
    EXPECT_EQ(dialog.field("footer", "", 1)->accessibleName(), QStringLiteral("footer  Center"));
    EXPECT_EQ(dialog.field("footer", "Even", 2)->placeholderText(), QStringLiteral("Right"));
    EXPECT_EQ(dialog.field("header", "", 0)->toolTip(),
              QStringLiteral("Custom text or fields: {title}, {author}, {section}, {date}, {page}, {pages}"));
    EXPECT_TRUE(dialog.numbering()->isChecked()) << "absent numbering opens on";
    EXPECT_EQ(dialog.start()->value(), 7);
    EXPECT_EQ(dialog.start()->maximum(), 1000000);
    EXPECT_EQ(dialog.layout_choice("footer")->currentIndex(), 0) << "an unknown mode selects the first item";

    // The Header tab offers no page numbers.
    QStringList header_items, footer_items;
    for (int i = 0; i < dialog.field_choice("header")->count(); ++i) header_items << dialog.field_choice("header")->itemText(i);
    for (int i = 0; i < dialog.field_choice("footer")->count(); ++i) footer_items << dialog.field_choice("footer")->itemText(i);
    EXPECT_FALSE(header_items.contains("Page Number"));
    EXPECT_FALSE(header_items.contains("Page X of Y"));
    EXPECT_EQ(footer_items.back(), QStringLiteral("Page X of Y"));

    // Rows follow the layout choice; hidden rows keep their texts.
    dialog.layout_choice("header")->setCurrentIndex(0);
    // Layout index 0 shows no row, 1 the common row and 2 the odd and even rows; value() gives the
    // last two back as "same" and "oddEven".
    EXPECT_TRUE(dialog.field("header", "", 0)->parentWidget()->isHidden());
    EXPECT_TRUE(dialog.field("header", "Odd", 0)->parentWidget()->isHidden());
    dialog.layout_choice("header")->setCurrentIndex(2);
    EXPECT_TRUE(dialog.field("header", "", 0)->parentWidget()->isHidden());
    EXPECT_FALSE(dialog.field("header", "Even", 0)->parentWidget()->isHidden());

    // With no field focused, a footer field goes into the footer's centre; a header field that
    // had the focus last does not take one chosen in the Footer tab.
    dialog.layout_choice("footer")->setCurrentIndex(1);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.tabs()->setCurrentIndex(0);
    dialog.field("header", "Odd", 2)->setFocus();
    QApplication::processEvents();
    QComboBox* footer_fields = dialog.field_choice("footer");
    // Qt keeps activated for a choice made by the user and does not send it when code sets the
    // index, so the test emits it itself. The last footer item stands for "{page} of {pages}".
    emit footer_fields->activated(footer_fields->count() - 1);
    EXPECT_EQ(dialog.field("footer", "", 1)->text(), QStringLiteral("{page} of {pages}"));
    EXPECT_EQ(footer_fields->currentIndex(), 0);
    QComboBox* header_fields = dialog.field_choice("header");
    // The right-hand Odd field was the last header field to have the focus, and the footer choice
    // in between must not make the dialog forget it.
    emit header_fields->activated(1);
    EXPECT_EQ(dialog.field("header", "Odd", 2)->text(), QStringLiteral("{title}"));

    const Json value = dialog.value();
    EXPECT_EQ(value["id"], "x-id");
    EXPECT_EQ(value["objects"], Json::array({1}));
    EXPECT_EQ(value["future"], "kept");
    EXPECT_EQ(value["header"], Json::array({"a", "b", "c"})) << "hidden rows keep their texts";
    EXPECT_EQ(value["headerMode"], "oddEven");
    EXPECT_EQ(value["footerMode"], "same");
    EXPECT_EQ(value["footer"], Json::array({"", "{page} of {pages}", ""}));
    EXPECT_EQ(value["numbering"], true);
    // The existing definition said false here; the dialog's answer turns it on.
    EXPECT_EQ(value["numberFollowing"], true);
    EXPECT_EQ(value["pageStart"], 7);
    EXPECT_EQ(value["numberPosition"], 1);
    EXPECT_TRUE(is_uuid(json_text(FollowingPagesDialog(nullptr).value()["id"])));
}

class MasterEditorTest : public EditorTest {
protected:
    // Three pages; the first paragraph holds a picture.
    void install_book(const Json& masters = nullptr) {
        model::ProjectRecord project = model::new_project(QStringLiteral("book"));
        project.blocks.push_back(paragraph_block(filler(0, 20)));
        project.blocks[0]["runs"].push_back({{"image", {{"id", PICTURE_ID.toStdString()}, {"width", 1500}, {"height", 1500}}}});
        for (int i = 1; i < 3; ++i) {
            project.blocks.push_back(paragraph_block(filler(i, 20)));
            project.blocks.back()["paragraph"]["pageBreakBefore"] = true;
        }
        project.extra.set("images/" + PICTURE_ID.toStdString(), evrelle::testing::picture_bytes({40, 40}));
        // Without masters the key is left out altogether instead of being stored as null, so the
        // book starts like one that has no master pages.
        if (!masters.is_null()) project.settings["masterPages"] = masters;
        install(project);
    }
    Json state() { return editor->core().masters().master_state(); }
};

TEST_F(MasterEditorTest, SettingTheFirstPageCapturesItAndSetsUpTheFollowingPages) {
    install_book();
    bool set = true;
    answer_dialog<FollowingPagesDialog>([&] { set = editor->master_view().set_master_first_page(); },
                                        [](FollowingPagesDialog& dialog) { dialog.reject(); });
    EXPECT_FALSE(set);
    EXPECT_FALSE(editor->core().document()->isUndoAvailable());

    answer_dialog<FollowingPagesDialog>([&] { set = editor->master_view().set_master_first_page(); },
                                        [](FollowingPagesDialog& dialog) { dialog.accept(); });
    ASSERT_TRUE(set);
    const Json after = state();
    ASSERT_EQ(after["definitions"]["first"]["objects"].size(), 1u);
    EXPECT_EQ(after["definitions"]["first"]["objects"][0]["imageId"], PICTURE_ID.toStdString());
    const Json& following = after["definitions"]["following"];
    EXPECT_EQ(following["numbering"], true);
    EXPECT_EQ(following["numberFollowing"], true);
    EXPECT_EQ(layout::regions_for(editor->core().page_layout(), 2, QStringLiteral("footer"))[1], QStringLiteral("{page}"));
    const layout::FieldValues values = layout::field_values(editor->core().page_layout(), 2, &following);
    // Page index 2 is the third page. Numbering starts on the page after the first, so index 1
    // counts as 1 and index 2 as 2.
    EXPECT_EQ(values[0].second, QStringLiteral("2"));

    editor->core().set_read_only(true);
    EXPECT_FALSE(editor->master_view().set_master_first_page()) << "no dialog in a read-only editor";
}

TEST_F(MasterEditorTest, TheContextSubmenuFollowsThePage) {
    const Json first = definition_with({});
    // Assignments are keyed by page index: page 0 has none and falls back to the first master,
    // page 1 holds a definition of its own and so is detached, and page 2 names the following
    // master, which has no definition here.
    install_book({{"version", 1},
                  {"definitions", {{"first", first}}},
                  {"assignments", {{"1", definition_with({})}, {"2", "following"}}}});
    struct Case {
        int page;
        bool read_only;
        // The expected entries as text: a trailing > marks a submenu and a trailing - an entry
        // that cannot be chosen.
        QStringList lines;
    } const cases[] = {
        {0, false, {"Set as Master First Page", "Set as Master Following Page -", "Apply Master… >", "Edit Master",
                    "Detach from Master", "Clear Master from This Page", "Clear Master Definition"}},
        {1, false, {"Set as Master First Page -", "Set as Master Following Page", "Apply Master… >",
                    "Edit Detached Page Layout", "Detach from Master -", "Clear Master from This Page",
                    "Clear Master Definition -"}},
        {2, false, {"Set as Master First Page -", "Set as Master Following Page", "Apply Master… >", "Edit Master -",
                    "Detach from Master -", "Clear Master from This Page -", "Clear Master Definition -"}},
        {0, true, {"Set as Master First Page -", "Set as Master Following Page -", "Apply Master… >", "Edit Master -",
                   "Detach from Master -", "Clear Master from This Page -", "Clear Master Definition -"}},
    };
    for (const Case& c : cases) {
        editor->core().set_read_only(c.read_only);
        QMenu menu;
        editor->master_view().master_menu(menu, c.page);
        ASSERT_EQ(menu_lines(menu), QStringList{"Master Pages >"});
        const QMenu& masters = *menu.actions()[0]->menu();
        EXPECT_EQ(menu_lines(masters), c.lines) << c.page;
        EXPECT_EQ(menu_lines(*menu_action(masters, {"Apply Master…"})->menu()),
                  c.read_only ? QStringList({"Master First Page -", "Master Following Page -"})
                              : QStringList({"Master First Page", "Master Following Page -"}));
    }
    // The last case left the editor read-only, where the submenu still appears with its entries
    // off. The empty menu therefore comes from the missing page and from the master edit mode;
    // both calls fill the same menu, so a single check covers them.
    QMenu none;
    editor->master_view().master_menu(none, std::nullopt);
    editor->master_view().set_master_edit_mode(true);
    editor->master_view().master_menu(none, 0);
    EXPECT_TRUE(none.actions().isEmpty());
}

TEST_F(MasterEditorTest, SavingAnUnchangedMasterKeepsAPictureBehindTheText) {
    // "behind" differs from the "front" that a newly inserted picture gets, so a save that rebuilt
    // the object from defaults would show up in the checks below.
    const Json picture = {{"id", uid().toStdString()}, {"type", "image"}, {"imageId", PICTURE_ID.toStdString()},
                          {"x", 30}, {"y", 40}, {"width", 64}, {"height", 32}, {"z", 2}, {"layout", "behind"}};
    install_book({{"version", 1},
                  {"definitions", {{"following", definition_with({{"objects", {picture}}, {"footer", {"", "F", ""}}})}}},
                  {"assignments", Json::object()}});
    const Json before = state();

    // Cancel changes nothing.
    answer_dialog<MasterEditDialog>([&] { editor->master_view().edit_master(QStringLiteral("following")); }, [](MasterEditDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Editing Master Following Page"));
        EXPECT_EQ(dialog.property("help_context").toString(), QStringLiteral("layout.master_commands"));
        EXPECT_EQ(dialog.badge()->text(), QStringLiteral("MASTER EDIT MODE • Changes apply to every page using this master"));
        EXPECT_TRUE(dialog.nested().master_view().master_edit_mode());
        EXPECT_FALSE(dialog.toolbar()->isMovable());
        EXPECT_EQ(dialog.nested().core().project().settings["footer"], Json::array({"", "F", ""}));
        // The nested editor carries the master's footer as its own page setting and gets no
        // masterPages, so the master being edited is not applied to it a second time.
        EXPECT_FALSE(dialog.nested().core().project().settings.contains("masterPages"));
        dialog.reject();
    });
    EXPECT_EQ(state(), before);
    EXPECT_FALSE(editor->core().document()->isUndoAvailable());

    answer_dialog<MasterEditDialog>([&] { editor->master_view().edit_master(QStringLiteral("following")); },
                                    [](MasterEditDialog& dialog) {
                                        dialog.save();
                                        dialog.accept();
                                    });
    const Json saved = state()["definitions"]["following"];
    ASSERT_EQ(saved["objects"].size(), 1u);
    const Json& object = saved["objects"][0];
    EXPECT_EQ(object["layout"], "behind");
    EXPECT_EQ(object["z"], 2);
    EXPECT_EQ(object["imageId"], PICTURE_ID.toStdString());
    // Size and position pass through the nested editor's picture and back, so they are compared
    // with a small tolerance; layout, z and the picture's id must match exactly.
    EXPECT_NEAR(object["width"].get<double>(), 64, 0.1);
    EXPECT_NEAR(object["x"].get<double>(), 30, 0.1);
    EXPECT_EQ(saved["footer"], Json::array({"", "F", ""}));
    editor->commands().undo();
    EXPECT_EQ(state(), before) << "saving is one undo step";

    // Nothing happens for a master that is not there.
    editor->master_view().edit_master(QStringLiteral("first"));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(MasterEditorTest, TheNestedEditorTakesOnlyPicturesOutsideTextBoxes) {
    install_book({{"version", 1}, {"definitions", {{"first", definition_with({})}}}, {"assignments", Json::object()}});
    QStringList reported;
    Registry registry;
    registry.install(Attachments{});
    // Collects the messages so that they can be counted. The host is built on this registry, and a
    // failure in the dialog it opens must arrive here too.
    registry.edit<Attachments>().report_exception = [&](const std::exception& error) {
        reported << QString::fromUtf8(error.what());
    };
    PagedEditor host(nullptr, registry);
    host.set_project(editor->core().project());
    QTemporaryDir folder;
    const QString broken = folder.filePath("broken.png");
    evrelle::testing::write_bytes(broken, "not a picture");
    const QString good = folder.filePath("good.png");
    evrelle::testing::write_bytes(good, evrelle::testing::picture_bytes({20, 10}));

    answer_dialog<MasterEditDialog>([&] { host.master_view().edit_master(QStringLiteral("first")); }, [&](MasterEditDialog& dialog) {
        PagedEditor& nested = dialog.nested();
        // Whatever text the nested document starts with must still be there afterwards: typing,
        // Return and pasting are refused outside a text box and leave no undo step.
        const QString text = nested.core().document()->toPlainText();
        QTest::keyClicks(&nested, QStringLiteral("abc"));
        QTest::keyClick(&nested, Qt::Key_Return);
        QMimeData words;
        words.setText(QStringLiteral("pasted"));
        nested.commands().paste(&words);
        EXPECT_EQ(nested.core().document()->toPlainText(), text);
        EXPECT_FALSE(nested.core().document()->isUndoAvailable());

        dialog.insert_image(broken);
        // A file that is no picture gives exactly one report and leaves the dialog open, so the
        // edits made so far are not lost.
        EXPECT_EQ(reported.size(), 1);
        EXPECT_TRUE(dialog.isVisible());
        // "Headers / Footers…" works on the copy and always numbers from the following page.
        answer_dialog<FollowingPagesDialog>([&] { dialog.headers_and_footers(); }, [](FollowingPagesDialog& headers) {
            headers.field("footer", "", 0)->setText(QStringLiteral("{page}"));
            headers.accept();
        });
        EXPECT_EQ(dialog.working()["numberFollowing"], true);
        EXPECT_EQ(nested.core().project().settings["footer"], Json::array({"{page}", "", ""}));
        dialog.insert_image(good);
        const std::optional<ImageState> image = nested.core().images().selected_image_state();
        ASSERT_TRUE(image);
        EXPECT_EQ(image->layout, QStringLiteral("front"));
        dialog.save();
        dialog.accept();
    });
    EXPECT_EQ(host.core().masters().master_state()["definitions"]["first"]["numberFollowing"], true);
    const Json objects = host.core().masters().master_state()["definitions"]["first"]["objects"];
    ASSERT_EQ(objects.size(), 1u);
    // The object names its picture by id only. The bytes have to be carried from the nested
    // project into the host's, or the saved master would point at a picture that the book does not
    // have.
    const std::string entry = "images/" + objects[0]["imageId"].get<std::string>();
    EXPECT_NE(host.core().project().extra.get(entry), nullptr) << "the new picture joins the manuscript";
}

TEST_F(MasterEditorTest, TheBoxControlsActOnAnOpenMasterBox) {
    const Json box = {{"id", uid().toStdString()}, {"type", "textBox"}, {"x", 40}, {"y", 30}, {"width", 200},
                      {"height", 60}, {"text", "Page "}, {"font", "EB Garamond"}, {"fontSize", 11}};
    install_book({{"version", 1}, {"definitions", {{"following", definition_with({{"objects", {box}}})}}},
                  {"assignments", Json::object()}});
    answer_dialog<MasterEditDialog>([&] { editor->master_view().edit_master(QStringLiteral("following")); }, [](MasterEditDialog& dialog) {
        PagedEditor& nested = dialog.nested();
        QList<QComboBox*> choices = dialog.toolbar()->findChildren<QComboBox*>();
        // Relies on the field list being the last combo box found in the toolbar; one added after
        // it would be picked up here instead.
        QComboBox* fields = choices.last();
        EXPECT_FALSE(fields->isEnabled()) << "no box is open";
        const std::vector<TextBoxFragment> boxes = nested.core().text_boxes().all_text_box_fragments();
        ASSERT_EQ(boxes.size(), 1u);
        // Starting the edit takes no argument and works on the selected box, so selecting has to
        // come first.
        nested.text_box_view().select_text_box(boxes[0]);
        ASSERT_TRUE(nested.text_box_view().start_text_box_edit());
        QTextCursor end = nested.text_box_view().text_box_editor()->textCursor();
        // The field goes in at the caret, so at the end of "Page " it gives "Page {page}".
        end.movePosition(QTextCursor::End);
        nested.text_box_view().text_box_editor()->setTextCursor(end);
        ASSERT_TRUE(fields->isEnabled());
        fields->setCurrentIndex(1);
        emit fields->activated(1);
        EXPECT_EQ(fields->currentIndex(), 0);
        dialog.save();
        dialog.accept();
    });
    const Json objects = state()["definitions"]["following"]["objects"];
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0]["text"], "Page {page}");
}

TEST_F(MasterEditorTest, MultiplePagesShowWhichMasterAPageUses) {
    // Pages 0 and 1 have no assignment and take the first and the following master by their place
    // in the book; page 2 holds a definition of its own and so counts as detached.
    install_book({{"version", 1},
                  {"definitions", {{"first", definition_with({})}, {"following", definition_with({})}}},
                  {"assignments", {{"2", definition_with({})}}}});
    editor->resize(1600, 1400);
    editor->set_multiple_pages(true);
    editor->set_zoom(50);
    // Counts clearly green pixels in a box of about 34 by 20, offset by 6 and 4 from the page's
    // corner. Green must lead red by more than 40 and also exceed blue: (60, 120, 90) counts,
    // while a grey such as (120, 120, 120) does not, so black or grey text on the page adds
    // nothing.
    const auto badge_ink = [&](int page) {
        const QImage shot = editor->viewport()->grab().toImage();
        const QRect box = QRectF(editor->page_origin(page) + QPointF(6, 4), QSizeF(34, 20)).toRect();
        // A box outside the grabbed image would give no valid colours, and the checks for 0 would
        // then pass for the wrong reason.
        EXPECT_TRUE(shot.rect().contains(box)) << page;
        int ink = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                ink += c.green() > c.red() + 40 && c.green() > c.blue();
            }
        return ink;
    };
    EXPECT_GT(badge_ink(0), 0);
    EXPECT_GT(badge_ink(1), 0);
    EXPECT_EQ(badge_ink(2), 0) << "a detached page has no badge";
    editor->set_multiple_pages(false);
    EXPECT_EQ(badge_ink(0), 0) << "only in Multiple Pages";
}

}  // namespace evrelle::editor::testing
