// Editing-copy rounds: their validation, creation with snapshot and Word copy, the identity the
// copy carries, the round's snapshot, closing, and matching a returned copy to its round.
#include "copies_fixture.h"
#include "fixtures/manuscript.h"
#include "support/test_support.h"
#include "word/copies/identity.h"
#include "word/copies/returned_copy.h"
#include "word/copies/rounds.h"
#include "word/copies/verification.h"

#include "common/ids.h"
#include "common/storage/zip.h"
#include "model/storage/snapshots.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <set>

namespace evrelle::editing_copies {
namespace {

class Rounds : public ::testing::Test {
protected:
    QTemporaryDir folder;
    QString path(const char* name) const { return folder.filePath(QLatin1StringView(name)); }

    static model::ProjectRecord book() {
        testing::ManuscriptShape shape;
        shape.chapters = 3;
        shape.words = 1500;
        shape.tables = true;
        return testing::generate_manuscript(shape);
    }

    std::map<std::string, QByteArray> entries(const QString& file) {
        const zip::Archive archive = zip::Archive::open_file(file);
        std::map<std::string, QByteArray> result;
        for (const zip::Entry& entry : archive.entries()) result[entry.name] = archive.read(entry);
        return result;
    }
};

Json round_with(const char* key, Json value) {
    Json round = {{"id", "a"}, {"sequence", 1}, {"snapshotId", "s"}, {"projectId", "p"}, {"timestamp", "t"},
                  {"fingerprint", "f"}, {"status", "Completed"}};
    if (value.is_null()) round.erase(key);
    else round[key] = std::move(value);
    return round;
}

TEST_F(Rounds, DamagedHistoryIsRefused) {
    const Json damaged[] = {Json::object(), Json::array({round_with("sequence", 0)}), Json::array({round_with("sequence", 1.5)}),
                            Json::array({round_with("status", "Sent")}), Json::array({round_with("importedIds", Json::array())}),
                            Json::array({round_with("fingerprint", nullptr)}), Json::array({1})};
    for (const Json& value : damaged) {
        model::ProjectRecord project = model::new_project();
        project.settings["editingCopies"] = value;
        EXPECT_EQ(testing::error_of([&] { rounds(project); }), QString::fromUtf8(DAMAGED_HISTORY)) << value.dump();
        EXPECT_EQ(testing::error_of([&] { create(project, path("x.docx")); }), QString::fromUtf8(DAMAGED_HISTORY));
        EXPECT_EQ(testing::error_of([&] { close_round(project, "a"); }), QString::fromUtf8(DAMAGED_HISTORY));
    }
    EXPECT_FALSE(QFile::exists(path("x.docx")));
}

TEST_F(Rounds, TextFunctions) {
    EXPECT_EQ(block_text({{"type", "sceneBreak"}}), QStringLiteral("* * *"));
    EXPECT_EQ(block_text({{"type", "paragraph"}, {"runs", {{{"text", "a"}}, {{"image", {}}}, {{"textBox", {}}}, {{"other", 1}}}}}),
              QStringLiteral("a\uFFFC\uFFFC"));
    EXPECT_EQ(normalized(QStringLiteral(" \ta\u00A0\n b\u2028")), QStringLiteral("a b"));
    EXPECT_EQ(utf16(QString::fromUtf8("\xF0\x9F\x98\x80")), 2);
}

TEST_F(Rounds, FingerprintIgnoresIdsAndNotes) {
    model::ProjectRecord project = book();
    const QString before = fingerprint(project);
    project.notes.push_back({{"id", to_std(uid())}, {"text", "note"}});
    project.settings["editingCopies"] = Json::array();
    EXPECT_EQ(fingerprint(project), before);
    project.blocks[1]["runs"][0]["text"] = project.blocks[1]["runs"][0]["text"].get<std::string>() + "x";
    EXPECT_NE(fingerprint(project), before);
}

TEST_F(Rounds, CreateSnapshotCloseAndSequence) {
    const model::ProjectRecord project = book();
    const CreatedRound first = create(project, path("one.docx"));
    EXPECT_EQ(first.round["sequence"], 1);
    EXPECT_EQ(first.round["status"], AWAITING_NOTES);
    EXPECT_EQ(first.round["fingerprint"], to_std(fingerprint(project)));
    EXPECT_EQ(rounds(first.project).size(), 1u);
    EXPECT_EQ(model::snapshots::listing(first.project).back()["name"], "Editing Copy #1");
    const model::ProjectRecord snapshot = editing_snapshot(first.project, first.round);
    EXPECT_EQ(snapshot.blocks, project.blocks);
    EXPECT_FALSE(snapshot.settings.contains("editingCopies"));

    // Rounds 1 and 3 make the next 4.
    model::ProjectRecord gapped = first.project;
    Json third = first.round;
    third["sequence"] = 3;
    gapped.settings["editingCopies"].push_back(third);
    EXPECT_EQ(create(gapped, path("four.docx")).round["sequence"], 4);

    const model::ProjectRecord closed = close_round(first.project, json_text(first.round["id"]));
    EXPECT_EQ(rounds(closed)[0]["status"], CLOSED_WITHOUT_IMPORT);
    EXPECT_TRUE(rounds(closed)[0].contains("closed"));
    EXPECT_EQ(testing::error_of([&] { close_round(closed, json_text(first.round["id"])); }),
              QStringLiteral("This editing copy is not awaiting notes."));
    EXPECT_EQ(testing::error_of([&] { close_round(first.project, QStringLiteral("unknown")); }),
              QStringLiteral("This editing copy is not awaiting notes."));
}

TEST_F(Rounds, MissingOrForeignSnapshotIsRefused) {
    const CreatedRound created = create(book(), path("one.docx"));
    model::ProjectRecord missing = created.project;
    missing.extra.remove(model::snapshots::package_entry(json_text(created.round["snapshotId"])));
    EXPECT_EQ(testing::error_of([&] { editing_snapshot(missing, created.round); }), QString::fromUtf8(SNAPSHOT_MISSING));

    // The payload of another manuscript under the round's snapshot name.
    const CreatedRound other = create(model::new_project(), path("other.docx"));
    model::ProjectRecord foreign = created.project;
    foreign.extra.set(model::snapshots::package_entry(json_text(created.round["snapshotId"])),
                      *other.project.extra.get(model::snapshots::package_entry(json_text(other.round["snapshotId"]))));
    EXPECT_EQ(testing::error_of([&] { editing_snapshot(foreign, created.round); }), QString::fromUtf8(SNAPSHOT_FAILED));
}

TEST_F(Rounds, FailedWriteLeavesNoRound) {
    EXPECT_FALSE(testing::error_of([&] { create(book(), path("missing/folder/copy.docx")); }).isEmpty());
    EXPECT_FALSE(QFile::exists(path("missing/folder/copy.docx")));
}

TEST_F(Rounds, CopyCarriesIdentity) {
    const CreatedRound created = create(book(), path("one.docx"));
    const auto parts = entries(path("one.docx"));
    ASSERT_TRUE(parts.count("docProps/custom.xml"));
    EXPECT_TRUE(parts.at("docProps/custom.xml").contains(identity_json(created.round).replace("\"", "&quot;")));
    EXPECT_TRUE(parts.at("_rels/.rels").contains("Id=\"evrelleEditingCopy\""));
    EXPECT_TRUE(parts.at("[Content_Types].xml").contains("custom-properties+xml"));
    ASSERT_TRUE(parts.count("word/evrelle-first-header.xml"));
    EXPECT_TRUE(parts.at("word/evrelle-first-header.xml").contains(QByteArray(IDENTIFICATION_TEXT) + SITE_DOMAIN));
    EXPECT_TRUE(parts.count("word/evrelle-first-footer.xml"));
    const QByteArray document = parts.at("word/document.xml");
    EXPECT_TRUE(document.contains("<w:sectPr><w:footerReference w:type=\"first\" r:id=\"evrelle-first-footer\"/>"
                                  "<w:headerReference w:type=\"first\" r:id=\"evrelle-first-header\"/>"));
    EXPECT_EQ(document.count("<w:titlePg/>"), 1);

    const auto json = identity_json(created.round);
    EXPECT_TRUE(json.startsWith("{\"id\": \""));
    EXPECT_TRUE(json.endsWith("\"formatVersion\": 1, \"application\": \"Evrelle Rudiz\", \"applicationVersion\": \"1.0.3\"}"));

    create(book(), path("plain.docx"), false);
    const auto plain = entries(path("plain.docx"));
    EXPECT_TRUE(plain.count("docProps/custom.xml"));
    EXPECT_FALSE(plain.count("word/evrelle-first-header.xml"));
    EXPECT_FALSE(plain.at("word/document.xml").contains("titlePg"));
}

TEST_F(Rounds, RoundTripFindsEveryBlock) {
    const model::ProjectRecord project = book();
    const CreatedRound created = create(project, path("one.docx"));
    const ReturnedCopy copy = read_docx(path("one.docx"));
    std::set<std::string> found;
    for (const ReturnedParagraph& paragraph : copy.paragraphs)
        if (paragraph.block_id) found.insert(to_std(*paragraph.block_id));
    std::set<std::string> wanted;
    bool scene_break = false, cells = false;
    for (const Json& block : project.blocks) {
        wanted.insert(block["id"].get<std::string>());
        scene_break = scene_break || block["type"] == "sceneBreak";
        cells = cells || block.dump().find("tableCell") != std::string::npos;
    }
    EXPECT_TRUE(scene_break);
    EXPECT_TRUE(cells);
    EXPECT_EQ(found, wanted);

    const VerifiedRound found_round = verify(created.project, copy);
    EXPECT_EQ(found_round.record, created.round);
    EXPECT_FALSE(found_round.fallback);
}

TEST_F(Rounds, MatchingWithoutIdentity) {
    const model::ProjectRecord project = book();
    const CreatedRound first = create(project, path("one.docx"));
    ReturnedCopy copy = read_docx(path("one.docx"));
    copy.metadata.reset();
    copy.paragraphs[3].text += QStringLiteral(" changed");
    const VerifiedRound matched = verify(first.project, copy);
    EXPECT_TRUE(matched.fallback);
    EXPECT_EQ(matched.record["id"], first.round["id"]);

    // An identical second round cannot be told apart; naming the round can.
    const CreatedRound second = create(first.project, path("two.docx"));
    EXPECT_EQ(testing::error_of([&] { verify(second.project, copy); }),
              QStringLiteral("Evrelle metadata could not be found, and this document cannot be matched confidently to one "
                             "Editing Copy. No notes were imported."));
    EXPECT_EQ(verify(second.project, copy, json_text(second.round["id"])).record["id"], second.round["id"]);

    // Identity of round 1 checked against round 2's entry.
    const ReturnedCopy identified = read_docx(path("one.docx"));
    EXPECT_EQ(testing::error_of([&] { verify(second.project, identified, json_text(second.round["id"])); }),
              QStringLiteral("This returned file belongs to a different Editing Copy. Select its matching round in Editing Copies."));
}

TEST_F(Rounds, IdentitySentences) {
    const CreatedRound created = create(book(), path("one.docx"));
    const ReturnedCopy copy = read_docx(path("one.docx"));
    const struct {
        const char* key;
        Json value;
        const char* sentence;
    } cases[] = {
        {"formatVersion", 2, "This Editing Copy uses an unsupported Evrelle metadata version. Update Evrelle before importing it."},
        {"projectId", "other", "This Editing Copy belongs to a different Evrelle manuscript. Open the original Evrelle manuscript and import the notes there."},
        {"id", "other", "This Editing Copy is not in this manuscript\u2019s history. Open the saved manuscript that created it."},
        {"sequence", 9, "The Editing Copy identification does not match its saved snapshot."},
        {"fingerprint", "0", "The Editing Copy identification does not match its saved snapshot."},
    };
    for (const auto& item : cases) {
        ReturnedCopy changed = copy;
        (*changed.metadata)[item.key] = item.value;
        EXPECT_EQ(testing::error_of([&] { verify(created.project, changed); }), QString::fromUtf8(item.sentence)) << item.key;
    }
}

TEST(Similarity, Ratio) {
    EXPECT_EQ(ratio(QStringLiteral("same"), QStringLiteral("same")), 1.0);
    EXPECT_DOUBLE_EQ(ratio(QStringLiteral("abcd"), QStringLiteral("abce")), 0.75);
    const QString long_text(20001, QLatin1Char('a'));
    EXPECT_EQ(ratio(long_text, long_text + QLatin1Char('b')), 0.0);
    EXPECT_EQ(ratio(long_text, long_text), 1.0);
}

}  // namespace
}  // namespace evrelle::editing_copies
