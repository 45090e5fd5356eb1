/*
 * Checks that a cached reading of a live text document is reused while nothing changes and rebuilt
 * after an edit. One test fills a document from a project, then alters it step by step. After a
 * step, the cached reading must give the same stream as one read afresh, and must not be the
 * object returned at the start. The later part checks that an encoded picture outlives an edit
 * elsewhere, and that a change of settings renews the reading.
 */
#include "common/error.h"
#include "model/mapping/block_steps.h"
#include "model/mapping/document.h"
#include "model/mapping/document_format.h"
#include "model/mapping/image_document.h"
#include "publish/engine/document_reading.h"
#include "publish/engine/reading_blocks.h"
#include "publish_engine/reading_support.h"
#include "support/test_support.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextTable>
#include <functional>
#include <gtest/gtest.h>

using namespace evrelle;
using namespace evrelle::publish;

namespace {

// The stream of a reading, or the sentence it was refused with.
Json outcome(const DocumentReading& reading, const model::ProjectRecord& project) {
    // Success gives a JSON object and refusal a JSON string, so two readings can be compared with
    // one equality check and is_object tells which of the two happened.
    try {
        const ReadStream stream = semantic_blocks(reading, Json::object(), project.settings);
        Json assets = Json::array();
        for (const auto& entry : stream.assets) assets.push_back(to_std(entry.first));
        return {{"blocks", stream.blocks}, {"assets", assets}};
    } catch (const Error& error) {
        return to_std(error.message());
    }
}

void set_block(QTextDocument& document, int paragraph, int property, const QString& value) {
    QTextCursor cursor(document.findBlockByNumber(paragraph));
    // The current format is fetched and written back with one property changed, so the block's
    // other properties are kept.
    QTextBlockFormat format = cursor.blockFormat();
    format.setProperty(property, value);
    cursor.setBlockFormat(format);
}

}  // namespace

TEST(ReadingCache, KeptReadingFollowsEveryEdit) {
    model::ProjectRecord project = evrelle::testing::reading_manuscript(
        {{"Chapter 1", ""}, {"It rained all night.", ""}, {"Then it stopped.", ""}, {"Chapter 2", ""}, {"Dry.", ""}});
    project.extra.set("images/pic", evrelle::testing::small_png(4));
    model::ImageDocument document;
    model::populate(document, project);
    ReadingCache cache;

    const auto kept = cache.reading(document, project);
    // Readings are compared by identity here: the same object must come back, not merely an equal
    // one.
    EXPECT_EQ(cache.reading(document, project), kept);

    // The steps run in this order on one document, so block numbers depend on earlier steps. The
    // scene break becomes block 2 and pushes "Chapter 2" from 3 to 4, which is where the picture
    // goes.
    const std::vector<std::pair<const char*, std::function<void()>>> edits{
        {"typing", [&] { QTextCursor(document.findBlockByNumber(2)).insertText("Suddenly "); }},
        {"style",
         [&] {
             set_block(document, 2, model::slot::PARAGRAPH_STYLE, "Heading 1");
             set_block(document, 2, model::slot::STYLE_ID, "heading1");
         }},
        {"scene break",
         [&] {
             QTextCursor cursor(document.findBlockByNumber(1));
             cursor.movePosition(QTextCursor::EndOfBlock);
             cursor.insertBlock();
             cursor.insertText(model::SCENE_BREAK_TEXT);
             set_block(document, 2, model::slot::BLOCK_KIND, "sceneBreak");
             set_block(document, 2, model::slot::BLOCK_ID, "scene");
         }},
        {"image",
         [&] {
             QTextCursor cursor(document.findBlockByNumber(4));
             QTextImageFormat image;
             image.setName(model::steps::image_resource_name("pic"));
             cursor.insertImage(image);
         }},
        {"undo", [&] { document.undo(); }},
        {"table", [&] { QTextCursor(document.findBlockByNumber(1)).insertTable(1, 2); }},
        {"undo table", [&] { document.undo(); }},
    };
    for (const auto& [name, edit] : edits) {
        edit();
        const auto again = cache.reading(document, project);
        const Json fresh = outcome(*read_document(document, project), project);
        EXPECT_EQ(outcome(*again, project), fresh) << name;
        EXPECT_NE(again, kept) << name;
    }
    EXPECT_TRUE(outcome(*cache.reading(document, project), project).is_object());

    // A picture already encoded is not encoded again after an edit elsewhere.
    {
        QTextCursor cursor(document.findBlockByNumber(1));
        QTextImageFormat image;
        image.setName(model::steps::image_resource_name("pic"));
        cursor.insertImage(image);
    }
    const auto with_picture = cache.reading(document, project);
    // Building the stream asks for the asset names, so the picture is encoded before the next
    // edit. The reading after that edit is not turned into a stream here.
    ASSERT_TRUE(outcome(*with_picture, project).is_object());
    QTextCursor(document.findBlockByNumber(0)).insertText("The ");
    const auto after_typing = cache.reading(document, project);
    EXPECT_EQ(after_typing->paragraphs[1].images.front(), with_picture->paragraphs[1].images.front());
    EXPECT_TRUE(after_typing->paragraphs[1].images.front()->is_encoded());

    // Settings the reading depends on (here the style levels) count as a change too.
    const auto before = cache.reading(document, project);
    project.settings["font"] = "Lora";
    // The document itself is untouched; the new font in the settings is the whole change.
    EXPECT_NE(cache.reading(document, project), before);
}
