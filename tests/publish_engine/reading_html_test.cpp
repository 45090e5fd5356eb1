/*
 * Checks the page that reading_html writes from a list of blocks: the frame and style sheet, the
 * element chosen for a block kind, run formatting, chapter openings, ornaments and links. The
 * blocks are written by hand as JSON, so no manuscript is involved. Most tests compare the part
 * between the body tags, cut out by body_of, with exact markup; this makes the order of attributes
 * and the nesting of tags part of what is fixed here.
 */
#include "publish/engine/reading_html.h"
#include "publishing/ornaments.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace evrelle;
using namespace evrelle::publish;

namespace {

// Returns what stands between the first opening and the last closing body tag. The 6 is the length
// of "<body>", which moves the start past the tag.
QString body_of(const Json& blocks, const Json& edition = Json::object(),
                const std::optional<QString>& ornament = std::nullopt) {
    const QString html = reading_html(blocks, edition, ornament);
    const qsizetype start = html.indexOf(QLatin1String("<body>")) + 6;
    return html.mid(start, html.lastIndexOf(QLatin1String("</body>")) - start);
}

Json text_run(const char* text, Json keys = Json::object()) {
    // The text is set last, so it replaces a text entry that may already be among the keys. The
    // keys arrive by value, which leaves the caller's object unchanged.
    keys["text"] = text;
    return keys;
}

}  // namespace

TEST(ReadingHtml, DocumentFrame) {
    // The font name goes into the style sheet without its angle brackets, so "Lora<x>" must appear
    // as "Lorax". The alignment setting applies to the three heading levels together.
    const QString html = reading_html(Json::array(), {{"alignment", "Center"}, {"font", "Lora<x>"}});
    EXPECT_TRUE(html.startsWith(
        "<!doctype html><html><head><meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width, "
        "initial-scale=1\"><style>"));
    EXPECT_TRUE(html.contains("h1,h2,h3{text-align:center;font-family:\"Lorax\",serif}"));
    EXPECT_TRUE(html.contains(".ornament{display:block;width:10em;margin:24px auto 36px}"));
    EXPECT_TRUE(html.endsWith("</style></head><body></body></html>"));
    EXPECT_EQ(read_indent_css(true), "22.95px");
    EXPECT_EQ(read_indent_css(false), "0");
}

TEST(ReadingHtml, BlocksByKind) {
    struct Case {
        Json block;
        QString html;
    };
    // The rows also fix some less obvious rules. Character U+2028 inside a run becomes a line
    // break. Run formatting nests in a set order, from the font span through sup, s and em to
    // strong. A quote mark in a font name is dropped. A scene break called "Whitespace" leaves an
    // empty line instead of the word, and a chapter with neither label nor heading writes nothing.
    const Case cases[] = {
        {{{"kind", "part"}, {"text", "Part One"}, {"runs", {text_run("Part One")}}},
         R"(<h2 class="" style="text-indent:0">Part One</h2>)"},
        {{{"kind", "title"}, {"text", "T"}, {"runs", {text_run("T")}}}, R"(<h1 class="" style="text-indent:0">T</h1>)"},
        {{{"kind", "heading"}, {"text", "H"}, {"runs", {text_run("H")}}}, R"(<h3 class="" style="text-indent:0">H</h3>)"},
        {{{"kind", "paragraph"}, {"indent", true}, {"text", "a"}, {"runs", {text_run("a")}}},
         R"(<p class="indent" style="text-indent:22.95px">a</p>)"},
        {{{"kind", "poetry"}, {"text", "a"}, {"runs", {text_run("a\u2028b & 'c'")}}},
         R"(<p class="poetry" style="text-indent:0">a<br>b &amp; &#x27;c&#x27;</p>)"},
        {{{"kind", "quote"},
          {"runs",
           {text_run("x", {{"bold", true}, {"italic", true}, {"strike", true}, {"vertical", "superscript"}, {"font", "Inter\""}})}}},
         R"(<blockquote class="" style="text-indent:0"><span style="font-family:Inter"><sup><s><em><strong>x</strong></em></s></sup></span></blockquote>)"},
        {{{"kind", "caption"}, {"runs", {{{"image", "assets/a.png"}, {"alt", "<A>"}}}}},
         R"(<figcaption class="" style="text-indent:0"><img src="assets/a.png" alt="&lt;A&gt;"></figcaption>)"},
        {{{"kind", "sceneBreak"}, {"text", "Whitespace"}}, R"(<div class="scene" role="separator"><br></div>)"},
        {{{"kind", "sceneBreak"}, {"text", "* * *"}}, R"(<div class="scene" role="separator">* * *</div>)"},
        {{{"kind", "chapter"}, {"id", "c"}, {"text", "Chapter 1"}, {"label", ""}, {"heading", ""}}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(body_of(Json::array({c.block})), c.html) << c.block.dump();

    // With an asset set in the edition, the picture replaces the text "leaf", and its empty alt
    // text marks it as decoration.
    EXPECT_EQ(body_of(Json::array({{{"kind", "sceneBreak"}, {"text", "leaf"}}}), {{"sceneBreakAsset", "assets/ornament-leaf.png"}}),
              R"(<div class="scene" role="separator"><img class="ornament" src="assets/ornament-leaf.png" alt=""></div>)");
}

TEST(ReadingHtml, OpenersAndHeadingGroups) {
    // The heading differs from the block's text, so the runs no longer fit it: the new wording is
    // written plain, and the bold of the original run is lost.
    const Json restyled = {{"kind", "chapter"},
                           {"id", "c\"7"},
                           {"headingLevel", 1},
                           {"text", "Chapter 7"},
                           {"label", ""},
                           {"heading", "CHAPTER SEVEN"},
                           {"runs", {text_run("Chapter 7", {{"bold", true}})}}};
    // Quote marks in the id and around the font name are escaped, because both stand inside
    // attributes that are themselves in double quotes.
    EXPECT_EQ(body_of(Json::array({restyled})),
              "<h1 style=\"text-align:left;font-family:&quot;EB Garamond&quot;;font-size:30px;margin-top:42px;margin-bottom:36px\" "
              "data-source-id=\"c&quot;7\"><span style=\"font-size:30px\">CHAPTER SEVEN</span></h1>");

    // Heading and text now agree, so the runs are used. Italic and underline survive, while the
    // run's own font and its size of 20 yield to the 30px of the heading.
    Json unchanged = restyled;
    unchanged["heading"] = "Chapter 7";
    unchanged["runs"] = {text_run("Chapter ", {{"italic", true}, {"font", "Lora"}, {"size", 20}}), text_run("7", {{"underline", true}})};
    EXPECT_TRUE(body_of(Json::array({unchanged})).contains("<span style=\"font-size:30px\"><em>Chapter </em><u>7</u></span>"));

    // A compact opening with an ornament: the last heading leaves the gap, the ornament the rest.
    const Json compact = {{"spacing", "Compact"}, {"ornament", "◆"}, {"titleSize", "Medium"}};
    // Three blocks share the group "a". The first opens the section, the blank one in the middle
    // carries no words, and the last is marked as the end, where the group closes.
    const Json group = Json::array({{{"kind", "sectionOpening"}, {"id", "a"}, {"headingGroup", "a"}, {"headingGroupOpening", true},
                                     {"headingGroupEnd", false}, {"text", "Part"}, {"heading", "Part"}, {"label", ""}},
                                    {{"kind", "heading"}, {"id", "b"}, {"headingGroup", "a"}, {"headingGroupOpening", true},
                                     {"headingGroupEnd", false}, {"text", " "}},
                                    {{"kind", "heading"}, {"id", "c"}, {"headingGroup", "a"}, {"headingGroupOpening", true},
                                     {"headingGroupEnd", true}, {"headingLevel", 2}, {"text", "Sub"}, {"heading", "Sub"}}});
    const QString grouped = body_of(group, compact);
    EXPECT_TRUE(grouped.startsWith("<div class=\"chapter-heading-group\" style=\"break-inside:avoid;page-break-inside:avoid;"
                                   "break-after:avoid\"><h2 style=\"text-align:left;font-family:&quot;EB Garamond&quot;;"
                                   "font-size:24px;margin-top:22px;margin-bottom:0px\""))
        << grouped.toStdString();
    // The blank heading turns into a spacer of fixed height, so no empty heading element reaches
    // the page.
    EXPECT_TRUE(grouped.contains("<div style=\"height:10px\"></div>"));
    // The last heading leaves 12px below it. The ornament then adds its own compact margins of
    // 12px above and 20px below.
    EXPECT_TRUE(grouped.contains("margin-top:10px;margin-bottom:12px\" data-source-id=\"c\""));
    EXPECT_TRUE(grouped.endsWith("<div align='center' style='text-align:center;margin:12px 0 20px;font-size:14px'>◆</div></div>"))
        << grouped.toStdString();

    // A group that opens no section closes without an ornament.
    Json closed = group;
    // The flag is cleared on the whole group and the first block becomes an ordinary heading, so
    // nothing in it opens a section any more.
    for (Json& block : closed) block["headingGroupOpening"] = false;
    closed[0]["kind"] = "heading";
    const QString plain = body_of(closed, compact);
    EXPECT_TRUE(plain.endsWith("</span></h2></div>")) << plain.toStdString();
    // The single quote after 14px belongs to the ornament's style attribute. The headings use
    // double quotes, so this text cannot match one of them.
    EXPECT_FALSE(plain.contains("font-size:14px'"));
    // Three blocks, but one wrapper around them.
    EXPECT_EQ(plain.count("<div class=\"chapter-heading-group\""), 1);
}

TEST(ReadingHtml, Ornaments) {
    EXPECT_EQ(_read_ornament_html("None", Json::object()), "");
    EXPECT_EQ(_read_ornament_html("", Json::object()), "");
    // Text that names no drawn ornament is shown as it is. Spacious gives margins of 40 and 56,
    // against 12 and 20 for the compact opening above.
    EXPECT_EQ(_read_ornament_html("— ❦ —", {{"spacing", "Spacious"}}),
              "<div align='center' style='text-align:center;margin:40px 0 56px;font-size:14px'>— ❦ —</div>");
    const publishing::Ornament& drawn = publishing::ORNAMENTS.front();
    // The checks above need no artwork and have already run when the test is skipped here.
    if (!publishing::ornament_path(drawn.id)) GTEST_SKIP() << "the ornament artwork is not installed beside the tests";
    const QString html = _read_ornament_html(drawn.id, Json::object());
    // The custom delimiter is needed because the pattern contains a closing parenthesis followed
    // by a quote, which would end an ordinary raw string early.
    const QRegularExpression size(R"re(width="(\d+)" height="(\d+)" alt="([^"]*)")re");
    const QRegularExpressionMatch match = size.match(html);
    ASSERT_TRUE(match.hasMatch()) << html.toStdString();
    const int width = match.captured(1).toInt(), height = match.captured(2).toInt();
    // The drawing must fill a box of 168 by 56 in one direction and stay within it in the other.
    // One twice as wide as high would be 112 by 56; one six times as wide, 168 by 28.
    EXPECT_TRUE((width == 168 && height <= 56) || (height == 56 && width <= 168)) << html.toStdString();
    EXPECT_EQ(match.captured(3), QString::fromUtf8(drawn.label));
    EXPECT_TRUE(html.contains("src=\"file:///"));
}

// Links: an address that may be opened as itself, a place in the edition to the id its block
// gets; anything else stays plain text.
TEST(ReadingHtml, LinksGoToAddressesAndToBlocksOfTheEdition) {
    const auto link = [](const char* text, const char* target) { return text_run(text, {{"link", target}}); };
    const Json blocks = Json::array(
        {{{"kind", "paragraph"},
          {"id", "p1"},
          {"runs", {link("there", "#p2"), link("gone", "#p9"), link("web", "https://example.org/?a=1&b=<2>"),
                    link("bad", "javascript:alert(1)")}}},
         {{"kind", "paragraph"}, {"id", "p2"}, {"runs", {text_run("Target")}}}});
    // The block p2 gets an id because p1 links to it, and p1 has none because nothing points
    // there. No block is called p9, so "gone" loses its link, as does the javascript address. In
    // the web address the ampersand is escaped for HTML, while the angle brackets are
    // percent-encoded.
    const QString body = body_of(blocks);
    EXPECT_EQ(body, R"(<p class="" style="text-indent:0"><a href="#b-p2">there</a>gone)"
                    R"(<a href="https://example.org/?a=1&amp;b=%3C2%3E">web</a>bad</p>)"
                    R"(<p id="b-p2" class="" style="text-indent:0">Target</p>)");

    // An id with a character HTML escapes: the address and the id it names are escaped alike, once.
    const QString odd = body_of(Json::array({{{"kind", "paragraph"}, {"id", "a&b"}, {"runs", {link("to", "#a&b")}}}}));
    EXPECT_TRUE(odd.contains(R"(<a href="#b-a&amp;b">to</a>)")) << odd.toStdString();
    EXPECT_TRUE(odd.contains(R"(id="b-a&amp;b")")) << odd.toStdString();

    // A picture stands inside its link, in a paragraph as in a table's cell; a link from a cell
    // gives its target an id too.
    const auto picture = [](const char* alt, const char* target) {
        return Json{{"image", "assets/a.png"}, {"alt", alt}, {"link", target}};
    };
    // One cell holds a picture with a target and one without: p3 is a block of this page and p9 is
    // not, so the second picture must stand bare.
    const Json cell = {{"row", 0}, {"column", 0}, {"paragraphs", {{{"runs", {picture("cell", "#p3"), picture("nowhere", "#p9")}}}}}};
    const Json pictured = Json::array(
        {{{"kind", "paragraph"}, {"id", "p1"}, {"runs", {picture("web", "https://example.org/map")}}},
         {{"kind", "table"}, {"id", "t1"}, {"table", {{"headerRows", 0}, {"cells", {cell}}}}},
         {{"kind", "paragraph"}, {"id", "p3"}, {"runs", {text_run("Target")}}}});
    const QString shown = body_of(pictured);
    EXPECT_TRUE(shown.contains(R"(<p class="" style="text-indent:0"><a href="https://example.org/map"><img src="assets/a.png" alt="web"></a></p>)"))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains(R"(<td><p><a href="#b-p3"><img src="assets/a.png" alt="cell"></a><img src="assets/a.png" alt="nowhere"></p></td>)"))
        << shown.toStdString();
    // The sole link to p3 sits in the table cell, so this id shows that cells are searched for
    // targets as well.
    EXPECT_TRUE(shown.contains(R"(<p id="b-p3" class="")"));
}
