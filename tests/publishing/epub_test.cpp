/*
 * Writes small books to real EPUB files in a temporary folder and checks what comes out. Books are
 * built in memory from elements and sections, paired with an edition in JSON, and handed to
 * write_epub; the finished archive is then read back and its documents, style sheet, fonts,
 * package file and raw bytes are compared with expected text. The book's revision and the
 * edition's sourceRevision must agree, as the writer refuses the export otherwise. Other tests
 * cover failed exports, which must leave an earlier file alone, and two hand the result to
 * epubcheck when that tool is installed.
 */
#include "publishing/epub.h"

#include "common/error.h"
#include "common/storage/zip.h"
#include "publishing/check_book.h"
#include "publishing/composition.h"
#include "publishing/edition_record.h"
#include "support/test_support.h"

#include <QDir>
#include <QFontDatabase>
#include <QRawFont>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace evrelle;
using namespace evrelle::publishing;
using evrelle::testing::error_of;

namespace epub_cases {

// Leaves source, spacing, listing and heading level unset. An element made this way gets no id in
// the XHTML for ordinary paragraphs, as the expected markup below shows, so a test that needs a
// link target sets source itself.
Element make_element(const QString& id, const QString& kind, const QString& text, const Json& runs = Json::array()) {
    Element e;
    e.id = id;
    e.kind = kind;
    e.text = text;
    e.runs = runs;
    return e;
}

// Builds a section with a first-level heading that has a source. The short id is used three ways:
// "h1" gives the section id "section:h1", the heading id "source:h1" and the source id "h1", which
// come out as id e-source-h1 and data-source-id h1.
Section make_section(const QString& id, const QString& kind, const QString& heading, const QString& region = "body") {
    Section s;
    s.id = "section:" + id;
    s.kind = kind;
    s.region = region;
    s.heading = make_element("source:" + id, "ChapterHeading", heading);
    s.heading.source = SourceReference{id, "f", {}, {}};
    s.heading.heading_level = 1;
    return s;
}

// The smallest book that exports: one chapter with one opening paragraph. Its revision "rev"
// matches the one in epub_edition; change one without the other and the export is refused.
Book one_chapter(std::vector<Element> elements = {make_element("source:p1", "ChapterOpeningParagraph", "It began.")}) {
    Book book;
    book.source_revision = "rev";
    Section chapter = make_section("h1", "Chapter", "Chapter One");
    chapter.elements = std::move(elements);
    book.sections.push_back(chapter);
    return book;
}

// A complete edition with fixed id and creation time, so that the identifier and the date in the
// package file can be compared exactly. The changes are laid over it.
Json epub_edition(const Json& changes = Json::object()) {
    Json setup = default_setup({{"title", "Night Roads"}, {"author", "R. Vale"}});
    Json ed = {{"id", "0b9f3a5e-1c2d-4e5f-8a9b-0c1d2e3f4a5b"},
               {"createdAt", "2026-03-01T10:15:00+01:00"},
               {"sourceRevision", "rev"},
               {"setup", setup},
               {"frontMatter", Json::array()},
               {"backMatter", Json::array()}};
    // Setup is merged key by key, so {"dropCapLines": 3} keeps title, author and font. Any other
    // key is replaced whole: a new frontMatter list takes the place of the empty one.
    for (const auto& [key, value] : changes.items()) {
        if (key == "setup")
            ed["setup"].update(value);
        else
            ed[key] = value;
    }
    return ed;
}

QByteArray png_bytes(int width, int height) { return evrelle::testing::solid_png(width, height); }

// A table element: a header row, a caption above, a cell spanning two columns and one spanning
// two rows, a long unbroken word in a cell.
Element table_element(const QString& id, bool ruled) {
    Element table = make_element(id, "Table", "Name\tSize");
    // Row 0 is the header. The cell at row 1, column 0 reaches down over rows 1 and 2, and the one
    // at row 3, column 0 covers both columns.
    Json spec_cells = Json::array({{{"row", 1}, {"column", 0}, {"rowSpan", 2}}, {{"row", 3}, {"column", 0}, {"columnSpan", 2}}});
    // Adds a bottom border to the first listed cell, so a test can have a table with its own rule
    // beside a plain one.
    if (ruled) spec_cells[0]["bottom"] = {{"border", 15}, {"style", 3}, {"color", "#000000"}};
    const auto cell = [](int row, int column, const char* text) {
        return Json{{"row", row}, {"column", column}, {"paragraphs", Json::array({{{"text", text}, {"runs", Json::array({{{"text", text}}})}}})}};
    };
    // Six entries fill a grid of 4 by 2, because the places (2,0) and (3,1) are covered by the
    // spans. The entry at index 2 is "libc6", and several tests reach for it by that index, so
    // keep the order when adding cells.
    table.table = Json{{"spec", {{"rows", 4}, {"columns", 2}, {"headerRows", 1}, {"widths", Json::array({{1, 9000}, {1, 9000}})},
                                 {"cells", spec_cells}}},
                       {"cells", Json::array({cell(0, 0, "Name"), cell(0, 1, "Size"), cell(1, 0, "libc6"), cell(1, 1, "12 MB"),
                                              cell(2, 1, "package-name_upstream-version-debian.revision_arch.deb"),
                                              cell(3, 0, "Total")})},
                       {"caption", {{"text", "Table 1. Packages"}, {"position", "above"}}}};
    return table;
}

// A finished book read back: the entries in archive order, the unpacked content by name, and the
// raw file for checks on header bytes.
struct Written {
    std::vector<evrelle::zip::Entry> entries;
    std::map<std::string, QByteArray> data;
    QByteArray raw;
    // A name that is not in the archive gives an empty string, so a check for text in a missing
    // document fails with a message instead of throwing.
    QString text(const char* name) const {
        const auto found = data.find(name);
        return found == data.end() ? QString() : QString::fromUtf8(found->second);
    }
    // Taken from entries and not from the map, since the map sorts by name and would lose the
    // archive order that one test compares.
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const evrelle::zip::Entry& entry : entries) result.push_back(entry.name);
        return result;
    }
};

// Each test gets its own folder, removed with its contents when the fixture is destroyed, so tests
// cannot see each other's files.
class Epub : public ::testing::Test {
protected:
    QTemporaryDir folder;
    QString target() const { return folder.filePath("book.epub"); }

    // Runs one export and reads the file back. The resources are taken by value, so the picture
    // added here does not reach the caller's set.
    Written write(const Book& book, const Json& ed, model::ExtraEntries resources = {},
                  const std::optional<std::vector<Section>>& details = std::nullopt) {
        // Supplies the 30 by 20 picture that most tests name as asset a1, unless the test brought
        // its own.
        if (!resources.contains("images/a1")) resources.set("images/a1", png_bytes(30, 20));
        write_epub(book, ed, target(), resources, {}, details);
        Written written;
        // Read from disk and not from the writer's memory, so the checks see what a reading system
        // would open.
        written.raw = evrelle::testing::read_bytes(target());
        evrelle::zip::Archive archive = evrelle::zip::Archive::open_memory(written.raw);
        written.entries = archive.entries();
        for (const evrelle::zip::Entry& entry : written.entries) written.data[entry.name] = archive.read(entry);
        return written;
    }

    // epubcheck on the written book. Debian installs the checker as its jar; where that does not
    // start as a command, java runs it.
    evrelle::testing::JudgeRun epubcheck_run(const QString& epubcheck) const {
        // Following links matters here: the command may be a link whose own name does not end in
        // .jar although the file it leads to does, and such a file is started through java.
        const QString jar = QFileInfo(epubcheck).canonicalFilePath();
        return jar.endsWith(".jar")
                   ? evrelle::testing::run_judge(evrelle::testing::find_tool("java"), {"-jar", jar, target()}, 120000, true)
                   : evrelle::testing::run_judge(epubcheck, {target()}, 120000, true);
    }

    // Only the target (when written) is in the folder: no temporary file stays behind.
    QStringList files() const { return QDir(folder.path()).entryList(QDir::Files | QDir::Hidden); }
};

}  // namespace epub_cases
using namespace epub_cases;

// Checks the container itself: which files are there and in what order, how they are stored and
// dated, and how the package file names them. Cover, picture, ornament and two chapters together
// bring in the optional files.
TEST_F(Epub, ArchiveOrderContainerAndStamps) {
    model::ExtraEntries resources;
    resources.set("images/cover", png_bytes(60, 90));
    resources.set("images/a1", png_bytes(30, 20));
    Book book = one_chapter({make_element("source:p1", "ChapterOpeningParagraph", "It began."),
                             [] {
                                 // Built in a lambda called on the spot, because the element needs
                                 // fields set after construction and has to stand inside the
                                 // initializer list.
                                 Element e = make_element("source:g", "GraphicElement", "");
                                 e.asset_id = "a1";
                                 e.alt_text = "A map";
                                 return e;
                             }()});
    // The element holds just the id a1. This entry ties that id to the stored resource and its
    // pixel size.
    book.assets.push_back({"a1", "images/a1", 30, 20});
    // A second chapter is needed to show numbering and reading order; the copy gets its own
    // section id.
    book.sections.push_back(one_chapter().sections[0]);
    book.sections.back().id = "section:h2";
    // The cover's alternative text is left empty on purpose; the title is expected in its place
    // further down.
    const Written written =
        write(book, epub_edition({{"cover", {{"resourceReference", "images/cover"}, {"altText", ""}}}, {"setup", {{"ornament", "flourish"}}}}),
              resources);
    // EPUB wants mimetype as the first entry, so that the file type can be recognised at a fixed
    // place near the start. Fonts come after the style sheet, each family followed by its licence
    // text.
    const std::vector<std::string> expected{"mimetype",
                                            "OEBPS/cover.png",
                                            "OEBPS/cover.xhtml",
                                            "OEBPS/images/image-1.png",
                                            "OEBPS/ornament-flourish.svg",
                                            "OEBPS/section-1.xhtml",
                                            "OEBPS/section-2.xhtml",
                                            "OEBPS/nav.xhtml",
                                            "OEBPS/content.opf",
                                            "OEBPS/style.css",
                                            "OEBPS/fonts/ebgaramond-0.ttf",
                                            "OEBPS/fonts/ebgaramond-1.ttf",
                                            "OEBPS/fonts/ebgaramond-2.ttf",
                                            "OEBPS/fonts/ebgaramond-3.ttf",
                                            "OEBPS/fonts/ebgaramond-OFL.txt",
                                            "META-INF/container.xml"};
    EXPECT_EQ(written.names(), expected);
    // ZIP method 0 is stored and 8 is deflate. The mimetype entry has to stay uncompressed to be
    // readable as plain bytes.
    for (const evrelle::zip::Entry& entry : written.entries) EXPECT_EQ(entry.compression_method, entry.name == "mimetype" ? 0 : 8) << entry.name;

    // The first local header: "mimetype" stored, DOS time 0 and date 1980-01-01, no extra field.
    const QByteArray& raw = written.raw;
    // ZIP numbers are little-endian. The casts to quint8 keep a byte of 0x80 or more from turning
    // negative where char is signed, which would spoil the OR.
    const auto u16 = [&](int at) { return int(quint8(raw[at])) | int(quint8(raw[at + 1])) << 8; };
    EXPECT_EQ(raw.left(4), QByteArray("PK\x03\x04", 4));
    // Offsets within a ZIP local header: 8 is the method, 10 the time, 12 the date, 28 the length
    // of the extra field, and the name starts at 30.
    EXPECT_EQ(u16(8), 0);
    EXPECT_EQ(u16(10), 0);
    // A DOS date packs years since 1980, month and day as year * 512 + month * 32 + day. For 1
    // January 1980 that is 0 + 32 + 1 = 33, or 0x21. A fixed stamp keeps the time of writing out
    // of the file.
    EXPECT_EQ(u16(12), 0x21);
    EXPECT_EQ(u16(28), 0);
    // With no extra field the content follows the name directly: 8 bytes of name, then the 20
    // bytes of the media type.
    EXPECT_EQ(raw.mid(30, 8 + 20), QByteArray("mimetypeapplication/epub+zip"));
    // Every central-directory record carries the same stamp.
    for (qsizetype at = raw.indexOf("PK\x01\x02"); at >= 0; at = raw.indexOf("PK\x01\x02", at + 4))
        EXPECT_EQ(u16(int(at) + 12) | u16(int(at) + 14) << 16, 0x21 << 16);

    EXPECT_EQ(written.data.at("META-INF/container.xml"),
              QByteArray(R"(<?xml version="1.0" encoding="utf-8"?><container version="1.0" )"
                         R"(xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles><rootfile )"
                         R"(full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/></rootfiles></container>)"));
    const QString opf = written.text("OEBPS/content.opf");
    EXPECT_TRUE(opf.contains(R"(<item id="cover-image" href="cover.png" media-type="image/png" properties="cover-image"/>)")) << opf.toStdString();
    EXPECT_TRUE(opf.contains(R"(<item id="ornament-flourish" href="ornament-flourish.svg" media-type="image/svg+xml"/>)"));
    // The reading order starts with the cover and then follows the sections.
    EXPECT_TRUE(opf.contains(R"(<itemref idref="cover"/><itemref idref="section-1"/><itemref idref="section-2"/>)"));
    EXPECT_TRUE(opf.contains("urn:uuid:0b9f3a5e-1c2d-4e5f-8a9b-0c1d2e3f4a5b"));
    // A time with a zone written in UTC; no updatedAt, so createdAt.
    EXPECT_TRUE(opf.contains(R"(<meta property="dcterms:modified">2026-03-01T09:15:00Z</meta>)")) << opf.toStdString();
    // The empty alternative text has been replaced by the book's title, so a screen reader has
    // something to say for the cover.
    EXPECT_TRUE(written.text("OEBPS/cover.xhtml").contains(R"(<img src="cover.png" alt="Night Roads"/>)"));
    EXPECT_TRUE(written.text("OEBPS/section-1.xhtml").contains(R"(<figure><img src="images/image-1.png" alt="A map"/></figure>)"));
    EXPECT_EQ(files(), QStringList{"book.epub"});
}

// Compares the whole style sheet as one string, so a changed, added or moved rule shows up here.
// Order matters in CSS: of two rules with equal weight the later one wins.
TEST_F(Epub, StyleSheetByteForByte) {
    // The title page brings in a second family, Cinzel, and the drop cap and hyphenation settings
    // each add their own rules at the end.
    const Json front = Json::array({{{"id", "t"}, {"kind", "Title page"}, {"enabled", true}, {"fields", {{"titleFont", "Cinzel"}}}}});
    const Written written = write(one_chapter(), epub_edition({{"frontMatter", front},
                                                          {"setup", {{"dropCapLines", 3}, {"hyphenation", "auto"}}}}));
    // Families come in alphabetical order. Cinzel has two upright faces and EB Garamond four; the
    // number in the file name follows the order of the faces within the family.
    const QString faces =
        R"(@font-face{font-family:"Cinzel";src:url("fonts/cinzel-0.ttf");font-style:normal;font-weight:700})"
        R"(@font-face{font-family:"Cinzel";src:url("fonts/cinzel-1.ttf");font-style:normal;font-weight:400})"
        R"(@font-face{font-family:"EB Garamond";src:url("fonts/ebgaramond-0.ttf");font-style:normal;font-weight:700})"
        R"(@font-face{font-family:"EB Garamond";src:url("fonts/ebgaramond-1.ttf");font-style:italic;font-weight:700})"
        R"(@font-face{font-family:"EB Garamond";src:url("fonts/ebgaramond-2.ttf");font-style:italic;font-weight:400})"
        R"(@font-face{font-family:"EB Garamond";src:url("fonts/ebgaramond-3.ttf");font-style:normal;font-weight:400})";
    // The general rules come first and set plain serif; the later body rule with the chosen font
    // overrides them. Page rules and drop cap follow. For a three-line drop cap the size is 4.2em,
    // which is 3 times the body's line height of 1.4.
    const QString expected =
        "body{font-family:serif;line-height:1.4}p{margin:0;text-indent:1.5em;orphans:2;widows:2}"
        "p.ChapterOpeningParagraph,p.SectionOpeningParagraph{text-indent:0}h1,h2,h3,h4,h5,h6{break-after:avoid}"
        "h1{text-align:center;margin:2em 0}p.scene{text-align:center;text-indent:0;margin:1em 0}span{white-space:pre-wrap}"
        "figure{text-align:center;margin:1em 0;break-inside:avoid}img{max-width:100%;height:auto}figure img{max-height:95vh}"
        "li{padding-left:.25em;margin:.5em 0}li p,p.ReferenceEntry,p.DiscussionQuestion,p.AnswerLine{text-indent:0}"
        "ol,ul{padding-left:1.75em}p.ReferenceEntry{break-inside:avoid}"
        R"(body{font-family:"EB Garamond",serif})" +
        faces +
        R"(body.Title-page h1{font-family:"Cinzel";text-align:center;margin-top:40vh})"
        R"(body.Title-page p{font-family:"EB Garamond";text-align:center;text-indent:0;margin-top:3em})"
        ".chapter-heading-group{break-inside:avoid;page-break-inside:avoid;break-after:avoid}"
        ".chapter-heading-group h1,.chapter-heading-group h2,.chapter-heading-group h3{break-after:avoid}"
        ".chapter-ornament{text-align:center;margin:1em 0}.chapter-ornament img{width:10em;max-width:100%}"
        "body.Dedication p{text-align:center;text-indent:0;margin-top:3em}"
        "p{hyphens:auto;-webkit-hyphens:auto}"
        ".dropcap{float:left;font-size:4.2em;line-height:.8;margin:.05em .12em 0 0}.dropquote{font-size:1rem;vertical-align:top}"
        "p.ChapterOpeningParagraph{display:flow-root}p.ChapterOpeningParagraph+p{clear:both}";
    EXPECT_EQ(written.text("OEBPS/style.css"), expected);
    // The font of a single page also brings its licence file.
    EXPECT_TRUE(written.data.count("OEBPS/fonts/cinzel-OFL.txt"));
}

// Code in running text, by its character style or set in the code face by hand, is <code> in the
// face the book carries, with its own licence, whether or not other special fonts are kept.
TEST_F(Epub, CodeFaceIsEmbeddedWithItsLicence) {
    // Covers the two ways a run counts as code: by its character style, and by being set in the
    // code font alone.
    Book book = one_chapter();
    // A copy and not a reference, because the push_back below may move the elements and leave a
    // reference dangling.
    Element code = book.sections[0].elements.front();
    code.runs = Json::array({{{"text", "Type "}},
                             {{"text", "ls -l  /tmp"}, {"font", "DejaVu Sans Mono"}, {"characterStyle", "code"}},
                             {{"text", " or "}},
                             {{"text", "ls"}, {"font", "DejaVu Sans Mono"}}});
    book.sections[0].elements.push_back(code);
    // Turning special fonts off must not affect code: the runs keep their code markup and the face
    // is still embedded.
    const Written written = write(book, epub_edition({{"setup", {{"preserveSpecialFonts", false}}}}));
    const QString section = written.text("OEBPS/section-1.xhtml");
    // The two spaces in "ls -l  /tmp" survive in the markup, and the style sheet's pre-wrap on
    // span keeps them visible.
    EXPECT_TRUE(section.contains("<span>Type </span><span><code>ls -l  /tmp</code></span><span> or </span><span><code>ls</code></span>"))
        << section.toStdString();
    // Code within a sentence stays inline; a preformatted block would break the paragraph.
    EXPECT_FALSE(section.contains("<pre"));
    // The selector leaves out code directly inside pre, so listings keep to their own rule.
    EXPECT_TRUE(written.text("OEBPS/style.css").contains(R"(:not(pre)>code{font-family:"DejaVu Sans Mono",monospace;)"));

    // Code in a table cell alone is enough for the face and its rule.
    Element table = table_element("source:t", false);
    // Index 2 is the "libc6" cell. Its text lies in the table's JSON and not in the element's
    // runs, so the search for code has to look there too.
    table.table->at("cells")[2]["paragraphs"][0]["runs"][0]["characterStyle"] = "code";
    const Written tabled = write(one_chapter({table}), epub_edition());
    EXPECT_TRUE(tabled.text("OEBPS/section-1.xhtml").contains("<p><span><code>libc6</code></span></p>"))
        << tabled.text("OEBPS/section-1.xhtml").toStdString();
    EXPECT_TRUE(tabled.text("OEBPS/style.css").contains(":not(pre)>code{"));
    EXPECT_TRUE(tabled.data.count("OEBPS/fonts/dejavusansmono-0.ttf"));
    // Bold, italic, both and regular are each embedded, although the runs above ask for the
    // regular one.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(written.data.count("OEBPS/fonts/dejavusansmono-" + std::to_string(i) + ".ttf")) << i;
    EXPECT_TRUE(written.data.count("OEBPS/fonts/dejavusansmono-LICENSE.txt"));
    EXPECT_TRUE(written.text("OEBPS/style.css")
                    .contains(R"(@font-face{font-family:"DejaVu Sans Mono";src:url("fonts/dejavusansmono-0.ttf");)"
                              R"(font-style:normal;font-weight:700})"));
}

// Checks the XHTML of one section at a time. Each case builds a book, exports it with its own
// setup changes and looks for exact pieces of markup, or for their absence.
TEST_F(Epub, SectionDocuments) {
    // Takes the section by value and returns the changed copy, so a case can assign it back in one
    // statement.
    const auto heading_runs = [](Section s, const Json& runs, const Json& format) {
        s.heading.runs = runs;
        s.heading.heading_format = format;
        return s;
    };
    // The book is a function, so it is built when the case runs. Present and absent hold text the
    // document must and must not contain; absent may be left out.
    struct Case {
        const char* name;
        std::function<Book()> book;
        Json changes;
        QStringList present;
        QStringList absent = {};
    };
    const Case cases[] = {
        {"chapter heading size and font replace the format's; runs lose their sizes",
         [&] {
             // Heading, run and setup each name a size. The setup's 28 wins and the 20 of the run
             // disappears from the markup, as does its font Lora.
             Book b = one_chapter();
             b.sections[0] = heading_runs(b.sections[0], Json::array({{{"text", "Chapter One"}, {"size", 20}, {"font", "Lora"}}}),
                                          {{"font", "Lora"}, {"size", 20}});
             return b;
         },
         {{"setup", {{"chapterHeadingSize", 28}}}},
         {R"(<h1 id="e-source-h1" data-element-id="source:h1" data-source-id="h1" )"
          R"(style="text-align:center;font-family:&quot;EB Garamond&quot;;font-size:28pt"><span>Chapter One</span></h1>)"}},
        {"another kind keeps its heading format; margins in plain decimals",
         [&] {
             // The kind is no longer Chapter, so the heading's own format is used. Distances are
             // in twentieths of a point: 240 / 20 gives 12.0pt before and 130 / 20 gives 6.5pt
             // after. Alignment 1 is written as left.
             Book b = one_chapter();
             b.sections[0].kind = "Introduction";
             b.sections[0] = heading_runs(b.sections[0], Json::array(),
                                          {{"alignment", 1}, {"font", "Lor\xc3\xa4"}, {"size", 14.5}, {"before", 240}, {"after", 130}});
             return b;
         },
         Json::object(),
         {R"(style="text-align:left;font-family:&quot;Lor\u00e4&quot;;font-size:14.5pt;margin-top:12.0pt;margin-bottom:6.5pt")"}},
        {"a dedication has no heading group but its title",
         [&] {
             // The text "For M." is still needed for the document's title element, which may not
             // be empty, but it is not printed as a heading.
             Book b = one_chapter();
             b.sections[0].kind = "Dedication";
             b.sections[0].region = "front";
             b.sections[0].heading.text = "For M.";
             return b;
         },
         Json::object(),
         {"<title>For M.</title>", R"(epub:type="frontmatter dedication" class="Dedication")"},
         {"chapter-heading-group", "<h1"}},
        {"scene breaks are always three asterisks; break intents write nothing",
         [&] {
             // Four elements go in and three paragraphs come out. The chosen flourish does not
             // appear either: the break is written as text.
             return one_chapter({make_element("source:a", "BodyParagraph", "A."), make_element("source:s", "SceneBreak", ""),
                                 make_element("source:b", "BreakIntent", ""), make_element("source:c", "BodyParagraph", "B.")});
         },
         {{"setup", {{"sceneBreak", "flourish"}}}},
         {R"(<p class="BodyParagraph">A.</p><p class="scene">* * *</p><p class="BodyParagraph">B.</p>)"}},
        {"an image between two items leaves the list open",
         [&] {
             // Both items carry the original value 3, hence value="3" twice. The picture does not
             // close the list; it is held back and written after the closing tag, so the two items
             // stay in one ol.
             const auto item = [](const char* id, const char* text) {
                 Element e = make_element(id, "ListItem", text);
                 e.listing = Json{{"id", "L"}, {"level", 1}, {"style", "number"}, {"start", 3}, {"originalValue", 3}};
                 return e;
             };
             Element picture = make_element("source:g", "GraphicElement", "");
             picture.asset_id = "a1";
             Book b = one_chapter({item("source:i1", "One"), picture, item("source:i2", "Two")});
             b.assets.push_back({"a1", "images/a1", 30, 20});
             return b;
         },
         Json::object(),
         {R"(<ol start="3" style="list-style-type:decimal"><li value="3">One</li>)"
          R"(<li value="3">Two</li></ol><figure><img src="images/image-1.png" alt=""/></figure>)"}},
        {"code within a numbered item stays in it; the list counts on after code between items",
         [&] {
             // The continuation names list L, so its code goes inside the first li. The code
             // between items has no listing and closes the ol. The list is then opened again with
             // start="3", because two items have been counted, and a reader would otherwise see it
             // begin at 1.
             const auto item = [](const char* id, const char* text) {
                 Element e = make_element(id, "ListItem", text);
                 e.listing = Json{{"id", "L"}, {"level", 1}, {"style", "number"}};
                 return e;
             };
             Element within = make_element("source:c1", "ListContinuation", "make");
             within.heading_format = {{"code", true}};
             within.listing = Json{{"id", "L"}, {"level", 1}, {"style", "number"}, {"continuation", true}};
             Element between = make_element("source:c2", "BodyParagraph", "exit 0");
             between.heading_format = {{"code", true}};
             return one_chapter({item("source:i1", "One"), within, item("source:i2", "Two"), between, item("source:i3", "Three")});
         },
         Json::object(),
         {R"(<ol style="list-style-type:decimal"><li>One<pre class="code"><code><span>make</span></code></pre></li><li>Two</li></ol>)"
          R"(<pre class="code"><code><span>exit 0</span></code></pre><ol start="3" style="list-style-type:decimal"><li>Three</li></ol>)"}},
        {"a drop cap after an opening quotation mark",
         [&] {
             // The quotation mark and the O are both inside the drop cap, but the mark has a class
             // of its own so that it can be set smaller. The rest of the run goes on in a separate
             // span.
             return one_chapter({make_element("source:p", "ChapterOpeningParagraph", u8"\u201COnce upon",
                                         Json::array({{{"text", "\xe2\x80\x9cOnce upon"}}}))});
         },
         {{"setup", {{"dropCapLines", 3}}}},
         {u8R"(<p class="ChapterOpeningParagraph"><span class="dropcap"><span class="dropquote"><span>“</span></span>)"
          u8R"(<span>O</span></span><span>nce upon</span></p>)"}},
        {"no drop cap on a superscript initial",
         [&] {
             // Enlarging a raised letter would lose its meaning, so the paragraph is written as if
             // no drop cap had been chosen.
             return one_chapter({make_element("source:p", "ChapterOpeningParagraph", "x2",
                                         Json::array({{{"text", "x"}, {"vertical", "superscript"}}, {{"text", "2"}}}))});
         },
         {{"setup", {{"dropCapLines", 2}}}},
         {"<span><sup>x</sup></span><span>2</span>"},
         {"dropcap\""}},
        {"a run's own font with underline and strike-out, a line separator as a line feed",
         [&] {
             // The three escaped bytes are U+2028, the line separator. The literal is split after
             // them because d and e are hexadecimal digits and would otherwise be read as part of
             // the last escape. Both decorations share one style attribute, as a second
             // text-decoration would replace the first.
             return one_chapter({make_element("source:p", "BodyParagraph", "code",
                                         Json::array({{{"text", "co\xe2\x80\xa8" "de"}, {"font", "Courier Prime"}, {"italic", true},
                                                       {"underline", true}, {"strike", true}}}))});
         },
         Json::object(),
         {"<span style=\"font-family:&quot;Courier Prime&quot;, serif\"><em style=\"text-decoration: underline line-through\">co\nde</em></span>"}},
        {"a text ornament under a body heading; spacing and centring",
         [&] {
             // Alignment 4 is written as center and 2 as right. Both also set text-indent to 0,
             // since the sheet's indent of 1.5em would push the line off its place. The second
             // paragraph has no spacing, so its style begins with the separator alone, which CSS
             // accepts.
             Element p = make_element("source:p", "BodyParagraph", "Mid.");
             p.spacing = 0.35;
             p.heading_format = {{"alignment", 4}};
             Element q = make_element("source:q", "BodyParagraph", "Right.");
             q.heading_format = {{"alignment", 2}};
             return one_chapter({p, q});
         },
         {{"setup", {{"ornament", "\xe2\x9d\xa6"}}}},
         {u8R"(<div class="chapter-ornament">❦</div></div>)",
          R"(<p class="BodyParagraph" style="margin-bottom:0.35em;text-align:center;text-indent:0">Mid.</p>)",
          R"(<p class="BodyParagraph" style=";text-align:right;text-indent:0">Right.</p>)"}},
        {"a reference entry",
         [&] {
             // Spacing is written in em and cut off at the top: 0.35 in the case above stays
             // 0.35em, while 12 comes out as 8em. The term uses its runs and so keeps the bold;
             // the definition has no runs and falls back on its plain text.
             Element e = make_element("source:r", "ReferenceEntry", "Term: Meaning");
             e.reference_entry = Json{{"term", "Term"}, {"definition", "Meaning"}, {"termRuns", Json::array({{{"text", "Term"}, {"bold", true}}})}};
             e.spacing = 12;
             return one_chapter({e});
         },
         Json::object(),
         {R"(<dl class="ReferenceEntry" style="margin-bottom:8em"><dt><span><strong>Term</strong></span></dt><dd><span>Meaning</span></dd></dl>)"}},
        {"headings of a heading group share one div",
         [&] {
             // The first heading has no level and becomes h2, below the chapter's h1. The second
             // asks for level 9 and becomes h6, the deepest heading HTML has. The paragraph that
             // follows must stand outside the div.
             Element a = make_element("source:a", "Heading", "Part A");
             a.heading_group = "g1";
             Element b = make_element("source:b", "Heading", "Sub");
             b.heading_group = "g1";
             b.heading_level = 9;
             return one_chapter({a, b, make_element("source:c", "BodyParagraph", "Text.")});
         },
         Json::object(),
         {R"(<div class="chapter-heading-group"><h2 class="Heading">Part A</h2><h6 class="Heading">Sub</h6></div><p class="BodyParagraph">)"}},
    };
    // The whole document is printed on failure, since a missing piece says nothing about what was
    // written in its place.
    for (const Case& c : cases) {
        const Written written = write(c.book(), epub_edition(c.changes));
        const QString document = written.text("OEBPS/section-1.xhtml");
        for (const QString& text : c.present) EXPECT_TRUE(document.contains(text)) << c.name << "\n" << document.toStdString();
        for (const QString& text : c.absent) EXPECT_FALSE(document.contains(text)) << c.name << "\n" << document.toStdString();
    }
}

// Pages generated from the edition have ids with colons and spaces, which must be made fit for
// XML. The table of contents must hold at least one entry even when no section asks to be listed.
TEST_F(Epub, GeneratedPagesGetXmlIdsAndNavigationIsNeverEmpty) {
    Book book = one_chapter();
    // Takes the chapter out of the contents, which leaves the title page as the one possible
    // entry.
    book.sections[0].include_in_navigation = false;
    const Json front = Json::array({{{"kind", "Title page"}, {"enabled", true}}});
    const Written written = write(book, epub_edition({{"frontMatter", front}}));
    const QString title_page = written.text("OEBPS/section-1.xhtml");
    // The id attribute gets the prefix e- and hyphens in place of colons and spaces, so
    // "front:Title page:heading" ends as front-Title-page-heading. The unchanged id is kept in
    // data-element-id, so the element can still be traced.
    EXPECT_TRUE(title_page.contains(R"(<h1 id="e-edition-0b9f3a5e-1c2d-4e5f-8a9b-0c1d2e3f4a5b-front-Title-page-heading" )"
                                    R"(data-element-id="edition:0b9f3a5e-1c2d-4e5f-8a9b-0c1d2e3f4a5b:front:Title page:heading")"))
        << title_page.toStdString();
    EXPECT_TRUE(title_page.contains(R"(epub:type="frontmatter titlepage" class="Title-page")"));
    const QString nav = written.text("OEBPS/nav.xhtml");
    // The entry is labelled with the book's title, which is the title page's heading.
    EXPECT_TRUE(nav.contains(R"(<ol><li><a href="section-1.xhtml">Night Roads</a></li></ol>)")) << nav.toStdString();

    // Nothing listed at all: the first section stands in.
    book.sections[0].include_in_navigation = true;
    book.sections[0].include_in_navigation = false;
    // Without the generated page no section is marked for the contents. An empty list is not valid
    // in an EPUB navigation document, so the first section is entered anyway.
    const Written unlisted = write(book, epub_edition());
    EXPECT_TRUE(unlisted.text("OEBPS/nav.xhtml").contains(R"(<ol><li><a href="section-1.xhtml">Chapter One</a></li></ol>)"));
    // Being left out of the contents does not take a section out of the reading order.
    EXPECT_TRUE(unlisted.text("OEBPS/content.opf").contains(R"(<itemref idref="section-1"/>)"));
}

// Text before the first chapter, under the heading the Review list names it by.
Book with_opening_material() {
    // Puts a front section ahead of the usual chapter. Its heading text is a label for the
    // author's eyes, and its heading has no level, since the manuscript holds no such heading.
    Book book = one_chapter();
    Section opening = make_section("b0", "FrontMatterSection", OPENING_MATERIAL_LABEL, "front");
    // These ids carry "front:" as the saved record in the test below does; a record with another
    // id would not be matched to this section.
    opening.id = "section:front:b0";
    opening.heading.id = "front:b0";
    opening.heading.heading_level.reset();
    opening.elements.push_back(make_element("source:b0", "SectionOpeningParagraph", "Night Roads"));
    book.sections.insert(book.sections.begin(), opening);
    return book;
}

// The label must stay out of the contents, the section document and the other files of the
// archive, while the text under it is printed as usual.
TEST_F(Epub, OpeningMaterialPrintsWithoutItsReviewLabel) {
    const Book book = with_opening_material();
    // A saved choice for the section (its title the label, as the matter list stores it) changes nothing.
    const Json record = {{"id", "section:front:b0"}, {"title", to_std(OPENING_MATERIAL_LABEL)}, {"kind", "FrontMatterSection"},
                         {"region", "front"}, {"sourceBlockId", "b0"}};
    // Runs once without a saved record and once with one whose title is the label itself, which
    // must not be mistaken for a title given by the author.
    for (const Json& records : {Json::array(), Json::array({record})}) {
        const Json ed = epub_edition({{"matterSections", records}});
        const Written written = write(book, ed);
        const QString opening = written.text("OEBPS/section-1.xhtml");
        EXPECT_TRUE(opening.contains("Night Roads")) << opening.toStdString();
        EXPECT_FALSE(opening.contains("<h1")) << opening.toStdString();
        const QString nav = written.text("OEBPS/nav.xhtml");
        EXPECT_FALSE(nav.contains("section-1.xhtml")) << nav.toStdString();
        EXPECT_TRUE(nav.contains("Chapter One"));
        for (const auto& [name, bytes] : written.data)
            EXPECT_FALSE(bytes.contains("Unclassified opening material")) << name;
        // The same rule holds in composition for print, ebook and reading view, so the label is
        // dropped before a writer sees the section.
        for (const char* output : {"print", "epub", "read"}) {
            const Section composed = compose(book, ed, output).sections.front();
            EXPECT_TRUE(composed.heading.text.isEmpty()) << output;
            EXPECT_FALSE(composed.include_in_navigation) << output;
        }
    }
    // A title the author gave the section prints as any heading.
    Json titled = record;
    // A title other than the label is a real heading: it is shown and listed in the contents.
    titled["title"] = "A Note to the Reader";
    const Section composed = compose(book, epub_edition({{"matterSections", Json::array({titled})}}), "print").sections.front();
    EXPECT_EQ(composed.heading.text, "A Note to the Reader");
    EXPECT_TRUE(composed.include_in_navigation);
}

// When details are passed, they replace the book's own front and back sections. Region decides and
// not kind, which is why two dedications are used.
TEST_F(Epub, BookDetailsReplaceFrontAndBackPages) {
    Book book = one_chapter();
    // The dedication in front and the acknowledgements at the back have to disappear. The second
    // dedication lies in the body, so it stays where it is after the chapter.
    book.sections.insert(book.sections.begin(), make_section("d1", "Dedication", "", "front"));
    book.sections.push_back(make_section("d2", "Dedication", "", "body"));
    book.sections.push_back(make_section("ack", "Acknowledgements", "Thanks", "back"));
    std::vector<Section> details{make_section("bt", "Title page", "Night Roads", "front"), make_section("bd", "Dedication", "", "front"),
                                 make_section("ba", "About the Author", "About the Author", "back")};
    const Written written = write(book, epub_edition(), {}, details);
    QStringList classes;
    // Documents are numbered from 1 without gaps, so the first missing name ends the loop.
    for (int i = 1; written.data.count("OEBPS/section-" + std::to_string(i) + ".xhtml"); ++i) {
        const QString doc = written.text(("OEBPS/section-" + std::to_string(i) + ".xhtml").c_str());
        // Finds the first class attribute of the document, which is the kind on the body element,
        // and steps over the 7 characters of the search text to its value.
        const qsizetype at = doc.indexOf("class=\"") + 7;
        // Marks the sections written as body matter, so the comparison shows region as well as
        // order.
        classes << doc.mid(at, doc.indexOf('"', at) - at) + (doc.contains("bodymatter") ? "/body" : "");
    }
    EXPECT_EQ(classes, (QStringList{"Title-page", "Dedication", "Chapter/body", "Dedication/body", "About-the-Author"}));
}

// Goes through the ways an export can fail, before and during writing. In each, the message must
// be the expected one, the earlier file must keep its content and no other file may remain.
TEST_F(Epub, FailuresLeaveTheTargetAsItWas) {
    struct Case {
        const char* name;
        std::function<Book()> book;
        Json changes;
        QString message;
        // Receives the number of the current call, counted from 1, so a case can choose when to
        // cancel. Left empty, nothing is cancelled.
        std::function<bool(int calls)> cancel = {};
    };
    // An otherwise good book with one BLOCKING issue, which is enough to refuse the export.
    const auto blocked_book = [] {
        Book b = one_chapter();
        b.issues.push_back(Issue{.id = "i", .severity = "BLOCKING"});
        return b;
    };
    // The control character is U+0001, which XML 1.0 cannot hold even in escaped form. The first
    // cancelled case answers true at once; the second lets call 1 pass and stops at call 2, when
    // work is already under way.
    const Case cases[] = {
        {"invalid setup", [] { return one_chapter(); }, {{"setup", {{"author", " "}}}}, "Enter the book title and author name."},
        {"blocking issue", blocked_book, Json::object(), "Resolve blocking manuscript review items before exporting an ebook."},
        {"other revision", [] { return one_chapter(); }, {{"sourceRevision", "older"}},
         "The manuscript changed. Update this edition before exporting."},
        {"unsupported element", [] { return one_chapter({make_element("source:t", "Sidebar", "x")}); }, Json::object(),
         "This ebook contains unsupported content. Review images and objects in the manuscript."},
        {"control character",
         [] { return one_chapter({make_element("source:p", "BodyParagraph", QString("a") + QChar(1) + "b")}); }, Json::object(),
         "The manuscript contains a character that cannot be stored in an ebook. Remove control characters and try again."},
        {"missing cover", [] { return one_chapter(); }, {{"cover", {{"resourceReference", "images/none"}}}},
         "Image resource is missing."},
        {"cancelled before a section", [] { return one_chapter(); }, Json::object(),
         "EPUB export cancelled because the manuscript or session changed.", [](int) { return true; }},
        {"cancelled while writing", [] { return one_chapter(); }, Json::object(),
         "EPUB export cancelled because the manuscript or session changed.", [](int calls) { return calls > 1; }},
    };
    for (const Case& c : cases) {
        // Puts an earlier file in place, so a failure that emptied or deleted it would be noticed.
        evrelle::testing::write_bytes(target(), "old");
        int calls = 0;
        // Cases without a cancel function pass an empty callback, so the writer is tested with
        // none as well.
        const Cancelled cancelled = c.cancel ? Cancelled([&] { return c.cancel(++calls); }) : Cancelled();
        // Calls write_epub directly, as the fixture's write() goes on to open the archive, and
        // there is none after a failure.
        EXPECT_EQ(error_of([&] { write_epub(c.book(), epub_edition(c.changes), target(), {}, cancelled); }), c.message) << c.name;
        EXPECT_EQ(evrelle::testing::read_bytes(target()), "old") << c.name;
        EXPECT_EQ(files(), QStringList{"book.epub"}) << c.name;
    }
}

// Puts as many kinds of content as possible into one book and has epubcheck judge it against the
// standard, which finds faults that comparing pieces of text would miss.
TEST_F(Epub, PassesEpubcheck) {
    const QString epubcheck = evrelle::testing::find_tool("epubcheck");
    if (epubcheck.isEmpty()) GTEST_SKIP() << "epubcheck is not installed";
    Element item = make_element("source:i1", "ListItem", "One");
    item.listing = Json{{"id", "L"}, {"level", 1}, {"style", "bullet"}};
    // Code that belongs to the bullet item above it: it shares list id L and is marked as a
    // continuation.
    Element item_code = make_element("source:i1c", "ListContinuation", "ls -l");
    item_code.heading_format = {{"code", true}};
    item_code.listing = Json{{"id", "L"}, {"level", 1}, {"style", "bullet"}, {"continuation", true}};
    Element picture = make_element("source:g", "GraphicElement", "");
    picture.asset_id = "a1";
    Element entry = make_element("source:r", "ReferenceEntry", "Term");
    entry.reference_entry = Json{{"term", "Term"}, {"definition", "Meaning"}};
    Element pictured_table = table_element("source:t3", false);
    // Adds the picture to the "libc6" cell, so a cell with both picture and text is checked too.
    pictured_table.table->at("cells")[2]["paragraphs"][0]["images"] = Json::array({{{"id", "a1"}, {"altText", "Tip"}, {"width", 720}}});
    Book book = one_chapter({make_element("source:p", "ChapterOpeningParagraph", u8"\u201COnce upon a time."), item, item_code, picture,
                             table_element("source:t1", false), pictured_table, table_element("source:t2", true),
                             make_element("source:s", "SceneBreak", ""), entry,
                             make_element("source:b", "BodyParagraph", "Then.", Json::array({{{"text", "Then."}, {"font", "Lora"}}})),
                             make_element("source:k", "BodyParagraph", "Run make.",
                                          Json::array({{{"text", "Run "}},
                                                       {{"text", "make"}, {"bold", true}, {"characterStyle", "code"}},
                                                       {{"text", "."}}})),
                             make_element("source:c", "BodyParagraph", "  ls -l  /tmp")});
    // Marks the last paragraph, the shell line, as code. This relies on that paragraph staying
    // last in the list above.
    book.sections[0].elements.back().heading_format = {{"code", true}};
    book.assets.push_back({"a1", "images/a1", 30, 20});
    model::ExtraEntries resources;
    resources.set("images/a1", png_bytes(30, 20));
    resources.set("images/cover", png_bytes(60, 90));
    // Two generated pages, so that their ids and types are judged along with those of the
    // manuscript.
    const Json pages = Json::array({{{"id", "t"}, {"kind", "Title page"}, {"enabled", true}},
                                    {{"id", "c"}, {"kind", "Copyright"}, {"enabled", true}}});
    write(book,
          epub_edition({{"frontMatter", pages},
                   {"cover", {{"resourceReference", "images/cover"}}},
                   {"setup", {{"ornament", "flourish"}, {"dropCapLines", 3}}}}),
          resources);
    const evrelle::testing::JudgeRun run = epubcheck_run(epubcheck);
    // A checker that could not finish says nothing about the book, so the test is skipped and not
    // failed.
    if (!run.finished) GTEST_SKIP() << run.unfinished.toStdString();
    EXPECT_EQ(run.exit_code, 0) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("No errors or warnings detected")) << run.out.toStdString();
}

// Each embedded face is a subset: it loads as a font, draws every character the book shows
// (and those the reading system adds), and leaves out what the book never uses.
TEST_F(Epub, EmbeddedFacesHoldOnlyTheBooksGlyphs) {
    // The sentence is repeated 200 times to make a long text without a single new character. The
    // size of a subset depends on the characters used and not on how often they occur.
    const QString prose = QString::fromUtf8(u8"\u201CCaf\u00E9,\u201D she said \u2014 na\u00EFve as ever. ").repeated(200);
    Book book = one_chapter({make_element("source:p", "ChapterOpeningParagraph", prose),
                             make_element("source:b", "BodyParagraph", "Then.",
                                          Json::array({{{"text", "Then "}}, {{"text", "softly"}, {"italic", true}}}))});
    const Json pages = Json::array({{{"id", "t"}, {"kind", "Title page"}, {"enabled", true}}});
    const Written written = write(book, epub_edition({{"frontMatter", pages}}));
    // Characters from the prose and from the title, plus digits and full stop, which a reading
    // system needs for list numbers. They are looked for in each face, so the italic used for one
    // word must hold them too.
    const QString shown = QString::fromUtf8(u8"\u201C\u201D\u2014\u00E9\u00EFNightRoads") + QStringLiteral("0123456789.");
    int faces = 0;
    for (const auto& [name, bytes] : written.data) {
        if (!QString::fromStdString(name).endsWith(".ttf")) continue;
        // Counted so that the check after the loop fails if no font was found and the loop body
        // did not run.
        ++faces;
        SCOPED_TRACE(name);
        // Qt returns -1 for data it cannot load as a font, so this tests the repaired tables of
        // the subset as a whole.
        const int id = QFontDatabase::addApplicationFontFromData(bytes);
        ASSERT_NE(id, -1);
        EXPECT_FALSE(QFontDatabase::applicationFontFamilies(id).isEmpty());
        // Unregisters the face again, so that the next one is not tested with this one still
        // loaded.
        QFontDatabase::removeApplicationFont(id);
        const QRawFont font(bytes, 12);
        ASSERT_TRUE(font.isValid());
        for (const QChar c : shown) EXPECT_TRUE(font.supportsCharacter(c)) << QString(c).toStdString();
        EXPECT_FALSE(font.supportsCharacter(QChar(0x0416)));  // a Cyrillic letter the book never uses
        // A limit on the bytes per face; a font embedded whole instead of as a subset would be
        // likely to pass it.
        EXPECT_LT(bytes.size(), 120000);
    }
    // EB Garamond alone brings four faces, so fewer means that some were not written.
    EXPECT_GE(faces, 4);
}

// A table is a table with its header and body, caption and spans; the style sheet fixes no width,
// and lets a table wider than the screen scroll in its own box.
TEST_F(Epub, TablesWithHeaderCaptionAndSpans) {
    // An ordinary paragraph goes first, so the table is tested inside running text.
    const Written written = write(one_chapter({make_element("source:p", "ChapterOpeningParagraph", "It began."),
                                               table_element("source:t1", false)}),
                                  epub_edition());
    const QString section = written.text("OEBPS/section-1.xhtml");
    // Returns the text from one marker up to the next, with the first marker included, or an empty
    // string when it is not there. Counting inside that piece keeps header and body cells apart.
    const auto between = [&](const QString& from, const QString& to) {
        const qsizetype start = section.indexOf(from);
        return start < 0 ? QString() : section.mid(start, section.indexOf(to, start) - start);
    };
    EXPECT_TRUE(section.contains(R"(<div class="table-box"><table id="e-source-t1")")) << section.toStdString();
    EXPECT_TRUE(section.contains(R"(class="plain"><caption><span>Table 1. Packages</span></caption><thead><tr><th scope="col"><p>)"))
        << section.toStdString();
    EXPECT_EQ(between("<thead>", "</thead>").count("<th "), 2);
    const QString body = between("<tbody>", "</tbody>");
    // Four rows less the one header row.
    EXPECT_EQ(body.count("<tr>"), 3);
    // After the cell that spans two rows, the next row begins straight away with its second
    // column. An extra empty cell there would push the file name into a third column.
    EXPECT_TRUE(body.contains(R"(<td rowspan="2"><p><span>libc6</span></p></td><td><p><span>12 MB</span></p></td></tr><tr><td><p>)"))
        << body.toStdString();
    EXPECT_TRUE(body.contains(R"(<td colspan="2"><p><span>Total</span></p></td>)")) << body.toStdString();
    const QString css = written.text("OEBPS/style.css");
    EXPECT_TRUE(css.contains("div.table-box{overflow-x:auto;max-width:100%"));
    EXPECT_TRUE(css.contains("overflow-wrap:break-word"));
    // The search begins at the table rules, since other parts of the sheet do set widths. The
    // expression asks that no hyphen comes before "width", so max-width is allowed while a fixed
    // width is not.
    const QString table_css = css.mid(css.indexOf("div.table-box"));
    EXPECT_FALSE(table_css.contains(QRegularExpression("(^|[^-])width:[0-9.]+(px|pt|em|in|cm)"))) << table_css.toStdString();
    // A book without tables keeps its style sheet as it was.
    const Written plain = write(one_chapter(), epub_edition());
    // Table rules are added when a table is present, which keeps the exact comparison in the style
    // sheet test true.
    EXPECT_FALSE(plain.text("OEBPS/style.css").contains("table"));
}

// A picture in a cell (a note's icon) stands in its cell, scaled down to it by the style sheet,
// and is stored with the book's other pictures.
TEST_F(Epub, PicturesInTableCells) {
    Element table = table_element("source:t1", false);
    // The width is in twentieths of a point: 720 / 20 gives the 36pt expected in the markup.
    table.table->at("cells")[2]["paragraphs"][0]["images"] = Json::array({{{"id", "a1"}, {"altText", "Tip"}, {"width", 720}}});
    Book book = one_chapter({make_element("source:p", "ChapterOpeningParagraph", "It began."), table});
    // The cell's picture is looked up among the book's assets by id, just like a picture standing
    // on its own.
    book.assets.push_back({"a1", "images/a1", 30, 20});
    const Written written = write(book, epub_edition());
    const QString section = written.text("OEBPS/section-1.xhtml");
    EXPECT_TRUE(section.contains(R"(<td rowspan="2"><p><img src="images/image-1.png" alt="Tip" class="cell-picture" style="width:36pt"/><span>libc6</span></p></td>)"))
        << section.toStdString();
    EXPECT_TRUE(written.data.count("OEBPS/images/image-1.png"));
    EXPECT_TRUE(written.text("OEBPS/style.css").contains("img.cell-picture{display:block;max-width:100%;height:auto}"));
}

// Code paragraphs in a row are the lines of one <pre><code> block, spaces and markup characters as
// typed and the runs' own fonts dropped; prose between two listings parts them. The monospace face
// goes into the book even when no run names it.
TEST_F(Epub, CodeParagraphsArePreformattedBlocks) {
    // Makes a body paragraph marked as code by its format. The kind stays BodyParagraph, so the
    // mark alone decides how it is written.
    const auto code = [](const QString& id, const QString& text, const Json& runs = Json::array()) {
        Element element = make_element(id, "BodyParagraph", text, runs);
        element.heading_format = {{"code", true}};
        return element;
    };
    // c1 and c2 are neighbours and share one block, c3 comes after prose and starts another. The
    // first has a run in Lora and a bold one: the font must go, the bold stays. The second holds
    // characters that need escaping in XML and leading spaces that count.
    const Written written = write(
        one_chapter({code("source:c1", "drwxr-xr-x  2 root root",
                          Json::array({{{"text", "drwxr-xr-x  2 "}, {"font", "Lora"}}, {{"text", "root root"}, {"bold", true}}})),
                     code("source:c2", "    if (a < b && c) {"), make_element("source:p", "BodyParagraph", "Then."),
                     code("source:c3", "exit 0")}),
        epub_edition());
    const QString section = written.text("OEBPS/section-1.xhtml");
    // The two paragraphs are joined by a line feed inside a single pre, so no paragraph margin
    // opens between lines of code.
    EXPECT_TRUE(section.contains("<pre class=\"code\"><code><span>drwxr-xr-x  2 </span><span><strong>root root</strong></span>\n"
                                 "<span>    if (a &lt; b &amp;&amp; c) {</span></code></pre>"))
        << section.toStdString();
    EXPECT_TRUE(section.contains("<pre class=\"code\"><code><span>exit 0</span></code></pre>")) << section.toStdString();
    // One block for c1 and c2 and one for c3.
    EXPECT_EQ(section.count("<pre"), 2);
    const QString css = written.text("OEBPS/style.css");
    EXPECT_TRUE(css.contains(R"(pre.code{font-family:"DejaVu Sans Mono",monospace;)")) << css.toStdString();
    // Long lines wrap on narrow screens, and hyphenation is off because an added hyphen would look
    // like part of the command.
    EXPECT_TRUE(css.contains("white-space:pre-wrap;text-align:left;hyphens:none"));
    EXPECT_TRUE(css.contains("break-inside:avoid"));
    // A font dropped from the code must not be embedded either, as nothing in the book would use
    // it.
    EXPECT_FALSE(css.contains("Lora"));
    EXPECT_TRUE(written.data.count("OEBPS/fonts/dejavusansmono-0.ttf"));
}

// Checks the built-in sample book and its edition: it must be complete, free of blocking issues
// and good enough to export.
TEST(CheckBook, ThreeSectionsAPictureAndAValidEdition) {
    const CheckBook check = check_book();
    // An ASSERT, since the next line reads the second section by index.
    ASSERT_EQ(check.book.sections.size(), 3u);
    EXPECT_EQ(check.book.sections[1].heading.text, "Chapter One");
    EXPECT_EQ(check.book.assets.size(), 1u);
    ASSERT_EQ(check.book.assets[0].intrinsic_width, 900);
    EXPECT_FALSE(blocked(check.book));
    // The writer compares these two and refuses an edition made from another revision.
    EXPECT_EQ(json_text(check.edition, "sourceRevision"), check.book.source_revision);
    // The ebook of the same edition is written too: the image and the generated title page pass.
    QTemporaryDir folder;
    // There is nothing to compare here: write_epub throws on failure, and an exception that leaves
    // the test body fails the test.
    write_epub(check.book, check.edition, folder.filePath("check.epub"), check.project.extra);
}

// Links: an address as itself, a place in the book to its heading's id in the section that holds
// it; what has nowhere to go, or may not be opened, stays plain text. The ids exist (epubcheck).
TEST_F(Epub, LinksGoToAddressesAndToTheirPlacesInTheBook) {
    // A run that has text and a link. A target starting with # names a source id within the book;
    // anything else is taken as an address.
    const auto link = [](const char* text, const char* target) { return Json{{"text", text}, {"link", target}}; };
    // Five links in one paragraph: a chapter heading, a heading within a chapter, a place that
    // does not exist, a web address with an ampersand to escape, and a scheme that must not become
    // a link.
    Book book = one_chapter({make_element(
        "source:p1", "ChapterOpeningParagraph", "See one two gone web bad",
        Json::array({link("one", "#h2"), Json{{"text", " "}}, link("two", "#sub"), Json{{"text", " "}},
                     link("gone", "#nowhere"), Json{{"text", " "}}, link("web", "https://example.org/?a=1&b=2"),
                     Json{{"text", " "}}, link("bad", "javascript:alert(1)")}))});
    // A picture's link is the one run of its element: the picture stands inside it.
    for (const char* target : {"https://example.org/map", "#sub"}) {
        // The run has empty text, because the picture itself is what can be clicked.
        Element picture = make_element("source:g", "GraphicElement", "", Json::array({link("", target)}));
        picture.asset_id = "a1";
        book.sections[0].elements.push_back(picture);
    }
    // A picture in a table cell carries its link in its own entry; the link to a place the book
    // does not hold leaves it plain.
    Element table = table_element("source:t", false);
    // Three pictures in one cell, with links to an address, to a place in the book and to a place
    // that is missing. The last one is still shown, just without a link around it.
    table.table->at("cells")[2]["paragraphs"][0]["images"] =
        Json::array({{{"id", "a1"}, {"altText", "Web"}, {"link", "https://example.org/cell"}},
                     {{"id", "a1"}, {"altText", "Place"}, {"link", "#sub"}},
                     {{"id", "a1"}, {"altText", "Gone"}, {"link", "#nowhere"}}});
    book.sections[0].elements.push_back(table);
    book.assets.push_back({"a1", "images/a1", 30, 20});
    Section second = make_section("h2", "Chapter", "Chapter Two");
    Element sub = make_element("source:sub", "Heading", "A Part");
    sub.heading_level = 2;
    // The source id is what "#sub" is matched against, and it also gives the heading its id
    // e-source-sub in the document.
    sub.source = SourceReference{"sub", "f", {}, {}};
    // A heading of the second chapter's heading group goes to a heading that nothing else names.
    Element linked_heading = make_element("source:hg", "Heading", "Functions", Json::array({link("Functions", "#far")}));
    linked_heading.heading_level = 2;
    // Secondary headings are kept apart from the section's elements, so the search for links has
    // to visit them too.
    second.secondary_headings.push_back(linked_heading);
    Element far = make_element("source:far", "Heading", "Functions");
    far.heading_level = 3;
    // The linked heading above holds the one link to this place. If that heading were passed over
    // when targets are collected, this h3 would get no id and the link would lead nowhere.
    far.source = SourceReference{"far", "f", {}, {}};
    second.elements = {make_element("source:p2", "ChapterOpeningParagraph", "Later."), sub, far};
    book.sections.push_back(second);
    const Written written = write(book, epub_edition());
    const QString first = written.text("OEBPS/section-1.xhtml");
    const QString other = written.text("OEBPS/section-2.xhtml");
    // Links name the file as well as the id, because the target lies in another section's
    // document.
    EXPECT_TRUE(first.contains(R"(<a href="section-2.xhtml#e-source-h2"><span>one</span></a>)")) << first.toStdString();
    EXPECT_TRUE(first.contains(R"(<a href="section-2.xhtml#e-source-sub"><span>two</span></a>)"));
    EXPECT_TRUE(first.contains(R"(<a href="https://example.org/?a=1&amp;b=2"><span>web</span></a>)"));
    EXPECT_TRUE(first.contains(R"(<figure><a href="https://example.org/map"><img src="images/image-1.png" alt=""/></a></figure>)"));
    EXPECT_TRUE(first.contains(R"(<figure><a href="section-2.xhtml#e-source-sub"><img src="images/image-1.png" alt=""/></a></figure>)"));
    // None of these pictures has a width, so no style attribute is written, unlike the picture in
    // a cell with a width of 720.
    EXPECT_TRUE(first.contains(R"(<td rowspan="2"><p><a href="https://example.org/cell"><img src="images/image-1.png" alt="Web" class="cell-picture"/></a>)"
                               R"(<a href="section-2.xhtml#e-source-sub"><img src="images/image-1.png" alt="Place" class="cell-picture"/></a>)"
                               R"(<img src="images/image-1.png" alt="Gone" class="cell-picture"/><span>libc6</span></p></td>)"));
    // Three in the paragraph (one, two, web), two around figures and two in the cell. Left plain
    // are "gone", "bad" and the picture "Gone", which are the 3 passages the notice counts.
    EXPECT_EQ(first.count("<a "), 7);
    EXPECT_TRUE(other.contains(R"(id="e-source-h2")"));
    EXPECT_TRUE(other.contains(R"(<h2 id="e-source-sub")")) << other.toStdString();
    // The link names its file even though the target is in the same document.
    EXPECT_TRUE(other.contains(R"(<a href="section-2.xhtml#e-source-far"><span>Functions</span></a>)"));
    EXPECT_TRUE(other.contains(R"(<h3 id="e-source-far")"));
    // The two left as plain text are named for the author.
    EXPECT_TRUE(epub_links_notice(book).startsWith("3 linked passages are plain text in the EPUB")) << epub_links_notice(book).toStdString();
    // Without links there is nothing to report, and the empty text lets a caller leave the notice
    // out.
    EXPECT_EQ(epub_links_notice(one_chapter()), "");
    // The print edition, which shows none, says so when the book has any.
    EXPECT_TRUE(has_links(book));
    EXPECT_FALSE(has_links(one_chapter()));
    // This table's links sit on pictures in a cell, so they count as links of the book as well.
    EXPECT_TRUE(has_links(one_chapter({table})));

    const QString epubcheck = evrelle::testing::find_tool("epubcheck");
    // Comes after the comparisons above, so those are made even where the checker is not
    // installed.
    if (epubcheck.isEmpty()) GTEST_SKIP() << "epubcheck is not installed";
    const evrelle::testing::JudgeRun run = epubcheck_run(epubcheck);
    if (!run.finished) GTEST_SKIP() << run.unfinished.toStdString();
    EXPECT_EQ(run.exit_code, 0) << run.out.toStdString();
}
