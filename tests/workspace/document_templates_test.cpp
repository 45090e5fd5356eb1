// The built-in templates, their table recipes and the documents made from them.
#include "common/error.h"
#include "common/fonts/fonts.h"
#include "common/json.h"
#include "model/mapping/document.h"
#include "model/record/style_registry.h"
#include "model/storage/package.h"
#include "support/hostile_corpus.h"
#include "support/test_support.h"
#include "templates/document_templates.h"
#include "templates/table_recipes.h"

#include <QSet>
#include <QTemporaryDir>
#include <QTextDocument>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace evrelle::workspace::templates {
namespace {

using evrelle::testing::error_of;

// Looks a template up by exact id. An unknown id throws an error naming it, so a mistyped id
// cannot pass for some other template.
const Template& built_in(const QString& id) {
    for (const Template& candidate : TEMPLATES())
        if (candidate.id == id) return candidate;
    throw Error(QStringLiteral("no template ") + id);
}

// The list of each group, by list id: (style, item count).
std::map<std::string, std::pair<std::string, int>> lists_of(const model::ProjectRecord& project) {
    // Keyed by list id, so blocks sharing an id count as one list even when other blocks stand
    // between them. Three bullet blocks with one id give a single entry, ("bullet", 3).
    std::map<std::string, std::pair<std::string, int>> lists;
    for (const Json& block : project.blocks)
        if (block.contains("list")) {
            // The first block of a list creates its entry with an empty style and a count of 0.
            // Each later block overwrites the style, so the last block's style is the one
            // reported.
            auto& [style, count] = lists[block["list"]["id"].get<std::string>()];
            style = block["list"]["style"].get<std::string>();
            ++count;
        }
    return lists;
}

// Gives one string per block with its runs joined, so text split into different runs still
// compares equal. A block without runs, such as a scene break, adds an empty string, which keeps
// positions in step with the blocks.
QStringList texts_of(const model::ProjectRecord& project) {
    QStringList texts;
    for (const Json& block : project.blocks) {
        QString text;
        for (const Json& run : block["runs"]) text += json_text(run, "text");
        texts << text;
    }
    return texts;
}

// Compares by position, so inserting or reordering a template in the catalogue means changing this
// table at the same place. Each entry is also turned into a document, because font and size are
// read from the created settings and not from the template.
TEST(Catalogue, TemplatesInOrderWithCategoriesFontsAndNotices) {
    const struct {
        const char* id;
        const char* category;
        const char* font;  // null: the new document's
        int size;
        bool notice;
    } expected[] = {
        {"blank", "EVERYDAY", nullptr, 12, false},
        {"personal-letter", "EVERYDAY", "Lora", 12, false},
        {"recipe", "EVERYDAY", "Source Serif 4", 12, false},
        {"recipe-printable", "EVERYDAY", "Inter", 10, false},
        {"essay", "SCHOOL", "Noto Serif", 12, false},
        {"research-paper", "SCHOOL", "Noto Serif", 12, false},
        {"business-letter", "BUSINESS", "Inter", 11, false},
        {"meeting-notes", "BUSINESS", "Inter", 11, false},
        {"resume", "BUSINESS", "Inter", 11, false},
        {"invoice", "BUSINESS", "Inter", 11, false},
        {"query-letter", "AUTHOR", "Noto Serif", 11, true},
        {"novel-manuscript", "AUTHOR", "Noto Serif", 12, true},
        {"short-story", "AUTHOR", "Noto Serif", 12, true},
    };
    // Stops the test on a size mismatch, since the loop below uses one index for both sequences.
    ASSERT_EQ(TEMPLATES().size(), std::size(expected));
    for (size_t index = 0; index < std::size(expected); ++index) {
        const Template& entry = TEMPLATES()[index];
        SCOPED_TRACE(entry.id.toStdString());
        EXPECT_EQ(entry.id, QLatin1String(expected[index].id));
        EXPECT_EQ(entry.category, QLatin1String(expected[index].category));
        EXPECT_FALSE(entry.name.isEmpty());
        EXPECT_FALSE(entry.description.isEmpty());
        // Templates without a notice must have an empty one; the three manuscript and query
        // entries must carry the submission notice word for word.
        EXPECT_EQ(entry.notice, expected[index].notice ? QString::fromUtf8(SUBMISSION_NOTICE) : QString());
        const model::ProjectRecord project = create_document(entry.id);
        const QString font = json_text(project.settings, "font");
        // A null font in the table means the template sets none, so the document keeps the default
        // family, EB Garamond. Whichever it is, the next check requires it to be among the bundled
        // families.
        EXPECT_EQ(font, expected[index].font ? QLatin1String(expected[index].font) : QLatin1String("EB Garamond"));
        EXPECT_TRUE(fonts::BUNDLED_FONT_FAMILIES.contains(font));
        EXPECT_EQ(project.settings["fontSize"], expected[index].size);
        EXPECT_EQ(json_text(project.manifest, "documentType"), QLatin1String("document"));
    }
    EXPECT_EQ(built_in("resume").name, QStringLiteral("Résumé"));
    EXPECT_EQ(built_in("recipe-printable").name, QStringLiteral("Recipe Card — Printable"));
}

// Each case damages the catalogue in a different way, from having no file to well-formed JSON with
// an unknown name in it. The last case shows that categories are case-sensitive: "school" is
// refused although SCHOOL is a category in use.
TEST(Catalogue, MissingOrDamagedFileFailsNamingIt) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("catalogue.json"));
    QString deep;
    for (int level = 0; level < 400; ++level) deep += QLatin1Char('[');
    const struct {
        const char* label;
        std::optional<QString> text;  // none: no file
    } cases[] = {
        {"missing", std::nullopt},
        {"not JSON", QStringLiteral("{\"version\": 1, ")},
        {"nested past the bound", deep},
        {"no templates", QStringLiteral("{\"version\": 1, \"templates\": []}")},
        {"unknown recipe",
         QStringLiteral("{\"version\": 1, \"templates\": [{\"id\": \"a\", \"name\": \"A\", \"category\": \"SCHOOL\", "
                        "\"description\": \"\", \"content\": [{\"table\": \"no_such_table\"}]}]}")},
        {"unknown preset",
         QStringLiteral("{\"version\": 1, \"templates\": [{\"id\": \"a\", \"name\": \"A\", \"category\": \"SCHOOL\", "
                        "\"description\": \"\", \"styles\": \"NONE\"}]}")},
        {"unknown category",
         QStringLiteral("{\"version\": 1, \"templates\": [{\"id\": \"a\", \"name\": \"A\", \"category\": \"school\", "
                        "\"description\": \"\"}]}")},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.label);
        // Clears the file left by the previous case, so "missing" really has no file wherever it
        // stands in the table.
        QFile::remove(path);
        if (item.text) evrelle::testing::write_bytes(path, item.text->toUtf8());
        const QString message = error_of([&] { read_catalogue(path); });
        // Only the start of the message, up to the full path, is fixed. The reason that follows
        // can be reworded without breaking the test.
        EXPECT_TRUE(message.startsWith(QStringLiteral("The template catalogue ") + path)) << message.toStdString();
    }
}

// Every kept hostile catalogue is refused with a message naming it, never anything worse.
TEST(Catalogue, HostileCorpusIsRefusedNamingTheFile) {
    const auto files = evrelle::testing::hostile_files(QStringLiteral("catalogue"));
    // Without this, a corpus folder that was not found would leave the loop with nothing to do and
    // the test would pass having checked nothing.
    ASSERT_FALSE(files.empty());
    QTemporaryDir folder;
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name.toStdString());
        const QString path = folder.filePath(name);
        evrelle::testing::write_bytes(path, bytes);
        const QString message = error_of([&] { read_catalogue(path); });
        EXPECT_TRUE(message.startsWith(QStringLiteral("The template catalogue ") + path)) << message.toStdString();
    }
    // The shipped catalogue reads.
    EXPECT_EQ(read_catalogue(catalogue_path()).size(), 13u);
}

// The blank template must add nothing to a new project: no blocks, no styles and no changed
// settings.
TEST(CreateDocument, BlankIsExactlyANewDocument) {
    model::ProjectRecord made = create_document(QStringLiteral("blank"));
    model::ProjectRecord fresh = model::new_project(QStringLiteral("document"));
    EXPECT_TRUE(made.blocks.empty());
    EXPECT_FALSE(made.settings.contains("styles"));
    EXPECT_FALSE(made.settings.contains("stylesVersion"));
    EXPECT_EQ(made.settings, fresh.settings);
    // Ids and timestamps belong to the single document, so they are removed from both manifests;
    // everything left must match exactly.
    for (const char* key : {"projectId", "revisionId", "created", "modified"}) made.manifest.erase(key), fresh.manifest.erase(key);
    EXPECT_EQ(made.manifest, fresh.manifest);
}

TEST(CreateDocument, UnknownIdsFailNamingTheId) {
    // Ids match by exact spelling, so the capital in "Blank" is enough to fail. For the empty id
    // the message simply ends after the colon and space.
    for (const QString& id : {QStringLiteral("Blank"), QStringLiteral("user:blank"), QString()})
        EXPECT_EQ(error_of([&] { create_document(id); }), QStringLiteral("Unknown document template: ") + id);
    // The fixture id is accepted by create_document, as later tests rely on, but must stay out of
    // the catalogue.
    for (const Template& entry : TEMPLATES()) EXPECT_NE(entry.id, QLatin1String(TABLE_FIXTURE_ID));
}

TEST(CreateDocument, ListsFormOneListPerGroup) {
    const auto recipe = lists_of(create_document(QStringLiteral("recipe")));
    ASSERT_EQ(recipe.size(), 2u);
    // List ids are new in every document, so the map's order says nothing about which list comes
    // first. Collecting the shapes in a multiset drops the ids and the order but still keeps two
    // lists of equal shape apart.
    std::multiset<std::pair<std::string, int>> shapes;
    for (const auto& [id, shape] : recipe) shapes.insert(shape);
    EXPECT_EQ(shapes, (std::multiset<std::pair<std::string, int>>{{"bullet", 3}, {"number", 3}}));

    const auto resume = lists_of(create_document(QStringLiteral("resume")));
    ASSERT_EQ(resume.size(), 2u);
    std::multiset<std::pair<std::string, int>> jobs;
    for (const auto& [id, shape] : resume) jobs.insert(shape);
    // One list per job: three bullets for one and two for the other. Were the groups to share an
    // id, there would be a single list of five.
    EXPECT_EQ(jobs, (std::multiset<std::pair<std::string, int>>{{"bullet", 3}, {"bullet", 2}}));
    const auto meeting = lists_of(create_document(QStringLiteral("meeting-notes")));
    EXPECT_EQ(meeting.size(), 2u);  // agenda and decisions
}

TEST(CreateDocument, NovelManuscriptSceneBreakHeaderAndStyles) {
    const model::ProjectRecord novel = create_document(QStringLiteral("novel-manuscript"));
    // Guards the fixed block positions used below, the highest of which is 7. Adding a paragraph
    // to the template shifts them all.
    ASSERT_EQ(novel.blocks.size(), 9u);
    const Json& scene = novel.blocks[7];
    EXPECT_EQ(scene["type"], "sceneBreak");
    EXPECT_TRUE(scene["runs"].empty());
    EXPECT_EQ(scene["paragraph"]["style"], "Scene Break");
    EXPECT_EQ(scene["paragraph"]["styleId"], "scene");
    // The header has three slots, with the text in the last. {page} is stored as written and not
    // replaced by a number when the document is created.
    EXPECT_EQ(novel.settings["header"], Json::array({"", "", "Surname / Title / {page}"}));
    EXPECT_EQ(novel.blocks[0]["paragraph"]["suppressHeader"], true);
    EXPECT_EQ(novel.blocks[5]["paragraph"]["pageBreakBefore"], true);
    EXPECT_EQ(novel.settings["stylesVersion"], 2);
    QStringList ids;
    for (const auto& [id, definition] : novel.settings["styles"].items()) ids << to_qstring(id);
    // Sorted so that the comparison depends on which styles exist and not on the order they are
    // stored in.
    ids.sort();
    EXPECT_EQ(ids, (QStringList{"code", "heading1", "heading2", "heading3", "heading4", "heading5", "heading6",
                                "noSpacing", "normal", "scene"}));
    // Heading 1 of the manuscript: 12 pt, not bold, centred, double spaced.
    const Json heading = model::styles::definition("heading1", novel.settings);
    EXPECT_EQ(heading["size"], 12);
    EXPECT_EQ(heading["bold"], false);
    EXPECT_EQ(heading["paragraph"]["alignment"], 4);
    EXPECT_EQ(novel.blocks[3]["paragraph"]["before"], 2160);
    // The run carries the size itself, equal to the 12 in the style definition above, so changing
    // that size in the template affects both checks.
    EXPECT_EQ(novel.blocks[3]["runs"][0]["size"], 12);
}

// Covers uneven margins as well as equal ones: the resume narrows top and bottom to 1080 but keeps
// 1440 at the sides. Of these cases only the essay stays at schema version 1.
TEST(CreateDocument, PageSetupSchemaAndFreshIds) {
    const struct {
        const char* id;
        int schema;
        int top, bottom, inside, outside;
    } cases[] = {
        {"invoice", 2, 1440, 1440, 1440, 1440},       {"recipe", 2, 1440, 1440, 1440, 1440},
        {"recipe-printable", 2, 720, 720, 720, 720}, {"meeting-notes", 2, 1440, 1440, 1440, 1440},
        {"resume", 2, 1080, 1080, 1440, 1440},       {"essay", 1, 1440, 1440, 1440, 1440},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.id);
        const model::ProjectRecord made = create_document(QString::fromLatin1(item.id));
        EXPECT_EQ(made.manifest["schemaVersion"], item.schema);
        EXPECT_EQ(made.settings["top"], item.top);
        EXPECT_EQ(made.settings["bottom"], item.bottom);
        EXPECT_EQ(made.settings["inside"], item.inside);
        EXPECT_EQ(made.settings["outside"], item.outside);
    }
    // Two documents of one template share no id.
    const model::ProjectRecord first = create_document(QStringLiteral("resume"));
    const model::ProjectRecord second = create_document(QStringLiteral("resume"));
    // Gathers the project, block, list and table ids of the first document. Blocks of one list or
    // table repeat its id, which the set merges; the test compares two documents and does not
    // check for repeats inside one.
    QSet<QString> seen{json_text(first.manifest, "projectId")};
    for (const Json& block : first.blocks) {
        seen.insert(json_text(block, "id"));
        if (block.contains("list")) seen.insert(json_text(block["list"], "id"));
        if (block.contains("tableCell")) seen.insert(json_text(block["tableCell"], "tableId"));
    }
    EXPECT_FALSE(seen.contains(json_text(second.manifest, "projectId")));
    for (const Json& block : second.blocks) {
        EXPECT_FALSE(seen.contains(json_text(block, "id")));
        if (block.contains("list")) {
            EXPECT_FALSE(seen.contains(json_text(block["list"], "id")));
        }
        if (block.contains("tableCell")) {
            EXPECT_FALSE(seen.contains(json_text(block["tableCell"], "tableId")));
        }
    }
}

// Style values are written out on the runs and paragraphs themselves, so a block can be read
// without looking its style up.
TEST(CreateDocument, RunsCarryTheStyleCharacterValues) {
    const model::ProjectRecord letter = create_document(QStringLiteral("business-letter"));
    const Json& name = letter.blocks[0];  // Heading 1 of COMPACT: 13 pt, bold
    EXPECT_EQ(name["paragraph"]["styleId"], "heading1");
    const Json& run = name["runs"][0];
    EXPECT_EQ(run["font"], "Inter");
    EXPECT_EQ(run["size"], 13);
    EXPECT_EQ(run["bold"], true);
    // No colour is recorded as an explicit null.
    EXPECT_TRUE(run["color"].is_null());
    EXPECT_EQ(run["text"], "Sender Name");
    // The two spacings come from different places: 200 is this paragraph's own, while 80 is filled
    // in from the Normal style. An entry that sets one side must not lose the other.
    EXPECT_EQ(letter.blocks[3]["paragraph"]["before"], 200);  // "Date"
    EXPECT_EQ(letter.blocks[3]["paragraph"]["after"], 80);   // from Normal
}

// ---- table recipes ----

TEST(TableRecipes, ExpandPassesOtherEntriesAndSplitsTables) {
    // Entries without a table must come back unchanged and in the same order.
    const Json plain = Json::array({heading(QStringLiteral("A")), bullet(QStringLiteral("b")), scene_break()});
    EXPECT_EQ(expand(plain), plain);

    const Json entries = expand(Json::array({recipe_information_table()}));
    ASSERT_EQ(entries.size(), 6u);
    // One row of three columns, each cell holding a heading and a text, gives six entries: indexes
    // 0 and 1 fall in column 0, 2 and 3 in column 1, 4 and 5 in column 2. Even indexes are
    // therefore the headings.
    const int columns[] = {0, 0, 1, 1, 2, 2};
    for (size_t index = 0; index < entries.size(); ++index) {
        EXPECT_EQ(entries[index]["tableCell"]["tableId"], entries[0]["tableCell"]["tableId"]);
        EXPECT_EQ(entries[index]["tableCell"]["row"], 0);
        EXPECT_EQ(entries[index]["tableCell"]["column"], columns[index]);
        // Only the first entry of a table carries its specification; the others are tied to it by
        // the shared tableId.
        EXPECT_EQ(entries[index].contains("tableSpec"), index == 0);
        EXPECT_EQ(entries[index]["style"], index % 2 == 0 ? "heading2" : "normal");
    }
    // The cell contents have moved into the entries, so the specification keeps only the table's
    // shape and the text is not held twice.
    for (const Json& cell : entries[0]["tableSpec"]["cells"]) EXPECT_FALSE(cell.contains("content"));
    EXPECT_EQ(entries[1]["text"], "15 minutes");

    // A recipe used twice gives two tables.
    const Json twice = expand(Json::array({resume_position_table(), paragraph(QString()), resume_position_table()}));
    // The first entry belongs to the first table and the last to the second, so ids tied to the
    // recipe instead of to each use would fail here.
    EXPECT_NE(twice.front()["tableCell"]["tableId"], twice.back()["tableCell"]["tableId"]);
}

TEST(TableRecipes, PrintableCardCellByCell) {
    const Json card = printable_recipe_card();
    EXPECT_EQ(card["table"]["cells"].size(), 52u);
    const Json entries = expand(Json::array({card}));
    // A cell may hold several paragraphs, so there are more entries than cells. The notes cell
    // accounts for 9 of the 64, leaving 55 for the other 51 cells.
    ASSERT_EQ(entries.size(), 64u);
    int notes = 0;
    for (const Json& entry : entries)
        if (entry["tableCell"]["row"] == 21 && entry["tableCell"]["column"] == 0) ++notes;
    EXPECT_EQ(notes, 9);
    const Json& last = card["table"]["cells"].back();
    EXPECT_EQ(last["row"], 29);
    EXPECT_EQ(last["bottom"]["color"], "#9aa0a3");
    EXPECT_EQ(card["table"]["cells"][42]["row"], 21);
    // Starting at row 21 and spanning 9 rows, the cell reaches row 29, the row of the last cell
    // checked above. Changing either number alone would break the grid.
    EXPECT_EQ(card["table"]["cells"][42]["rowSpan"], 9);
}

TEST(TableRecipes, InvoiceFixtureHasTwoTablesAndASpannedLastRow) {
    const model::ProjectRecord fixture = create_document(QString::fromLatin1(TABLE_FIXTURE_ID));
    std::vector<Json> specs;
    // Since only the first block of a table has a specification, this collects exactly one per
    // table, in document order.
    for (const Json& block : fixture.blocks)
        if (block.contains("tableSpec")) specs.push_back(block["tableSpec"]);
    ASSERT_EQ(specs.size(), 2u);
    const Json& items = specs[1];
    EXPECT_EQ(items["rows"], 4);
    const Json& spanned = items["cells"].back();
    // Rows count from 0, so row 3 is the last of four. Starting at column 0 with a span of 4, the
    // cell covers columns 0 to 3.
    EXPECT_EQ(spanned["row"], 3);
    EXPECT_EQ(spanned["column"], 0);
    EXPECT_EQ(spanned["columnSpan"], 4);
    EXPECT_EQ(fixture.manifest["schemaVersion"], 2);
}

// Every template survives the editor's round trip: shown, captured, saved and loaded, it keeps
// its text, its tables and its lists, and stays valid.
TEST(CreateDocument, EveryTemplateRoundTripsThroughTheEditorAndThePackage) {
    evrelle::testing::ensure_bundled_fonts();
    QTemporaryDir folder;
    // The table fixture is added by hand because the catalogue does not list it.
    QStringList ids{QString::fromLatin1(TABLE_FIXTURE_ID)};
    // A blank document shows one empty paragraph, which its first capture keeps.
    for (const Template& entry : TEMPLATES())
        if (!entry.content.empty()) ids << entry.id;
    for (const QString& id : ids) {
        SCOPED_TRACE(id.toStdString());
        const model::ProjectRecord made = create_document(id);
        QTextDocument document;
        model::populate(document, made);
        const model::ProjectRecord captured = model::capture(document, made);
        // The document keeps a paragraph before a table that opens it and after one that ends
        // it, and capture records them.
        const size_t before = made.blocks.front().contains("tableCell") ? 1 : 0;
        // For example, 10 blocks that open and end with a table are captured as 12, and block i of
        // the original is then found at i + 1. With no table at either end both values are 0 and
        // the positions agree.
        const size_t after = made.blocks.back().contains("tableCell") ? 1 : 0;
        // Must stop the test on a mismatch, because the loop below indexes the captured blocks by
        // the original's count.
        ASSERT_EQ(captured.blocks.size(), made.blocks.size() + before + after);
        const QStringList captured_texts = texts_of(captured);
        // Cuts out the added first and last paragraphs before comparing, so the remaining texts
        // must match one for one.
        EXPECT_EQ(captured_texts.mid(qsizetype(before), qsizetype(made.blocks.size())), texts_of(made));
        for (size_t index = 0; index < made.blocks.size(); ++index) {
            EXPECT_EQ(captured.blocks[index + before].contains("list"), made.blocks[index].contains("list"));
            // Capture names a table by its first paragraph; the cell stays.
            Json cell = json_member(captured.blocks[index + before], "tableCell", null_json());
            // A block outside a table yields null, which has no id to erase. Two nulls compare
            // equal, so a block that entered or left a table during the round trip still fails.
            Json made_cell = json_member(made.blocks[index], "tableCell", null_json());
            if (cell.is_object()) cell.erase("tableId");
            if (made_cell.is_object()) made_cell.erase("tableId");
            EXPECT_EQ(cell, made_cell);
        }
        const QString path = folder.filePath(id + QStringLiteral(".pmq"));
        model::safe_save(path, captured);
        const model::ProjectRecord loaded = model::load(path);
        // Compared with the captured record and not the original, because capture may already have
        // added paragraphs. Saving and loading must then change nothing in the blocks or settings.
        EXPECT_EQ(loaded.blocks, captured.blocks);
        EXPECT_EQ(loaded.settings, captured.settings);
        QTextDocument again;
        model::populate(again, loaded);
        // Shows the loaded record in a second document, so the text is checked as the editor would
        // present it after reopening.
        EXPECT_EQ(again.toPlainText(), document.toPlainText());
    }
}

}  // namespace
}  // namespace evrelle::workspace::templates
