// A long book's first part, read and checked before the rest of its package.
#include "common/digest.h"
#include "common/error.h"
#include "common/json_writer.h"
#include "common/storage/zip.h"
#include "fixtures/paragraph_records.h"
#include "fixtures/pictures.h"
#include "model/storage/package.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <ctime>
#include <optional>

using namespace evrelle;
using namespace evrelle::model;
using namespace evrelle::testing;

namespace {

constexpr const char* EARLY_PICTURE = "1a2b3c4d-0000-4000-8000-000000000001";
constexpr const char* LATE_PICTURE = "1a2b3c4d-0000-4000-8000-000000000002";

// Forty paragraphs: a picture in the third, a two-by-three table from the ninth to the
// fourteenth, another picture in the thirtieth.
ProjectRecord record_with_first_part() {
    ProjectRecord project = new_project();
    project.manifest["schemaVersion"] = 2;
    for (int i = 0; i < 40; ++i) project.blocks.push_back(paragraph_block(QStringLiteral("Paragraph %1").arg(i)));
    const Json table = table_blocks({{"rows", 2}, {"columns", 3}});
    for (size_t i = 0; i < table.size(); ++i) project.blocks[8 + i] = table[i];
    const auto picture = [&](int block, const char* id) {
        project.blocks[block]["runs"].push_back({{"image", {{"id", id}, {"width", 1440}, {"height", 720}}}});
        project.extra.set(std::string(IMAGE_EXTRA_PREFIX) + id, picture_bytes(QSize(8, 4)));
    };
    picture(2, EARLY_PICTURE);
    picture(29, LATE_PICTURE);
    return project;
}

// The first part `load` hands over when asked for `paragraphs`, if any.
std::optional<ProjectRecord> first_part_read(const QString& path, size_t paragraphs, ProjectRecord* whole = nullptr) {
    std::optional<ProjectRecord> part;
    ProjectRecord read = load(path, [&](ProjectRecord shown) { part = std::move(shown); }, paragraphs);
    if (whole) *whole = std::move(read);
    return part;
}

}  // namespace

TEST(PackageFirstPart, EndsOutsideTablesWithThePicturesItShows) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.pmq"));
    safe_save(path, record_with_first_part());
    const ProjectRecord whole = load(path);

    struct Case {
        size_t paragraphs;
        size_t expected;  // paragraphs in the first part; 0 for none
    };
    // Asked to end inside the table, the part takes the table and the paragraph after it.
    for (const Case c : {Case{5, 5}, Case{10, 15}, Case{15, 15}, Case{39, 39}, Case{40, 0}, Case{60, 0}}) {
        SCOPED_TRACE(c.paragraphs);
        ProjectRecord read;
        const std::optional<ProjectRecord> part = first_part_read(path, c.paragraphs, &read);
        EXPECT_EQ(read, whole) << "the whole is what a read in one piece gives";
        if (c.expected == 0) {
            EXPECT_FALSE(part);
            continue;
        }
        ASSERT_TRUE(part);
        EXPECT_EQ(part->manifest, whole.manifest);
        EXPECT_EQ(part->settings, whole.settings);
        ASSERT_EQ(part->blocks.size(), c.expected);
        for (size_t i = 0; i < c.expected; ++i) EXPECT_EQ(part->blocks[i], whole.blocks[i]);
        // Only the pictures the part shows.
        EXPECT_TRUE(part->extra.contains(std::string(IMAGE_EXTRA_PREFIX) + EARLY_PICTURE));
        EXPECT_EQ(part->extra.contains(std::string(IMAGE_EXTRA_PREFIX) + LATE_PICTURE), c.expected >= 30);
    }
}

TEST(PackageFirstPart, IsCheckedEntryByEntryAndAFaultAfterItFailsTheWholeRead) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("damaged.pmq"));
    const ProjectRecord project = record_with_first_part();
    // The digest list lies about a paragraph after the first part.
    const std::string late = "blocks/" + project.blocks[30]["id"].get<std::string>() + ".json";
    Json digests = Json::object();
    zip::Writer writer(std::time(nullptr));
    for (const auto& [name, bytes] : components(project)) {
        digests[name] = name == late ? std::string(64, '0') : sha256_hex(bytes).toStdString();
        writer.add(name, bytes);
    }
    writer.add(CHECKSUMS_ENTRY, encoded(digests));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(writer.finish());
    file.close();

    std::optional<ProjectRecord> part;
    const auto read_from = [&](size_t paragraphs) {
        part.reset();
        try {
            load(path, [&](ProjectRecord shown) { part = std::move(shown); }, paragraphs);
            ADD_FAILURE() << "the damaged package was read";
        } catch (const std::exception& error) {
            EXPECT_EQ(error_text(error), QString::fromStdString("Integrity check failed: " + late + ". Original file preserved."));
        }
    };
    read_from(10);
    ASSERT_TRUE(part) << "the first part is whole and comes first";
    EXPECT_EQ(part->blocks.size(), 15u);
    // The damaged entry inside the part: none is handed over, and the whole read says what.
    read_from(31);
    EXPECT_FALSE(part);
}
