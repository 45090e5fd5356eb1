/*
 * Checks how the history store keeps pictures: once each in a resources table keyed by the SHA-256
 * of their bytes, with version_resources linking them to the versions that use them. Most tests
 * append variants of one illustrated manuscript through the store, then look at the tables over a
 * separate SQLite connection and read versions back. Some damage rows with plain SQL, or hand
 * payloads directly to history::unpack, to see how bad data is refused. The legacy codec supplies
 * payloads in the earlier form and plays the part of an older reader.
 */
#include "common/digest.h"
#include "common/error.h"
#include "common/ids.h"
#include "model/storage/history_payload.h"
#include "model/storage/history_store.h"
#include "model/history_legacy_fixture.h"
#include "model/records_fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

using namespace evrelle;
using namespace evrelle::model;
using namespace evrelle::testing;

namespace {

// A whole number of weeks in seconds, so STAMP is also an exact hour and day boundary. Times a few
// minutes after STAMP minus whole days therefore share one hour bucket.
constexpr double STAMP = 2800.0 * 604800;
constexpr double ONE_DAY = 86400;

const char* const DAMAGED_MESSAGE = "This historical version failed its integrity check. Current writing is unchanged.";

// Bytes that stand for a picture: distinct per seed, and large enough to be worth sharing.
QByteArray fake_picture(int seed, qsizetype size = 200000) {
    QByteArray bytes(size, Qt::Uninitialized);
    // The multiplier is odd, so different seeds give different starting states modulo 2^32. Each
    // byte is taken from the top of the state, because the low bits of such a generator repeat
    // quickly. The result hardly compresses, so a picture left inside a payload would show in its
    // length.
    quint32 state = quint32(seed) * 2654435761u + 1;
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = char(state >> 24);
    }
    return bytes;
}

// The index is padded with zeros to 12 digits, so 1 ends in "000000000001" and name order agrees
// with number order.
std::string picture_entry(int index) {
    return "images/" + QString("0b7c4f0e-3f1d-4f7e-8a55-%1").arg(index, 12, 10, QChar('0')).toStdString();
}

// A manuscript with three pictures, one of them small, and one small entry that stays inline.
ProjectRecord illustrated(const QString& text) {
    // In name order, the order a version reads back in.
    ProjectRecord project = manuscript_of({text, "A second paragraph."});
    // Snapshot entries are not part of a version. This one is here so that the tests notice if it
    // were stored; expected records go through without_snapshots first.
    project.extra.set("author-snapshots/s1.json", QByteArray("{}"));
    project.extra.set("format/notes.txt", QByteArray("a small entry"));
    project.extra.set(picture_entry(1), fake_picture(1));
    project.extra.set(picture_entry(2), fake_picture(2));
    project.extra.set(picture_entry(3), fake_picture(3, 900));
    return project;
}

// Takes its argument by value, so the caller's record keeps its snapshot and can be appended
// again.
ProjectRecord without_snapshots(ProjectRecord project) {
    project.extra.remove("author-snapshots/s1.json");
    return project;
}

// Member order matters here. The directory must exist before the store opens in it and outlive the
// store, and the store's clock callback reads the clock member through this, so a test moves the
// store's time by assigning to it.
struct HistoryResources : ::testing::Test {
    QTemporaryDir dir;
    double clock = STAMP;
    HistoryStore store{dir.path() + "/history", HistoryOptions{20000, [this] { return clock; }}};

    // Opens a new connection for each call, so the queries see only what the store has committed.
    // Without the create flag, a missing database is an error instead of a new empty file.
    SQLite::Database database() const { return SQLite::Database(store.database_path().toStdString(), SQLite::OPEN_READWRITE); }
    qint64 scalar(const std::string& sql) const { return database().execAndGet(sql).getInt64(); }
    void exec(const std::string& sql) { database().exec(sql); }

    // Nothing unreferenced, and no version names a resource that is not there.
    void expect_references_sound() const {
        EXPECT_EQ(scalar("SELECT count(*) FROM resources r WHERE NOT EXISTS "
                         "(SELECT 1 FROM version_resources l WHERE l.hash = r.hash)"), 0);
        EXPECT_EQ(scalar("SELECT count(*) FROM version_resources l WHERE NOT EXISTS "
                         "(SELECT 1 FROM resources r WHERE r.hash = l.hash)"), 0);
        // A link whose version is gone would still make its resource look referenced to the first
        // query, so it has to be looked for separately.
        EXPECT_EQ(scalar("SELECT count(*) FROM version_resources l WHERE NOT EXISTS "
                         "(SELECT 1 FROM versions v WHERE v.id = l.version)"), 0);
    }
    // Returns an empty string when the read succeeds. Only Error is turned into text; another
    // exception type escapes and fails the test.
    QString error_reading(const QString& ident, const QString& version) const {
        try {
            store.read(ident, version);
            return {};
        } catch (const Error& error) {
            return error.message();
        }
    }
};

TEST_F(HistoryResources, PicturesAreStoredOnceAndReadBackAsBefore) {
    ProjectRecord project = illustrated("Version 0.");
    const QString id = project_id_of(project);
    std::vector<QString> versions;
    for (int i = 0; i < 10; ++i) {
        project.blocks[0]["runs"][0]["text"] = QString("Version %1.").arg(i).toStdString();
        clock = STAMP + i;
        versions.push_back(*store.append(project, {}, {}, false, clock));
    }
    ASSERT_EQ(store.listing(id).size(), 10u);
    EXPECT_EQ(scalar("SELECT count(*) FROM resources"), 3);
    EXPECT_EQ(scalar("SELECT sum(length(data)) FROM resources"), 200000 + 200000 + 900);
    // Ten versions with three pictures each make 30 links to the same 3 rows. The small
    // format/notes.txt entry gets neither a row nor a link.
    EXPECT_EQ(scalar("SELECT count(*) FROM version_resources"), 30);
    // Even the 900-byte picture is a resource, so a payload holds little more than text and
    // references. One 200000-byte picture left inline would break this bound by far.
    EXPECT_LT(scalar("SELECT max(length(payload)) FROM versions"), 4000);

    // The record read back is the one the older form gave, byte for byte.
    const ProjectRecord read = store.read(id, versions.back());
    // The same record goes through the earlier codec, whose payload carries every picture as
    // Base64, to give the reference for the comparison below.
    const QByteArray old_payload = legacy_history::pack(project);
    const ProjectRecord old_read = legacy_history::unpack(old_payload, QString::fromLatin1(sha256_hex(old_payload)), id);
    EXPECT_EQ(read, without_snapshots(project));
    EXPECT_EQ(encoded(record_to_json(read)), encoded(record_to_json(old_read)));

    // The catalog counts each picture once beside the payloads.
    const auto catalog = store.catalog();
    ASSERT_EQ(catalog.size(), 1u);
    // 400900 is 200000 + 200000 + 900. Counting the pictures once per version would give ten times
    // that.
    EXPECT_EQ(catalog[0].bytes, scalar("SELECT sum(length(payload)) FROM versions") + 400900);
}

TEST_F(HistoryResources, RemovalsLeaveNothingUnreferencedAndNothingDangling) {
    ProjectRecord project = illustrated("First.");
    const QString id = project_id_of(project);
    const QString first = *store.append(project, {}, {}, false, STAMP - 3 * ONE_DAY);
    project.extra.set(picture_entry(1), fake_picture(11));  // a replaced picture
    project.blocks[0]["runs"][0]["text"] = "Second.";
    const QString second = *store.append(project, {}, {}, false, STAMP - 2 * ONE_DAY);
    // Pictures 1, 2 and 3 came with the first version. The second replaces only picture 1 by 11
    // and shares the other two, which makes four rows.
    EXPECT_EQ(scalar("SELECT count(*) FROM resources"), 4);

    // Deleting the only version with the first picture removes that picture, nothing else.
    store.delete_version(id, first);
    EXPECT_EQ(scalar("SELECT count(*) FROM resources"), 3);
    expect_references_sound();
    EXPECT_EQ(store.read(id, second), without_snapshots(project));

    // Thinning: versions an hour bucket apart keep the newest; the pictures of the others go.
    for (int i = 0; i < 4; ++i) {
        // Each round puts another picture in the second place, so seeds 20 to 23 each belong to
        // one hourly version at first. The versions lie 60 to 240 seconds after an hour boundary,
        // inside one bucket.
        project.extra.set(picture_entry(2), fake_picture(20 + i));
        project.blocks[0]["runs"][0]["text"] = QString("Hourly %1.").arg(i).toStdString();
        store.append(project, {}, {}, false, STAMP - 2 * ONE_DAY + 60 + i * 60);
    }
    project.blocks[0]["runs"][0]["text"] = "Newest.";
    const QString newest = *store.append(project, {}, {}, false, STAMP);
    store.consolidate(id, STAMP);
    EXPECT_EQ(store.listing(id).size(), 3u);  // the oldest, the bucket's newest, the newest
    // The second version holds pictures 11, 2 and 3; the last hourly one and the newest both hold
    // 11, 23 and 3. Together that is 11, 2, 3 and 23, while 20, 21 and 22 go with the thinned
    // versions.
    EXPECT_EQ(scalar("SELECT count(*) FROM resources"), 4);
    expect_references_sound();
    EXPECT_EQ(store.read(id, newest), without_snapshots(project));

    // A link an older program left behind when it deleted a version goes at the next consolidation.
    exec("DELETE FROM versions WHERE id = '" + second.toStdString() + "'");
    // Removing the stale links also frees picture 2, which only the deleted version used, so the
    // links must go before unreferenced resources are looked for.
    store.consolidate(id, STAMP);
    expect_references_sound();

    store.forget(id);
    EXPECT_EQ(scalar("SELECT count(*) FROM resources"), 0);
    EXPECT_EQ(scalar("SELECT count(*) FROM version_resources"), 0);
}

TEST_F(HistoryResources, AForkSharesThePicturesOfItsOriginal) {
    const ProjectRecord project = illustrated("Shared pictures.");
    store.append(project, {}, {}, false, STAMP - 10);
    ProjectRecord copy = project;
    // The copy gets a new project id but keeps the same picture bytes, so appending it adds links
    // and no resource rows.
    fork_identity(copy);
    const QString copied = *store.append(copy, {}, {}, false, STAMP);
    EXPECT_EQ(scalar("SELECT count(*) FROM resources"), 3);

    // Each manuscript counts the pictures it names in full.
    const auto catalog = store.catalog();
    ASSERT_EQ(catalog.size(), 2u);
    // The fork is the later of the two and comes first in the catalog. Taking off its payload
    // leaves exactly the pictures, 400900 bytes, although the original is charged for the same
    // rows.
    EXPECT_EQ(catalog[0].bytes - scalar("SELECT length(payload) FROM versions WHERE id = '" + copied.toStdString() + "'"),
              400900);
    EXPECT_GT(catalog[1].bytes, 400900);

    store.forget(project_id_of(project));
    // Forgetting the original drops its links, but the fork's links still hold all three pictures.
    EXPECT_EQ(scalar("SELECT count(*) FROM resources"), 3);
    EXPECT_EQ(store.read(project_id_of(copy), copied), without_snapshots(copy));
    expect_references_sound();
}

TEST_F(HistoryResources, ACopyInheritsTheHistoryOfItsOriginal) {
    ProjectRecord project = illustrated("Inherited pictures.");
    const QString first = *store.append(project, "First draft", "to Ann", false, STAMP - 20);
    project.blocks[0]["runs"][0]["text"] = "Inherited pictures, revised.";
    store.append(project, {}, {}, false, STAMP - 10);
    project.blocks[0]["runs"][0]["text"] = "Inherited pictures, damaged later.";
    const QString damaged = *store.append(project, {}, {}, false, STAMP - 5);
    // A one-byte payload no longer matches the stored checksum, so this version cannot be read and
    // must not be inherited.
    exec("UPDATE versions SET payload = x'00' WHERE id = '" + damaged.toStdString() + "'");
    ProjectRecord copy = project;
    fork_identity(copy);
    const QString id = project_id_of(project), copied = project_id_of(copy);

    // Every readable version comes across with its time, name and counts; a damaged one stays behind.
    ASSERT_EQ(store.inherit(id, copied), 2u);
    const auto original = store.listing(id), inherited = store.listing(copied);
    ASSERT_EQ(inherited.size(), 2u);
    // Listings run from newest to oldest. The damaged version is original[0] and has no
    // counterpart, so inherited[i] matches original[i + 1].
    for (size_t i = 0; i < inherited.size(); ++i) {
        EXPECT_NE(inherited[i].id, original[i + 1].id);
        EXPECT_EQ(inherited[i].created, original[i + 1].created);
        EXPECT_EQ(inherited[i].name, original[i + 1].name);
        EXPECT_EQ(inherited[i].note, original[i + 1].note);
        EXPECT_EQ(inherited[i].words, original[i + 1].words);
        EXPECT_EQ(inherited[i].fingerprint, original[i + 1].fingerprint);
        ProjectRecord expected = store.read(id, original[i + 1].id);
        // The project id is part of the stored manifest, so an inherited version must read back
        // with the copy's id and not the original's. That is the one difference allowed here.
        expected.manifest["projectId"] = copied.toStdString();
        EXPECT_EQ(store.read(copied, inherited[i].id), expected);
    }
    EXPECT_EQ(inherited[1].name, "First draft");
    EXPECT_EQ(store.inherit(id, copied), 0u);  // a history of its own is never overwritten

    // Each history changes on alone: the original may go, the copy's pictures stay.
    store.forget(id);
    EXPECT_EQ(store.listing(copied).size(), 2u);
    // Index 1 is the older of the two inherited versions, the one named "First draft".
    const ProjectRecord kept = store.read(copied, store.listing(copied)[1].id);
    ASSERT_TRUE(kept.extra.get(picture_entry(1)));
    EXPECT_EQ(*kept.extra.get(picture_entry(1)), fake_picture(1));
    expect_references_sound();
    EXPECT_NE(first, store.listing(copied)[1].id);
}

TEST_F(HistoryResources, ADamagedOrMissingResourceReadsAsDamaged) {
    const ProjectRecord project = illustrated("Fragile.");
    const QString id = project_id_of(project);
    const QString version = *store.append(project);
    const std::string picture_hash = sha256_hex(fake_picture(2)).toStdString();
    // Each case breaks a different part of the chain from version to picture: the content, the
    // length, the link, and the row itself. All of them must lead to the same message, never to a
    // record with a missing or altered picture.
    const std::pair<const char*, std::string> damages[] = {
        {"bytes changed", "UPDATE resources SET data = X'00' || substr(data, 2) WHERE hash = '" + picture_hash + "'"},
        {"bytes cut short", "UPDATE resources SET data = substr(data, 1, 1000) WHERE hash = '" + picture_hash + "'"},
        {"link missing", "DELETE FROM version_resources WHERE hash = '" + picture_hash + "'"},
        {"row missing", "DELETE FROM resources WHERE hash = '" + picture_hash + "'"},
    };
    for (const auto& [what, damage] : damages) {
        SCOPED_TRACE(what);
        const QByteArray saved = fake_picture(2);
        exec(damage);
        EXPECT_EQ(error_reading(id, version), DAMAGED_MESSAGE);
        // A fresh store (a new session) appending the unchanged record stores a sound successor.
        HistoryStore later(dir.path() + "/history");
        // Append normally returns the existing version for an unchanged record, but not when that
        // version fails to verify. The successor refers to picture 2 by the same hash, so append
        // must not be content with finding a row under that hash: its bytes may be the damaged
        // ones.
        const auto successor = later.append(project);
        ASSERT_TRUE(successor);
        EXPECT_NE(*successor, version);
        EXPECT_EQ(later.read(id, *successor), without_snapshots(project));
        // Without this the next case would start with two versions, and append could return the
        // sound successor as unchanged.
        later.delete_version(id, *successor);
        // Put the damage back the way the test found it for the next case.
        exec("DELETE FROM resources WHERE hash = '" + picture_hash + "'");
        SQLite::Database db = database();
        SQLite::Statement restore(db, "INSERT INTO resources (hash, size, data) VALUES (?, ?, ?)");
        restore.bind(1, picture_hash);
        restore.bind(2, static_cast<int64_t>(saved.size()));
        restore.bind(3, saved.constData(), int(saved.size()));
        restore.exec();
        // Only some cases lose the link, so an existing one is left alone.
        db.exec("INSERT OR IGNORE INTO version_resources (version, hash) VALUES ('" + version.toStdString() + "', '" +
                picture_hash + "')");
        // Shows that the repair is complete, so the next case meets only its own damage.
        EXPECT_EQ(error_reading(id, version), QString());
    }
}

TEST_F(HistoryResources, OlderFormVersionsStillReadAndOlderReadersRefuseTheNewForm) {
    const ProjectRecord original = illustrated("Written long ago.");
    const QString id = project_id_of(original);
    // A version as the program stored it before: every entry inside the payload.
    const QByteArray old_payload = legacy_history::pack(original);
    {
        SQLite::Database db = database();
        SQLite::Statement insert(db, "INSERT INTO versions (id, document, created, fingerprint, checksum, payload, words) "
                                     "VALUES ('old', ?, ?, ?, ?, ?, 3)");
        insert.bind(1, id.toStdString());
        insert.bind(2, STAMP - 10);
        // Computed with the store's own function, so that append below can recognise the record as
        // unchanged.
        insert.bind(3, history::fingerprint(original).toStdString());
        // The checksum covers the compressed payload, not the JSON inside it.
        insert.bind(4, sha256_hex(old_payload).toStdString());
        insert.bind(5, old_payload.constData(), int(old_payload.size()));
        insert.exec();
    }
    EXPECT_EQ(store.read(id, "old"), without_snapshots(original));
    EXPECT_EQ(store.append(original), "old");  // unchanged: the older version verifies

    ProjectRecord project = original;
    project.blocks[0]["runs"][0]["text"] = "Written today.";
    const QString fresh = *store.append(project);
    // A changed paragraph counts in full: "Written today." adds 2 words and "Written long ago."
    // removes 3, although "Written" stands in both.
    EXPECT_EQ(store.listing(id).front().added, 2);
    EXPECT_EQ(store.listing(id).front().removed, 3);

    // An older program reads the older version and calls the new one damaged.
    SQLite::Database db = database();
    SQLite::Statement query(db, "SELECT id, payload, checksum FROM versions ORDER BY created");
    std::vector<QString> outcomes;
    while (query.executeStep()) {
        // The constructor copies the bytes; SQLite's pointer is valid only until the statement
        // moves on.
        const QByteArray payload(static_cast<const char*>(query.getColumn(1).getBlob()), query.getColumn(1).getBytes());
        try {
            const ProjectRecord read = legacy_history::unpack(payload, QString::fromStdString(query.getColumn(2).getString()), id);
            outcomes.push_back(read == without_snapshots(original) ? "read" : "read differently");
        } catch (const Error&) {
            // Only Error counts as a refusal. The order of the outcomes follows the creation
            // times, the older form first.
            outcomes.push_back("refused");
        }
    }
    EXPECT_EQ(outcomes, (std::vector<QString>{"read", "refused"}));
}

TEST_F(HistoryResources, BrokenReferencesAndUnknownFormsAreRefused) {
    const ProjectRecord project = illustrated("Refused.");
    const QString id = project_id_of(project);
    const history::Packed packed = history::pack(project);
    // Stands in for the resources table: it finds a picture by hash among those just packed and
    // returns nothing for an unknown one.
    auto lookup = [&](const QString& hash) -> std::optional<QByteArray> {
        for (const auto& resource : packed.resources)
            if (resource.hash == hash) return resource.bytes;
        return std::nullopt;
    };
    // An intact payload must pass first, so that the refusals below can be put down to the altered
    // extra part.
    EXPECT_EQ(history::unpack(packed.payload, history::checksum_of(packed.payload), id, lookup), without_snapshots(project));

    // Left without its closing brace; each tail below adds a form and an extra object and then
    // closes the JSON.
    const QByteArray base = "{\"blocks\":" + encoded(project.blocks) + ",\"manifest\":" + encoded(project.manifest) +
                            ",\"notes\":[],\"settings\":" + encoded(project.settings) + ",\"tombstones\":[]";
    const QByteArray hash = packed.resources.front().hash.toLatin1();
    const QByteArray entry = QByteArray::fromStdString(picture_entry(1));
    // The message shows which check stops each case. An unknown form, a hash in capitals or a
    // missing size is unreadable; a wrong size or a hash that lookup does not know is damage. The
    // entry of 300000000 bytes also disagrees with the stored picture, yet it gets the size
    // message, so the limit must be tested before the picture is compared.
    const std::pair<QByteArray, const char*> cases[] = {
        {",\"form\":3,\"extra\":{}}", "This historical version could not be read."},
        {",\"form\":2,\"extra\":{\"" + entry + "\":{\"sha256\":\"" + hash.toUpper() + "\",\"size\":200000}}}",
         "This historical version could not be read."},
        {",\"form\":2,\"extra\":{\"" + entry + "\":{\"sha256\":\"" + hash + "\"}}}", "This historical version could not be read."},
        {",\"form\":2,\"extra\":{\"" + entry + "\":{\"sha256\":\"" + hash + "\",\"size\":5}}}", DAMAGED_MESSAGE},
        {",\"form\":2,\"extra\":{\"" + entry + "\":{\"sha256\":\"" + QByteArray(64, 'a') + "\",\"size\":200000}}}", DAMAGED_MESSAGE},
        {",\"form\":2,\"extra\":{\"" + entry + "\":{\"sha256\":\"" + hash + "\",\"size\":300000000}}}",
         "Historical version exceeds the safe size limit."},
        {",\"form\":2,\"extra\":{\"" + entry + "\":\"not base64!\"}}", "Invalid project component data"},
    };
    for (const auto& [tail, message] : cases) {
        // The checksum is taken from the altered payload itself, so the integrity check passes and
        // unpack goes on to the part under test.
        const QByteArray payload = zlib_stream(base + tail);
        try {
            history::unpack(payload, history::checksum_of(payload), id, lookup);
            // Reached only when unpack accepts the payload. It does not end the loop, so the other
            // cases still run.
            ADD_FAILURE() << tail.toStdString();
        } catch (const Error& error) {
            EXPECT_EQ(error.message(), message) << tail.toStdString();
        }
    }
}

// A book whose pictures make more than the older form could carry (about 190 MB once Base64 had
// grown them by a third) records and reads a version.
TEST_F(HistoryResources, ABookWith300MBOfPicturesRecordsAVersion) {
    ProjectRecord project = manuscript_of({"Heavily illustrated."});
    // Each picture is filled with its own letter. Equal contents would share one row, and the sum
    // below would be 60 MB instead of 300 MB.
    for (int i = 0; i < 5; ++i) project.extra.set(picture_entry(i), QByteArray(60'000'000, char('a' + i)));
    const QString id = project_id_of(project);
    const auto version = store.append(project);
    ASSERT_TRUE(version);
    EXPECT_EQ(scalar("SELECT sum(size) FROM resources"), 300'000'000);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would try to print both records, pictures
    // included, on a mismatch.
    EXPECT_TRUE(store.read(id, *version) == project);
}

}  // namespace

// A closed manuscript's pictures and texts are not kept for its next version: letting go of it
// drops them, and a later version of it is stored and read back as ever.
TEST_F(HistoryResources, LettingGoOfAClosedManuscriptDropsItsPictures) {
    // QByteArray shares its buffer between copies, and isDetached() is true only when a single
    // owner is left. The test uses this to see whether the store still holds the picture.
    const QByteArray picture = fake_picture(7);
    ProjectRecord project = illustrated("Before closing.");
    const QString id = project_id_of(project);
    // Now the test, the record and, after the append, the store share one buffer. The deep copy
    // set below takes the record out of that count, so what remains shared is the store's doing.
    project.extra.set(picture_entry(1), picture);
    ASSERT_TRUE(store.append(project, {}, {}, false, clock));
    project.extra.set(picture_entry(1), QByteArray(picture.constData(), picture.size()));  // same bytes, not shared
    EXPECT_FALSE(picture.isDetached()) << "remembered so the next version need not hash it again";
    store.let_go(id);
    EXPECT_TRUE(picture.isDetached());

    project.blocks[0]["runs"][0]["text"] = "After reopening.";
    clock += ONE_DAY;
    const std::optional<QString> version = store.append(project, {}, {}, false, clock);
    ASSERT_TRUE(version);
    EXPECT_EQ(store.read(id, *version), without_snapshots(project));
    // The paragraph "After reopening." has 2 words. The store has let go of the earlier text, so
    // the comparison has to work from the stored version.
    EXPECT_EQ(store.listing(id).front().added, 2);
}
