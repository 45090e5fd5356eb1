// The package as written and read: entry layout, canonical bytes, digests and completeness,
// names carried in `extra`, and the file identity rules.
#include "common/storage/zip.h"
#include "model/storage/package.h"
#include "package_fixture.h"
#include "package_raw_zip.h"
#include "support/raw_deflate.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace evrelle;
using namespace evrelle::model;
using namespace evrelle::testing;

namespace {

// Keeps the archive's order and any repeated name, so comparing with a full list also catches an
// entry that was written twice.
std::vector<std::string> entry_names(const QString& path) {
    std::vector<std::string> names;
    for (const evrelle::zip::Entry& entry : evrelle::zip::Archive::open_file(path).entries()) names.push_back(entry.name);
    return names;
}

// Returns the first entry of that name. A missing entry gives empty bytes, which match none of the
// contents the tests compare with, so it fails the comparison without a separate check.
QByteArray entry_bytes(const QString& path, const std::string& name) {
    const evrelle::zip::Archive archive = evrelle::zip::Archive::open_file(path);
    for (const evrelle::zip::Entry& entry : archive.entries())
        if (entry.name == name) return archive.read(entry);
    return {};
}

// Sets TZ for one test, so that a stamp written in UTC could not pass for local time.
class ScopedTimeZone {
public:
    // The old value is copied into a string before `setenv`, because the pointer from `getenv` may
    // no longer be valid afterwards. `tzset` then makes the C library take up the new zone.
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    // Runs also when the test leaves early, so later tests in the same process see their earlier
    // zone. The second `tzset` is needed for the same reason as the first.
    ~ScopedTimeZone() {
        if (old_) setenv("TZ", old_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    // Empty means that TZ was not set, which is different from being set to an empty value; the
    // destructor has to unset it in that case.
    std::optional<std::string> old_;
};

}  // namespace

TEST(PackageLoad, WritesEntriesInOrderAsCanonicalDeflatedLocalTimeEntries) {
    // In a POSIX zone string a minus sign means east of Greenwich, so local time is UTC plus 5:30.
    // Noon UTC is 17:30 here, and a stamp in UTC would be wrong in both the hour and the minute.
    ScopedTimeZone zone("XYZ-5:30");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.pmq"));
    ProjectRecord project = sample_record();
    // Names that the package writes itself are never taken from `extra`.
    project.extra.set("manifest.json", QByteArray("{\"shadow\":true}"));
    project.extra.set(CHECKSUMS_ENTRY, QByteArray("{}"));
    // The clock is read on both sides of the save, since the stamp may come from either minute
    // when the save crosses a boundary.
    const std::time_t before = std::time(nullptr);
    safe_save(path, project);
    const std::time_t after = std::time(nullptr);

    // Four fixed entries come first, then the blocks in document order, the notes, the `extra`
    // entries in the order they were set, and the digest list last. Each name occurs once, so the
    // two shadowing entries set above must neither replace an entry nor add one.
    std::vector<std::string> expected = {"manifest.json", "settings.json", "document/order.json", "tombstones.json"};
    Json order = Json::array();
    for (const Json& block : project.blocks) {
        expected.push_back("blocks/" + block["id"].get<std::string>() + ".json");
        order.push_back(block["id"]);
    }
    // B before A, as in the record. Saving keeps the order of the notes; sorting them by id
    // happens on load.
    expected.push_back(std::string("notes/") + NOTE_B + ".json");
    expected.push_back(std::string("notes/") + NOTE_A + ".json");
    expected.insert(expected.end(), {"format/covers/front.jpg", std::string("images/") + IMAGE_ID, "author-snapshots/one.json"});
    expected.push_back(CHECKSUMS_ENTRY);
    EXPECT_EQ(entry_names(path), expected);

    EXPECT_EQ(entry_bytes(path, "manifest.json"), encoded(project.manifest));
    EXPECT_EQ(entry_bytes(path, "settings.json"), encoded(project.settings));
    EXPECT_EQ(entry_bytes(path, "document/order.json"), encoded(order));
    EXPECT_EQ(entry_bytes(path, "blocks/" + project.blocks[0]["id"].get<std::string>() + ".json"), encoded(project.blocks[0]));
    EXPECT_EQ(entry_bytes(path, "format/covers/front.jpg"), *project.extra.get("format/covers/front.jpg"));
    Json digests = Json::object();
    // The digest list covers every component but not itself, because `components` does not include
    // the list.
    for (const auto& [name, bytes] : components(project)) digests[name] = sha256_hex(bytes).toStdString();
    EXPECT_EQ(entry_bytes(path, CHECKSUMS_ENTRY), encoded(digests));

    // Deflated at zlib's default level (no "maximum" or "fast" bits), stamped in local time.
    struct tm local_before {}, local_after {};
    // POSIX does not require `localtime_r` to look at TZ, so this conversion relies on the `tzset`
    // call in the constructor above.
    localtime_r(&before, &local_before);
    localtime_r(&after, &local_after);
    for (const RawDirectoryRecord& record : raw_directory(read_bytes(path))) {
        SCOPED_TRACE(record.name);
        EXPECT_EQ(record.method, 8);
        EXPECT_EQ(record.flags & 0x6, 0);
        // DOS time keeps the hour in the top five bits, the minute in the next six and the seconds
        // in the low five. For 17:30 the value is 17 * 2048 + 30 * 32 = 35776; shifting by 11
        // gives 17, and shifting by 5 gives 1118, whose low six bits are 30.
        const int hour = record.dos_time >> 11, minute = (record.dos_time >> 5) & 63;
        const int stamp = hour * 60 + minute;
        EXPECT_TRUE(stamp == local_before.tm_hour * 60 + local_before.tm_min || stamp == local_after.tm_hour * 60 + local_after.tm_min)
            << hour << ":" << minute;
        // The low five bits of a DOS date are the day of the month.
        EXPECT_EQ(record.dos_date & 31, local_after.tm_mday);
    }
}

TEST(PackageLoad, RoundTripsTheRecordWithNotesOrderedById) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.pmq"));
    const ProjectRecord project = sample_record();
    safe_save(path, project);
    const ProjectRecord loaded = load(path);

    ProjectRecord expected = project;
    std::swap(expected.notes[0], expected.notes[1]);  // saved B, A; read back A, B
    EXPECT_EQ(loaded.notes[0]["id"], NOTE_A);
    EXPECT_EQ(loaded.manifest, expected.manifest);
    EXPECT_EQ(loaded.settings, expected.settings);
    EXPECT_EQ(loaded.blocks, expected.blocks);
    EXPECT_EQ(loaded.notes, expected.notes);
    EXPECT_EQ(loaded.tombstones, expected.tombstones);
    EXPECT_EQ(loaded.extra, expected.extra);
    // The JSON library compares numbers by value, so an integer and a floating value can be equal.
    // The type therefore needs a check of its own.
    EXPECT_TRUE(loaded.settings["fontSize"].is_number_float());
}

TEST(PackageLoad, SingleEntriesAreCheckedAgainstTheirDigests) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.pmq"));
    const Components good = components(sample_record());
    // A package listing the digests of `good` over the given entries.
    auto listed_over = [&](const Components& entries) {
        evrelle::zip::Writer writer(std::time(nullptr));
        Json digests = Json::object();
        for (const auto& [name, bytes] : good) digests[name] = sha256_hex(bytes).toStdString();
        for (const auto& [name, bytes] : entries) writer.add(name, bytes);
        writer.add(CHECKSUMS_ENTRY, encoded(digests));
        return writer.finish();
    };
    const QString damaged = QStringLiteral("Integrity check failed: manifest.json. Original file preserved.");

    // Damage elsewhere does not hide the manifest; a changed or undeclared manifest fails.
    Components block_damage = good, manifest_damage = good;
    // The indexes follow the fixed order of the components: 0 is the manifest, 1 the settings, 2
    // the order, 3 the tombstones and 4 the first block.
    block_damage[4].second.replace("Once", "Twice");
    manifest_damage[0].second.replace("title", "TITLE");
    write_bytes(path, listed_over(block_damage));
    // Only the manifest is compared with its digest here, so the damaged block goes unnoticed
    // until somebody reads it.
    EXPECT_EQ(load_manifest(path), *parse_json(good[0].second));
    {
        // An absent entry is an empty optional, whereas an entry with the wrong bytes throws. The
        // braces end the life of this reader before the file is overwritten below.
        const PackageEntries entries(path);
        EXPECT_EQ(entries.object("settings.json"), *parse_json(good[1].second));
        EXPECT_FALSE(entries.read("format/none.png").has_value());
        EXPECT_EQ(error_of([&] { entries.read(good[4].first); }),
                  QStringLiteral("Integrity check failed: %1. Original file preserved.").arg(to_qstring(good[4].first)));
    }
    write_bytes(path, listed_over(manifest_damage));
    EXPECT_EQ(error_of([&] { load_manifest(path); }), damaged);
    // Without a digest list the manifest counts as undeclared and fails with the same message as a
    // changed one.
    write_bytes(path, package_bytes(good, false));
    EXPECT_EQ(error_of([&] { load_manifest(path); }), damaged);
}

TEST(PackageLoad, DigestAndCompletenessFailures) {
    const Components good = components(sample_record());
    const std::string first_block = good[4].first;
    // The cases below rely on index 4 being a block, so a change in the component order stops the
    // test here instead of making it check something else.
    ASSERT_EQ(first_block.rfind("blocks/", 0), 0u);

    Components tampered = good;
    const QByteArray original_block = tampered[4].second;
    tampered[4].second.replace("Once", "Twice");
    // The digest list of the untampered entries, over tampered bytes.
    QByteArray tampered_package;
    {
        evrelle::zip::Writer writer(std::time(nullptr));
        Json digests = Json::object();
        // Both lists have the same names in the same order, so one index can take the bytes from
        // the tampered list and the digest from the good one.
        for (size_t i = 0; i < good.size(); ++i) {
            writer.add(tampered[i].first, tampered[i].second);
            digests[good[i].first] = sha256_hex(good[i].second).toStdString();
        }
        writer.add(CHECKSUMS_ENTRY, encoded(digests));
        tampered_package = writer.finish();
    }
    Components unlisted_entry = good;
    // The new entry is packed but left out of the digests below. Completeness is checked in both
    // directions: this is a file without a digest, while the "images/ghost" row is a digest
    // without a file.
    unlisted_entry.emplace_back("format/new.bin", "new");
    QByteArray without_digest;
    {
        evrelle::zip::Writer writer(std::time(nullptr));
        Json digests = Json::object();
        for (const auto& [name, bytes] : unlisted_entry) {
            writer.add(name, bytes);
            if (name != "format/new.bin") digests[name] = sha256_hex(bytes).toStdString();
        }
        writer.add(CHECKSUMS_ENTRY, encoded(digests));
        without_digest = writer.finish();
    }
    // Drops the manifest at index 0. `package_bytes` then computes the digests from what remains,
    // so the list agrees with the archive and the load has to fail for the missing part itself.
    Components no_manifest(good.begin() + 1, good.end());
    evrelle::zip::Writer bad_checksums_writer(std::time(nullptr));
    for (const auto& [name, bytes] : good) bad_checksums_writer.add(name, bytes);
    bad_checksums_writer.add(CHECKSUMS_ENTRY, "not json");

    // An archive without entries consists of the 22-byte end record alone. The length is given
    // because the literal contains NUL bytes, where a plain string would end.
    const QByteArray empty_zip("PK\x05\x06\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 22);
    struct Case {
        const char* what;
        QByteArray package;
        QString message;  // empty: any structural failure
    };
    const std::vector<Case> cases = {
        {"tampered entry", tampered_package,
         QStringLiteral("Integrity check failed: %1. Original file preserved.").arg(to_qstring(first_block))},
        {"entry without digest", without_digest, QStringLiteral("Integrity check failed: format/new.bin. Original file preserved.")},
        {"digest without entry", package_bytes(good, true, {"images/ghost"}), QStringLiteral("Project components are missing")},
        {"no checksums at all", package_bytes(good, false),
         QStringLiteral("Integrity check failed: manifest.json. Original file preserved.")},
        {"unreadable checksums", bad_checksums_writer.finish(),
         QStringLiteral("Integrity check failed: checksums.json. Original file preserved.")},
        {"empty archive", empty_zip, QStringLiteral("Missing document order")},
        {"no manifest", package_bytes(no_manifest), QString()},
        {"block named by the order is missing", package_bytes(Components(good.begin(), good.begin() + 4)), QString()},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("damaged.pmq"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_bytes(path, c.package);
        const QString error = error_of([&] { load(path); });
        // Rows without a message accept any error text, as long as the load did report one.
        if (c.message.isEmpty()) { EXPECT_NE(error, QStringLiteral("(no error)")); }
        else EXPECT_EQ(error, c.message);
        // The message promises that the original file is preserved, so a failed load must leave
        // every byte as it was.
        EXPECT_EQ(read_bytes(path), c.package);
    }
    // Shows that the replacement found its word. Without a real change the tampered package would
    // be a good one, and its row would prove nothing.
    EXPECT_NE(original_block, tampered[4].second);
}

TEST(PackageLoad, UnlistedBlockEntrySurvivesLoadAndSave) {
    Components entries = components(sample_record());
    const std::string orphan = "blocks/" + uid().toStdString() + ".json";
    // Placed straight after the first block, with a valid digest but without a mention in the
    // document order. Such a block is not part of the text, yet it must not be lost, so it is
    // carried in `extra` and written back on the next save.
    entries.insert(entries.begin() + 5, {orphan, encoded(text_paragraph("not in the order"))});
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.pmq"));
    write_bytes(path, package_bytes(entries));

    const ProjectRecord loaded = load(path);
    EXPECT_EQ(loaded.blocks.size(), 4u);
    ASSERT_TRUE(loaded.extra.contains(orphan));
    EXPECT_EQ(loaded.extra.begin()->first, orphan);  // read before the other `extra` entries
    safe_save(path, loaded);
    const ProjectRecord again = load(path);
    EXPECT_EQ(again.extra, loaded.extra);
    EXPECT_EQ(again.blocks, loaded.blocks);
}

TEST(PackageLoad, RepeatedTextBoxIdsAreRepairedOnlyInOlderFiles) {
    const std::string box_id = "30000000-0000-4000-8000-000000000000";
    const std::string other = "40000000-0000-4000-8000-000000000000";
    auto box_run = [&](const std::string& link) {
        return Json{{"textBox", {{"id", box_id}, {"x", 10}, {"y", 10}, {"width", 100}, {"height", 100}, {"linkTo", link}, {"linkFrom", other}}}};
    };
    ProjectRecord project = sample_record();
    project.settings.erase("layoutObjectsVersion");
    Json block = text_paragraph("boxes");
    Json capitals = box_run(other);
    capitals["textBox"]["id"] = QString::fromStdString(box_id).toUpper().toStdString();
    block["runs"] = Json::array({box_run(other), {{"text", "between"}}, box_run(other), capitals});
    project.blocks.push_back(block);

    // Goes through the components directly, so the repair is tested without an archive or a digest
    // list.
    const ProjectRecord repaired = from_components(components(project));
    const Json& runs = repaired.blocks.back()["runs"];
    EXPECT_EQ(runs[0]["textBox"]["id"], box_id);
    EXPECT_EQ(runs[0]["textBox"]["linkTo"], other);
    // Run 1 is plain text, so run 2 is the second box. The first box keeps its id and its links;
    // the repeated one gets a new UUID and null links, and its geometry stays as it was.
    EXPECT_NE(runs[2]["textBox"]["id"], box_id);
    EXPECT_TRUE(is_uuid(json_text(runs[2]["textBox"]["id"])));
    EXPECT_TRUE(runs[2]["textBox"]["linkTo"].is_null());
    EXPECT_TRUE(runs[2]["textBox"]["linkFrom"].is_null());
    EXPECT_EQ(runs[2]["textBox"]["width"], 100);
    EXPECT_NE(runs[3]["textBox"]["id"], capitals["textBox"]["id"]) << "another spelling of the same id";

    // A version key that is present but holds one of these values counts as an older file, just
    // like a missing key.
    for (const Json& blank : {Json(0), Json(false), Json(nullptr), Json("")}) {
        project.settings["layoutObjectsVersion"] = blank;
        EXPECT_NE(from_components(components(project)).blocks.back()["runs"][2]["textBox"]["id"], box_id) << blank.dump();
    }

    // A current file is never repaired: the repeated id reaches validation unchanged.
    project.settings["layoutObjectsVersion"] = 1;
    // Either outcome shows that nothing was repaired: the record comes back with the repeated id,
    // or validation refuses it with the duplicate message. A new id would fail the test.
    try {
        const ProjectRecord kept = from_components(components(project));
        EXPECT_EQ(kept.blocks.back()["runs"][2]["textBox"]["id"], box_id);
    } catch (const Error& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Duplicate text box identifier"));
    }
}

TEST(PackageLoad, UnsafeExtraNamesAreRefusedOnSave) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.pmq"));
    // The name with a NUL inside is built with an explicit length, because the string would
    // otherwise end after "a" and be harmless.
    for (const std::string& name : {std::string("images/../../x"), std::string("/etc/x"), std::string("C:x"), std::string("a\\b"),
                                    std::string("a\0b", 3), std::string("a/./b")}) {
        SCOPED_TRACE(name);
        ProjectRecord project = sample_record();
        project.extra.set(name, "bytes");
        EXPECT_EQ(error_of([&] { safe_save(path, project); }), UNSAFE_PATH_MESSAGE);
        // Nothing may be left behind, not even a hidden temporary file, which `folder_contents`
        // would list.
        EXPECT_TRUE(folder_contents(dir.path()).empty());
    }
}

// Endings are compared without regard to case. A legacy ending is replaced by ".pmq", any other
// foreign ending is kept and ".pmq" is added after it, and a native path stays as written. A dot
// in a folder name is not an ending, and neither is the leading dot of "/books/.quirn", whose
// whole name comes before the added ".pmq".
TEST(PackageLoad, FileIdentity) {
    struct Case {
        const char* path;
        bool legacy;
        const char* save_path;
    };
    const Case cases[] = {
        {"/books/Novel.pmq", false, "/books/Novel.pmq"},
        {"/books/Novel.PMQ", false, "/books/Novel.PMQ"},
        {"/books/Novel.quirn", true, "/books/Novel.pmq"},
        {"/books/Novel.QuIrN", true, "/books/Novel.pmq"},
        {"/books/Novel.docx", false, "/books/Novel.docx.pmq"},
        {"/books/Novel", false, "/books/Novel.pmq"},
        {"/books.d/Novel", false, "/books.d/Novel.pmq"},
        {"/books/.quirn", false, "/books/.quirn.pmq"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(is_legacy(QString::fromUtf8(c.path)), c.legacy);
        EXPECT_EQ(native_save_path(QString::fromUtf8(c.path)), QString::fromUtf8(c.save_path));
    }
    EXPECT_FALSE(is_legacy(QString()));
    EXPECT_STREQ(OPEN_FILTER, "Evrelle Document (*.pmq *.quirn);;Microsoft Word Documents (*.docx);;All Files (*)");

    // A legacy file is the same package under another name.
    QTemporaryDir dir;
    const ProjectRecord project = sample_record();
    safe_save(dir.filePath(QStringLiteral("old.pmq")), project);
    // Only the name changes, so the load below must go by the contents.
    ASSERT_TRUE(QFile::rename(dir.filePath(QStringLiteral("old.pmq")), dir.filePath(QStringLiteral("old.quirn"))));
    EXPECT_EQ(load(dir.filePath(QStringLiteral("old.quirn"))).blocks, project.blocks);
}

TEST(PackageLoad, AnUnchangedLargeEntryKeepsItsStoredStreamAcrossSaves) {
    // A picture large enough to be worth not compressing again, in a package whose writer used
    // another level than ours: its stream, as stored, is what the next package holds.
    QByteArray picture;
    // A row is about 15 bytes, so some 21,000 rows are needed, and i * 7919 reaches roughly 165
    // million, well within the range of an int.
    for (int i = 0; picture.size() < 300 * 1024; ++i) picture += "pixel row " + QByteArray::number(i * 7919 % 4096) + ";";
    ProjectRecord project = sample_record();
    const std::string name = std::string("images/") + IMAGE_ID;
    project.extra.set(name, picture);
    const QByteArray fast = raw_deflate(picture, 1);
    // If both levels gave the same stream, a picture that was compressed again could not be told
    // from one that was copied, and the test would show nothing.
    ASSERT_NE(fast, raw_deflate(picture, 6));
    evrelle::zip::Writer writer(std::time(nullptr));
    Json digests = Json::object();
    for (const auto& [entry, bytes] : components(project)) {
        digests[entry] = sha256_hex(bytes).toStdString();
        // Hands over a stream that is already deflated, together with the checksum and the size of
        // the uncompressed bytes, which is what the archive records for an entry.
        if (entry == name) writer.add(entry, evrelle::zip::Stream{fast, crc32_of(bytes), quint64(bytes.size())});
        else writer.add(entry, bytes);
    }
    writer.add(CHECKSUMS_ENTRY, encoded(digests));
    const ProjectRecord opened = load_package(writer.finish());
    EXPECT_EQ(opened.extra, project.extra);

    // `read` returns the inflated bytes and also fills in the stream as stored. The stream is
    // returned only if it inflates to the opened picture; an empty result means there was no such
    // entry and cannot equal `fast`.
    const auto stored_stream = [&](const QByteArray& package) {
        const evrelle::zip::Archive archive = evrelle::zip::Archive::open_memory(package);
        for (const evrelle::zip::Entry& entry : archive.entries()) {
            evrelle::zip::Stream stream;
            if (entry.name == name && archive.read(entry, stream) == *opened.extra.get(name)) return stream.data;
        }
        return QByteArray();
    };
    const QByteArray saved = package_bytes(opened);
    // Equal to the level 1 stream, so the save copied it; compressing again at level 6 would have
    // given different bytes.
    EXPECT_EQ(stored_stream(saved), fast);
    const ProjectRecord reopened = load_package(saved);
    EXPECT_EQ(reopened.extra, project.extra);
    EXPECT_EQ(reopened.blocks, project.blocks);
    // Read back in memory without inflating the copied stream again, it is the same package.
    const VerifiedPackage verified = verified_package(opened);
    EXPECT_EQ(stored_stream(verified.bytes), fast);
    EXPECT_EQ(load_package(verified.bytes).extra, project.extra);
    // The reported total counts the uncompressed size of the components. The digest list is not
    // among them and must not be included.
    long long total = 0;
    for (const auto& [entry, bytes] : components(opened)) total += bytes.size();
    EXPECT_EQ(verified.component_bytes, total);

    // A changed picture is compressed anew.
    ProjectRecord changed = opened;
    // One extra byte makes the contents differ from what was loaded, so the stored stream no
    // longer fits and must not be reused.
    changed.extra.set(name, picture + "!");
    const evrelle::zip::Archive archive = evrelle::zip::Archive::open_memory(package_bytes(changed));
    for (const evrelle::zip::Entry& entry : archive.entries()) {
        evrelle::zip::Stream stream;
        if (entry.name != name) continue;
        EXPECT_EQ(archive.read(entry, stream), picture + "!");
        // Level 6 is the default of zlib, so the changed picture gets the writer's own
        // compression, not level 1 as in the package it came from.
        EXPECT_EQ(stream.data, raw_deflate(picture + "!", 6));
    }
}
