/*
 * Checks the fingerprint that tells whether a manuscript's publishable content has changed.
 * fingerprint_records lists the document's blocks, its HTML, its pictures and the Format content,
 * and the fingerprint is the SHA-256 of that list once encoded. FingerprintCache keeps the value
 * between calls and must agree with a fresh computation after each edit, without computing again
 * when nothing changed. The fixture supplies an editing core with two paragraphs and a Format
 * record, so that the edits go through the real commands.
 */
#include "common/digest.h"
#include "common/json_writer.h"
#include "editor/core/editing_core.h"
#include "editor/core/image_commands.h"
#include "editor/core/special_text_commands.h"
#include "editor/core/style_commands.h"
#include "editor/core/typing_commands.h"
#include "fixtures/paragraph_records.h"
#include "fixtures/pictures.h"
#include "publish/checks/manuscript_fingerprint.h"
#include "support/test_support.h"

#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTextImageFormat>
#include <QUrl>
#include <QTextBlock>
#include <QTextDocument>
#include <gtest/gtest.h>
#include <memory>

namespace evrelle::publish {
namespace {

// "extra" is not one of the keys that enter the fingerprint, and backMatter and matterSections are
// absent, so both the filtering and the filling with null can be seen.
const Json FORMAT = Json::parse(R"({"setup": {"trim": "5x8"}, "editions": [{"id": "e1", "name": "Print"}],
                                    "frontMatter": [], "extra": 1})");

class FingerprintTest : public ::testing::Test {
protected:
    // The fonts are made ready before the core exists, and the Format record is put into the
    // project before set_project hands it over.
    void SetUp() override {
        evrelle::testing::ensure_bundled_fonts();
        core = std::make_unique<editor::EditingCore>();
        model::ProjectRecord project = evrelle::testing::manuscript_of(
            {QStringLiteral("First paragraph of the story."), QStringLiteral(u"Second, with caf\u00e9.")});
        project.settings["publishing"] = FORMAT;
        core->set_project(project);
        core->repaginate();
    }

    // Computes from scratch, without a cache, and so serves as the reference for the kept values.
    QString fresh() const { return manuscript_fingerprint(core->document(), core->project().settings); }
    // The commands work at the core's own cursor, so moving a separate QTextCursor is not enough;
    // it has to be handed back.
    void caret_at_end() {
        QTextCursor cursor(core->document());
        cursor.movePosition(QTextCursor::End);
        core->set_cursor(cursor);
    }
    // The file closes when it goes out of scope, so the bytes are written out before the caller
    // opens the path. EXPECT is used because ASSERT cannot return from a function with a result.
    QString picture_file() {
        const QString path = dir.filePath(QStringLiteral("p.png"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(evrelle::testing::picture_bytes({40, 20}));
        return path;
    }

    // Members are destroyed in reverse order, so the core goes before the directory that holds its
    // picture file.
    QTemporaryDir dir;
    std::unique_ptr<editor::EditingCore> core;
};

TEST(Fingerprint, WithoutDocumentOrFormatItIsTheEmptyPlainRecord) {
    EXPECT_EQ(manuscript_fingerprint(nullptr, Json::object()),
              QString::fromLatin1(sha256_hex(R"([{"kind":"plain","style":"","text":""}])")));
    // Only the five Format keys enter, absent ones as null; a true publishMatterOnly leaves it out.
    EXPECT_EQ(fingerprint_records(nullptr, Json{{"publishing", FORMAT}}).back(),
              Json::parse(R"({"formatContent": {"setup": {"trim": "5x8"}, "frontMatter": [], "backMatter": null,
                               "matterSections": null, "editions": [{"id": "e1", "name": "Print"}]}})"));
    Json matter_only = FORMAT;
    matter_only["publishMatterOnly"] = true;
    EXPECT_EQ(fingerprint_records(nullptr, Json{{"publishing", matter_only}}).size(), 1u);
    // An empty Format record adds no entry either, which leaves just the plain record.
    EXPECT_EQ(fingerprint_records(nullptr, Json{{"publishing", Json::object()}}).size(), 1u);
}

TEST_F(FingerprintTest, RecordsHoldBlocksHtmlAndNonAsciiAsUtf8) {
    const Json records = fingerprint_records(core->document(), core->project().settings);
    ASSERT_EQ(records.size(), 4u);  // two blocks, the HTML, the Format content
    EXPECT_EQ(records[0]["kind"], "paragraph");
    EXPECT_EQ(records[1]["text"], "Second, with caf\u00e9.");
    EXPECT_TRUE(records[2].contains("readingHtml"));
    EXPECT_NE(encoded(records).indexOf("caf\xc3\xa9"), -1);
    EXPECT_EQ(fresh(), QString::fromLatin1(sha256_hex(encoded(records))));
    // SHA-256 gives 32 bytes, written as two hex digits each.
    EXPECT_EQ(fresh().size(), 64);
}

// Each edit, and whether it must change the fingerprint; the kept value must equal a fresh one
// after each, and an unchanged second call must not compute again.
TEST_F(FingerprintTest, KeptValueFollowsEveryEditAndOnlyContentMovesIt) {
    FingerprintCache cache;
    struct Step {
        const char* name;
        std::function<void()> edit;
        bool changes;
    };
    // The order matters, since the steps build on one another: undo takes back the picture just
    // inserted, and the last step changes the editions without effect because publishMatterOnly
    // was set just before it.
    const std::vector<Step> steps{
        {"typing", [&] { caret_at_end(); core->typing().insert_typing_text(QStringLiteral(" More")); }, true},
        {"style", [&] { core->styles().apply(QStringLiteral("Heading 1")); }, true},
        {"scene break", [&] { caret_at_end(); core->special_text().insert_break(QStringLiteral("sceneBreak")); }, true},
        {"image", [&] { caret_at_end(); ASSERT_TRUE(core->images().insert_image(picture_file())); }, true},
        {"undo", [&] { core->undo(); }, true},
        {"format edition", [&] { core->project().settings["publishing"]["editions"][0]["name"] = "Ebook"; }, true},
        // Building the same pages again only moves the edition's build time.
        {"edition rebuilt", [&] { core->project().settings["publishing"]["editions"][0]["updatedAt"] = "2026-12-18T06:49:30"; },
         false},
        {"other format key", [&] { core->project().settings["publishing"]["extra"] = 2; }, false},
        {"exemption", [&] { core->project().settings["repeated_word_exemptions"] = Json::array({"the the"}); }, false},
        {"matter only", [&] { core->project().settings["publishing"]["publishMatterOnly"] = true; }, true},
        {"format under matter only", [&] { core->project().settings["publishing"]["editions"] = Json::array(); }, false},
    };
    QString before = cache.fingerprint(core->document(), core->project().settings);
    for (const Step& step : steps) {
        step.edit();
        const QString now = fresh();
        EXPECT_EQ(now != before, step.changes) << step.name;
        // The counter is read before both calls, so a rise of at most one means the second call
        // reused the value of the first.
        const int computed = cache.computed();
        EXPECT_EQ(cache.fingerprint(core->document(), core->project().settings), now) << step.name;
        EXPECT_EQ(cache.fingerprint(core->document(), core->project().settings), now) << step.name;
        EXPECT_LE(cache.computed(), computed + 1) << step.name;
        before = now;
    }
}

TEST_F(FingerprintTest, PicturesEnterByTheirPngAndAMissingResourceAddsNone) {
    QTextDocument document;
    document.setPlainText(QStringLiteral("x"));
    QTextCursor cursor(&document);
    cursor.movePosition(QTextCursor::End);
    QTextImageFormat shown;
    shown.setName(QStringLiteral("evrelle-image://a"));
    cursor.insertImage(shown);
    cursor.insertText(QStringLiteral("y"));  // adjacent equal images would be one fragment
    cursor.insertImage(shown);
    QTextImageFormat missing;
    missing.setName(QStringLiteral("evrelle-image://gone"));
    cursor.insertImage(missing);

    FingerprintCache cache;
    // Taken while neither picture name has a resource, as the value that the added picture must
    // move.
    const QString without = cache.fingerprint(&document, Json::object());
    QImage red(4, 4, QImage::Format_RGB32);
    red.fill(Qt::red);
    document.addResource(QTextDocument::ImageResource, QUrl(shown.name()), red);
    const Json records = fingerprint_records(&document, Json::object());
    ASSERT_EQ(records.size(), 4u);  // block, HTML, one record per fragment of the shown picture
    EXPECT_EQ(records[2]["image"], "evrelle-image://a");
    EXPECT_EQ(records[3], records[2]);
    // A resource added or replaced under the same name moves the kept value without any edit.
    EXPECT_NE(cache.fingerprint(&document, Json::object()), without);
    QImage blue = red;
    blue.fill(Qt::blue);
    // The replacement is a QPixmap where the first was a QImage, so both kinds of resource have to
    // be handled.
    document.addResource(QTextDocument::ImageResource, QUrl(shown.name()), QPixmap::fromImage(blue));
    EXPECT_EQ(cache.fingerprint(&document, Json::object()), manuscript_fingerprint(&document, Json::object()));
    // The older records still hold the red picture, while the new ones are read with the blue one
    // in place.
    EXPECT_NE(records, fingerprint_records(&document, Json::object()));
}

// Pictures encoded on the worker ahead of time give the value computed without it, also when the
// fingerprint is asked for while they are still being encoded.
TEST_F(FingerprintTest, PicturesPreparedAheadGiveTheSameValue) {
    caret_at_end();
    ASSERT_TRUE(core->images().insert_image(picture_file()));
    FingerprintCache cache;
    cache.prepare(core->document());
    // A second request follows at once, when the first may still be running, and must not disturb
    // the value. The null document at the end must be accepted too.
    cache.prepare(core->document());
    EXPECT_EQ(cache.fingerprint(core->document(), core->project().settings), fresh());
    cache.prepare(nullptr);
}

}  // namespace
}  // namespace evrelle::publish
