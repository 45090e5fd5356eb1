// Populate and capture: round trips, change stamps, tombstones, notes and editing cases.
#include "model/mapping/document.h"
#include "model/mapping/document_format.h"
#include "model/mapping/style_document.h"
#include "model/mapping/tables.h"
#include "model/record/style_registry.h"
#include "model/record/project.h"
#include "support/test_support.h"
#include "fixtures/manuscript.h"

#include "common/error.h"
#include "common/ids.h"

#include <QImage>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextImageFormat>
#include <QTextTable>
#include <gtest/gtest.h>
#include <functional>
#include <initializer_list>

using namespace evrelle;
using namespace evrelle::model;

namespace {

// A paragraph record holding every key capture writes, so that it round-trips unchanged.
Json full_paragraph(Json overrides = Json::object()) {
    Json paragraph = {{"alignment", 1}, {"firstLine", 360}, {"left", 0}, {"right", 0}, {"before", 0},
                      {"after", 0}, {"lineSpacing", 120}, {"pageBreakBefore", false}, {"keepNext", false},
                      {"keepTogether", false}, {"suppressHeader", false}, {"suppressFooter", false}};
    // Overrides replace the defaults of the same name and add the others, such as outlineLevel or
    // styleId, which a plain paragraph does not hold.
    paragraph.update(overrides);
    // A captured record holds exactly one of the three line-spacing keys.
    if (overrides.contains("lineSpacingExact") || overrides.contains("lineSpacingMinimum")) paragraph.erase("lineSpacing");
    return paragraph;
}

Json text_run(const std::string& text, Json overrides = Json::object()) {
    // Runs are compared as whole JSON objects, so these keys must be the ones capture writes for
    // plain text. Optional ones such as strike or color come in through the overrides.
    Json run = {{"text", text}, {"bold", false}, {"italic", false}, {"underline", false},
                {"font", "EB Garamond"}, {"size", 12.0}};
    run.update(overrides);
    return run;
}

Json make_block(const std::string& type, Json runs, Json paragraph = full_paragraph()) {
    // The ids are new on each call but both times are fixed in the past. A block that capture
    // leaves alone therefore compares equal, stamps included, and one it stamps again is easy to
    // tell apart.
    return {{"id", to_std(uid())}, {"type", type}, {"created", "2024-01-02T03:04:05+00:00"},
            {"modified", "2024-01-02T03:04:05+00:00"}, {"revisionId", to_std(uid())},
            {"paragraph", std::move(paragraph)}, {"runs", std::move(runs)}};
}

Json paragraph_block(const std::string& text) { return make_block("paragraph", Json::array({text_run(text)})); }

Json scene_break() {
    // The record of a scene break holds no runs. The asterisks seen in the document come from
    // populate, and alignment 4 is Qt::AlignHCenter.
    return make_block("sceneBreak", Json::array(), full_paragraph({{"alignment", 4}, {"firstLine", 0}}));
}

std::string id_of(const QTextBlock& block) { return to_std(block.blockFormat().stringProperty(slot::BLOCK_ID)); }

std::vector<std::string> ids(const Json& blocks) {
    std::vector<std::string> result;
    for (const Json& block : blocks) result.push_back(block["id"]);
    return result;
}

// A list, not a Json: compilers disagree on whether `{block}` copies the block or makes an array of it.
ProjectRecord record_of(std::initializer_list<Json> blocks) {
    ProjectRecord project = new_project();
    project.blocks = Json::array();
    for (const Json& block : blocks) project.blocks.push_back(block);
    return project;
}

// Two chapters in the shape of a novel: headings that start pages, italic phrases, a scene break.
ProjectRecord sample_book() {
    ProjectRecord project = new_project();
    const Json heading = full_paragraph({{"alignment", 4}, {"firstLine", 0}, {"before", 1440}, {"after", 480},
                                         {"outlineLevel", 1}, {"keepNext", true}});
    for (int chapter = 1; chapter <= 2; ++chapter) {
        Json page_heading = heading;
        // The first chapter opens the book and so starts no new page; from the second on, the
        // heading carries the break.
        page_heading["pageBreakBefore"] = chapter > 1;
        project.blocks.push_back(make_block(
            "paragraph", Json::array({text_run("Chapter " + std::to_string(chapter), {{"bold", true}, {"size", 18.0}})}),
            page_heading));
        project.blocks.push_back(make_block(
            "paragraph",
            Json::array({text_run("The light over the harbour, "), text_run("she remembered", {{"italic", true}}),
                         text_run(", was winter.")}),
            full_paragraph({{"alignment", 8}, {"firstLine", 0}})));
        project.blocks.push_back(scene_break());
        project.blocks.push_back(make_block("paragraph", Json::array({text_run("Rain began again at evening.")}),
                                            full_paragraph({{"alignment", 8}})));
    }
    return project;
}

// GoogleTest builds a new fixture for each test, so each starts with an empty document. Within one
// test the document is reused, and each populate has to replace what the previous one left.
class DocumentCapture : public ::testing::Test {
protected:
    // The fonts are loaded once, before any test of the suite lays out text or fits tables.
    static void SetUpTestSuite() { evrelle::testing::ensure_bundled_fonts(); }

    // Populates `project` and captures it straight back.
    ProjectRecord round_trip(const ProjectRecord& project) {
        // The record just poured in is also the baseline for capture, which compares the blocks
        // with it to decide which keep their stamps.
        populate(doc, project);
        return capture(doc, project);
    }

    QTextDocument doc;
};

struct RoundTripCase {
    const char* name;
    ProjectRecord project;
};

// The order matters: CarriedDataShowsInTheDocument takes the carried-data case by its index 2, so
// new cases belong at the end. Ids are drawn anew on each call, so records from two calls do not
// compare equal.
std::vector<RoundTripCase> round_trip_cases() {
    std::vector<RoundTripCase> cases;

    cases.push_back({"chapters", sample_book()});

    // Neighbouring runs differ in format, as capture would otherwise join them. The first block
    // uses exact line spacing and the second a minimum, which covers the two alternatives to the
    // proportional key.
    cases.push_back({"paragraph options",
                     record_of({make_block("paragraph",
                                           Json::array({text_run("Centred ", {{"bold", true}}),
                                                        text_run("and ", {{"size", 10.5}, {"italic", true}}),
                                                        text_run("coloured", {{"color", "#aa0000"}, {"highlight", "#ffee00"},
                                                                              {"strike", true}, {"vertical", "subscript"}}),
                                                        text_run("\tend", {{"underline", true}, {"font", "Lora"}})}),
                                           full_paragraph({{"alignment", 4}, {"left", 720}, {"right", 360},
                                                           {"before", 240}, {"after", 120}, {"lineSpacingExact", 300},
                                                           {"keepNext", true}, {"keepTogether", true},
                                                           {"suppressHeader", true}, {"outlineLevel", 2}})),
                                make_block("pageBreak", Json::array({text_run("After the break")}),
                                           full_paragraph({{"pageBreakBefore", true}, {"lineSpacingMinimum", 280}})),
                                scene_break(),
                                make_block("paragraph", Json::array(),
                                           full_paragraph({{"style", "Heading 1"}, {"styleId", "heading1"}}))})});

    // Keys nobody maps (yet) must survive: unknown keys of blocks, paragraphs, runs and notes, and
    // the image, text-box, list, drop-cap and import data whose document forms come later.
    ProjectRecord carried = record_of({});
    // The image run and the entry in extra share this id, which ties the picture in the text to
    // its stored bytes.
    const std::string image_id = to_std(uid());
    // Both halves of "Unknown" hold the same unknown key, because the split at the drop cap must
    // leave it on each of them.
    Json first = make_block("paragraph",
                            // The drop cap's letter is captured as a run of its own.
                            Json::array({text_run("U", {{"future", {{"x", 1}}}}),
                                         text_run("nknown", {{"future", {{"x", 1}}}}),
                                         {{"image", {{"id", image_id}, {"width", 2880}, {"height", 1440}, {"altText", "Map"}}},
                                          {"caption", "kept"}},
                                         {{"textBox", {{"id", to_std(uid())}, {"x", 10.5}, {"html", "<p>Box</p>"}}}},
                                         text_run("tail")}),
                            full_paragraph({{"dropCapLines", 3}, {"dropCapPosition", "raised"}, {"dropCapDistance", 72},
                                            {"futureParagraphKey", true}}));
    first["importBoundary"] = {{"id", "imp-1"}, {"filename", "a.docx"}, {"position", 0}};
    first["futureBlockKey"] = Json::array({1, 2});
    first["list"] = {{"id", to_std(uid())}, {"level", 1}, {"style", "bullet"}};
    carried.blocks = Json::array({first, paragraph_block("After the list")});
    // These bytes are no image at all, so the round trip passes only if extra is carried through
    // without decoding and an undecodable picture does not stop populate.
    carried.extra.set("images/" + image_id, QByteArray("not decoded here"));
    carried.settings["masterPages"] = {{"version", 1}, {"definitions", {{"first", {{"objects", Json::array()}}}}},
                                       {"assignments", {{"3", nullptr}}}};
    // The note points into the first block, which survives the round trip, so capture must report
    // it as not orphaned and keep the unknown "mood" key.
    carried.notes = Json::array({{{"id", to_std(uid())}, {"text", "Check"}, {"mood", "calm"},
                                  {"anchor", {{"blockId", first["id"]}, {"offset", 2}, {"affinity", "after"}}}}});
    cases.push_back({"carried data", carried});
    // Inline code beside prose, and a run of an older package in the code face without the style:
    // neither gains nor loses the character style.
    cases.push_back({"inline code",
                     record_of({make_block("paragraph",
                                           Json::array({text_run("Run "),
                                                        text_run("make  all", {{"font", "DejaVu Sans Mono"},
                                                                               {"characterStyle", "code"}}),
                                                        text_run(" or ", {{"italic", true}}),
                                                        text_run("ls", {{"font", "DejaVu Sans Mono"}})}))})});
    return cases;
}

TEST_F(DocumentCapture, RoundTripKeepsBlocksAndAdvancesTheManifest) {
    for (const RoundTripCase& c : round_trip_cases()) {
        SCOPED_TRACE(c.name);
        const ProjectRecord captured = round_trip(c.project);
        // The sizes must agree before the loop, which indexes both records with the same i.
        ASSERT_EQ(captured.blocks.size(), c.project.blocks.size());
        for (size_t i = 0; i < captured.blocks.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(captured.blocks[i], c.project.blocks[i]);
        }
        // A capture advances the manifest even when no block has changed: the revision grows by
        // one, the old revision id becomes the parent and a new id takes its place.
        EXPECT_EQ(captured.manifest["revision"], c.project.manifest["revision"].get<int>() + 1);
        EXPECT_EQ(captured.manifest["parentRevisionId"], c.project.manifest["revisionId"]);
        EXPECT_NE(captured.manifest["revisionId"], c.project.manifest["revisionId"]);
        EXPECT_EQ(captured.tombstones, c.project.tombstones);
        EXPECT_EQ(captured.extra, c.project.extra);
        // Notes are checked key by key, since capture adds an "orphaned" flag that the stored
        // notes lack and whole notes would differ. The loop is empty for the cases without notes.
        for (const Json& note : captured.notes) {
            EXPECT_EQ(note["orphaned"], false);
            EXPECT_EQ(note["mood"], "calm");
        }
        if (c.project.settings.contains("masterPages")) {
            EXPECT_EQ(captured.settings["masterPages"], c.project.settings["masterPages"]);
        }
        EXPECT_EQ(captured.settings["layoutObjectsVersion"], 1);

        // A second cycle over the captured record changes nothing either.
        const ProjectRecord again = round_trip(captured);
        // Comparing whole blocks covers the stamps too: the captured form is stable, so capturing
        // it again gives no block a new revision id.
        EXPECT_EQ(again.blocks, captured.blocks);
    }
}

// Poured in steps of no time (each still pours some paragraphs), a record gives the document it
// gives poured at once: the same capture, nothing to undo, not modified, laid out again. The
// document first holds another book with tables and an edit to undo, which is taken out in steps.
TEST_F(DocumentCapture, PopulatingInStepsGivesTheSameDocument) {
    // These records are made once and used for both documents, because a second call would draw
    // other ids.
    std::vector<RoundTripCase> cases = round_trip_cases();
    ProjectRecord tables = evrelle::testing::generate_manuscript({.chapters = 3, .words = 3000, .tables = true});
    // Columns of equal widths, as pandoc gives them: the population fits them to their content.
    const std::function<void(Json&)> equal_widths = [&](Json& value) {
        // The walk goes through arrays and objects to any depth, since tables lie nested inside
        // the blocks. It is held in a std::function so that it can call itself. With four columns
        // each width becomes the pair [2, 25.0].
        if (value.is_array())
            for (Json& item : value) equal_widths(item);
        if (!value.is_object()) return;
        for (auto& [key, item] : value.items()) {
            if (key == "widths" && item.is_array())
                for (Json& width : item) width = Json::array({2, 100.0 / double(item.size())});
            else
                equal_widths(item);
        }
    };
    // The widths are changed in place, so this has to come before the record is copied into the
    // cases.
    equal_widths(tables.blocks);
    cases.push_back({"tables and lists", tables});
    const ProjectRecord replaced = evrelle::testing::generate_manuscript({.chapters = 6, .words = 40000, .tables = true});
    for (const RoundTripCase& c : cases) {
        SCOPED_TRACE(c.name);
        // This leaves the record poured at once in doc, which serves below as the reference for
        // text and tables.
        const ProjectRecord at_once = round_trip(c.project);
        QTextDocument stepped;
        populate(stepped, replaced);
        ASSERT_GT(stepped.blockCount(), 400) << "the replaced book is taken out in more than one stretch";
        // Undo is switched on and an edit made so that there is something to lose. Without it, the
        // later check that nothing can be undone would prove nothing.
        stepped.setUndoRedoEnabled(true);
        QTextCursor(&stepped).insertText(QStringLiteral("an edit to undo "));
        ASSERT_TRUE(stepped.isUndoAvailable());
        // The count starts at one because the call that returns true ends the loop without being
        // counted.
        int steps = 1;
        {
            // The inner scope destroys the population before the document is examined, so the
            // checks below see the state it leaves behind.
            Population population(stepped, c.project);
            while (!population.step(0)) ++steps;
            EXPECT_TRUE(population.step(0)) << "a finished population stays finished";
        }
        // With a time budget of zero, a record of over 100 blocks must take more than ten steps. A
        // population that poured everything in its first step would fail here.
        if (c.project.blocks.size() > 100) { EXPECT_GT(steps, 10); }
        EXPECT_FALSE(stepped.isModified());
        EXPECT_FALSE(stepped.isUndoAvailable());
        EXPECT_TRUE(stepped.isUndoRedoEnabled());
        EXPECT_TRUE(stepped.isLayoutEnabled());
        EXPECT_EQ(stepped.toPlainText(), doc.toPlainText());
        // The tables end fitted to their content as at once, though each step fits only some.
        const std::vector<QTextTable*> whole = model::tables(doc);
        const std::vector<QTextTable*> parts = model::tables(stepped);
        // The two lists are walked side by side below, so unequal counts must end the test before
        // parts is indexed.
        ASSERT_EQ(parts.size(), whole.size());
        for (size_t i = 0; i < whole.size(); ++i) {
            EXPECT_EQ(parts[i]->format().property(slot::TABLE_FITTED_WIDTHS),
                      whole[i]->format().property(slot::TABLE_FITTED_WIDTHS));
            EXPECT_EQ(parts[i]->format().columnWidthConstraints(), whole[i]->format().columnWidthConstraints());
        }
        // The name is a plain char pointer; wrapping one side in std::string compares the
        // characters instead of the addresses.
        if (c.name == std::string("tables and lists")) {
            ASSERT_GT(whole.size(), 1u);
            EXPECT_TRUE(whole.back()->format().hasProperty(slot::TABLE_FITTED_WIDTHS)) << "the last table is fitted";
        }
        // A block stored in another form than capture gives is stamped afresh by each capture.
        const auto unstamped = [](Json blocks) {
            // The blocks are taken by value, so erasing the stamps leaves the captured records as
            // they were.
            for (Json& block : blocks) {
                block.erase("modified");
                block.erase("revisionId");
            }
            return blocks;
        };
        // The baseline is the same record that at_once was captured against, so differences other
        // than the stamps can come only from the way the document was poured.
        const ProjectRecord captured = capture(stepped, c.project);
        EXPECT_EQ(unstamped(captured.blocks), unstamped(at_once.blocks));
        EXPECT_EQ(captured.settings, at_once.settings);
    }
}

// A replaced book that was laid out, with justified paragraphs that wrap and tables, is taken
// out in stretches with the layout off: a stretch's cursor measured on the lines laid out before
// its removal read past the removed text and crashed.
TEST_F(DocumentCapture, ReplacingALaidOutBookInStepsGivesTheNewBook) {
    const ProjectRecord replaced = evrelle::testing::generate_manuscript({.chapters = 4, .words = 32000, .tables = true});
    const ProjectRecord book = evrelle::testing::generate_manuscript({.chapters = 2, .words = 2000, .seed = 7});
    QTextDocument stepped;
    populate(stepped, replaced);
    ASSERT_GT(stepped.blockCount(), 400) << "the replaced book is taken out in more than one stretch";
    ASSERT_FALSE(model::tables(stepped).empty());
    stepped.size();  // lays the replaced book out, as a shown book is
    // Each comparison yields 0 or 1, so the sum counts the justified paragraphs laid out on more
    // than one line. The check after the loop makes sure that the replaced book really has the
    // shape this test depends on.
    int wrapped_justified = 0;
    for (QTextBlock block = stepped.begin(); block.isValid(); block = block.next())
        wrapped_justified += block.blockFormat().alignment() == Qt::AlignJustify && block.layout()->lineCount() > 1;
    ASSERT_GT(wrapped_justified, 100);
    {
        Population population(stepped, book);
        // The bound turns a population that never finishes into a failed test instead of one that
        // hangs.
        for (int steps = 0; !population.step(0); ++steps) ASSERT_LT(steps, 10000);
    }
    // The same book poured at once into the fixture's document is the reference, so text left over
    // from the replaced book would show up as a difference.
    populate(doc, book);
    EXPECT_EQ(stepped.toPlainText(), doc.toPlainText());
}

TEST_F(DocumentCapture, CarriedDataShowsInTheDocument) {
    // Index 2 is the carried-data case, whose first block holds the drop cap, the image and the
    // text box.
    const ProjectRecord project = round_trip_cases()[2].project;
    populate(doc, project);
    const QTextBlock first = doc.begin();
    EXPECT_EQ(first.blockFormat().intProperty(slot::DROP_CAP_LINES), 3);

    bool saw_box = false, saw_image = false;
    for (auto it = first.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (text_box_data(fragment.charFormat())) {
            saw_box = true;
            // A text box is anchored in the text by one word joiner (U+2060), an invisible
            // character, set at a font size of one pixel so that it takes up next to no room.
            EXPECT_EQ(fragment.text(), QString(QChar(0x2060)));
            EXPECT_EQ(fragment.charFormat().property(QTextFormat::FontPixelSize).toDouble(), 1.0);
        }
        // A fragment with DROP_CAP_RENDER belongs to the drop cap even if its format is an image
        // format, so it must not be mistaken for the stored picture.
        if (fragment.charFormat().isImageFormat() && !fragment.charFormat().hasProperty(slot::DROP_CAP_RENDER)) {
            saw_image = true;
            // The record's width of 2880 becomes 2880 / 15 = 192 pixels, the same scale that turns
            // a first-line indent of 360 into 24.
            EXPECT_DOUBLE_EQ(fragment.charFormat().toImageFormat().width(), 192.0);
        }
    }
    EXPECT_TRUE(saw_box && saw_image);
}

TEST_F(DocumentCapture, StyledParagraphMarkTakesItsStyleFormat) {
    // Neither paragraph has runs, so the format of the paragraph mark can come only from the
    // style. One names a built-in style by "style", the other a custom one by "styleId".
    ProjectRecord project = record_of({make_block("paragraph", Json::array(), full_paragraph({{"style", "Heading 1"}})),
                                       make_block("paragraph", Json::array(), full_paragraph({{"styleId", "custom-x"}}))});
    // The custom style has to be in the settings before populate, which looks up its format there.
    project.settings["styles"] = {{"custom-x", {{"displayName", "Epigraph"}, {"italic", true}, {"size", 9}}}};
    populate(doc, project);
    const QTextCharFormat heading = doc.begin().charFormat();
    EXPECT_EQ(heading.fontWeight(), QFont::Bold);
    // Sizes are stored in points and set in pixels at 96 to the inch: 20 points give about 26.67
    // pixels, and the 9 points of the custom style give exactly 12.
    EXPECT_DOUBLE_EQ(heading.property(QTextFormat::FontPixelSize).toDouble(), 20 * 96.0 / 72.0);
    const QTextCharFormat custom = doc.begin().next().charFormat();
    EXPECT_TRUE(custom.fontItalic());
    EXPECT_DOUBLE_EQ(custom.property(QTextFormat::FontPixelSize).toDouble(), 12.0);
    EXPECT_EQ(doc.begin().next().blockFormat().stringProperty(slot::STYLE_ID), "custom-x");
}

TEST_F(DocumentCapture, IncompleteStoredFormsCountAsChangedOnce) {
    // Three stored forms differ from what capture writes: one lacks a paragraph key, one splits a
    // uniformly formatted text into two runs, and one differs only in how its numbers are written.
    // The first two count as changed, the third does not.
    Json lacking = paragraph_block("Short");
    lacking["paragraph"].erase("suppressHeader");
    Json split_runs = make_block("paragraph", Json::array({text_run("One "), text_run("two")}));
    Json same = paragraph_block("Same");
    same["paragraph"]["lineSpacing"] = 120.0;  // 120 and 120.0 are the same value
    same["runs"][0]["size"] = 12;
    const ProjectRecord project = record_of({lacking, split_runs, same});

    const ProjectRecord captured = round_trip(project);
    // The block gets a new modified time and revision id but keeps its creation time, and the
    // absent key is filled in with its default.
    EXPECT_NE(captured.blocks[0]["modified"], lacking["modified"]);
    EXPECT_NE(captured.blocks[0]["revisionId"], lacking["revisionId"]);
    EXPECT_EQ(captured.blocks[0]["paragraph"]["suppressHeader"], false);
    EXPECT_EQ(captured.blocks[0]["created"], lacking["created"]);
    EXPECT_EQ(captured.blocks[1]["runs"], Json::array({text_run("One two")}));
    EXPECT_NE(captured.blocks[1]["revisionId"], split_runs["revisionId"]);
    EXPECT_EQ(captured.blocks[2]["revisionId"], same["revisionId"]);
    EXPECT_EQ(captured.blocks[2]["modified"], same["modified"]);

    // The captured record now holds the full form, so the next cycle finds nothing to change and
    // the stamps stay.
    EXPECT_EQ(round_trip(captured).blocks, captured.blocks);
}

TEST_F(DocumentCapture, EmptyRecordGivesOneFreshParagraph) {
    for (const char* mode : {"book", "document"}) {
        SCOPED_TRACE(mode);
        const ProjectRecord project = new_project(QString::fromLatin1(mode));
        // Nothing of an earlier manuscript outlives the new one.
        QTextFrameFormat stale = doc.rootFrame()->frameFormat();
        // The document is shared by both passes of the loop, and this plants a registry that
        // populate must overwrite with the one from the new settings.
        stale.setProperty(slot::STYLE_REGISTRY, QStringLiteral("{\"old\": {}}"));
        doc.rootFrame()->setFrameFormat(stale);
        populate(doc, project);
        // Both sides are compared as parsed JSON, so spacing and key order in the stored text do
        // not matter.
        EXPECT_EQ(parse_json(styles::registry_text(doc).toUtf8()), styles::registry(project.settings));
        ASSERT_EQ(doc.blockCount(), 1);
        EXPECT_TRUE(is_uuid(doc.begin().blockFormat().stringProperty(slot::BLOCK_ID)));
        // A book indents its first lines by 360 in the record, which is 360 / 15 = 24 pixels; a
        // document has no indent.
        EXPECT_DOUBLE_EQ(doc.begin().blockFormat().textIndent(), std::string(mode) == "book" ? 24.0 : 0.0);
        EXPECT_FALSE(doc.isModified());
        EXPECT_FALSE(doc.isUndoAvailable());

        const ProjectRecord captured = capture(doc, project);
        ASSERT_EQ(captured.blocks.size(), 1u);
        const Json& block = captured.blocks[0];
        // Populate gives the single paragraph its id, and capture must report that id instead of
        // drawing another. The block is absent from the baseline, yet it still gets all its
        // stamps.
        EXPECT_EQ(block["id"], id_of(doc.begin()));
        EXPECT_EQ(block["type"], "paragraph");
        EXPECT_EQ(block["runs"], Json::array());
        EXPECT_TRUE(block.contains("created") && block.contains("modified") && block.contains("revisionId"));
        EXPECT_EQ(block["paragraph"], full_paragraph({{"firstLine", std::string(mode) == "book" ? 360 : 0}}));
        EXPECT_EQ(captured.manifest["schemaVersion"], 1);
    }
}

TEST_F(DocumentCapture, SplitKeepsTheIdOnTheFirstPart) {
    const ProjectRecord project = record_of({paragraph_block("Hello world"), paragraph_block("Next")});
    populate(doc, project);
    QTextCursor cursor(doc.begin());
    // Position 5 lies just after "Hello". QTextCursor::insertBlock copies the block format, so
    // both parts carry the same id until capture gives the second one its own.
    cursor.setPosition(5);
    cursor.insertBlock();

    const ProjectRecord captured = capture(doc, project);
    ASSERT_EQ(captured.blocks.size(), 3u);
    const Json& first = captured.blocks[0];
    const Json& second = captured.blocks[1];
    EXPECT_EQ(first["id"], project.blocks[0]["id"]);
    EXPECT_EQ(first["created"], project.blocks[0]["created"]);
    EXPECT_NE(first["revisionId"], project.blocks[0]["revisionId"]);
    EXPECT_EQ(first["runs"], Json::array({text_run("Hello")}));
    EXPECT_NE(second["id"], first["id"]);
    EXPECT_TRUE(is_uuid(to_qstring(second["id"].get<std::string>())));
    EXPECT_NE(second["created"], project.blocks[0]["created"]);
    EXPECT_TRUE(second.contains("modified") && second.contains("revisionId"));
    EXPECT_EQ(second["runs"], Json::array({text_run(" world")}));
    // The neighbour is compared whole: splitting one paragraph must not touch the stamps of
    // another.
    EXPECT_EQ(captured.blocks[2], project.blocks[1]);
    // The original id lives on in the first part, so a split leaves no tombstone.
    EXPECT_EQ(captured.tombstones, Json::array());
}

TEST_F(DocumentCapture, DeleteAndUndoKeepTombstonesAndOrphanFlags) {
    ProjectRecord project = record_of({paragraph_block("One"), paragraph_block("Two"), paragraph_block("Three")});
    const std::string two = project.blocks[1]["id"];
    // One note is anchored in the paragraph to be deleted and one outside it, so the orphan flag
    // is seen in both states.
    project.notes = Json::array({{{"id", "n1"}, {"anchor", {{"blockId", two}}}},
                                 {{"id", "n2"}, {"anchor", {{"blockId", project.blocks[2]["id"]}}}}});
    populate(doc, project);

    auto delete_second = [&] {
        QTextCursor cursor(doc.begin());
        cursor.movePosition(QTextCursor::EndOfBlock);
        // The selection runs from the end of "One" to the end of "Two", here from 3 to 7, and so
        // takes the separator before "Two" with it. The length of a block includes its closing
        // separator, hence the minus one. "One" keeps its own block format, and with it its id.
        cursor.setPosition(doc.begin().next().position() + doc.begin().next().length() - 1, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    };
    delete_second();
    const ProjectRecord deleted = capture(doc, project);
    EXPECT_EQ(ids(deleted.blocks), (std::vector<std::string>{project.blocks[0]["id"], project.blocks[2]["id"]}));
    ASSERT_EQ(deleted.tombstones.size(), 1u);
    EXPECT_EQ(deleted.tombstones[0]["id"], two);
    EXPECT_EQ(deleted.tombstones[0]["kind"], "block");
    EXPECT_TRUE(deleted.tombstones[0]["modified"].is_string());
    EXPECT_EQ(deleted.notes[0]["orphaned"], true);
    EXPECT_EQ(deleted.notes[1]["orphaned"], false);
    EXPECT_EQ(deleted.blocks[0], project.blocks[0]);

    doc.undo();
    // The baseline is now the record captured after the deletion, in which the block is absent. It
    // returns under its old id but counts as new and gets a fresh creation time. Its tombstone
    // stays, while the note finds its anchor again.
    const ProjectRecord restored = capture(doc, deleted);
    ASSERT_EQ(restored.blocks.size(), 3u);
    EXPECT_EQ(restored.blocks[1]["id"], two);
    EXPECT_NE(restored.blocks[1]["created"], project.blocks[1]["created"]);
    EXPECT_EQ(restored.tombstones, deleted.tombstones);
    EXPECT_EQ(restored.notes[0]["orphaned"], false);

    delete_second();
    const ProjectRecord again = capture(doc, restored);
    // Tombstones pile up without being merged, so deleting the same block again adds a second one
    // with the same id.
    ASSERT_EQ(again.tombstones.size(), 2u);
    EXPECT_EQ(again.tombstones[1]["id"], two);
}

TEST_F(DocumentCapture, EditedSceneBreakBecomesAParagraph) {
    const ProjectRecord project = record_of({paragraph_block("Before"), scene_break(), paragraph_block("After")});
    populate(doc, project);
    const QTextBlock scene = doc.begin().next();
    EXPECT_EQ(scene.text(), "* * *");
    EXPECT_EQ(scene.blockFormat().alignment(), Qt::AlignHCenter);

    QTextCursor cursor(scene);
    cursor.movePosition(QTextCursor::EndOfBlock);
    // With more text after the asterisks the block no longer reads as a scene break. Capture
    // stores it as a paragraph whose asterisks are ordinary text, and it keeps its id but gets a
    // new revision.
    cursor.insertText(QStringLiteral(" and more"));
    const ProjectRecord captured = capture(doc, project);
    const Json& block = captured.blocks[1];
    EXPECT_EQ(block["id"], project.blocks[1]["id"]);
    EXPECT_EQ(block["type"], "paragraph");
    ASSERT_EQ(block["runs"].size(), 1u);
    EXPECT_EQ(block["runs"][0]["text"], "* * * and more");
    EXPECT_EQ(block["runs"][0]["size"], 12.0);
    EXPECT_NE(block["revisionId"], project.blocks[1]["revisionId"]);
}

TEST_F(DocumentCapture, OnlyTheFirstParagraphOfAnImportKeepsItsBoundary) {
    Json first = paragraph_block("Imported start");
    first["importBoundary"] = {{"id", "imp"}, {"filename", "x.docx"}};
    const ProjectRecord project = record_of({first, paragraph_block("Other")});
    populate(doc, project);
    QTextCursor cursor(doc.begin());
    // The split falls after "Imported", so block 1 below is " start" with the copied property and
    // block 2 is the untouched "Other".
    cursor.setPosition(8);
    cursor.insertBlock();  // the new paragraph copies the boundary property

    const ProjectRecord captured = capture(doc, project);
    EXPECT_EQ(captured.blocks[0]["importBoundary"], first["importBoundary"]);
    EXPECT_FALSE(captured.blocks[1].contains("importBoundary"));
    EXPECT_FALSE(captured.blocks[2].contains("importBoundary"));
}

TEST_F(DocumentCapture, RepairedDuplicateIdsUndoWithTheirEdit) {
    const ProjectRecord project = record_of({paragraph_block("Alpha"), paragraph_block("Beta")});
    populate(doc, project);
    const std::string alpha = project.blocks[0]["id"];

    QTextCursor cursor(doc.begin());
    cursor.movePosition(QTextCursor::EndOfBlock);
    // The edit block makes the new paragraph and its text a single undo step, which the repair can
    // then join.
    cursor.beginEditBlock();
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("Gamma"));
    cursor.endEditBlock();
    // This confirms the starting point: the inserted paragraph has copied the id of "Alpha", so
    // there is a duplicate to repair.
    ASSERT_EQ(id_of(doc.begin().next()), alpha);

    normalize_ids(doc);
    // The first paragraph in document order keeps a shared id and the later one gets a new UUID,
    // as with a split seen by capture.
    EXPECT_EQ(id_of(doc.begin()), alpha);
    const std::string repaired = id_of(doc.begin().next());
    EXPECT_NE(repaired, alpha);
    EXPECT_TRUE(is_uuid(to_qstring(repaired)));
    normalize_ids(doc);  // nothing left to repair
    EXPECT_EQ(id_of(doc.begin().next()), repaired);

    // One undo takes the edit and its repair together.
    doc.undo();
    // Had the repair been an undo step of its own, one undo would have left another to take back.
    EXPECT_FALSE(doc.isUndoAvailable());
    EXPECT_EQ(doc.toPlainText(), "Alpha\nBeta");
    EXPECT_EQ(capture(doc, project).blocks, project.blocks);

    // Many repairs at once pause the layout and restore it.
    QTextCursor all(&doc);
    // After the undo two paragraphs remain. Copying the whole document to its own end brings their
    // ids in a second time, so several blocks need repair in one call.
    all.select(QTextCursor::Document);
    const QTextDocumentFragment copied(all);
    all.movePosition(QTextCursor::End);
    all.insertFragment(copied);
    normalize_ids(doc);
    std::set<std::string> unique;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) unique.insert(id_of(block));
    // There are as many distinct ids as blocks, so no two blocks share one.
    EXPECT_EQ(int(unique.size()), doc.blockCount());
    EXPECT_TRUE(doc.isLayoutEnabled());
}

TEST_F(DocumentCapture, ForeignObjectsAndFailures) {
    populate(doc, record_of({paragraph_block("Picture: ")}));
    QTextCursor cursor(doc.begin());
    cursor.movePosition(QTextCursor::EndOfBlock);
    QTextImageFormat foreign;
    // This picture is inserted straight into the document, with no image identifier from a record
    // behind it.
    foreign.setName(QStringLiteral("https://example.org/x.png"));
    cursor.insertImage(foreign);
    // An image without a stored identifier is captured as text: a run of its own holding the
    // object replacement character U+FFFC, written below as its three UTF-8 bytes. The record
    // passed in is empty, so the block has no earlier form to compare with.
    const ProjectRecord captured = capture(doc, record_of({}));
    ASSERT_EQ(captured.blocks[0]["runs"].size(), 2u);
    EXPECT_EQ(captured.blocks[0]["runs"][1]["text"], "\xEF\xBF\xBC");

    // A table inside a table refuses capture and leaves the previous record alone.
    QTextTable* outer = cursor.insertTable(1, 1);
    QTextCursor inner = outer->cellAt(0, 0).firstCursorPosition();
    inner.insertTable(1, 1);
    const ProjectRecord previous = record_of({paragraph_block("x")});
    // The copy is compared after the failure to show that the exception left the caller's record
    // as it was.
    const ProjectRecord before = previous;
    try {
        capture(doc, previous);
        // FAIL returns from the test at once, so a capture that does not throw is reported here
        // and the checks below are not reached.
        FAIL() << "nested table captured";
    } catch (const Error& error) {
        EXPECT_EQ(error.message(), "Nested tables are not supported; use separate tables.");
    }
    EXPECT_EQ(previous, before);

    // The image run has a width but no id, and populate must refuse it with an error instead of
    // inserting a picture that nothing can identify.
    Json no_id = make_block("paragraph", Json::array({{{"image", {{"width", 100}}}}}));
    try {
        populate(doc, record_of({no_id}));
        FAIL() << "image without id populated";
    } catch (const Error& error) {
        EXPECT_EQ(error.message(), "Image run is missing its image identifier");
    }
}

TEST_F(DocumentCapture, TypingAndUndoGiveBackTheSameText) {
    const ProjectRecord project = sample_book();
    populate(doc, project);
    const QString text = doc.toPlainText();
    // The cursor starts at the head of the second paragraph. Typing, splitting and then deleting
    // the first letter of the remainder mixes three kinds of edit for undo to take back.
    QTextCursor cursor(doc.begin().next());
    cursor.insertText(QStringLiteral("typed "));
    cursor.insertBlock();
    cursor.deleteChar();
    EXPECT_NE(doc.toPlainText(), text);
    while (doc.isUndoAvailable()) doc.undo();
    EXPECT_EQ(doc.toPlainText(), text);
    // Whole blocks are compared, so undo must bring back the ids and formats as well as the text;
    // otherwise capture would stamp the blocks as changed.
    EXPECT_EQ(capture(doc, project).blocks, project.blocks);
}

}  // namespace
