// What a Word document holds beyond its body text is kept or said: footnotes and endnotes as
// numbered notes at the end of their chapters, comments as notes on their passages, tracked
// changes accepted, and every picture left out counted in the notice.
#include "layout/book_layout.h"
#include "layout/pdf_export.h"
#include "model/mapping/document.h"
#include "model/record/links.h"
#include "common/images/pictures.h"
#include "fixtures/pictures.h"
#include "support/pdf_tools.h"
#include "support/test_support.h"
#include "word/docx_import.h"
#include "support/word/word_parts_fixture.h"
#include "word/word_fixture.h"

#include <QTextDocument>

namespace evrelle::testing {
namespace {

// Properties come first, as w:pPr must open its paragraph, and are left out altogether when empty.
// The arguments are inserted as raw XML, so callers pass well-formed markup.
QString para(const QString& inside, const QString& properties = {}) {
    return "<w:p>" + (properties.isEmpty() ? QString() : "<w:pPr>" + properties + "</w:pPr>") + inside + "</w:p>";
}
// The space attribute keeps leading and trailing blanks, which many of the expected texts depend
// on. The text is not escaped.
QString run_of(const QString& text) { return "<w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r>"; }
// Counts as a chapter opening only where the styles declare Heading1, so books using it start from
// with_heading_styles().
QString heading(const QString& text) { return para(run_of(text), "<w:pStyle w:val=\"Heading1\"/>"); }

// A picture counts as one object replacement character, so positions in this string stay in step
// with the text offsets that anchored_text() cuts by.
QString block_text(const Json& block) {
    QString text;
    for (const Json& run : block["runs"]) text += run.contains("image") ? QStringLiteral("\uFFFC") : json_text(run, "text");
    return text;
}
// Table cells are marked with a prefix, which lets a plain list of strings show whether a text
// ended up inside or outside a table.
QStringList block_texts(const Json& blocks) {
    QStringList texts;
    for (const Json& block : blocks) texts << (block.contains("tableCell") ? "cell:" : "") + block_text(block);
    return texts;
}
// The pointer leads into the given array and is good only as long as that array lives unchanged;
// an unknown id gives null.
const Json* block_with_id(const Json& blocks, const QString& id) {
    for (const Json& block : blocks)
        if (json_text(block, "id") == id) return &block;
    return nullptr;
}

// The superscript of the reference style is what later shows as the "vertical" value of the note
// marks.
WordParts with_heading_styles() {
    WordParts parts;
    parts.styles += "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/></w:style>"
                    "<w:style w:type=\"character\" w:styleId=\"FootnoteReference\"><w:name w:val=\"footnote reference\"/>"
                    "<w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr></w:style>";
    return parts;
}

// The kind serves as both element name and prefix of the mark, so one builder covers footnotes and
// endnotes. With its own mark a note has a blank before its text; without one the importer has to
// supply the mark itself.
QString note(const char* kind, const QString& id, const QString& text, bool own_mark = true) {
    const QString mark = own_mark ? QStringLiteral("<w:r><w:rPr><w:rStyle w:val=\"FootnoteReference\"/></w:rPr><w:%1Ref/></w:r>").arg(kind)
                                  : QString();
    return QStringLiteral("<w:%1 w:id=\"%2\">").arg(kind, id) + para(mark + run_of(own_mark ? " " + text : text)) +
           QStringLiteral("</w:%1>").arg(kind);
}
// What is passed as "after" stands in the same run, behind the reference. That is where a custom
// mark such as "*" belongs.
QString reference(const char* kind, const QString& id, const QString& attributes = {}, const QString& after = {}) {
    return QStringLiteral("<w:r><w:rPr><w:rStyle w:val=\"FootnoteReference\"/></w:rPr><w:%1Reference w:id=\"%2\"%3/>")
               .arg(kind, id, attributes) +
           after + QStringLiteral("</w:r>");
}

// A book of two chapters with a footnote in the first and an endnote in the second, as Word
// writes them: separators among the notes, each note opening with its own mark.
WordParts noted_book() {
    WordParts parts = with_heading_styles();
    parts.add_part("footnotes", "footnotes",
                   "<w:footnote w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/></w:r></w:p></w:footnote>" +
                       note("footnote", "1", "Mended in 1912.") + note("footnote", "2", "Tarred, not painted.", false) +
                       note("footnote", "3", "The gulls' word."));
    parts.add_part("endnotes", "endnotes", note("endnote", "1", "From the harbour log."));
    // The body covers the awkward cases: footnote 3 has a custom mark, footnote 9 has no note at
    // all, and the second chapter ends in a table, so its notes must come after the table and not
    // inside it.
    parts.body = heading("One") + para(run_of("The net") + reference("footnote", "1") + run_of(" and the boat") +
                                       reference("footnote", "2") + run_of(".")) +
                 heading("Two") + para(run_of("A log") + reference("endnote", "1") + run_of(" and ") +
                                       reference("footnote", "3", " w:customMarkFollows=\"1\"", "<w:t>*</w:t>") + run_of("nothing") +
                                       reference("footnote", "9")) +
                 "<w:tbl><w:tr><w:tc>" + para(run_of("In a cell")) + "</w:tc></w:tr></w:tbl>";
    return parts;
}

TEST(WordKeeps, FootnotesAndEndnotesBecomeLinkedNotesAtTheEndOfTheirChapters) {
    const word::ImportResult result = noted_book().imported();
    const Json& blocks = result.project.blocks;
    // Footnotes count in figures and endnotes in small roman numerals. Within a chapter the notes
    // follow the order of their marks, so endnote "i" stands before the starred footnote 3. The
    // mark for the absent footnote 9 leaves nothing behind.
    EXPECT_EQ(block_texts(blocks),
              QStringList({"One", "The net1 and the boat2.", "Notes", "1 Mended in 1912.", "2 Tarred, not painted.", "Two",
                           "A logi and *nothing", "cell:In a cell", "Notes", "i From the harbour log.", "* The gulls' word."}))
        << block_texts(blocks).join(" | ").toStdString();
    // Every mark links to its note, and the note's own mark back to the paragraph of its reference.
    struct Mark {
        // All three are positions in the list above: the block and run of a mark in the text, and
        // the block of its note. For example, {1, 3, 4} is the "2" after "boat", whose note is
        // block 4.
        int block;
        int run;
        int note;
    };
    for (const Mark& mark : {Mark{1, 1, 3}, Mark{1, 3, 4}, Mark{6, 1, 9}, Mark{6, 3, 10}}) {
        SCOPED_TRACE(mark.block * 10 + mark.run);
        const Json& run = blocks[mark.block]["runs"][mark.run];
        EXPECT_EQ(run["vertical"], "superscript");
        EXPECT_EQ(json_text(run, "link"), model::links::to_block(json_text(blocks[mark.note], "id")));
        // The mark is the first run of each note, including note 2, which had no mark of its own
        // in the Word file.
        const Json& back = blocks[mark.note]["runs"][0];
        EXPECT_EQ(back["text"], run["text"]);
        EXPECT_EQ(json_text(back, "link"), model::links::to_block(json_text(blocks[mark.block], "id")));
    }
    EXPECT_EQ(blocks[6]["runs"][4]["text"], "nothing");  // the custom mark stands once
    EXPECT_TRUE(result.warnings.contains("footnotes and endnotes"));
    EXPECT_FALSE(result.warnings.contains("links to places the document does not hold"));
    // Three footnotes are counted, so the separator among them is not taken for a note.
    EXPECT_TRUE(result.message().contains("The 3 footnotes and 1 endnote are kept as numbered notes under \"Notes\" at the end "
                                          "of their chapters, each linked from its mark in the text."))
        << result.message().toStdString();
    EXPECT_TRUE(result.message().contains("1 note mark names a note the Word file does not hold and was left out."));

    // Without chapters the notes close the document; a note named twice is kept once.
    WordParts plain = with_heading_styles();
    plain.add_part("footnotes", "footnotes", note("footnote", "1", "Only note."));
    plain.body = para(run_of("Text") + reference("footnote", "1")) + para(run_of("More.") + reference("footnote", "1"));
    const Json twice = plain.imported().project.blocks;
    EXPECT_EQ(block_texts(twice), QStringList({"Text1", "More.1", "Notes", "1 Only note."}));
    // Both marks show the same number and lead to the same single note block.
    EXPECT_EQ(twice[1]["runs"][1]["link"], twice[0]["runs"][1]["link"]);
}

TEST(WordKeeps, NotesGoOutThroughWordAndThePdf) {
    ensure_bundled_fonts();
    QTemporaryDir folder;
    const word::ImportResult imported = noted_book().imported();
    const QString docx = folder.filePath("notes.docx");
    word::write_docx(imported.project, docx);
    const QString written = read_docx(docx).body().all_text();
    for (const char* words : {"Mended in 1912.", "Tarred, not painted.", "From the harbour log."}) EXPECT_TRUE(written.contains(words)) << words;
    // Read back, the marks still go to their notes.
    const word::ImportResult again = word::import_docx(docx);
    // After the first import the notes are ordinary linked blocks. Comparing all texts shows that
    // the second reading adds neither another "Notes" heading nor new numbers.
    EXPECT_EQ(block_texts(again.project.blocks), block_texts(imported.project.blocks));
    const Json& mark = again.project.blocks[1]["runs"][1];
    ASSERT_TRUE(mark.contains("link"));
    EXPECT_EQ(block_text(*block_with_id(again.project.blocks, model::links::target_block(json_text(mark, "link")))),
              "1 Mended in 1912.");

    // Skipping returns from the test here, so the checks of the Word round trip above have already
    // run without the tool.
    if (find_tool(QStringLiteral("pdftotext")).isEmpty()) GTEST_SKIP() << "pdftotext is not installed (poppler-utils)";
    QTextDocument document;
    // The layout is built on the document, so the project has to be filled in first and the book
    // refreshed before its pages are written.
    model::populate(document, imported.project);
    layout::BookLayout book(document, imported.project);
    book.refresh();
    const QString pdf = folder.filePath("notes.pdf");
    const layout::PdfLinks links = layout::write_pdf(book, pdf, QStringLiteral("Notes"));
    EXPECT_EQ(links.dropped, 0);
    // Collapses line ends and runs of blanks, so a note that wraps on the page is still found as
    // one phrase.
    const QString text = pdf_pages(pdf).join("\n").simplified();
    for (const char* words : {"Mended in 1912.", "Tarred, not painted.", "From the harbour log."}) EXPECT_TRUE(text.contains(words)) << words;
}

// The text a note's anchor covers, read from the blocks as the editor holds them.
QString anchored_text(const Json& blocks, const Json& anchor) {
    if (!anchor.contains("blockId")) return "(unplaced)";
    QString text;
    bool inside = false;
    for (const Json& block : blocks) {
        const QString id = json_text(block, "id");
        const QString own = block_text(block);
        const bool first = id == json_text(anchor, "blockId");
        // An anchor without an end block ends in the block it starts in.
        const bool last = id == json_text(anchor, "endBlockId", json_text(anchor, "blockId"));
        if (first) inside = true;
        if (!inside) continue;
        const qsizetype from = first ? anchor["offset"].get<qsizetype>() : 0;
        // Without an end offset the passage ends where it starts, which leaves the text empty and
        // is reported as a point.
        const qsizetype to = last ? json_member(anchor, "endOffset", anchor["offset"]).get<qsizetype>() : own.size();
        // The break is added for each later block even if the first one gave no text. For the
        // comment across two paragraphs, characters 24 to 29 give "Gulls", then the break, then
        // "wheeled" from the start of the next block.
        if (!text.isEmpty() || !first) text += '\n';
        text += own.mid(from, to - from);
        if (last) break;
    }
    return text.isEmpty() ? "(point)" : text;
}

TEST(WordKeeps, CommentsBecomeNotesOnTheirPassagesWithAuthorAndDate) {
    WordParts parts;
    // All comments made here have the initials X, which is what the importer falls back on for the
    // comment with an empty author.
    const auto comment = [](const char* id, const char* author, const QString& text) {
        return QStringLiteral("<w:comment w:id=\"%1\" w:author=\"%2\" w:date=\"2024-03-01T09:30:00Z\" w:initials=\"X\">")
                   .arg(id, author) + para(run_of(text)) + "</w:comment>";
    };
    parts.add_part("comments", "comments",
                   comment("0", "Ann Lee", "Tighten this.") + comment("1", "Bo", "Across two.") + comment("2", "", "A point.") +
                       comment("3", "Cy", "On deleted words.") + comment("4", "Di", "Between paragraphs.") +
                       "<w:comment w:id=\"5\" w:author=\"Ed\"><w:p/></w:comment>");
    const QString reference = "<w:r><w:commentReference w:id=\"%1\"/></w:r>";
    // Comment 0 covers two runs, 1 crosses a paragraph end, 2 has a reference but no range, 3 sits
    // in deleted text, and 4 has its range marks between paragraphs and no reference. Comment 5 is
    // not mentioned in the body.
    parts.body = para(run_of("The ") + "<w:commentRangeStart w:id=\"0\"/>" + run_of("grey") + run_of(" harbour") +
                      "<w:commentRangeEnd w:id=\"0\"/>" + reference.arg(0) + run_of(" slept. ") +
                      "<w:commentRangeStart w:id=\"1\"/>" + run_of("Gulls")) +
                 para(run_of("wheeled") + "<w:commentRangeEnd w:id=\"1\"/>" + reference.arg(1) + run_of(" over.") +
                      "<w:r><w:t>Here</w:t><w:commentReference w:id=\"2\"/></w:r>") +
                 para("<w:del><w:r><w:commentReference w:id=\"3\"/><w:delText>gone</w:delText></w:r></w:del>" + run_of("Kept.")) +
                 "<w:commentRangeStart w:id=\"4\"/>" + para(run_of("Whole")) + "<w:commentRangeEnd w:id=\"4\"/>";
    const word::ImportResult result = parts.imported();
    const Json& notes = result.project.notes;
    // The count is asserted because the loop below indexes the six expected rows by note. The
    // notes come in the order of the comments part.
    ASSERT_EQ(notes.size(), 6u);
    struct Expected {
        const char* text;
        const char* author;
        const char* passage;
    };
    // A comment is kept even when it has lost its place or has no words: the deleted passage and
    // the unmentioned comment give unplaced notes, and the empty one gets a substitute text.
    const Expected expected[] = {
        {"Tighten this.", "Ann Lee", "grey harbour"}, {"Across two.", "Bo", "Gulls\nwheeled"}, {"A point.", "X", "(point)"},
        {"On deleted words.", "Cy", "(unplaced)"},  {"Between paragraphs.", "Di", "Whole"}, {"(Empty Word comment)", "Ed", "(unplaced)"},
    };
    for (size_t i = 0; i < notes.size(); ++i) {
        SCOPED_TRACE(expected[i].text);
        EXPECT_EQ(notes[i]["text"], expected[i].text);
        EXPECT_EQ(notes[i]["author"], expected[i].author);
        EXPECT_EQ(notes[i]["source"], "word_comment");
        EXPECT_EQ(anchored_text(result.project.blocks, notes[i]["anchor"]), expected[i].passage);
    }
    EXPECT_EQ(notes[0]["date"], "2024-03-01T09:30:00Z");
    EXPECT_EQ(notes[0]["anchor"]["affinity"], "selection");
    EXPECT_EQ(notes[2]["anchor"]["affinity"], "after");
    // "wheeled" has 7 characters, " over." 6 and "Here" 4, which makes 17.
    EXPECT_EQ(notes[2]["anchor"]["offset"], 17);  // after "Here", in the second paragraph
    // The comment on deleted words has no passage left, so it is flagged instead of being tied to
    // the text around it.
    EXPECT_EQ(notes[3]["orphaned"], true);
    EXPECT_TRUE(result.message().contains("The 6 Word comments became notes beside the text, each with its author and date."));
    // The notes open in the editor's document with the manuscript.
    QTextDocument document;
    model::populate(document, result.project);
    // Four paragraphs give four text blocks; notes must not add any to the manuscript.
    EXPECT_EQ(document.blockCount(), 4);
}

TEST(WordKeeps, TrackedChangesReadAsAccepted) {
    // Goes into the paragraph properties and marks the paragraph's end as deleted, not its text.
    // Accepting it joins the paragraph to the next one.
    const QString deleted_mark = "<w:rPr><w:del w:id=\"9\" w:author=\"A\"/></w:rPr>";
    // Refers to list 1, which exists only through the numbering part set up below.
    const QString item = "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr>";
    const QString gone = "<w:del w:id=\"8\" w:author=\"A\"><w:r><w:delText>struck </w:delText></w:r></w:del>";
    // The deletion of a row is recorded in its row properties, ahead of the cells; the text in the
    // cells carries no mark of its own.
    const auto row = [](const QString& text, bool deleted = false) {
        return "<w:tr>" + QString(deleted ? "<w:trPr><w:del w:id=\"7\" w:author=\"A\"/></w:trPr>" : "") + "<w:tc>" +
               para(run_of(text)) + "</w:tc></w:tr>";
    };
    struct Case {
        const char* what;
        QString body;
        QStringList texts;
    };
    // The checks after the loop pick cases 1 and 2 by position, so new cases belong after them.
    // The empty strings are the plain paragraphs around a table that opens or closes the body; in
    // the "Lone" case a paragraph already stands before the table, so only the closing one
    // appears.
    const Case cases[] = {
        {"a deleted paragraph mark joins the next paragraph", para(run_of("One ") + gone, deleted_mark) + para(run_of("two.")) + para(run_of("Three.")),
         {"One two.", "Three."}},
        {"a deleted list item is gone", para(run_of("a"), item) + para(gone, item + deleted_mark) + para(run_of("c"), item), {"a", "c"}},
        {"a deleted row is gone", "<w:tbl>" + row("r1") + row("r2", true) + row("r3") + "</w:tbl>", {"", "cell:r1", "cell:r3", ""}},
        {"a table of deleted rows is gone", para(run_of("Before")) + "<w:tbl>" + row("x", true) + "</w:tbl>" + para(run_of("After")),
         {"Before", "After"}},
        {"moved text stands once, where it went",
         para("<w:moveFrom w:id=\"1\" w:author=\"A\">" + run_of("Moved. ") + "</w:moveFrom>" + run_of("Stay.")) +
             para(run_of("Then. ") + "<w:moveTo w:id=\"2\" w:author=\"A\">" + run_of("Moved.") + "</w:moveTo>"),
         {"Stay.", "Then. Moved."}},
        {"a moved-away paragraph leaves no empty one",
         para("<w:moveFrom w:id=\"1\" w:author=\"A\">" + run_of("Away") + "</w:moveFrom>", "<w:rPr><w:moveFrom w:id=\"3\" w:author=\"A\"/></w:rPr>") +
             para(run_of("Next.")),
         {"Next."}},
        {"a joined paragraph with nothing after it stays", para(run_of("Last"), deleted_mark), {"Last"}},
        {"before a table the paragraph stays", para(run_of("Lone"), deleted_mark) + "<w:tbl>" + row("t") + "</w:tbl>",
         {"Lone", "cell:t", ""}},
        {"the last paragraph of a cell stays in its cell",
         "<w:tbl><w:tr><w:tc>" + para(run_of("In"), deleted_mark) + "</w:tc><w:tc>" + para(run_of("Next")) + "</w:tc></w:tr></w:tbl>",
         {"", "cell:In", "cell:Next", ""}},
    };
    // One set of parts serves all cases: only the body is replaced, and the numbering stays for
    // the list case.
    WordParts parts;
    parts.numbering = "<w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"decimal\"/></w:lvl></w:abstractNum>"
                      "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        parts.body = c.body;
        const word::ImportResult result = parts.imported();
        EXPECT_EQ(block_texts(result.project.blocks), c.texts);
        EXPECT_TRUE(result.message().contains("Tracked changes were accepted")) << result.message().toStdString();
    }
    // The joined paragraph takes the values of the paragraph whose mark stays: no list item
    // survives its deletion, and the items around it stay items.
    parts.body = cases[1].body;
    const Json blocks = parts.imported().project.blocks;
    EXPECT_TRUE(blocks[0].contains("list"));
    EXPECT_TRUE(blocks[1].contains("list"));
    parts.body = cases[2].body;
    // Block 0 is the empty paragraph before the table, so block 1 is its first cell. Two of the
    // three rows remain, and the table's own row count has to follow.
    EXPECT_EQ(parts.imported().project.blocks[1]["tableSpec"]["rows"], 2);
}

// A PNG chunk with its length and CRC.
QByteArray png_chunk(const QByteArray& type, const QByteArray& data) {
    QByteArray chunk;
    // The length comes first with its highest byte leading and counts the data alone, without the
    // type.
    for (int shift : {24, 16, 8, 0}) chunk.append(char((quint32(data.size()) >> shift) & 0xff));
    // The checksum runs over type and data together, but not over the length.
    const QByteArray body = type + data;
    quint32 crc = 0xffffffffu;
    for (const char byte : body) {
        crc ^= quint8(byte);
        // The usual reflected CRC-32, one bit at a time. The subtraction turns the lowest bit into
        // a mask of all ones or all zeros, so the polynomial is applied only when that bit is set.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xffffffffu;
    chunk += body;
    for (int shift : {24, 16, 8, 0}) chunk.append(char((crc >> shift) & 0xff));
    return chunk;
}

// A PNG whose header claims `width` × `height` pixels; no pixel is needed to refuse it.
QByteArray png_header(quint32 width, quint32 height) {
    QByteArray header;
    for (quint32 value : {width, height})
        for (int shift : {24, 16, 8, 0}) header.append(char((value >> shift) & 0xff));
    // The explicit length is needed because the bytes contain zeros, at which a plain C string
    // would end.
    header.append("\x08\x06\x00\x00\x00", 5);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", header) + png_chunk("IDAT", {}) + png_chunk("IEND", {});
}

// Pictures taller than the text area (a 5.8 x 12.9 in diagram on a letter page) keep their size
// and are named once in the notice; pictures that fit are not.
TEST(WordKeeps, PicturesTallerThanTheTextAreaAreNamedOnce) {
    // Sizes are in EMU, 914400 to the inch: 5303520 by 11795760 is 5.8 by 12.9 inches. Every
    // picture uses the relationship id "img", which the loop below has to provide.
    const auto inline_picture = [](long long cx, long long cy) {
        return "<w:r><w:drawing><wp:inline><wp:extent cx=\"" + QString::number(cx) + "\" cy=\"" + QString::number(cy) +
               "\"/><wp:docPr id=\"1\" name=\"p\"/><a:graphic><a:graphicData><a:blip r:embed=\"img\"/></a:graphicData>"
               "</a:graphic></wp:inline></w:drawing></w:r>";
    };
    const QString tall = inline_picture(5303520, 11795760), small = inline_picture(914400, 914400);
    // An empty "said" means that the notice must not mention tall pictures at all.
    struct Case {
        const char* name;
        QString body;
        QString said;
    };
    const Case cases[] = {
        {"one tall", para(tall) + para(small), "1 picture taller than the page's text area is shown scaled down to fit it whole."},
        {"two tall", para(tall + tall), "2 pictures taller than the page's text area are shown scaled down to fit it whole."},
        {"none tall", para(small), ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        WordParts parts;
        // The image itself is just 4 by 4 pixels, so the size on the page can come only from the
        // extent in the drawing.
        parts.extra.emplace_back("word/media/a.png", png_bytes(4, 4));
        parts.relationships << "<Relationship Id=\"img\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                               "image\" Target=\"media/a.png\"/>";
        parts.body = test.body;
        const word::ImportResult result = parts.imported();
        // The stored height is in twips and not reduced: 11795760 / 635 = 18576, and one inch is
        // 1440. The tall picture comes first wherever a case has one, so looking at the first run
        // is enough.
        EXPECT_EQ(result.project.blocks[0]["runs"][0]["image"]["height"], test.body.contains("11795760") ? 18576 : 1440);
        const QString message = result.message();
        if (test.said.isEmpty()) { EXPECT_FALSE(message.contains("taller than the page")) << message.toStdString(); }
        else EXPECT_EQ(message.count(test.said), 1) << message.toStdString();
    }
}

TEST(WordKeeps, PicturesLeftOutAreCountedAndLinksOnPicturesKept) {
    WordParts parts;
    parts.extra.emplace_back("word/media/a.png", png_bytes(4, 4));
    // At 30000 a side this is 900 million pixels, so it is the pixel count that rules it out; the
    // sides are exactly at their limit.
    parts.extra.emplace_back("word/media/huge.png", png_header(30000, 30000));
    // Longer than a picture may be: kept at the largest size that is not, as a JPEG still.
    parts.extra.emplace_back("word/media/long.jpg", picture_bytes({30001, 8}, "JPEG", 60));
    // The fourth place takes the target mode, which is empty for pictures held in the package.
    const QString relationship =
        "<Relationship Id=\"%1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/%2\" Target=\"%3\"%4/>";
    parts.relationships << relationship.arg("img", "image", "media/a.png", "") << relationship.arg("big", "image", "media/huge.png", "")
                        << relationship.arg("long", "image", "media/long.jpg", "")
                        << relationship.arg("far", "image", "http://example.org/far.png", " TargetMode=\"External\"")
                        << relationship.arg("web", "hyperlink", "https://example.org/boat", " TargetMode=\"External\"");
    const auto drawing = [](const QString& blip, const QString& click = {}) {
        return "<w:r><w:drawing><wp:inline><wp:extent cx=\"914400\" cy=\"914400\"/><wp:docPr id=\"1\" name=\"p\">" + click +
               "</wp:docPr><a:graphic><a:graphicData>" + blip + "</a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
    };
    // The two kinds of link are tried first, one on the picture itself and one around it to a
    // bookmark. Then come two outside pictures, one by r:link and one by an r:embed whose
    // relationship is external, then the two oversized ones, and last the paragraph with the
    // bookmark.
    parts.body = para(drawing("<a:blip r:embed=\"img\"/>", "<a:hlinkClick r:id=\"web\"/>")) +
                 para("<w:hyperlink w:anchor=\"end\">" + drawing("<a:blip r:embed=\"img\"/>") + "</w:hyperlink>") +
                 para(drawing("<a:blip r:link=\"far\"/>") + drawing("<a:blip r:embed=\"far\"/>") + run_of("Text.")) +
                 para(drawing("<a:blip r:embed=\"big\"/>") + drawing("<a:blip r:embed=\"long\"/>")) +
                 para("<w:bookmarkStart w:id=\"0\" w:name=\"end\"/>" + run_of("End"));
    const word::ImportResult result = parts.imported();
    const Json& blocks = result.project.blocks;
    // Outside pictures vanish without a mark, while the one too large to show leaves "[picture]"
    // in its place. The scaled picture is therefore run 1 of block 3.
    EXPECT_EQ(block_texts(blocks), QStringList({"\uFFFC", "\uFFFC", "Text.", "[picture]\uFFFC", "End"}));
    // Picture data is kept beside the blocks under "images/" and the picture's id. The pointer is
    // checked before use, as a missing entry gives null.
    const QByteArray* scaled = result.project.extra.get("images/" + json_text(blocks[3]["runs"][1]["image"], "id").toStdString());
    ASSERT_TRUE(scaled);
    EXPECT_TRUE(scaled->startsWith("\xff\xd8\xff"));
    // The longer side comes down from 30001 to 30000; the shorter becomes 8 * 30000 / 30001, just
    // under 8, and is cut to 7.
    EXPECT_EQ(pictures::probe(*scaled).size, QSize(30000, 7));
    EXPECT_EQ(json_text(blocks[0]["runs"][0], "link"), "https://example.org/boat");
    // The bookmark name is gone after import: the link now names the id of the block in which the
    // bookmark stood.
    EXPECT_EQ(json_text(blocks[1]["runs"][0], "link"), model::links::to_block(json_text(blocks[4], "id")));
    EXPECT_TRUE(result.warnings.contains("images"));
    const QString message = result.message();
    // Both ways of pointing outside the file are counted together, hence 2.
    EXPECT_TRUE(message.contains("2 pictures linked from outside the Word file were left out: Evrelle keeps only the pictures a "
                                 "document holds."))
        << message.toStdString();
    EXPECT_TRUE(message.contains("1 picture over 40 million pixels or 30,000 pixels a side was scaled down to that size, "
                                 "proportions kept."))
        << message.toStdString();
    EXPECT_TRUE(message.contains("1 picture was left out as too large to show (over 40 million pixels or 30,000 pixels a side); "
                                 "\"[picture]\" marks each place."))
        << message.toStdString();

    // Word export keeps each link around its picture, and reading it back finds them again.
    QTemporaryDir folder;
    word::write_docx(result.project, folder.filePath("pictures.docx"));
    const word::ImportResult again = word::import_docx(folder.filePath("pictures.docx"));
    EXPECT_EQ(json_text(again.project.blocks[0]["runs"][0], "link"), "https://example.org/boat");
    // The target is looked up in the project just read, so the test does not rely on block ids
    // surviving the round trip.
    EXPECT_EQ(json_text(again.project.blocks[1]["runs"][0], "link"), model::links::to_block(json_text(again.project.blocks[4], "id")));
    // The editor's document keeps the link of a picture through a capture.
    QTextDocument document;
    model::populate(document, result.project);
    // Capture rebuilds the record from the text document, so a link that was not stored with the
    // picture there would be lost at this step.
    const model::ProjectRecord captured = model::capture(document, result.project);
    EXPECT_EQ(json_text(captured.blocks[0]["runs"][0], "link"), "https://example.org/boat");
}

}  // namespace
}  // namespace evrelle::testing
