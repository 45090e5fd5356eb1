// Several Word files, made here with the Word export, joined into one book record.
#include "word/merge_assembly.h"
#include "word/word_fixture.h"
#include "support/word/word_parts_fixture.h"

#include "common/error.h"

#include <QDir>
#include <QFile>
#include <sys/stat.h>

namespace evrelle::testing {
namespace {

// Each helper builds a project record in memory, writes it as a real .docx into the temporary
// folder of WordTest and hands back the path, so the tests feed assemble() with files rather than
// records.
class MergeAssembly : public WordTest {
protected:
    // Writes a Word file of the given blocks (and pictures) and returns its path.
    QString docx(const QString& name, Json blocks, Json settings = Json::object()) {
        model::ProjectRecord file = model::new_project(QStringLiteral("document"));
        file.blocks = std::move(blocks);
        for (auto& [key, value] : settings.items()) file.settings[key] = value;
        // A run names its picture by id, so the same small PNG is stored under images/ plus that
        // id for each picture before the file is written.
        for (const Json& block : file.blocks)
            for (const Json& run : block["runs"])
                if (run.contains("image"))
                    file.extra.set("images/" + run["image"]["id"].get<std::string>(), png_bytes());
        // Only the first block is looked at, so a table has to open the document for the schema
        // version to be raised.
        if (file.blocks.size() > 0 && file.blocks[0].contains("tableSpec")) file.manifest["schemaVersion"] = 2;
        word::write_docx(file, path(name));
        return path(name);
    }
    QString chapter(const QString& name, const QString& text) {
        return docx(name, Json::array({block(Json::array({text_run(text)}))}));
    }
};

// A table of one row and two columns is two blocks tied by one tableId: a at column 0, b at column
// 1. The first also carries tableSpec, the shape of the whole table, which docx() looks for.
Json only_table() {
    const QString table = uid();
    Json blocks = Json::array();
    for (int column = 0; column < 2; ++column) {
        Json member = block(Json::array({text_run(column ? "b" : "a")}));
        if (column == 0)
            member["tableSpec"] = {{"rows", 1}, {"columns", 2}, {"cells", Json::array({{{"row", 0}, {"column", 0}}, {{"row", 0}, {"column", 1}}})}};
        member["tableCell"] = {{"tableId", to_std(table)}, {"row", 0}, {"column", column}};
        blocks.push_back(member);
    }
    return blocks;
}

// Blocks without an importBoundary are passed over, so the list shows where each file starts, in
// block order, such as Two.DOCX#2 for the second file.
QStringList boundaries(const model::ProjectRecord& project) {
    QStringList seen;
    for (const Json& block : project.blocks)
        if (block.contains("importBoundary"))
            seen << json_text(block["importBoundary"], "filename") + QLatin1Char('#') +
                        QString::number(block["importBoundary"]["position"].get<int>());
    return seen;
}

QString failure(const QString& name, const QString& detail) {
    return "Could not import " + name + "\n" + detail + "\nRemove it from the list or choose another copy.";
}

TEST_F(MergeAssembly, JoinsFilesInOrderOrStopsAtTheFirstBadOne) {
    const QString one = docx("One.docx", Json::array({block(Json::array({text_run("First", {{"font", "Comic Sans MS"}})}))}),
                             {{"width", 8391}, {"height", 11906}});
    const QString two = chapter("Two.DOCX", "Second");
    const QString three = chapter("Three.docx", "Third");
    // Two ways of being empty: a run of spaces and a tab, and a block with no runs.
    const QString blank = docx("Blank.docx", Json::array({block(Json::array({text_run(" \t ")})), block()}));
    const QString table = docx("Table.docx", only_table());
    const QString picture = docx("Picture.docx", Json::array({block(Json::array({Json{{"image", {{"id", to_std(uid())}, {"width", 720}, {"height", 720}}}}}))}));
    // The content is a good Word file, so the extension alone can be the reason for the refusal.
    QFile::copy(three, path("Notes.txt"));
    QDir(folder.path()).mkdir("Folder.docx");
    // Nothing in the test writes to this pipe. A plain blocking open for reading would wait for a
    // writer, so an import that tried it would hang here instead of giving its message.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("Pipe.docx")).constData(), 0600), 0);
    // Opening and dropping the temporary QFile leaves a file of zero bytes.
    QFile(path("Broken.docx")).open(QIODevice::WriteOnly);

    const QString damaged = QStringLiteral(
        "Evrelle could not read this document. It may be damaged or password-protected. Open it in Word and save an "
        "unlocked DOCX copy.");
    struct Case {
        const char* what;
        QStringList paths;
        QStringList merged;  // boundaries, when it succeeds
        QString error;       // else the whole message
        QStringList read;    // the files the progress saw
    };
    const Case cases[] = {
        {"three files", {one, two, three}, {"One.docx#1", "Two.DOCX#2", "Three.docx#3"}, {}, {"One.docx", "Two.DOCX", "Three.docx"}},
        {"one file", {three}, {"Three.docx#1"}, {}, {"Three.docx"}},
        {"a file twice", {two, two}, {"Two.DOCX#1", "Two.DOCX#2"}, {}, {"Two.DOCX", "Two.DOCX"}},
        {"only a table", {table}, {"Table.docx#1"}, {}, {"Table.docx"}},
        {"only a picture", {picture}, {"Picture.docx#1"}, {}, {"Picture.docx"}},
        {"whitespace only", {one, blank, three}, {}, failure("Blank.docx", "This document is empty."), {"One.docx", "Blank.docx"}},
        {"another extension", {one, path("Notes.txt"), three}, {}, failure("Notes.txt", "Choose a DOCX document."), {"One.docx", "Notes.txt"}},
        {"a missing file", {path("Gone.docx")}, {},
         failure("Gone.docx", "This file no longer exists. Choose it again from its current location."), {"Gone.docx"}},
        {"a folder", {path("Folder.docx")}, {}, failure("Folder.docx", damaged), {"Folder.docx"}},
        {"a pipe", {path("Pipe.docx")}, {}, failure("Pipe.docx", damaged), {"Pipe.docx"}},
        {"no archive", {path("Broken.docx")}, {}, failure("Broken.docx", damaged), {"Broken.docx"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QStringList read;
        // The index must count from 0 and match the number of names already seen, which catches a
        // skipped or repeated call.
        const auto progress = [&](int index, const QString& name) {
            EXPECT_EQ(index, read.size());
            read << name;
        };
        // An empty error marks a case that must merge; otherwise assemble() has to throw, and
        // reaching ADD_FAILURE means it did not.
        if (c.error.isEmpty()) {
            const model::ProjectRecord merged = word::assemble(c.paths, progress);
            EXPECT_EQ(boundaries(merged), c.merged);
            EXPECT_EQ(merged.manifest["documentType"], "book");
            EXPECT_EQ(merged.manifest["title"], "Untitled");
            EXPECT_EQ(word::merged_file_count(merged), c.merged.size());
        } else {
            try {
                word::assemble(c.paths, progress);
                ADD_FAILURE() << "merged";
            } catch (const Error& error) {
                EXPECT_EQ(error.message(), c.error);
            }
        }
        // Checked for both outcomes. The bad file is announced before it is refused and later ones
        // are not reached: One, Blank, Three reports One.docx and Blank.docx.
        EXPECT_EQ(read, c.read);
    }
}

TEST_F(MergeAssembly, KeepsTheFirstFilesSettingsAndEachFilesWarningsAndPictures) {
    // The font is what the warning below is about, and the width and height are what must survive
    // the merge.
    const QString one = docx("One.docx", Json::array({block(Json::array({text_run("First", {{"font", "Comic Sans MS"}})}))}),
                             {{"width", 8391}, {"height", 11906}});
    const QString table = docx("Table.docx", only_table());
    const QString picture = docx("Picture.docx", Json::array({block(Json::array({Json{{"image", {{"id", to_std(uid())}, {"width", 720}, {"height", 720}}}}}))}));
    // The table comes second, so schema version 2 has to come from a later file while width and
    // height come from the first.
    const model::ProjectRecord merged = word::assemble({one, table, picture});
    EXPECT_EQ(merged.settings["width"], 8391);
    EXPECT_EQ(merged.settings["height"], 11906);
    EXPECT_EQ(merged.manifest["schemaVersion"], 2);
    const Json& warnings = merged.settings[word::MERGE_WARNINGS];
    ASSERT_FALSE(warnings.empty());
    EXPECT_EQ(warnings[0], "One.docx: fonts outside the Evrelle font collection");
    int pictures = 0;
    // rfind with position 0 matches only at the start, so this counts the keys that begin with
    // images/.
    for (const auto& entry : merged.extra) pictures += entry.first.rfind("images/", 0) == 0;
    EXPECT_EQ(pictures, 1);
    // What the single import says of a file's tracked changes, notes, comments and pictures, the
    // merge says under the file's name; the record does not keep it.
    WordParts changed;
    changed.body = "<w:p><w:r><w:t>Kept</w:t></w:r><w:del w:id=\"1\" w:author=\"A\"><w:r><w:delText> gone</w:delText>"
                   "</w:r></w:del></w:p>";
    QFile file(path("Changes.docx"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(changed.bytes()) > 0);
    // Closing flushes the bytes to disk before assemble() opens the file by its path.
    file.close();
    model::ProjectRecord with_changes = word::assemble({one, path("Changes.docx")});
    // Taking the outcomes also removes them from the settings, hence the non-const record and the
    // empty second call.
    EXPECT_EQ(word::take_outcomes(with_changes),
              QStringList({"Changes.docx: Tracked changes were accepted: the text reads as Word shows it with every change "
                           "accepted."}));
    EXPECT_FALSE(with_changes.settings.contains(word::MERGE_OUTCOMES));
    EXPECT_TRUE(word::take_outcomes(with_changes).isEmpty());
    EXPECT_FALSE(merged.settings.contains(word::MERGE_OUTCOMES));
    // The same file twice still gives every block its own id.
    const model::ProjectRecord twice = word::assemble({one, one});
    // One.docx holds one paragraph, so blocks 0 and 1 are its two copies.
    EXPECT_NE(twice.blocks[0]["id"], twice.blocks[1]["id"]);
    EXPECT_NE(twice.blocks[0]["importBoundary"]["id"], twice.blocks[1]["importBoundary"]["id"]);
}

}  // namespace
}  // namespace evrelle::testing
