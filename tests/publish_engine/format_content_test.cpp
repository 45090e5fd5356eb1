/*
 * Checks the reading blocks made from a manuscript and the Format record in its settings. A
 * project is built by formatted, loaded into an ImageDocument, read by read_document and passed
 * with an edition choice and the settings to semantic_blocks; read wraps these steps. The settings
 * must be final before that last call, since the Format record reaches the blocks through them.
 * The tests then look at block order, ids, regions, heading groups and picture assets, and at the
 * errors for an edition that cannot be used.
 */
#include "model/mapping/document.h"
#include "model/mapping/image_document.h"
#include "publish/engine/document_reading.h"
#include "publish/engine/reading_blocks.h"
#include "publish_engine/reading_support.h"
#include "publishing/book.h"
#include "publishing/edition_record.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace evrelle;
using namespace evrelle::publish;

namespace {

// A manuscript with a Format record of its own defaults.
model::ProjectRecord formatted(const std::vector<evrelle::testing::Para>& paragraphs) {
    // The paragraphs must be in the project before metadata runs, because the record is made from
    // that project. It goes under "publishing", where the tests change it before a read.
    model::ProjectRecord project = evrelle::testing::reading_manuscript(paragraphs);
    project.settings["publishing"] = publishing::metadata(project);
    return project;
}

struct Read {
    std::shared_ptr<const DocumentReading> reading;
    ReadStream stream;
};

// An edition without formatEditionId, such as the default empty object, reads the Format record as
// it stands; an id picks one of its saved editions. The document is local, so the caller gets only
// the reading and the stream.
Read read(const model::ProjectRecord& project, const Json& edition = Json::object()) {
    model::ImageDocument document;
    model::populate(document, project);
    Read result{read_document(document, project), {}};
    result.stream = semantic_blocks(*result.reading, edition, project.settings);
    return result;
}

}  // namespace

TEST(FormatContent, ReadsTheFormatRecordAsTheCurrentEdition) {
    const model::ProjectRecord project =
        formatted({{"Chapter 1", "Heading 1"}, {"The Storm", "Heading 2"}, {"It rained.", ""}, {"* * *", ""}, {"Later.", ""},
                   {"Chapter 2", "Heading 1"}, {"Dry.", ""}});
    const Json blocks = read(project).stream.blocks;
    // At least one block is expected for each of the seven paragraphs, and ASSERT stops here so
    // that the fixed indexes below stay inside the array.
    ASSERT_GE(blocks.size(), 7u) << blocks.dump(1);

    const Json& opener = blocks[0];
    EXPECT_EQ(opener["kind"], "chapter");
    EXPECT_EQ(opener["region"], "body");
    EXPECT_EQ(opener["countsTowardCompletion"], true);
    EXPECT_EQ(opener["chapterIndex"], 0);
    EXPECT_EQ(opener["sourceIndex"], 0);
    EXPECT_EQ(opener["manuscriptSourceIndex"], 0);
    // The chapter's subtitle is the second heading of the opener's group.
    EXPECT_EQ(opener["headingGroup"], opener["id"]);
    EXPECT_EQ(opener["headingGroupOpening"], true);
    EXPECT_EQ(blocks[1]["kind"], "heading");
    EXPECT_EQ(blocks[1]["headingGroup"], opener["id"]);
    EXPECT_EQ(blocks[1]["headingGroupEnd"], true);

    // The count rises only on chapter blocks, so the two openers must carry 0 and 1 in stream
    // order whatever stands between them.
    int chapters = 0;
    for (const Json& block : blocks) {
        EXPECT_TRUE(block.contains("sourceIndex"));
        if (block["kind"] == "chapter") {
            EXPECT_EQ(block["chapterIndex"], chapters++);
        }
        if (block["kind"] == "sceneBreak") {
            // The set of keys is closed: a further key on a scene break, such as a region, fails
            // and prints its name.
            for (const auto& [key, value] : block.items())
                EXPECT_TRUE(key == "id" || key == "sourceIndex" || key == "sectionId" || key == "kind" || key == "text" ||
                            key == "manuscriptSourceIndex")
                    << key;
        }
    }
    EXPECT_EQ(chapters, 2);
}

TEST(FormatContent, ChosenEditionMustExistAndBeCurrent) {
    model::ProjectRecord project = formatted({{"Chapter 1", "Heading 1"}, {"It rained.", ""}});
    EXPECT_EQ(evrelle::testing::error_of([&] { read(project, {{"formatEditionId", "gone"}}); }),
              "The selected Format edition no longer exists. Choose its content again in Read Edition.");

    const Read current = read(project);
    Json edition = project.settings["publishing"];
    edition.erase("editions");
    edition["id"] = "e1";
    edition["label"] = "Ebook";
    // The id "e1" can now be found, so the refusal below comes from this revision, which does not
    // match the manuscript's.
    edition["sourceRevision"] = "stale";
    project.settings["publishing"]["editions"] = Json::array({edition});
    EXPECT_EQ(evrelle::testing::error_of([&] { read(project, {{"formatEditionId", "e1"}}); }),
              "The selected Format edition is out of date. Update it in Format before publishing.");

    // Brought up to date, the edition reads; its blocks carry the composed ids.
    model::ImageDocument document;
    model::populate(document, project);
    const auto reading = read_document(document, project);
    // The revision is computed before it is stored in the edition. It therefore must not depend on
    // the stored editions, or the read below would be refused again.
    project.settings["publishing"]["editions"][0]["sourceRevision"] = to_std(publishing::source_revision(*reading->snapshot));
    const Json blocks = read(project, {{"formatEditionId", "e1"}}).stream.blocks;
    EXPECT_EQ(blocks[0]["kind"], "chapter");
    EXPECT_EQ(blocks[1]["id"], "source:p1");
    EXPECT_EQ(blocks[1]["sectionId"], blocks[0]["id"]);
}

TEST(FormatContent, PicturesOfTheFormatDataJoinTheAssets) {
    model::ProjectRecord project = formatted({{"Chapter 1", "Heading 1"}, {"It rained.", ""}, {"", ""}});
    project.extra.set("images/inline", evrelle::testing::small_png(1));
    project.extra.set("images/logo", evrelle::testing::small_png(2));
    // The third paragraph was left empty so that its runs can become a picture. The id "inline"
    // matches "images/inline" in extra, as asset_id "logo" below matches "images/logo".
    project.blocks[2]["runs"] = Json::array({{{"image", {{"id", "inline"}, {"altText", "Rain"}}}}});
    Json& record = project.settings["publishing"];
    record["matterSections"] = Json::array({{{"id", "colophon"},
                                             {"kind", "Colophon"},
                                             {"origin", "edition"},
                                             {"region", "back"},
                                             {"title", "Colophon"},
                                             {"contentElements",
                                              Json::array({{{"id", "colophon:0"},
                                                            {"kind", "GraphicElement"},
                                                            {"asset_id", "logo"},
                                                            {"alt_text", "Press mark"}}})}}});
    const ReadStream stream = read(project).stream;
    EXPECT_EQ(stream.assets.size(), 2u);
    QStringList alts;
    for (const Json& block : stream.blocks)
        for (const Json& run : block.value("runs", Json::array()))
            if (run.contains("image")) {
                // A manuscript run holds its image as an object with an id, while a stream run
                // holds a string that must be a key of assets.
                EXPECT_TRUE(stream.assets.count(QString::fromStdString(run["image"])));
                alts << QString::fromStdString(run["alt"]);
            }
    EXPECT_TRUE(alts.contains("Press mark")) << alts.join(",").toStdString();
}

TEST(FormatContent, BookDetailsReplaceTheEditionsPages) {
    model::ProjectRecord project = formatted({{"Chapter 1", "Heading 1"}, {"It rained.", ""}});
    model::ImageDocument document;
    model::populate(document, project);
    const std::vector<publishing::Section> details{evrelle::testing::details_section("Dedication", "front", "", {"For N."})};
    const Json blocks = semantic_blocks(*read_document(document, project), Json::object(), project.settings, details).blocks;
    EXPECT_EQ(blocks[0]["id"], "book-details:dedication:heading");
    EXPECT_EQ(blocks[0]["region"], "front");
    // This heading comes from the book details and not from a paragraph, so it has no manuscript
    // position to carry.
    EXPECT_FALSE(blocks[0].contains("manuscriptSourceIndex"));
    EXPECT_EQ(blocks[1]["text"], "For N.");
    EXPECT_EQ(blocks[2]["kind"], "chapter");
}

TEST(FormatContent, OpeningMaterialCarriesNoReviewLabel) {
    const model::ProjectRecord project =
        formatted({{"Night Roads", ""}, {"by R. Vale", ""}, {"Chapter 1", "Heading 1"}, {"It rained.", ""}});
    const Json blocks = read(project).stream.blocks;
    ASSERT_GE(blocks.size(), 3u) << blocks.dump(1);
    EXPECT_EQ(blocks.dump().find(to_std(publishing::OPENING_MATERIAL_LABEL)), std::string::npos) << blocks.dump(1);
    // The two paragraphs before the first chapter heading form a front section. Its opener is
    // still emitted, with empty heading and text, so "Night Roads" is block 1 and not block 0.
    const Json& opener = blocks[0];
    EXPECT_EQ(opener["region"], "front");
    EXPECT_EQ(opener["heading"], "");
    EXPECT_EQ(opener["text"], "");
    EXPECT_EQ(opener["includeInNavigation"], false);
    EXPECT_EQ(blocks[1]["text"], "Night Roads");
}
