// Deflated streams taken from one archive and copied into another as they stand: read under the
// same checks as an entry's bytes, written so the copy reads back the same.
#include "common/error.h"
#include "common/storage/zip.h"
#include "support/raw_deflate.h"

#include <gtest/gtest.h>

#include <string>

using namespace evrelle;
using evrelle::testing::crc32_of;
using evrelle::testing::raw_deflate;

namespace {

QByteArray text(int lines) {
    QByteArray bytes;
    for (int i = 0; i < lines; ++i) bytes += "line " + QByteArray::number(i * 7919 % 1000) + "\n";
    return bytes;
}

QByteArray archive_of(const std::string& name, evrelle::zip::Stream stream) {
    evrelle::zip::Writer writer{evrelle::zip::EarliestTime{}};
    writer.add(name, std::move(stream));
    return writer.finish();
}

}  // namespace

TEST(ZipStreams, AStreamIsReadWithItsBytesAndCopiedAsItStands) {
    const QByteArray bytes = text(5000);
    const QByteArray fast = raw_deflate(bytes, 1);
    evrelle::zip::Writer writer{evrelle::zip::EarliestTime{}};
    writer.add("fast.txt", evrelle::zip::Stream{fast, crc32_of(bytes), quint64(bytes.size())});
    writer.add("stored.txt", bytes, evrelle::zip::Method::store);
    writer.add("fresh.txt", bytes);
    std::vector<std::pair<std::string, evrelle::zip::Stream>> made;
    const evrelle::zip::Archive archive = evrelle::zip::Archive::open_memory(writer.finish(&made));
    // Only the entry the writer compressed itself is reported as made, with its own stream.
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].first, "fresh.txt");
    EXPECT_EQ(made[0].second.data, raw_deflate(bytes, 6));
    EXPECT_EQ(made[0].second.crc, crc32_of(bytes));

    for (const evrelle::zip::Entry& entry : archive.entries()) {
        SCOPED_TRACE(entry.name);
        evrelle::zip::Stream stream;
        EXPECT_EQ(archive.read(entry, stream), bytes);
        if (entry.name == "stored.txt") {
            EXPECT_TRUE(stream.data.isEmpty());
            EXPECT_FALSE(archive.holds(entry, {raw_deflate(bytes, 6), crc32_of(bytes), quint64(bytes.size())}))
                << "only a deflated entry holds a stream";
            continue;
        }
        EXPECT_EQ(stream.data, entry.name == "fast.txt" ? fast : raw_deflate(bytes, 6));
        // The stored stream is compared as it stands: one byte, the CRC or the size off is another.
        EXPECT_TRUE(archive.holds(entry, stream));
        QByteArray changed = stream.data;
        changed[changed.size() / 2] = char(changed[changed.size() / 2] ^ 1);
        EXPECT_FALSE(archive.holds(entry, {changed, stream.crc, stream.size}));
        EXPECT_FALSE(archive.holds(entry, {stream.data, stream.crc ^ 1, stream.size}));
        EXPECT_FALSE(archive.holds(entry, {stream.data.left(stream.data.size() - 1), stream.crc, stream.size}));
        EXPECT_EQ(stream.crc, crc32_of(bytes));
        EXPECT_EQ(stream.size, quint64(bytes.size()));
        // Copied into another archive, the stream is not compressed again and reads back the same.
        const evrelle::zip::Archive copy = evrelle::zip::Archive::open_memory(archive_of("copy.txt", stream));
        evrelle::zip::Stream again;
        EXPECT_EQ(copy.read(copy.entries().at(0), again), bytes);
        EXPECT_EQ(again.data, stream.data);
    }
}

TEST(ZipStreams, AStreamThatDoesNotMatchItsHeadersIsRefused) {
    const QByteArray bytes = text(200);
    const QByteArray good = raw_deflate(bytes, 6);
    const quint64 size = quint64(bytes.size());
    struct Case {
        const char* name;
        evrelle::zip::Stream stream;
        const char* failure;
    } cases[] = {
        {"shorter than declared", {good, crc32_of(bytes), size + 1}, "data shorter than declared"},
        {"longer than declared", {good, crc32_of(bytes), size - 1}, "data longer than declared"},
        {"wrong checksum", {good, crc32_of(bytes) ^ 1, size}, "CRC error"},
        {"cut short", {good.left(good.size() / 2), crc32_of(bytes), size}, "shorter than declared"},
        {"not a stream", {QByteArray(64, '\xff'), crc32_of(bytes), size}, "Could not read"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const evrelle::zip::Archive archive = evrelle::zip::Archive::open_memory(archive_of("entry.txt", test.stream));
        const evrelle::zip::Entry entry = archive.entries().at(0);
        evrelle::zip::Stream stream;
        try {
            archive.read(entry, stream);
            ADD_FAILURE() << "read";
        } catch (const Error& error) {
            EXPECT_TRUE(QString(error.what()).contains(QLatin1String(test.failure))) << error.what();
        }
        EXPECT_TRUE(stream.data.isEmpty());
        // The plain read refuses it too.
        EXPECT_THROW(archive.read(entry), Error);
    }
}

// A finished archive, and the streams a writer made, are kept for long (a snapshot inside a
// manuscript's record, the streams a later save copies): they hold no room beyond their bytes.
TEST(ZipStreams, AFinishedArchiveAndItsStreamsKeepNoSpareRoom) {
    QByteArray noise(3 * 1024 * 1024, Qt::Uninitialized);
    quint32 state = 12345;
    for (char& byte : noise) byte = char((state = state * 1103515245u + 12345u) >> 24);
    evrelle::zip::Writer writer{evrelle::zip::EarliestTime{}};
    writer.add("noise.bin", noise);
    writer.add("text.txt", text(20000));
    writer.add("stored.txt", text(300), evrelle::zip::Method::store);
    std::vector<std::pair<std::string, evrelle::zip::Stream>> made;
    const QByteArray archive = writer.finish(&made);
    EXPECT_GT(archive.size(), noise.size());
    EXPECT_EQ(archive.capacity(), archive.size());
    ASSERT_EQ(made.size(), 2u);
    for (const auto& [name, stream] : made) EXPECT_EQ(stream.data.capacity(), stream.data.size()) << name;
}
