// The archive preflight: limits, names and entry kinds checked before anything is extracted,
// and the XML mode that importers run.
#include "common/error.h"
#include "common/storage/zip.h"
#include "model/storage/archive_preflight.h"
#include "model/storage/package.h"
#include "package_fixture.h"
#include "package_raw_zip.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace evrelle;
using namespace evrelle::model;
using evrelle::testing::error_of;
using evrelle::testing::folder_contents;
using evrelle::testing::raw_zip;
using evrelle::testing::RawEntry;
using evrelle::testing::write_bytes;

namespace {

// Opening the archive happens inside the callback, so a failure to open comes back as text just
// like a failed check. An archive that passes yields "(no error)", which the tests compare
// against.
QString preflight_error(const QByteArray& archive, bool xml = false, quint64 max_entries = MAX_ARCHIVE_ENTRIES) {
    return error_of([&] { validate_archive(evrelle::zip::Archive::open_memory(archive), xml, max_entries); });
}

// Octal 0120777 is the Unix mode of a symbolic link with all permissions. ZIP keeps a Unix mode in
// the upper 16 bits of the external attributes, hence the shift; raw_zip names Unix as the maker
// so that readers take it that way.
constexpr quint32 SYMLINK_ATTRIBUTES = 0120777u << 16;

}  // namespace

TEST(PackagePreflight, HostileArchivesFailLoadWithTheirMessageAndChangeNothing) {
    // 100001 entries also exceed the 65535 that the classic end record can count, so raw_zip adds
    // a Zip64 one and the reader must follow it to see the real number. The names are distinct,
    // which leaves the count as the only fault.
    std::vector<RawEntry> many(100001);
    for (size_t i = 0; i < many.size(); ++i) many[i].name = "e" + std::to_string(i);
    struct Case {
        const char* what;
        std::vector<RawEntry> entries;
        const char* message;
    };
    // The zip bomb declares 200 MiB + 60 MiB = 260 MiB but really holds 2000 bytes, so only the
    // declared sizes can get it refused. The NUL case passes its length of 16 to std::string,
    // because a plain C string would end at "notes/a" and lose the parent parts behind it.
    const std::vector<Case> cases = {
        {"zip bomb", {{"a.bin", QByteArray(1000, '\0'), true, 200u << 20}, {"b.bin", QByteArray(1000, '\0'), true, 60u << 20}},
         LIMITS_MESSAGE},
        {"too many entries", many, LIMITS_MESSAGE},
        {"duplicate names", {{"manifest.json", "{}"}, {"x", "1"}, {"manifest.json", "{}"}}, DUPLICATE_COMPONENTS_MESSAGE},
        {"symbolic link", {{"document/order.json", "[]"}, {"link", "/etc/passwd", false, {}, 0, SYMLINK_ATTRIBUTES}},
         LINKED_OR_ENCRYPTED_MESSAGE},
        {"encrypted flag", {{"secret.json", "xxxxxxxxxxxx", false, {}, 1}}, LINKED_OR_ENCRYPTED_MESSAGE},
        {"parent part", {{"images/../../evil", "x"}}, UNSAFE_PATH_MESSAGE},
        {"leading slash", {{"/etc/evil", "x"}}, UNSAFE_PATH_MESSAGE},
        {"drive letter", {{"C:evil", "x"}}, UNSAFE_PATH_MESSAGE},
        {"backslash", {{"images\\evil", "x"}}, UNSAFE_PATH_MESSAGE},
        {"dot part with trailing slash", {{"a/./", "x"}}, UNSAFE_PATH_MESSAGE},
        {"parent part behind a NUL byte", {{std::string("notes/a\0/../../x", 16), "x"}}, UNSAFE_PATH_MESSAGE},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(QStringLiteral("hostile.pmq"));
        write_bytes(path, raw_zip(c.entries));
        // The snapshot is taken after the hostile file is written, so the comparison below covers
        // that file too: load may neither alter it nor leave anything beside it.
        const auto before = folder_contents(dir.path());
        EXPECT_EQ(error_of([&] { load(path); }), QString::fromUtf8(c.message));
        EXPECT_EQ(folder_contents(dir.path()), before);
    }
}

TEST(PackagePreflight, ChecksRunInTheirOrder) {
    // Count and size come before duplicates, duplicates before names, names before kinds.
    const RawEntry huge{"a", QByteArray(10, 'a'), true, 300u << 20};
    // The name "b" is harmless, so the link mode is this entry's only fault.
    const RawEntry link{"b", "x", false, {}, 0, SYMLINK_ATTRIBUTES};
    // This archive has three faults: a repeated name, an unsafe name and a declared 300 MiB. The
    // size comes last in the archive and is still the one reported.
    EXPECT_EQ(preflight_error(raw_zip({{"../x", "1"}, {"../x", "1"}, huge})), LIMITS_MESSAGE);
    // The link stands first but the repeated name wins, so duplicates are looked for across the
    // whole archive before any single entry is judged.
    EXPECT_EQ(preflight_error(raw_zip({link, {"../x", "1"}, {"../x", "1"}})), DUPLICATE_COMPONENTS_MESSAGE);
    // This archive and the next hold the same two entries in opposite order, and the message
    // follows whichever stands first. A kind fault in an early entry is thus reported ahead of a
    // name fault in a later one.
    EXPECT_EQ(preflight_error(raw_zip({link, {"../x", "1"}})), LINKED_OR_ENCRYPTED_MESSAGE);
    EXPECT_EQ(preflight_error(raw_zip({{"../x", "1"}, link})), UNSAFE_PATH_MESSAGE);
    // The caller's limit: exactly the limit passes, one more fails.
    std::vector<RawEntry> eleven(11);
    // Distinct names keep the duplicate check quiet, so that eleven entries can pass under a limit
    // of 11.
    for (size_t i = 0; i < eleven.size(); ++i) eleven[i].name = "n" + std::to_string(i);
    EXPECT_EQ(preflight_error(raw_zip(eleven), false, 11), QStringLiteral("(no error)"));
    EXPECT_EQ(preflight_error(raw_zip(eleven), false, 10), LIMITS_MESSAGE);
}

TEST(PackagePreflight, ListsEntriesInArchiveOrderWithTheirDeclaredFields) {
    // The names are deliberately out of alphabetical order, so a sorted result would fail. The
    // entry "a/" shows that a folder entry is listed rather than dropped, and method 8 is ZIP's
    // number for deflate.
    const auto entries = validate_archive(evrelle::zip::Archive::open_memory(
        raw_zip({{"z.txt", "hello", true}, {"a/", ""}, {"m.bin", QByteArray(300, 'q'), false}})));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "z.txt");
    EXPECT_EQ(entries[0].size, 5u);
    EXPECT_EQ(entries[0].compression_method, 8);
    EXPECT_EQ(entries[1].name, "a/");
    EXPECT_EQ(entries[2].size, 300u);
    EXPECT_FALSE(entries[2].encrypted || entries[2].is_symlink());
}

TEST(PackagePreflight, XmlModeRefusesDeclarationsAndOversizedParts) {
    // The explicit length is needed because QByteArray would otherwise stop at the first NUL. With
    // a NUL before each letter, a plain search for "<!ENTITY" finds nothing, yet the entry must be
    // refused.
    const QByteArray hidden_by_nuls = QByteArray("<?xml version=\"1.0\"?><!\0E\0N\0T\0I\0T\0Y x \"y\">", 40);
    struct Case {
        const char* what;
        RawEntry entry;
        const char* message;  // nullptr: accepted
    };
    // The last case declares 33554433 bytes, one over the limit, and really holds four. It must
    // fail with the size message, not with the one for a stream shorter than declared, so the size
    // is checked before inflating.
    const std::vector<Case> cases = {
        {"plain document", {"word/document.xml", "<w:document/>", true}, nullptr},
        {"doctype", {"word/document.xml", "<!DOCTYPE w [ ]><w:document/>", true}, XML_DECLARATIONS_MESSAGE},
        {"entity in lower case", {"word/styles.xml", "<!entity lol \"lol\">", true}, XML_DECLARATIONS_MESSAGE},
        {"entity hidden by NUL bytes", {"word/document.xml", hidden_by_nuls, true}, XML_DECLARATIONS_MESSAGE},
        {"relationships part, upper-case suffix", {"_rels/.RELS", "<!DOCTYPE r>", true}, XML_DECLARATIONS_MESSAGE},
        {"other parts are not read", {"media/image1.png", "<!DOCTYPE x>", true}, nullptr},
        {"declared over 32 MiB", {"word/document.xml", "<w/>", true, (32u << 20) + 1}, XML_TOO_LARGE_MESSAGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray archive = raw_zip({c.entry});
        EXPECT_EQ(preflight_error(archive, true), c.message ? QString::fromUtf8(c.message) : QStringLiteral("(no error)"));
        // The native package's preflight does not look inside entries.
        if (c.entry.declared_size.value_or(0) <= (32u << 20)) {
            // Six of the seven cases get here, since an entry without a declared size counts as 0
            // in the condition. Those with a DOCTYPE or ENTITY pass too, because only the XML flag
            // makes them an error.
            EXPECT_EQ(preflight_error(archive, false), QStringLiteral("(no error)"));
        }
    }
}

TEST(PackagePreflight, XmlModeInflatesNoMoreThanTheDeclaredSize) {
    // 8 MiB of text with a declaration at its end, declaring itself 64 bytes: reading stops at the
    // declared size, so the declaration is never reached and the read fails on the length.
    QByteArray content(8 << 20, 'a');
    content.append("<!ENTITY x \"y\">");
    const QString error = preflight_error(raw_zip({{"word/document.xml", content, true, 64}}), true);
    EXPECT_TRUE(error.contains(QStringLiteral("longer than declared"))) << error.toStdString();
    // A stream shorter than declared, and data that does not match its CRC, fail too.
    EXPECT_TRUE(preflight_error(raw_zip({{"a.xml", "<a/>", true, 400}}), true).contains(QStringLiteral("shorter")));
    // Stored rather than deflated, so the text stands in the archive as it is and indexOf can find
    // it.
    QByteArray corrupt = raw_zip({{"a.xml", "<abcdefgh/>", false}});
    // Offset 2 is the "b", so the entry becomes "<aXcdefgh/>". Its length stays the same and the
    // recorded CRC is still that of the old text, which leaves the CRC as the only mismatch.
    corrupt[corrupt.indexOf("<abc") + 2] = 'X';
    EXPECT_TRUE(preflight_error(corrupt, true).contains(QStringLiteral("CRC"))) << preflight_error(corrupt, true).toStdString();
}

// The writer deflates its entries side by side when it finishes: every kind of entry must read
// back as written, under the method asked for, and the archive must not depend on the threads.
TEST(PackagePreflight, WrittenArchivesReadBackTheSameEveryTime) {
    // The fixed seed gives the same bytes in each run. Random bytes hardly compress, so they
    // exercise deflate where it gains nothing.
    std::mt19937 random(7);
    QByteArray noise(2 << 20, '\0');
    for (char& byte : noise) byte = char(random());
    struct Case {
        std::string name;
        QByteArray data;
        evrelle::zip::Method method;
    };
    // The order matters: the size check at the end of the test picks "text" by its index, 3.
    const std::vector<Case> cases = {
        {"empty", {}, evrelle::zip::Method::deflate},
        {"empty-stored", {}, evrelle::zip::Method::store},
        {"tiny", "x", evrelle::zip::Method::deflate},
        {"text", QByteArray(300000, 'a') + "tail", evrelle::zip::Method::deflate},
        {"noise", noise, evrelle::zip::Method::deflate},
        {"noise-stored", noise.left(70000), evrelle::zip::Method::store},
        {"more-noise", noise.mid(12345), evrelle::zip::Method::deflate},
    };
    // Each call builds a new Writer from the same inputs, so comparing two results compares two
    // full runs of finish().
    const auto write = [&] {
        evrelle::zip::Writer writer{evrelle::zip::EarliestTime{}};
        for (const Case& c : cases) writer.add(c.name, c.data, c.method);
        return writer.finish();
    };
    const QByteArray archive = write();
    EXPECT_EQ(write(), archive);
    const evrelle::zip::Archive read = evrelle::zip::Archive::open_memory(archive);
    const std::vector<evrelle::zip::Entry> entries = read.entries();
    ASSERT_EQ(entries.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(entries[i].name, cases[i].name);
        EXPECT_EQ(read.read(entries[i]), cases[i].data);
        // A stored entry must have method 0 and a deflated one 8, even noise that does not shrink.
        // For empty data with deflate asked for, the expected value is the entry's own, so the
        // writer may choose either method there.
        const int method = cases[i].method == evrelle::zip::Method::store ? 0 : cases[i].data.isEmpty() ? entries[i].compression_method : 8;
        EXPECT_EQ(entries[i].compression_method, method);
    }
    // The entry holds 300004 bytes, nearly all the same letter, so a bound of 10000 is wide for
    // deflate and still rules out stored data.
    EXPECT_LT(entries[3].compressed_size, 10000u) << "compressible text is deflated";
}

// A file that is no archive and a path with no file must both give the same opening words. Only
// the prefix is compared, which leaves the rest of the message free.
TEST(PackagePreflight, NonArchivesFailToOpen) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plain.pmq"));
    write_bytes(path, "this is not a zip archive");
    EXPECT_TRUE(error_of([&] { load(path); }).startsWith(QStringLiteral("Could not open")));
    EXPECT_TRUE(error_of([&] { load(dir.filePath(QStringLiteral("missing.pmq"))); }).startsWith(QStringLiteral("Could not open")));
}
