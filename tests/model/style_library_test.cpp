// The personal style library file: its written form byte for byte, the rules of saving, and a
// file that cannot be read, which is never written over.
#include "model/record/project.h"
#include "model/record/style_registry.h"
#include "model/storage/style_library.h"
#include "support/test_support.h"

#include "common/error.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>

using namespace evrelle;
using namespace evrelle::model;

namespace {

// The name is stored twice, on the style and in its paragraph values, so a renamed style changes
// both places in the expected file.
Json library_style(const char* id, const char* name) {
    return {{"id", id}, {"displayName", name}, {"paragraph", {{"style", name}}}};
}

}  // namespace

class StyleLibraryTest : public ::testing::Test {
protected:
    // The nested folder does not exist when a test begins; the first save has to make it.
    QString file() const { return QDir(folder.path()).filePath(QStringLiteral("nested/styles.json")); }
    // Must stay above the library, whose initialiser asks this folder for its path.
    QTemporaryDir folder;
    StyleLibrary library{QDir(folder.path()).filePath(QStringLiteral("nested"))};
};

TEST_F(StyleLibraryTest, SavesInTheWrittenFormKeepingFirstAddedOrder) {
    // A file that does not exist yet is an empty library, not an unreadable one.
    EXPECT_TRUE(library.read().empty());
    library.save(library_style("custom-b", "Café"));
    library.save(library_style("custom-a", "Aside"));
    library.save(library_style("custom-b", "CAFÉ"));  // same id, its own name in capitals: replaced in place
    // Styles stand in the order they were first added, while the keys inside each are
    // alphabetical. Accented letters are written as plain UTF-8 rather than escapes, and no line
    // break follows the last brace.
    const QByteArray expected = QStringLiteral(
        "{\n"
        "  \"version\": 1,\n"
        "  \"styles\": {\n"
        "    \"custom-b\": {\n"
        "      \"displayName\": \"CAFÉ\",\n"
        "      \"id\": \"custom-b\",\n"
        "      \"paragraph\": {\n"
        "        \"style\": \"CAFÉ\"\n"
        "      }\n"
        "    },\n"
        "    \"custom-a\": {\n"
        "      \"displayName\": \"Aside\",\n"
        "      \"id\": \"custom-a\",\n"
        "      \"paragraph\": {\n"
        "        \"style\": \"Aside\"\n"
        "      }\n"
        "    }\n"
        "  }\n"
        "}").toUtf8();
    EXPECT_EQ(evrelle::testing::read_bytes(file()), expected);

    // Kept in a variable because items() refers to the object it is called on; a temporary would
    // be gone before the loop ran.
    OrderedJson styles = library.read();
    std::vector<std::string> order;
    for (const auto& [id, entry] : styles.items()) order.push_back(id);
    EXPECT_EQ(order, (std::vector<std::string>{"custom-b", "custom-a"}));

    // Removing an id that is not there writes the same bytes again.
    library.remove(QStringLiteral("custom-none"));
    EXPECT_EQ(evrelle::testing::read_bytes(file()), expected);
    // Here the id does exist, and only the other style remains.
    library.remove(QStringLiteral("custom-b"));
    EXPECT_EQ(library.read().size(), 1u);
}

TEST_F(StyleLibraryTest, RefusesBuiltinsAndTakenNames) {
    // Names are compared with full case folding, where ß becomes ss, so this one clashes with
    // "STRASSE" below. Merely lowering the letters would miss it.
    library.save(library_style("custom-1", "Straße"));
    // It is the id that is refused: the name "Mine" is still free.
    EXPECT_EQ(evrelle::testing::error_of([&] { library.save(library_style("heading2", "Mine")); }),
              "Duplicate a built-in style before saving it to My Evrelle Styles.");
    EXPECT_EQ(evrelle::testing::error_of([&] { library.save(library_style("custom-2", "STRASSE")); }), "My Evrelle Styles already contains that name.");
    EXPECT_EQ(library.read().size(), 1u);
}

TEST_F(StyleLibraryTest, AFileItCannotReadIsNeverWritten) {
    // In turn: an unknown version, a key that differs from the id inside, a built-in id, a missing
    // name, a list in place of the object, a byte that is not valid UTF-8, and text that is no
    // JSON. The sixth is an ordinary literal because a raw one would keep \xff as four characters.
    const QByteArray unreadable_files[] = {
        R"({"version": 2, "styles": {}})",
        R"({"version": 1, "styles": {"custom-x": {"id": "custom-y", "displayName": "X", "paragraph": {}}}})",
        R"({"version": 1, "styles": {"normal": {"id": "normal", "displayName": "X", "paragraph": {}}}})",
        R"({"version": 1, "styles": {"custom-x": {"id": "custom-x", "paragraph": {}}}})",
        R"({"version": 1, "styles": []})",
        "{\"version\": 1, \"styles\": {\"custom-x\": {\"id\": \"custom-x\", \"displayName\": \"\xff\", \"paragraph\": {}}}}",
        "not json",
    };
    // No save has succeeded yet, so the folder has to be made by hand before a file can be placed
    // in it.
    QDir().mkpath(QFileInfo(file()).absolutePath());
    for (const QByteArray& bytes : unreadable_files) {
        evrelle::testing::write_bytes(file(), bytes);
        const QString message = "My Evrelle Styles could not be read. The saved file was not changed.";
        EXPECT_EQ(evrelle::testing::error_of([&] { library.read(); }), message) << bytes.toStdString();
        EXPECT_EQ(evrelle::testing::error_of([&] { library.save(library_style("custom-z", "Z")); }), message);
        EXPECT_EQ(evrelle::testing::error_of([&] { library.remove(QStringLiteral("custom-x")); }), message);
        // Compared after all three calls, so neither the save nor the removal has touched the
        // file.
        EXPECT_EQ(evrelle::testing::read_bytes(file()), bytes);
    }
}

TEST_F(StyleLibraryTest, AFileChangedByAnotherProgramIsReadAgain) {
    library.save(library_style("custom-1", "One"));
    // Reading just before the outside change means that a result held in memory would show up as a
    // stale answer below.
    ASSERT_EQ(library.read().size(), 1u);
    evrelle::testing::write_bytes(file(), R"({"version": 1, "styles": {}})");
    EXPECT_TRUE(library.read().empty());
}

TEST_F(StyleLibraryTest, TheRevisionMovesWithEveryWriteAndEveryChangeOfTheFile) {
    // Asked before any file exists; the absence of a file has a revision too.
    const std::uint64_t empty = library.revision();
    EXPECT_EQ(library.revision(), empty) << "nothing changed";
    library.save(library_style("custom-1", "One"));
    const std::uint64_t saved = library.revision();
    EXPECT_NE(saved, empty);
    EXPECT_EQ(library.revision(), saved);
    // Another program's change of a different size.
    evrelle::testing::write_bytes(file(), R"({"version": 1, "styles": {}})");
    EXPECT_NE(library.revision(), saved);
    QFile::remove(file());
    const std::uint64_t gone = library.revision();
    // With the file gone the revision must settle: asking twice gives the same answer.
    EXPECT_EQ(library.revision(), gone);
}
