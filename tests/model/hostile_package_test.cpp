// The storage readers against hostile input: the kept corpus of packages, JSON nested past the
// bound in a package entry, a recovery slot and a history payload, packages of many members, and
// records that would take far more memory than their bytes.
#include "common/digest.h"
#include "common/storage/sqlite.h"
#include "model/storage/history_payload.h"
#include "model/storage/history_store.h"
#include "model/storage/recovery_store.h"
#include "model/history_legacy_fixture.h"
#include "fixtures/manuscript.h"
#include "package_fixture.h"
#include "support/hostile_corpus.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <zlib.h>

using namespace evrelle;
using namespace evrelle::model;
using evrelle::testing::error_of;
using evrelle::testing::folder_contents;
using evrelle::testing::Nesting;
using evrelle::testing::nested;
using evrelle::testing::project_id_of;

namespace {

// The block ids of the kept packages (see tests/fixtures/hostile/generate.py).
const QString KEPT_BLOCK = QStringLiteral("blocks/0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d.json");
const QString KEPT_NOTE = QStringLiteral("notes/1b2c3d4e-5f6a-4b7c-8d9e-0f1a2b3c4d5e.json");

ProjectRecord paragraph_record(const Json& unknown_value) {
    ProjectRecord project = new_project();
    Json block = evrelle::testing::text_paragraph("Deep inside");
    block["zz"] = unknown_value;
    project.blocks.push_back(std::move(block));
    return project;
}

// A value that makes a block entry exactly `depth` levels deep: the block is the first level.
Json value_for_entry_depth(int depth) { return *parse_json(nested(depth - 1, Nesting::MIXED), depth); }

}  // namespace

TEST(HostilePackage, KeptCorpusFailsWithItsMessageAndChangesNothing) {
    // "{path}" stands for where the test put the file. The control is the sound record that
    // the deep cases change in one entry each.
    const std::map<QString, QString> expected = {
        {"control.pmq", "(no error)"},
        {"deep-block-key.pmq", "Invalid project component: " + KEPT_BLOCK},
        {"deep-note.pmq", "Invalid project component: " + KEPT_NOTE},
        {"deep-manifest.pmq", "Invalid project component: manifest.json"},
        {"deep-settings.pmq", "Invalid project component: settings.json"},
        {"deep-tombstones.pmq", "Invalid project component: tombstones.json"},
        {"deep-order.pmq", "Missing document order"},
        {"deep-checksums.pmq", "Integrity check failed: checksums.json. Original file preserved."},
        {"zip-bomb.pmq", LIMITS_MESSAGE},
        {"lying-size.pmq", "Could not read a.bin in {path}: data longer than declared"},
        {"duplicate-names.pmq", DUPLICATE_COMPONENTS_MESSAGE},
        {"symlink.pmq", LINKED_OR_ENCRYPTED_MESSAGE},
        {"encrypted.pmq", LINKED_OR_ENCRYPTED_MESSAGE},
        {"unsafe-parent.pmq", UNSAFE_PATH_MESSAGE},
        {"unsafe-absolute.pmq", UNSAFE_PATH_MESSAGE},
        {"unsafe-drive.pmq", UNSAFE_PATH_MESSAGE},
        {"unsafe-backslash.pmq", UNSAFE_PATH_MESSAGE},
    };
    const auto files = evrelle::testing::hostile_files(QStringLiteral("package"));
    QStringList kept, listed;
    for (const auto& [name, bytes] : files) kept.append(name);
    for (const auto& [name, message] : expected) listed.append(name);
    ASSERT_EQ(kept, listed) << "every kept package needs the outcome its reader must reach";

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name.toStdString());
        const QString path = dir.filePath(name);
        evrelle::testing::write_bytes(path, bytes);
        const auto before = folder_contents(dir.path());
        EXPECT_EQ(error_of([&] { load(path); }), QString(expected.at(name)).replace(QLatin1String("{path}"), path));
        EXPECT_EQ(folder_contents(dir.path()), before);
    }
}

TEST(HostilePackage, EntryNestedToTheBoundPassesEveryRecordReader) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const ProjectRecord project = paragraph_record(value_for_entry_depth(MAX_JSON_DEPTH));
    const QString path = dir.filePath(QStringLiteral("deep.pmq"));
    safe_save(path, project);
    EXPECT_EQ(load(path), project) << "the unknown key is kept";

    // Readers of whole records hold the same entry two levels further down.
    RecoveryStore recovery(dir.filePath(QStringLiteral("recovery")));
    recovery.checkpoint(project, path);
    EXPECT_EQ(recovery.unresolved(project_id_of(project)), project);
    HistoryStore history(dir.filePath(QStringLiteral("history")));
    const std::optional<QString> version = history.append(project, QString(), QString(), true);
    ASSERT_TRUE(version);
    EXPECT_EQ(history.read(project_id_of(project), *version), project);
    const std::optional<OrderedJson> tool_form = parse_ordered_json(write_json(record_to_json(project)), RECORD_JSON_DEPTH);
    ASSERT_TRUE(tool_form);
    EXPECT_EQ(record_from_json(*tool_form), project);

    // One level more is never written: the read-back refuses it and the saved file stays.
    ProjectRecord deeper = project;
    deeper.blocks[0]["zz"] = value_for_entry_depth(MAX_JSON_DEPTH + 1);
    const auto before = folder_contents(dir.path());
    EXPECT_EQ(error_of([&] { safe_save(path, deeper); }),
              "Invalid project component: blocks/" + json_text(project.blocks[0], "id") + ".json");
    EXPECT_EQ(folder_contents(dir.path()), before);
}

TEST(HostilePackage, DeepRecoveryComponentListsTheSlotAsUnreadable) {
    QTemporaryDir dir;
    RecoveryStore store(dir.path());
    const ProjectRecord project = paragraph_record("shallow");
    store.checkpoint(project);
    const std::string entry = "blocks/" + project.blocks[0]["id"].get<std::string>() + ".json";
    const QByteArray deep = QByteArray::fromStdString(nested(100'000, Nesting::ARRAYS));
    {
        SQLite::Database database(store.path(project_id_of(project)).toStdString(), SQLite::OPEN_READWRITE);
        SQLite::Statement update(database, "UPDATE components SET data = ?, hash = ? WHERE name = ?");
        update.bind(1, deep.constData(), int(deep.size()));
        update.bind(2, sha256_hex(deep).toStdString());
        update.bind(3, entry);
        ASSERT_EQ(update.exec(), 1);
    }
    const QString message = "Invalid project component: " + to_qstring(entry);
    const auto candidates = store.candidates();
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_FALSE(candidates[0].project);
    EXPECT_EQ(candidates[0].manual_path, store.path(project_id_of(project)));
    EXPECT_EQ(candidates[0].error, message);
    EXPECT_EQ(error_of([&] { store.unresolved(project_id_of(project)); }), message);
}

TEST(HostilePackage, DeepHistoryPayloadReadsAsDamaged) {
    const ProjectRecord project = paragraph_record("shallow");
    const QString id = project_id_of(project);
    // The packed record with the block's unknown key nested 100,000 levels deep.
    QByteArray text = "{\"blocks\":[" + encoded(project.blocks[0]);
    text.chop(1);
    text += ",\"zz\":" + QByteArray::fromStdString(nested(100'000, Nesting::OBJECTS)) + "}]";
    text += ",\"extra\":{},\"manifest\":" + encoded(project.manifest) + ",\"notes\":[],\"settings\":" +
            encoded(project.settings) + ",\"tombstones\":[]}";
    const QByteArray payload = evrelle::testing::zlib_stream(text);
    EXPECT_EQ(error_of([&] { history::unpack(payload, sha256_hex(payload), id); }), "This historical version could not be read.");
}

TEST(HostilePackage, ManyEntriesCostTimeInProportion) {
    // As many entries as a package may hold; a step that compares each name with every earlier
    // one takes minutes here.
    Components entries = components(new_project());
    const size_t records = entries.size();
    for (size_t i = records; i + 1 < MAX_ARCHIVE_ENTRIES; ++i)
        entries.emplace_back("parts/" + std::to_string(i), QByteArray(1, 'x'));
    QElapsedTimer timer;
    timer.start();
    const ProjectRecord project = from_components(entries);
    EXPECT_EQ(project.extra.size(), MAX_ARCHIVE_ENTRIES - 1 - records);
    EXPECT_EQ(record_from_json(record_to_json(project)), project);
    EXPECT_LT(timer.elapsed(), 20'000);
}

TEST(HostilePackage, RecordsFarLargerInMemoryThanOnDiskAreRefusedBeforeReading) {
    // Just past the size from which reading may hold no more than four times the entries' bytes.
    const qsizetype size = LOAD_MEMORY_FLOOR / LOAD_MEMORY_PER_BYTE + (1 << 20);
    const ProjectRecord small = paragraph_record("small");
    struct Case {
        const char* shape;
        QByteArray open, member, close;
        bool opens;
    } cases[] = {
        {"list of zeros", "[", "0", "]", false},
        {"object of tiny members", "{", R"("a":0)", "}", false},
        {"runs of one letter", "[", R"({"text":"a"})", "]", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        Components entries = components(small);
        for (auto& [name, bytes] : entries)
            if (name.rfind("blocks/", 0) == 0) {
                bytes.chop(1);
                bytes += ",\"zz\":" + c.open + (c.member + ',').repeated(size / (c.member.size() + 1)) + c.member + c.close + '}';
            }
        if (c.opens) { EXPECT_EQ(from_components(std::move(entries)).blocks[0]["zz"].size(), size_t(size / (c.member.size() + 1) + 1)); }
        else EXPECT_EQ(error_of([&] { from_components(std::move(entries)); }), LIMITS_MESSAGE);
    }

    // An order that names one block again and again copies it each time.
    Components entries = components(small);
    std::string block;
    for (auto& [name, bytes] : entries)
        if (name.rfind("blocks/", 0) == 0) {
            block = name.substr(7, name.size() - 12);
            bytes.chop(1);
            bytes += ",\"zz\":[" + QByteArray("0,").repeated(50'000) + "0]}";
        }
    for (auto& [name, bytes] : entries)
        if (name == "document/order.json") {
            const QByteArray id = "\"" + QByteArray::fromStdString(block) + "\"";
            bytes = "[" + (id + ',').repeated(400) + id + "]";
        }
    EXPECT_EQ(error_of([&] { from_components(entries); }), LIMITS_MESSAGE);

    // A long book of ordinary shape takes more than four times its bytes, far below the floor.
    const ProjectRecord novel = evrelle::testing::generate_manuscript();
    EXPECT_EQ(load_package(package_bytes(novel)), novel);
}

TEST(HostilePackage, ExtraEntriesKeepTheirOrderThroughReplaceAndRemove) {
    ExtraEntries extra;
    for (const char* name : {"a", "b", "c", "d"}) extra.set(name, name);
    extra.set("b", "B");
    EXPECT_TRUE(extra.remove("a"));
    EXPECT_FALSE(extra.remove("a"));
    extra.set("c", "C");
    extra.set("a", "A");
    std::vector<std::pair<std::string, QByteArray>> seen(extra.begin(), extra.end());
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, QByteArray>>{{"b", "B"}, {"c", "C"}, {"d", "d"}, {"a", "A"}}));
    EXPECT_EQ(*extra.get("d"), "d");
    EXPECT_FALSE(extra.contains("e"));
}
