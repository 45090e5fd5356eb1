/*
 * Runs the text box commands against a manuscript document and checks the stored record, the
 * anchor characters and the count of undo steps. A box lives in the manuscript as one anchor
 * character whose character format carries its record. Inserting or creating a box also selects
 * it, and the tests read the result back through that selection. The last two tests register a
 * FakeOpenBox, which sends formatting and style commands to the box's own document until the
 * pointer is set back to null.
 */
#include "editor/core/text_box_commands.h"

#include "editor/core/box_style_context.h"
#include "editor/core/formatting_commands.h"
#include "editor/core/image_commands.h"
#include "editor/core/style_commands.h"
#include "editor_core/core_fixture.h"
#include "layout/book_layout.h"
#include "layout/text_box.h"
#include "model/mapping/document_format.h"

#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace evrelle::editor::testing {
namespace {

// An open box over a document of its own, as the view's widget would be.
class FakeOpenBox : public OpenTextBox {
public:
    // cursor_ is built from document_, so document_ has to stay declared before it: members are
    // initialised in declaration order, not in the order written here.
    explicit FakeOpenBox(const Json& box) : document_(layout::document_for(box, QFont())), cursor_(document_.get()) {}
    QTextDocument& box_document() override { return *document_; }
    QTextCursor box_cursor() const override { return cursor_; }
    void set_box_cursor(const QTextCursor& cursor) override {
        cursor_ = cursor;
        ++handed_back;
    }
    std::unique_ptr<QTextDocument> document_;
    QTextCursor cursor_;
    int handed_back = 0;
};

class TextBoxTest : public CoreTest {
protected:
    TextBoxCommands& boxes() { return core->text_boxes(); }
    // Reads the record afresh through the selection on each call, so it shows the state after an
    // undo, provided that a box is still selected.
    Json record() { return boxes().selected_text_box().record; }
    int anchors() { return int(text().count(QChar(model::TEXT_BOX_CHARACTER))); }
};

// A new box is 288 by 144, and its corner is clamped so that the whole frame stays on the page: at
// x = width - 10 it is moved to width - 288, and at x = -30 to 0.
TEST_F(TextBoxTest, InsertingPutsOneAnchorAtTheCaretKeptOnThePage) {
    install(make_record(2, 3));
    const double width = core->page_layout().width(), height = core->page_layout().height();
    struct Case {
        const char* name;
        QPointF point;
        QPointF expected;
    };
    const Case cases[] = {
        {"inside", {100, 200}, {100, 200}},
        {"near the right and bottom edges", {width - 10, height - 5}, {width - 288, height - 144}},
        {"left of the page", {-30, 40}, {0, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The boxes of earlier rounds stay in the document. Setting the caret back to 3 puts each
        // new anchor in front of them, so the selected position is 3 in each round.
        cursor().setPosition(3);
        ASSERT_TRUE(boxes().insert_text_box(1, c.point));
        const Json box = record();
        EXPECT_EQ(box["x"], c.expected.x());
        EXPECT_EQ(box["y"], c.expected.y());
        EXPECT_EQ(box["page"], 1);
        // The comparisons above would also pass for an integer, since Json compares numbers by
        // value, so the stored type is checked by itself.
        EXPECT_TRUE(box["x"].is_number_float());
        EXPECT_EQ(boxes().selected_position(), 3);
        // Exactly the fields of a new box.
        std::vector<std::string> keys;
        for (const auto& [key, value] : box.items()) keys.push_back(key);
        // The comparison depends on order, and the expected names are in alphabetical order. An
        // extra key such as html in a new box would fail here.
        EXPECT_EQ(keys, (std::vector<std::string>{"font", "fontSize", "height", "id", "layout", "linkFrom", "linkTo",
                                                  "page", "text", "width", "x", "y", "z"}));
        // Typing next to it never carries the box's data.
        EXPECT_FALSE(model::text_box_data(cursor().charFormat()));
    }
    // On a page narrower than a box the lower limit wins.
    model::ProjectRecord narrow = make_record(1, 2);
    narrow.settings["width"] = 3000;  // 200 px
    install(narrow);
    // The upper limit here is 200 - 288 = -88 and the lower one is 0. If the upper limit won, the
    // box would start left of the page.
    ASSERT_TRUE(boxes().insert_text_box(0, {150, 10}));
    EXPECT_EQ(record()["x"], 0.0);
}

TEST_F(TextBoxTest, InsertReplacesTheSelectionInOneUndoStep) {
    install(make_record(1, 2));
    const QString before = text();
    cursor().setPosition(0);
    // Selects the four characters from 0 to 4. They go and one anchor comes, which is why the text
    // ends up three characters shorter.
    cursor().setPosition(4, QTextCursor::KeepAnchor);
    ASSERT_TRUE(boxes().insert_text_box(0, {10, 10}));
    EXPECT_EQ(anchors(), 1);
    EXPECT_EQ(text().size(), before.size() - 3);
    core->undo();
    EXPECT_EQ(text(), before);
    EXPECT_FALSE(boxes().selected_text_box().valid()) << "the undone box is no longer selected";
    EXPECT_FALSE(boxes().selected_position());
}

TEST_F(TextBoxTest, StackingDeletingAndReadOnly) {
    install(make_record(1, 2));
    ASSERT_TRUE(boxes().insert_text_box(0, {10, 10}));
    // The argument is a step and not a target: 0 + 2 gives 2, then 2 - 5 gives -3, so negative
    // levels are allowed.
    ASSERT_TRUE(boxes().change_selected_text_box_z(2));
    EXPECT_EQ(record()["z"], 2);
    ASSERT_TRUE(boxes().change_selected_text_box_z(-5));
    EXPECT_EQ(record()["z"], -3);
    core->undo();
    EXPECT_EQ(record()["z"], 2) << "each change is one step";

    core->set_read_only(true);
    EXPECT_FALSE(boxes().change_selected_text_box_z(1));
    EXPECT_FALSE(boxes().delete_selected_text_box());
    EXPECT_FALSE(boxes().begin_move());
    EXPECT_FALSE(boxes().insert_text_box(0, {}));
    core->set_read_only(false);

    ASSERT_TRUE(boxes().delete_selected_text_box());
    EXPECT_EQ(anchors(), 0);
    EXPECT_FALSE(boxes().selected_position());
    core->undo();
    EXPECT_EQ(anchors(), 1);
}

// Converting turns each box into ordinary paragraphs of its text at its place, in one undo step:
// after the paragraph that held it, or in that paragraph's place when the box stood alone.
TEST_F(TextBoxTest, ConvertingBoxesMakesParagraphsAtTheirPlace) {
    install(make_record(2, 6));
    // Taken before the anchors go in, so these are the plain texts that the paragraphs must have
    // again after the conversion.
    const QString first = block(0).text(), second = block(1).text();
    const auto box_with = [](const char* text) {
        return Json{{"page", 0}, {"x", 10.0}, {"y", 10.0}, {"width", 200.0}, {"height", 100.0}, {"text", text}};
    };
    cursor().setPosition(3);
    ASSERT_TRUE(boxes().create_text_box(box_with("Note one\nNote two\n\n")));
    cursor().movePosition(QTextCursor::End);
    cursor().insertBlock();
    ASSERT_TRUE(boxes().create_text_box(box_with("Alone")));
    const QString before = text();
    const int undo_steps = document().availableUndoSteps();

    core->set_read_only(true);
    EXPECT_EQ(boxes().convert_text_boxes_to_paragraphs(), 0);
    core->set_read_only(false);
    // One paragraph's boxes, then the rest.
    EXPECT_EQ(boxes().convert_text_boxes_to_paragraphs(QStringLiteral("elsewhere")), 0);
    // The return value counts boxes and not paragraphs: this box becomes two paragraphs, Note one
    // and Note two, and its blank lines at the end make none.
    ASSERT_EQ(boxes().convert_text_boxes_to_paragraphs(block(0).blockFormat().stringProperty(model::slot::BLOCK_ID)), 1);
    EXPECT_EQ(anchors(), 1);
    ASSERT_EQ(boxes().convert_text_boxes_to_paragraphs(), 1);
    EXPECT_EQ(anchors(), 0);
    QStringList paragraphs;
    QSet<QString> ids;
    for (QTextBlock b = document().begin(); b.isValid(); b = b.next()) {
        paragraphs << b.text();
        // A set drops duplicates, so a block id copied along with a block format would leave fewer
        // ids than paragraphs.
        ids.insert(b.blockFormat().stringProperty(model::slot::BLOCK_ID));
    }
    EXPECT_EQ(paragraphs, (QStringList{first, "Note one", "Note two", second, "Alone"}));
    EXPECT_EQ(ids.size(), paragraphs.size()) << "each paragraph has an id of its own";
    EXPECT_EQ(boxes().convert_text_boxes_to_paragraphs(), 0);

    // Two undos match the two conversions that changed something. The calls that returned 0 must
    // have added no step, or the text and the step count below would not match.
    core->undo();
    core->undo();
    EXPECT_EQ(text(), before);
    EXPECT_EQ(anchors(), 2);
    EXPECT_EQ(document().availableUndoSteps(), undo_steps);
}

TEST_F(TextBoxTest, ABorderDragIsOneStepAndKeepsTheFrameOnThePage) {
    install(make_record(3, 2));
    core->page_layout().raise_pages(3);
    ASSERT_TRUE(boxes().insert_text_box(0, {50, 60}));
    const int steps = document().availableUndoSteps();
    // No motion: no step.
    ASSERT_TRUE(boxes().begin_move());
    boxes().finish_move();
    EXPECT_EQ(document().availableUndoSteps(), steps);

    ASSERT_TRUE(boxes().begin_move());
    boxes().update_move(0, {70, 80});
    // The last update decides. 5000 is clamped to the page width less 288 and -20 to 0, and the
    // page changes with them in the same step.
    boxes().update_move(1, {5000, -20});
    boxes().finish_move();
    EXPECT_EQ(record()["page"], 1);
    EXPECT_EQ(record()["x"], core->page_layout().width() - 288);
    EXPECT_EQ(record()["y"], 0.0);
    core->undo();
    EXPECT_EQ(record()["page"], 0);
    EXPECT_EQ(record()["x"], 50.0);
    core->redo();
    EXPECT_EQ(record()["page"], 1);
    core->undo();
    core->undo();
    EXPECT_EQ(anchors(), 0) << "the drag was one step, the insertion the one before";
    core->redo();
    ASSERT_TRUE(boxes().text_box_fragment_at_position(0).valid());
    // Undoing the insertion dropped the selection, and record() reads through it, so the box is
    // selected again here.
    boxes().select(0);

    // A locked box is not dragged.
    Json locked = record();
    locked["locked"] = true;
    QTextCursor block(&document());
    block.beginEditBlock();
    ASSERT_TRUE(boxes().set_text_box_data(*boxes().selected_position(), locked));
    block.endEditBlock();
    EXPECT_FALSE(boxes().begin_move());
    EXPECT_FALSE(boxes().set_text_box_data(1, locked)) << "no box after the anchor";
}

TEST_F(TextBoxTest, AFinishedEditIsWrittenOnlyWhenItChanged) {
    install(make_record(1, 2));
    ASSERT_TRUE(boxes().insert_text_box(0, {10, 10}));
    // This local document is the box's and hides the fixture's document() method, hence
    // this->document() for the manuscript.
    auto document = layout::document_for(record(), QFont());
    const Json baseline = layout::document_state(*document);
    const int steps = document->availableUndoSteps();
    const int manuscript_steps = this->document().availableUndoSteps();
    EXPECT_FALSE(boxes().write_text_box_edit(baseline, layout::document_state(*document)));
    EXPECT_EQ(this->document().availableUndoSteps(), manuscript_steps);
    (void)steps;

    QTextCursor(document.get()).insertText(QStringLiteral("Hello"));
    ASSERT_TRUE(boxes().write_text_box_edit(baseline, layout::document_state(*document)));
    EXPECT_EQ(record()["text"], "Hello");
    EXPECT_TRUE(record()["html"].get<std::string>().find("Hello") != std::string::npos);
    EXPECT_EQ(record()["width"], 288.0) << "geometry untouched";
    EXPECT_EQ(this->document().availableUndoSteps(), manuscript_steps + 1);

    // Keys missing from a baseline count as empty.
    EXPECT_FALSE(TextBoxCommands::edit_changed(Json::object(),
                                               Json{{"text", ""}, {"html", ""}, {"styles", Json::object()}}));
    EXPECT_TRUE(TextBoxCommands::edit_changed(Json::object(), Json{{"paragraphStyles", {{"0", "quote"}}}}));
}

TEST_F(TextBoxTest, FormattingAndStylesActInTheOpenBox) {
    install(make_record(1, 2));
    const QString manuscript = document().toHtml();
    FakeOpenBox open(Json{{"text", "Boxed words"}});
    open.cursor_.select(QTextCursor::Document);
    boxes().set_open_box(&open);

    core->formatting().format_text(QStringLiteral("bold"));
    EXPECT_EQ(open.cursor_.charFormat().fontWeight(), QFont::Bold);
    core->formatting().align(Qt::AlignRight);
    EXPECT_EQ(open.box_document().begin().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(core->formatting().state()["bold"], true);
    core->styles().apply(QStringLiteral("heading1"));
    EXPECT_EQ(open.box_document().begin().blockFormat().stringProperty(model::slot::STYLE_ID), "heading1");
    EXPECT_GE(open.handed_back, 3);
    EXPECT_EQ(document().toHtml(), manuscript) << "the manuscript is untouched";

    // The commands were given a plain pointer, and core belongs to the fixture and outlives this
    // local box, so the pointer is cleared before the test ends.
    boxes().set_open_box(nullptr);
    const int handed_back = open.handed_back;
    core->formatting().format_text(QStringLiteral("bold"));
    EXPECT_EQ(cursor().charFormat().fontWeight(), QFont::Bold);
    EXPECT_EQ(open.handed_back, handed_back);
}

TEST_F(TextBoxTest, AStyleMadeInAnOpenBoxLivesInTheBoxRegistryOnly) {
    install(make_record(2, 4));
    const Json settings = core->project().settings;
    const int manuscript_steps = document().availableUndoSteps();
    EXPECT_EQ(active_settings(*core), core->project().settings) << "no box open: the manuscript's own";
    EXPECT_EQ(active_cursor(*core), cursor());

    FakeOpenBox open(Json{{"text", "Boxed words"}});
    boxes().set_open_box(&open);
    open.cursor_.select(QTextCursor::Document);
    // The new style goes into the settings that active_settings returns, which are the box's while
    // it is open, and the project's settings stay equal to the copy taken above.
    const std::optional<QString> id = core->styles().create_from_selection(QStringLiteral("Caption"));
    ASSERT_TRUE(id);
    const Json boxed = active_settings(*core);
    EXPECT_TRUE(boxed["styles"].contains(to_std(*id)));
    EXPECT_EQ(active_cursor(*core), open.cursor_);
    EXPECT_EQ(core->project().settings, settings) << "the manuscript's styles are untouched";
    EXPECT_EQ(document().availableUndoSteps(), manuscript_steps);
    EXPECT_TRUE(open.box_document().isUndoAvailable());
    // Box paragraphs get ids of their own; the manuscript's are not looked at.
    EXPECT_FALSE(open.box_document().begin().blockFormat().stringProperty(model::slot::BLOCK_ID).isEmpty());

    // Changing Normal in the box changes no manuscript paragraph of Normal.
    const QString manuscript = document().toHtml();
    // The box and the manuscript both use the id normal, so this shows that the box's definition
    // changes to size 30 while the project's settings do not.
    core->styles().change_definition(QStringLiteral("normal"), Json{{"name", "Normal"}, {"fontSize", 30}});
    EXPECT_EQ(document().toHtml(), manuscript);
    EXPECT_EQ(core->project().settings, settings);
    EXPECT_EQ(active_settings(*core)["styles"]["normal"]["fontSize"], 30);

    boxes().set_open_box(nullptr);
    EXPECT_FALSE(active_settings(*core)["styles"].contains(to_std(*id)));
}

}  // namespace
}  // namespace evrelle::editor::testing
