// The reading edition's builder: what the manifest says of the draft, the ornaments and the sample,
// the refusals of its steps, and an archive the validator accepts.
#include "common/clock.h"
#include "common/error.h"
#include "common/reading_edition.h"
#include "fixtures/paragraph_records.h"
#include "model/mapping/document.h"
#include "model/mapping/image_document.h"
#include "publish/engine/document_reading.h"
#include "publish/reading_package.h"
#include "publishing/ornaments.h"
#include "support/test_support.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace evrelle;
using namespace evrelle::publish;

namespace {

// Fixed, so that the manifest's publicationId can be compared with the one derived from this same
// id.
const QString PROJECT = QStringLiteral("6f1c2e4a-8b3d-4c5e-9f7a-1b2c3d4e5f60");

// Takes the same road as a real manuscript: records fill a document, and the reading is taken from
// that document together with its project, so populate must come before read_document. The ids are
// constants, which lets two builds of one source give the same version. The 40 by 60 cover is the
// size the manifest is expected to report.
PackageSource source_of(const QStringList& paragraphs) {
    model::ProjectRecord project = evrelle::testing::manuscript_of(paragraphs);
    model::ImageDocument document;
    model::populate(document, project);
    PackageSource source;
    source.reading = read_document(document, project);
    source.settings = project.settings;
    source.project_id = PROJECT;
    source.book_id = QStringLiteral("11111111-2222-4333-8444-555555555555");
    source.edition_id = QStringLiteral("66666666-7777-4888-9999-000000000000");
    source.cover = evrelle::testing::solid_png(40, 60);
    return source;
}

const QStringList NOVEL{"Chapter 1", "It began.", "Chapter 2", "It went on.", "Chapter 3", "It ended."};

// Supplies the parts that the tests do not vary. With no `read_edition` given the builder falls
// back on its own defaults, which is how the indent of 1.35 is reached below.
Json draft_of(const Json& work, const Json& pricing, const Json& read_edition = Json::object()) {
    return Json{{"workDetails", work},
                {"authorProfile", {{"name", "Ann Writer"}}},
                {"pricing", pricing},
                {"readEdition", read_edition},
                {"cover", {{"aiDeclaration", "none"}}}};
}

// Turns the outcome into text for the tables: empty when the package was built, otherwise the
// message of the refusal. Only Error is caught, so an exception of another type still fails the
// test.
QString refusal(const PackageSource& source, const Json& draft) {
    try {
        build_package(source, draft, QString(64, QLatin1Char('f')));
        return {};
    } catch (const Error& error) {
        return error.message();
    }
}

}  // namespace

TEST(ReadingPackage, TheManifestDescribesTheDraftAndTheArchiveValidates) {
    const PackageSource source = source_of(NOVEL);
    const Json draft = draft_of({{"title", "The Salt Road"}, {"type", "novel"}},
                                {{"saleType", "free"}, {"price", "4.99"}, {"currency", "USD"}});
    const BuiltPackage first = build_package(source, draft, QString(64, QLatin1Char('f')));
    const Json& manifest = first.manifest;
    // The validator works from the archive's bytes alone, so equal versions tie the archive to the
    // manifest returned beside it.
    EXPECT_EQ(reading_edition::validate_package(first.archive)["version"], manifest["version"]);
    EXPECT_EQ(manifest["publicationId"], reading_edition::publication_id(PROJECT).toStdString());
    EXPECT_EQ(manifest["title"], "The Salt Road");
    // A text the draft leaves out is written as an empty string, as are the author's bio and
    // website, while the unanswered rights authority is written as null.
    EXPECT_EQ(manifest["subtitle"], "");
    EXPECT_EQ(manifest["author"], (Json{{"name", "Ann Writer"}, {"bio", ""}, {"website", ""}}));
    // The draft still carries 4.99 from an earlier choice; the free sale type overrides it.
    EXPECT_EQ(manifest["priceMetadata"]["price"], "0.00");
    EXPECT_EQ(manifest["rights"]["authority"], nullptr);
    EXPECT_EQ(manifest["cover"], (Json{{"path", "cover.png"}, {"width", 40}, {"height", 60}, {"aiDeclaration", "none"}}));
    EXPECT_EQ(manifest["readEdition"]["paragraphIndentEm"], 1.35);
    EXPECT_FALSE(manifest.contains("freeSample")) << "a free novel has no sample";
    // Looks for the number as it is written, since a comparison of doubles would not notice a
    // longer spelling of 1.35. The search runs over the raw archive, so it also relies on the
    // manifest lying there as plain text.
    EXPECT_TRUE(QByteArray(first.archive).contains("\"paragraphIndentEm\":1.35"));

    // The same manuscript and draft again: the same version, whatever the time of building.
    EXPECT_EQ(build_package(source, draft, QString(64, QLatin1Char('f'))).manifest["version"], manifest["version"]);
    // Only the third argument differs, one character repeated 64 times, so the version must depend
    // on it as well as on the manuscript and draft.
    EXPECT_NE(build_package(source, draft, QString(64, QLatin1Char('e'))).manifest["version"], manifest["version"]);
}

TEST(ReadingPackage, OneOrnamentEntryServesHeadingAndSceneBreak) {
    // Takes whichever ornament heads the table, so the test survives changes to the table's
    // entries.
    const QString id = QString::fromUtf8(publishing::ORNAMENTS.front().id);
    const Json draft = draft_of({{"title", "T"}, {"type", "novel"}}, {{"saleType", "free"}},
                                {{"ornament", id.toStdString()}, {"sceneBreak", id.toStdString()}});
    const BuiltPackage built = build_package(source_of(NOVEL), draft, QString(64, QLatin1Char('f')));
    const std::string asset = "assets/ornament-" + id.toStdString() + ".png";
    const Json& edition = built.manifest["readEdition"];
    EXPECT_EQ(edition["ornamentAsset"], asset);
    EXPECT_EQ(edition["sceneBreakAsset"], asset);
    EXPECT_EQ(edition["headingOrnament"], id.toStdString());
    int ornaments = 0;
    // rfind with position 0 can match only at the start of the name, which makes it a test of the
    // prefix; each match adds one. Two roles with the same ornament must share a single file.
    for (const auto& [name, digest] : built.manifest["files"].items()) ornaments += name.rfind("assets/ornament-", 0) == 0;
    EXPECT_EQ(ornaments, 1);
}

TEST(ReadingPackage, PricingAndSampleRules) {
    const PackageSource source = source_of(NOVEL);
    const char* free_only = "This category must be Free to Read. Return to Pricing.";
    // The sale type decides, not the price: a free essay passes with 9.99 left in its draft, while
    // a paid essay is refused even at 0. A novel may be either, and a draft without pricing is
    // accepted too.
    const std::pair<Json, const char*> cases[] = {
        {draft_of({{"type", "essay"}}, {{"saleType", "free"}, {"price", "9.99"}}), ""},
        {draft_of({{"type", "essay"}}, {{"saleType", "paid"}, {"price", "0"}}), free_only},
        {draft_of({{"type", "novel"}}, {{"saleType", "paid"}, {"price", "4.99"}}), ""},
        {draft_of({{"type", "novel"}}, Json::object()), ""},
    };
    for (const auto& [draft, expected] : cases) EXPECT_EQ(refusal(source, draft), QString::fromUtf8(expected)) << draft.dump();

    const BuiltPackage paid = build_package(source, draft_of({{"type", "novel"}}, {{"saleType", "paid"}, {"price", "4.99"}}),
                                            QString(64, QLatin1Char('f')));
    // Stops the test here if the sample is missing, because the next line reads inside it through
    // a const manifest, where a missing key is not created.
    ASSERT_TRUE(paid.manifest.contains("freeSample"));
    EXPECT_NE(paid.manifest["freeSample"]["startId"], paid.manifest["freeSample"]["endId"]);

    // A copy, so the source shared by the cases above keeps its readable cover.
    PackageSource no_cover = source;
    no_cover.cover = "not a picture";
    EXPECT_EQ(refusal(no_cover, draft_of({{"type", "novel"}}, {{"saleType", "free"}})),
              "The publication cover is missing or unreadable.");
}

TEST(ReadingPackage, CreatedAtWritesMicrosecondsOnlyWhenThereAreAny) {
    const SystemTime whole{std::chrono::seconds(QDateTime(QDate(2026, 12, 16), QTime(1, 2, 3), Qt::UTC).toSecsSinceEpoch())};
    EXPECT_EQ(iso_time(whole), "2026-12-16T01:02:03+00:00");
    // The fraction has six digits once it is written at all: 45 milliseconds become .045000, and a
    // whole second has no fraction.
    EXPECT_EQ(iso_time(whole + std::chrono::milliseconds(45)), "2026-12-16T01:02:03.045000+00:00");
    const QString created = json_text(build_package(source_of(NOVEL), draft_of({{"type", "novel"}}, {{"saleType", "free"}}),
                                                    QString(64, QLatin1Char('f')))
                                          .manifest,
                                      "createdAt");
    // The moment of building is not known to the test, so only the UTC offset at the end is
    // checked.
    EXPECT_TRUE(created.endsWith(QStringLiteral("+00:00"))) << created.toStdString();
}
