// Images in the editing core: inserting, finding, selecting, aligning and deleting them; moving,
// resizing, re-wrapping and restacking; copying, pasting and their properties.
#include "image_fixture.h"

#include "common/error.h"
#include "common/json_writer.h"
#include "editor/core/clipboard_commands.h"
#include "editor/core/image_commands.h"
#include "editor/core/paste_records.h"
#include "layout/book_layout.h"
#include "model/mapping/block_steps.h"
#include "model/mapping/document_format.h"
#include "model/storage/package.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTextBlock>

using namespace evrelle;
using namespace evrelle::editor;
using namespace evrelle::editor::testing;
namespace slot = evrelle::model::slot;

namespace {

// The failure cases compare these texts in full with the message of the thrown Error, so a
// reworded message in the core has to be changed here as well.
constexpr const char* UNREADABLE = "The selected file could not be read as an image.";
constexpr const char* TOO_LARGE = "The selected image is too large to embed. Choose an image of at most 40 megapixels.";

// Counts the stored pictures by name: rfind with start 0 can match only at the beginning, so it is
// a prefix test, and its bool adds 0 or 1. An entry such as "attachments/big.bin" is in the same
// map and is not counted.
int image_entries(const model::ProjectRecord& project) {
    int count = 0;
    for (const auto& [name, bytes] : project.extra) count += name.rfind("images/", 0) == 0;
    return count;
}

// Builds clipboard data by hand, with the record and the picture bytes chosen separately, so that
// a test can pair a good half with a bad one. No plain picture is added, so a paste has only these
// two formats to read. The caller owns the result; a temporary passed on with get() lives until
// the end of that full expression.
std::unique_ptr<QMimeData> image_data(const QByteArray& record, const QByteArray& bytes) {
    auto data = std::make_unique<QMimeData>();
    data->setData(IMAGE_MIME, record);
    data->setData(IMAGE_BYTES_MIME, bytes);
    return data;
}

}  // namespace

// ---- images in the editor ----

TEST_F(ImageTest, InsertingScalesToTheColumnAndGivesThePictureAParagraphOfItsOwn) {
    install(book(1, 2));
    const QString first_id = block(0).blockFormat().stringProperty(slot::BLOCK_ID);
    // A position inside the paragraph forces a split: one paragraph becomes the text before, the
    // picture and the text after, hence the three blocks below.
    cursor().setPosition(block(0).position() + 5);
    const QString before = text();

    ASSERT_TRUE(core->images().insert_image(file("wide.jpg", picture_bytes({2000, 1000}, "JPEG", 80))));
    ASSERT_EQ(document().blockCount(), 3);
    // The first half keeps the id of the paragraph and the second half must get a different one,
    // otherwise two paragraphs would share an identity.
    EXPECT_EQ(block(0).blockFormat().stringProperty(slot::BLOCK_ID), first_id);
    EXPECT_EQ(block(1).text(), QString(QChar(0xFFFC)));
    // Joining the halves gives the old text back, which shows that the split neither lost a
    // character nor added one.
    EXPECT_EQ(block(0).text() + block(2).text(), before);
    // The text after the picture goes on in the look of the text before it.
    EXPECT_EQ(block(2).blockFormat().lineHeightType(), block(0).blockFormat().lineHeightType());
    EXPECT_DOUBLE_EQ(block(2).blockFormat().lineHeight(), block(0).blockFormat().lineHeight());
    EXPECT_DOUBLE_EQ(block(2).blockFormat().textIndent(), block(0).blockFormat().textIndent());
    EXPECT_NE(block(2).blockFormat().stringProperty(slot::BLOCK_ID), first_id);
    // A first-line indent would push a picture as wide as the column out of it, so the picture's
    // paragraph has none.
    EXPECT_EQ(block(1).blockFormat().textIndent(), 0);

    const ImageFragment image = first_image();
    ASSERT_TRUE(image.valid());
    // The picture is 2000 by 1000 pixels and the column 432 wide, so the scale is 0.216 and the
    // height becomes 216.
    EXPECT_DOUBLE_EQ(image.format.width(), 432);
    EXPECT_DOUBLE_EQ(image.format.height(), 216);
    // Typing after the picture is in the manuscript's font, not the image's format.
    EXPECT_FALSE(cursor().charFormat().isImageFormat());
    EXPECT_EQ(cursor().block().blockNumber(), 2);

    const model::ProjectRecord record = captured();
    const Json run = record.blocks[1]["runs"][0]["image"];
    // A record holds 15 twips for each pixel: 432 * 15 = 6480.
    EXPECT_EQ(run["width"], 6480);  // the column, in twips
    const QByteArray* stored = record.extra.get("images/" + run["id"].get<std::string>());
    ASSERT_TRUE(stored);
    // The file was a JPEG, yet the stored entry begins with the PNG signature: inserting from a
    // file encodes the picture anew, while pasting keeps the bytes it was given. The escape ends
    // after 89 because P is not a hexadecimal digit.
    EXPECT_TRUE(stored->startsWith("\x89PNG"));
    EXPECT_NO_THROW(model::validate(record));

    // One undo step.
    core->undo();
    // A single undo has to take back the split, the new paragraph and the image together, so both
    // the text and the block count are compared.
    EXPECT_EQ(text(), before);
    EXPECT_EQ(document().blockCount(), 1);
}

TEST_F(ImageTest, SmallPicturesKeepTheirSizeAndAnEmptyParagraphKeepsItsIdentity) {
    install(book(1, 2));
    cursor().movePosition(QTextCursor::End);
    cursor().insertBlock();
    core->images().insert_image(file("small.png", picture_bytes({100, 50})));
    core->images().insert_image(file("small-again.png", picture_bytes({100, 50})));
    const std::vector<ImageFragment> images = core->images().all_image_fragments();
    ASSERT_EQ(images.size(), 2u);
    // The picture is narrower than the column and is not enlarged to fill it.
    EXPECT_DOUBLE_EQ(images[0].format.width(), 100);
    // The same picture twice is stored once.
    EXPECT_EQ(images[0].format.name(), images[1].format.name());
    // Both fragments carry the same resource name, so they share one package entry; an entry that
    // is dropped while one of them remains would break the other.
    EXPECT_EQ(image_entries(core->project()), 1);

    // A picture taller than a record can hold shrinks, its ratio kept.
    core->images().insert_image(file("tall.png", picture_bytes({200, 5000})));
    // The last fragment in document order is the new one, because each insertion leaves the cursor
    // behind its picture.
    const ImageFragment tall = core->images().all_image_fragments().back();
    EXPECT_DOUBLE_EQ(tall.format.height(), model::MAX_IMAGE_PIXELS);
    // The width follows the height by the same factor, MAX_IMAGE_PIXELS / 5000, applied to 200.
    EXPECT_NEAR(tall.format.width(), 200 * model::MAX_IMAGE_PIXELS / 5000, 1e-9);
    EXPECT_NO_THROW(model::validate(captured()));
}

// An unusable file is reported by a thrown Error with a text for the user, not by a false result.
// The cases share one document, so a trace left by one of them would also fail those after it.
TEST_F(ImageTest, FilesThatCannotBeUsedChangeNothing) {
    // Half of a real JPEG still starts with a proper header, so this case reaches further into the
    // reading than a file that is no picture at all. The claimed 50000 by 50000 PNG stands for
    // 2500 megapixels and gets the size message instead of the unreadable one.
    const QByteArray jpeg = picture_bytes({400, 300}, "JPEG", 80);
    const std::pair<QString, const char*> cases[] = {
        {file("notes.png", "These are my notes, not a picture."), UNREADABLE},
        {file("cut.jpg", jpeg.left(jpeg.size() / 2)), UNREADABLE},
        {file("drawing.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"9\" height=\"9\"/>"), UNREADABLE},
        {file("huge.png", evrelle::testing::png_claiming(50000, 50000)), TOO_LARGE},
        {folder.filePath("missing.png"), UNREADABLE},
    };
    install(book(1, 3));
    const QString before = text();
    for (const auto& [path, message] : cases) {
        SCOPED_TRACE(path.toStdString());
        try {
            core->images().insert_image(path);
            // Reached only when nothing was thrown; without it a silent success would pass the
            // message check by skipping it.
            ADD_FAILURE() << "inserted";
        } catch (const Error& error) {
            EXPECT_EQ(error.message(), message);
        }
        EXPECT_EQ(text(), before);
        // The picture must not be stored before it is known to be usable, or a refused file would
        // leave an entry that nothing refers to.
        EXPECT_TRUE(core->project().extra.empty());
        EXPECT_FALSE(document().isUndoAvailable());
    }
}

TEST_F(ImageTest, PicturesThatWouldOverfillThePackageAreRefused) {
    model::ProjectRecord project = book(1, 3);
    // The filler leaves 64 bytes below the limit, less than a PNG of 300 by 200 needs, so the
    // refusal comes from the total size and not from the picture itself.
    project.extra.set("attachments/big.bin", QByteArray(int(model::MAX_PACKAGE_BYTES - 64), 'x'));
    install(project);
    const QString before = text();
    try {
        core->images().insert_image(file("photo.png", picture_bytes({300, 200})));
        ADD_FAILURE() << "inserted";
    } catch (const Error& error) {
        EXPECT_EQ(error.message(), package_limit_message());
    }
    EXPECT_EQ(text(), before);
    // The filler stays in the map, so the check counts picture entries instead of expecting an
    // empty map.
    EXPECT_EQ(image_entries(core->project()), 0);
}

TEST_F(ImageTest, SelectedImagesAlignDeleteAndReportTheirState) {
    model::ProjectRecord project = book();
    add_image(project, {{"width", 4500}, {"height", 3000}});
    install(project);
    EXPECT_FALSE(core->images().selected_image_state());
    select_first_image();
    const int position = first_image().position();
    // Selecting an image puts the cursor directly before its character, the same position that the
    // state reports.
    EXPECT_EQ(cursor().position(), position);

    std::optional<ImageState> state = core->images().selected_image_state();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->position, position);
    EXPECT_EQ(state->layout, "inline");
    EXPECT_EQ(state->alignment, Qt::AlignLeft);

    EXPECT_TRUE(core->images().align_selected_image(Qt::AlignHCenter));
    EXPECT_EQ(core->images().selected_image_state()->alignment, Qt::AlignHCenter);
    EXPECT_FALSE(cursor().hasSelection());

    const int length = document().characterCount();
    EXPECT_TRUE(core->images().delete_selected_image());
    // An image is one character of the document. Deleting it shortens the text by exactly one, so
    // its paragraph stays.
    EXPECT_EQ(document().characterCount(), length - 1);
    EXPECT_FALSE(core->images().selected_position());
    EXPECT_EQ(image_entries(core->project()), 1);  // the bytes stay
    core->undo();
    // Undo restores the character only in the document; the picture can be shown again because its
    // package entry was kept.
    EXPECT_TRUE(first_image().valid());
}

// The cases fix the order of the tests: an object in front beats one behind, whatever their
// stacking order; then the higher order wins; at equal order a text box beats an image; and if all
// that is equal the earlier candidate wins. In the first case the image behind has order 10 and
// still loses to the one in front at 0.
TEST_F(ImageTest, TheTopmostFloatingObjectWins) {
    using Kind = FloatingObject::Kind;
    struct Case {
        const char* name;
        std::vector<FloatingCandidate> candidates;
        size_t winner;
    } cases[] = {
        {"front at 0 over behind at 10", {{Kind::image, true, 10}, {Kind::image, false, 0}}, 1},
        {"higher stacking order", {{Kind::image, false, 1}, {Kind::image, false, 2}}, 1},
        {"text box over image at equal order", {{Kind::image, false, 0}, {Kind::text_box, false, 0}}, 1},
        {"image above a lower text box", {{Kind::text_box, false, 0}, {Kind::image, false, 1}}, 1},
        {"first of equals", {{Kind::image, false, 3}, {Kind::image, false, 3}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(topmost_candidate(c.candidates), c.winner);
    }
    // No candidates give an empty optional, so index 0 can't be mistaken for a hit.
    EXPECT_FALSE(topmost_candidate({}));
}

TEST_F(ImageTest, TheObjectCacheLeavesMasterSpacersOutAndFollowsEdits) {
    model::ProjectRecord project = book();
    add_image(project, {{"width", 1500}, {"height", 1500}});
    add_image(project, {{"width", 1500}, {"height", 1500}, {"masterSpacer", true}});
    project.blocks[1]["runs"].push_back(Json{{"textBox", {{"id", to_std(uid())}, {"page", 0}}}});
    install(project);
    const std::vector<FloatingObject>& objects = core->images().object_fragments();
    // Three objects were added, but the master spacer is left out. The first image has no floating
    // layout and is listed all the same, so the list is not limited to floating images.
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0].kind, FloatingObject::Kind::image);
    EXPECT_EQ(objects[1].kind, FloatingObject::Kind::text_box);
    // The position is copied as a number before the edit, because the list is read again after it.
    const int box = objects[1].position;
    cursor().setPosition(0);
    cursor().insertText(QStringLiteral("ab"));
    // Two letters typed at the start move the box by two; a cached position that was not shifted
    // would still give the old value.
    EXPECT_EQ(core->images().object_fragments()[1].position, box + 2);

    // Typing between objects keeps their records; a change of a record and a removed object show.
    QTextCursor at_box(core->document());
    at_box.setPosition(box + 2);
    at_box.setPosition(box + 3, QTextCursor::KeepAnchor);
    QTextCharFormat format = at_box.charFormat();
    // Only the format of the box's single character changes here. No text is added or removed, so
    // the cache can't rely on positions alone to notice it.
    format.setProperty(model::slot::TEXT_BOX_DATA, QString::fromStdString(write_json(Json{{"id", "moved"}, {"page", 1}})));
    at_box.setCharFormat(format);
    ASSERT_EQ(core->images().object_fragments().size(), 2u);
    EXPECT_EQ(json_text(core->images().object_fragments()[1].record, "id"), "moved");
    QTextCursor at_image(core->document());
    at_image.setPosition(core->images().object_fragments()[0].position);
    at_image.deleteChar();
    ASSERT_EQ(core->images().object_fragments().size(), 1u);
    // The box stood at box + 2 and one character before it was removed, which leaves box + 1.
    EXPECT_EQ(core->images().object_fragments()[0].position, box + 1);
}

// ---- moving, resizing and re-wrapping ----

TEST_F(ImageTest, DraggingStaysOnThePagesAndUndoesInOneStep) {
    model::ProjectRecord project = book(60, 60);
    add_image(project, {{"layout", "front"}, {"x", 50}, {"y", 60}, {"page", 0}, {"floatWidth", 1500}, {"floatHeight", 1500},
                        {"anchor", {{"hRelative", "margin"}, {"vRelative", "paragraph"}}}});
    install(project);
    // More than two pages are needed, as the drag below goes to page index 2.
    ASSERT_GT(core->page_layout().pages(), 2);
    select_first_image();
    ImageCommands& images = core->images();
    ASSERT_TRUE(images.begin_image_move());
    images.update_image_move(0, {900, -40});
    std::optional<layout::PageRect> rect = images.floating_image_rect(first_image());
    // The page is 576 wide and the image 1500 / 15 = 100, so x = 900 is held at 476 and y = -40 at
    // 0: the whole image stays on the page.
    EXPECT_EQ(rect->rect.topLeft(), QPointF(576 - 100, 0));
    images.update_image_move(2, {10, 20});
    // A page number past the end is taken as the last page, which the check after the drag
    // confirms.
    images.update_image_move(99, {10, 20});
    images.finish_image_move();
    rect = images.floating_image_rect(first_image());
    EXPECT_EQ(rect->page, core->page_layout().pages() - 1);
    EXPECT_EQ(rect->rect.topLeft(), QPointF(10, 20));
    // A moved Word image stays where it was dropped.
    EXPECT_FALSE(model::image_anchor_data(first_image().format));

    core->undo();
    EXPECT_TRUE(model::image_anchor_data(first_image().format));
    EXPECT_DOUBLE_EQ(first_image().format.doubleProperty(slot::IMAGE_FLOAT_X), 50);
    // Three updates went into one step between begin and finish, so a single undo empties the
    // stack.
    EXPECT_FALSE(document().isUndoAvailable());
}

// Sizes start from twips / 15, so 4500 by 3000 is 300 by 200. A pull of 400 asks for 700 and stops
// at the column: 432 by 288. A pull of -10000 stops at 24 on each side separately, where the ratio
// gives way, since 24 wide would be only 16 high. The last image, 100 by 2000, would become 150 by
// 3000; its height is capped and its width follows as a twentieth.
TEST_F(ImageTest, TheHandleResizesInRatioBetweenItsLimits) {
    struct Case {
        const char* name;
        Json image;
        double dx;
        QSizeF size;
    } cases[] = {
        {"to the column", {{"width", 4500}, {"height", 3000}}, 400, {432, 288}},
        {"to the floor on each side", {{"width", 4500}, {"height", 3000}}, -10000, {24, 24}},
        {"a floating image", {{"layout", "square"}, {"floatWidth", 4500}, {"floatHeight", 3000}}, 30, {330, 220}},
        {"no taller than a record holds", {{"width", 1500}, {"height", 30000}}, 50, {model::MAX_IMAGE_PIXELS / 20, model::MAX_IMAGE_PIXELS}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model::ProjectRecord project = book();
        add_image(project, c.image);
        install(project);
        select_first_image();
        ASSERT_TRUE(core->images().begin_image_resize());
        // The distance is measured from the start of the drag, not from the last update: 15 and
        // then 30 must make a 300 wide image 330, not 345.
        core->images().update_image_resize(c.dx / 2);
        core->images().update_image_resize(c.dx);
        core->images().finish_image_resize();
        const ImageFragment image = first_image();
        const bool floating = c.image.contains("layout");
        // A floating image keeps its size in properties of its own, because the width of its
        // character in the line is only a placeholder.
        const QSizeF size = floating ? QSizeF(image.format.doubleProperty(slot::IMAGE_FLOAT_WIDTH),
                                              image.format.doubleProperty(slot::IMAGE_FLOAT_HEIGHT))
                                     : QSizeF(image.format.width(), image.format.height());
        EXPECT_NEAR(size.width(), c.size.width(), 1e-9);
        EXPECT_NEAR(size.height(), c.size.height(), 1e-9);
        EXPECT_NO_THROW(model::validate(captured()));
        core->undo();
        EXPECT_FALSE(document().isUndoAvailable());
    }
}

TEST_F(ImageTest, SwitchingTheWrapKeepsThePictureWhereItShowed) {
    model::ProjectRecord project = book(3, 30);
    add_image(project, {{"width", 3000}, {"height", 1500}});
    install(project);
    select_first_image();
    ImageCommands& images = core->images();
    const layout::PageRect shown = *images.image_page_rect(first_image());

    EXPECT_FALSE(images.change_selected_image_z(1));  // inline images have no stacking order
    EXPECT_TRUE(images.set_selected_image_layout("square"));
    // Asking for the layout it already has succeeds but adds no undo step; the count of undos
    // below depends on that.
    EXPECT_TRUE(images.set_selected_image_layout("square"));
    const layout::PageRect floated = *images.floating_image_rect(first_image());
    EXPECT_EQ(floated.page, shown.page);
    EXPECT_EQ(floated.rect, shown.rect);
    // The character of a floating image stays in the text at a width of 0.1, so it takes next to
    // no room in its line while the picture is drawn elsewhere.
    EXPECT_EQ(first_image().format.width(), 0.1);
    EXPECT_EQ(core->page_layout().page_map(), layout::PageMapKind::wrap);
    EXPECT_TRUE(core->page_layout().wrapped());

    EXPECT_TRUE(images.change_selected_image_z(1));
    EXPECT_TRUE(images.change_selected_image_z(1));
    EXPECT_EQ(first_image().format.intProperty(slot::IMAGE_Z), 2);

    EXPECT_TRUE(images.set_selected_image_layout("inline"));
    // Going back inline gives the line the real size again, 3000 / 15 = 200, in place of the 0.1,
    // and drops the stacking order, which has no meaning there.
    EXPECT_DOUBLE_EQ(first_image().format.width(), 200);
    EXPECT_FALSE(first_image().format.hasProperty(slot::IMAGE_Z));
    EXPECT_FALSE(images.set_selected_image_layout("tight"));

    // Each switch was one step.
    for (int step = 0; step < 4; ++step) core->undo();
    EXPECT_EQ(images.image_page_rect(first_image())->rect, shown.rect);
    EXPECT_FALSE(document().isUndoAvailable());
}

TEST_F(ImageTest, AWordAnchoredImageKeepsItsAnchorAcrossFloatingModes) {
    model::ProjectRecord project = book();
    add_image(project, {{"layout", "front"}, {"anchor", {{"hRelative", "margin"}, {"vRelative", "paragraph"}}},
                        {"floatWidth", 1500}, {"floatHeight", 1500}});
    install(project);
    select_first_image();
    EXPECT_TRUE(core->images().set_selected_image_layout("behind"));
    // A change between front and behind moves nothing, so the Word anchor still holds. Dragging,
    // by contrast, removes it.
    EXPECT_TRUE(model::image_anchor_data(first_image().format));
    EXPECT_EQ(first_image().format.width(), 0.1);
}

TEST_F(ImageTest, AReadOnlyCoreRefusesEveryImageCommand) {
    model::ProjectRecord project = book();
    add_image(project, {{"layout", "front"}, {"floatWidth", 1500}, {"floatHeight", 1500}});
    install(project);
    select_first_image();
    const QString photo = file("photo.png", picture_bytes({50, 50}));
    ImageCommands& images = core->images();
    // Copied while editing is still allowed, so the paste below has good data and can fail only
    // because the core is read-only.
    std::unique_ptr<QMimeData> copied = images.image_mime();
    ASSERT_TRUE(copied);
    core->set_read_only(true);
    auto runs = [&] {
        Json all = Json::array();
        for (const Json& record : captured().blocks) all.push_back(record["runs"]);
        return all;
    };
    const Json before = runs();
    EXPECT_FALSE(images.insert_image(photo));
    EXPECT_FALSE(images.align_selected_image(Qt::AlignRight));
    EXPECT_FALSE(images.delete_selected_image());
    // The image is in front, so inline would be a real change and not a request for the present
    // layout.
    EXPECT_FALSE(images.set_selected_image_layout("inline"));
    EXPECT_FALSE(images.change_selected_image_z(1));
    EXPECT_FALSE(images.begin_image_move());
    EXPECT_FALSE(images.begin_image_resize());
    EXPECT_FALSE(images.cut_selected_image());
    EXPECT_FALSE(images.paste_evrelle_image(copied.get()));
    EXPECT_FALSE(images.apply_image_properties(QSizeF(50, 50), "x"));
    EXPECT_TRUE(images.image_mime());  // copying is allowed
    EXPECT_EQ(runs(), before);
    EXPECT_EQ(image_entries(core->project()), 1);
    EXPECT_FALSE(document().isUndoAvailable());
}

// ---- the clipboard and properties ----

TEST_F(ImageTest, CopyingWritesTheRecordTheBytesAndThePicture) {
    model::ProjectRecord project = book();
    const QString id = add_image(project, {{"width", 6480}, {"height", 4320}, {"altText", "Café map"}});
    project.blocks[0]["paragraph"]["alignment"] = 4;
    install(project);
    select_first_image();
    std::unique_ptr<QMimeData> data = core->images().image_mime();
    ASSERT_TRUE(data);
    // The record is compared byte for byte, so key order, spacing and the decimal point all count.
    // Sizes are in pixels: 6480 / 15 = 432 and 4320 / 15 = 288. In the raw string the escape of
    // the é is six plain characters, as the writer puts them out.
    EXPECT_EQ(data->data(IMAGE_MIME),
              R"({"version": 1, "width": 432.0, "height": 288.0, "alignment": 4, "altText": "Caf\u00e9 map"})");
    EXPECT_EQ(data->data(IMAGE_BYTES_MIME), *core->project().extra.get("images/" + to_std(id)));
    // The plain picture has the pixels of the stored file, 300 by 200, not the 432 by 288 at which
    // it is shown.
    EXPECT_EQ(qvariant_cast<QImage>(data->imageData()).size(), QSize(300, 200));

    // A floating image copies its float size and pastes inline at that size.
    core->images().set_selected_image_layout("front");
    data = core->images().image_mime();
    // The size must come from the float properties; the width of the format would give 0.1.
    EXPECT_EQ(parse_json(data->data(IMAGE_MIME))->at("width"), 432.0);
    cursor().movePosition(QTextCursor::End);
    ASSERT_TRUE(core->images().paste_evrelle_image(data.get()));
    const ImageFragment pasted = core->images().all_image_fragments().back();
    EXPECT_EQ(image_layout_mode(pasted.format), "inline");
    EXPECT_DOUBLE_EQ(pasted.format.width(), 432);

    // Without its package entry nothing is copied, and copy takes the text selection instead.
    core->project().extra.clear();
    select_first_image();
    EXPECT_FALSE(core->images().image_mime());
    cursor().setPosition(0);
    cursor().setPosition(4, QTextCursor::KeepAnchor);
    core->clipboard().copy();
    EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasFormat(IMAGE_MIME));
    // Four selected letters arrive as text, which shows that copy did not stop at the image that
    // can't be copied.
    EXPECT_EQ(QGuiApplication::clipboard()->text().size(), 4);
}

TEST_F(ImageTest, PastingAnImageGivesItAParagraphOfItsOwn) {
    install(book(1, 3));
    const QByteArray bytes = picture_bytes({60, 40}, "JPEG", 90);
    // Missing or unusable values fall back one by one. No size gives the picture's own 60 by 40;
    // width 0 is ignored while the string "20" is read as a number; an alignment that is no number
    // becomes 1, left. 132 is 128 + 4, vertical and horizontal centre, and passes unchanged. 9000
    // by 3000 is scaled down on both sides, so 3 to 1 remains.
    const std::tuple<const char*, QSizeF, int> sizes[] = {
        {R"({"version": 1, "width": 90.0, "height": 30.0, "alignment": 132, "altText": "Lamp"})", {90, 30}, 132},
        {R"({"version": 1})", {60, 40}, 1},
        {R"({"width": 0, "height": "20", "alignment": "centre"})", {60, 20}, 1},
        {R"({"width": 9000, "height": 3000})", {model::MAX_IMAGE_PIXELS, model::MAX_IMAGE_PIXELS / 3}, 1},
    };
    for (const auto& [record, size, alignment] : sizes) {
        SCOPED_TRACE(record);
        install(book(1, 3));
        const QString words = text();
        cursor().setPosition(6);
        ASSERT_TRUE(core->images().paste_evrelle_image(image_data(record, bytes).get()));
        ASSERT_EQ(document().blockCount(), 3);
        EXPECT_EQ(block(0).text() + block(2).text(), words);
        const ImageFragment image = first_image();
        EXPECT_DOUBLE_EQ(image.format.width(), size.width());
        EXPECT_DOUBLE_EQ(image.format.height(), size.height());
        // The bytes are kept as they came; the paragraph after the picture has the text's look.
        const auto id = model::steps::image_id_from_resource(image.format.name());
        // The JPEG is stored exactly as it was copied, so repeated copying and pasting costs no
        // quality.
        EXPECT_EQ(*core->project().extra.get(model::steps::image_extra_name(*id)), bytes);
        EXPECT_DOUBLE_EQ(block(2).blockFormat().textIndent(), block(0).blockFormat().textIndent());
        EXPECT_EQ(block(2).blockFormat().lineHeight(), block(0).blockFormat().lineHeight());
        EXPECT_EQ(int(block(1).blockFormat().alignment()), alignment);
        core->undo();
        EXPECT_EQ(text(), words);
    }
}

// A paste reports unreadable data with false and does not throw. Either half can spoil it: bytes
// that are no picture or are empty, a record that is not JSON or not an object, or a size that is
// neither a number nor a string holding one. A size of 0, in the test above, only falls back.
TEST_F(ImageTest, PastesThatCannotBeReadChangeNothing) {
    install(book(1, 3));
    const QByteArray bytes = picture_bytes({60, 40});
    const std::pair<QByteArray, QByteArray> cases[] = {
        {R"({"version": 1})", "not a picture"},
        {R"({"version": 1})", QByteArray()},
        {"{not json", bytes},
        {"[1, 2]", bytes},
        {R"({"width": "wide"})", bytes},
        {R"({"height": true})", bytes},
    };
    const QString before = text();
    for (const auto& [record, picture] : cases) {
        SCOPED_TRACE(record.toStdString());
        EXPECT_FALSE(core->images().paste_evrelle_image(image_data(record, picture).get()));
        EXPECT_EQ(text(), before);
        // Good bytes come with a bad record in several cases, so the record has to be checked
        // before the picture is stored.
        EXPECT_TRUE(core->project().extra.empty());
    }
    // Through paste, image data alone (another program's picture) pastes nothing.
    QMimeData foreign;
    foreign.setImageData(QImage(5, 5, QImage::Format_RGB32));
    EXPECT_FALSE(core->clipboard().paste(&foreign));
    EXPECT_EQ(text(), before);
}

TEST_F(ImageTest, CutCopiesThenDeletesInOneStep) {
    model::ProjectRecord project = book();
    add_image(project, {{"width", 1500}, {"height", 1500}});
    install(project);
    select_first_image();
    core->clipboard().cut();
    EXPECT_FALSE(first_image().valid());
    EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat(IMAGE_MIME));
    cursor().movePosition(QTextCursor::End);
    core->clipboard().paste();
    EXPECT_TRUE(first_image().valid());
    core->undo();
    // The first undo takes back the paste and the second the cut, so the cut's deletion has to be
    // one step.
    core->undo();
    EXPECT_TRUE(first_image().valid());
    // The image is again the last character of the first paragraph, its place before the cut, and
    // not at the end of the document where it was pasted.
    EXPECT_EQ(first_image().position(), int(block(0).text().size()) - 1 + block(0).position());
}

TEST_F(ImageTest, PropertiesWriteOnlyWhatChanged) {
    model::ProjectRecord project = book();
    add_image(project, {{"width", 1500}, {"height", 750}, {"altText", "Old text"}});
    install(project);
    select_first_image();
    const std::optional<ImageProperties> start = core->images().selected_image_properties();
    ASSERT_TRUE(start);
    EXPECT_DOUBLE_EQ(start->width, 100);
    EXPECT_EQ(start->alt_text, "Old text");

    // No change at all is no step; a blank alternative text keeps the old one.
    EXPECT_TRUE(core->images().apply_image_properties(std::nullopt, "   "));
    EXPECT_FALSE(document().isUndoAvailable());
    EXPECT_TRUE(core->images().apply_image_properties(QSizeF(144, 72), ""));
    EXPECT_DOUBLE_EQ(first_image().format.width(), 144);
    EXPECT_EQ(first_image().format.stringProperty(slot::IMAGE_ALT_TEXT), "Old text");
    EXPECT_TRUE(core->images().apply_image_properties(std::nullopt, " New text "));
    // The blanks around the new text are trimmed before it is stored.
    EXPECT_EQ(first_image().format.stringProperty(slot::IMAGE_ALT_TEXT), "New text");
    EXPECT_DOUBLE_EQ(first_image().format.width(), 144);
    core->undo();
    // Two undos reach the first size, one for the text and one for the size; the call that changed
    // nothing must not have added a third step.
    core->undo();
    EXPECT_DOUBLE_EQ(first_image().format.width(), 100);
}
