/*
 * Exercises front and back matter: recognising headings, turning paragraphs into glossary entries
 * and questions, applying an edition's saved decisions to a book, and working out list markers.
 * Most tests build a small Book and a JSON edition with the helpers below, hand both to
 * apply_decisions and read the sections of the book it returns. Generated elements get ids built
 * from the id of their section or source element, and the tests pin these ids along with the
 * texts. The title tests at the end instead change saved records in place when the book's setup
 * changes.
 */
#include "publishing/composition.h"
#include "publishing/matter.h"
#include "publishing/book_helpers.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <functional>

using namespace evrelle;
using namespace evrelle::publishing;
using evrelle::publishing::testing::NO_SYSTEM_FONTS;
using evrelle::publishing::testing::ids;
using evrelle::publishing::testing::texts;
using namespace evrelle::publishing::matter;

namespace {

// Text and runs must agree, so the whole text also becomes a single run without formatting.
Element paragraph_element(const QString& id, const QString& text, const QString& kind = "BodyParagraph") {
    Element element;
    element.id = id;
    element.kind = kind;
    element.text = text;
    element.runs = Json::array({{{"text", to_std(text)}}});
    return element;
}

// All ids come from the block name: "c1" gives section:c1, the heading source:c1 and the
// paragraphs source:c1-0, source:c1-1 and so on. The kind doubles as heading text, and only the
// heading gets a source reference.
Section section(const QString& block, const QString& kind, const QString& region, const QStringList& paragraphs = {}) {
    Section result;
    result.id = "section:" + block;
    result.kind = kind;
    result.region = region;
    result.heading = paragraph_element("source:" + block, kind, "ChapterHeading");
    result.heading.source = SourceReference{block, "f", std::nullopt, std::nullopt};
    for (qsizetype n = 0; n < paragraphs.size(); ++n)
        result.elements.push_back(paragraph_element(QStringLiteral("source:%1-%2").arg(block).arg(n), paragraphs[n]));
    return result;
}

// The glossary stands between the two chapters, so a test can see back matter being moved behind
// the body. Only the first chapter has a number.
Book sample_book() {
    Book book;
    book.source_revision = "rev";
    book.sections = {section("c1", "Chapter", "body", {"It began."}), section("g", "Glossary", "back", {"x"}),
                     section("c2", "Chapter", "body", {"It ended."})};
    book.sections[0].number = 1;
    return book;
}

// Records go in unchecked, which lets a case pass something that is not a list.
Json edition_with(const Json& records) {
    return {{"id", "ed"}, {"setup", {{"title", "Night Roads"}, {"subtitle", "A Novel"}, {"author", "R. Vale"}}},
            {"matterSections", records}};
}

// Elements without a listing are skipped, so the result can be shorter than the section. A listing
// with an empty marker still adds an empty string.
QStringList markers(const Section& s) {
    QStringList result;
    for (const Element& e : s.elements)
        if (e.listing) result << json_text(*e.listing, "marker");
    return result;
}

// Returns a reference into the book, which must outlive it. An id that is not there throws with
// its name, so the failure says which section was lost.
const Section& find(const Book& book, const QString& id) {
    for (const Section& s : book.sections)
        if (s.id == id) return s;
    throw std::runtime_error("no section " + id.toStdString());
}

}  // namespace

TEST(Matter, DetectAndNormalize) {
    struct Case {
        QString title;
        std::optional<Classification> expected;
    };
    // Case, a closing colon, surrounding dashes, extra spaces, hyphens and the shape of the
    // apostrophe do not matter, and some titles are aliases: "Dramatis Personae" becomes Character
    // List. Epilogue is not recognised although Prologue is.
    const Case cases[] = {
        {"Epilogue", std::nullopt},
        {"Glossary:", Classification("Glossary", "back")},
        {"Author's Note", Classification(QStringLiteral(u"Author\u2019s Note"), "back")},
        {QStringLiteral(u"AUTHOR\u2019S NOTE"), Classification(QStringLiteral(u"Author\u2019s Note"), "back")},
        {"Dramatis Personae", Classification("Character List", "front")},
        {"Prologue", Classification("Prologue", "front")},
        {QStringLiteral(u"\u2014 Acknowledgements \u2014"), Classification("Acknowledgments", "back")},
        {"  Also   By  ", Classification("Also by the Author", "back")},
        {"Half-Title", Classification("Half Title", "front")},
    };
    for (const Case& c : cases) EXPECT_EQ(detect(c.title), c.expected) << c.title.toStdString();
    // Outer spaces and the last colon go, inner whitespace shrinks to one space and the apostrophe
    // vanishes, but a colon inside the title stays.
    EXPECT_EQ(normalized(QStringLiteral(u"  STRASSE:  d\u2019or  ")), "strasse: dor");
    // Needs full case folding: plain lower-casing would leave the sharp s as it is and never match
    // "strasse".
    EXPECT_EQ(normalized(QStringLiteral(u"Stra\u00DFe")), "strasse");
}

TEST(Matter, EntriesQuestionsAndClassifications) {
    // Four paragraphs give three entries. A dash splits the first into term and definition,
    // "Ostrel" has no dash and takes the next paragraph as its definition, and "Lone" has nothing
    // after it, so its definition is empty.
    Section glossary = section("g", "Glossary", "back",
                               {QStringLiteral(u"Vellmar \u2014 a river town"), "Ostrel", "the ferryman", "Lone"});
    // The dash sits at the start of the second run, so the split must strip it from there while
    // the term keeps its bold.
    glossary.elements[0].runs = Json::array({{{"text", "Vellmar"}, {"bold", true}}, {{"text", " \xE2\x80\x94 a river town"}}});
    const Json entries = entries_for(glossary);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0]["term"], "Vellmar");
    EXPECT_EQ(entries[0]["definition"], "a river town");
    EXPECT_EQ(entries[0]["termRuns"], Json::array({{{"text", "Vellmar"}, {"bold", true}}}));
    EXPECT_EQ(entries[0]["definitionRuns"], Json::array({{{"text", "a river town"}}}));
    EXPECT_EQ(entries[1]["term"], "Ostrel");
    EXPECT_EQ(entries[1]["definition"], "the ferryman");
    // An entry made of two paragraphs names both, so neither loses its link to the manuscript.
    EXPECT_EQ(entries[1]["sourceIds"], Json::array({"source:g-1", "source:g-2"}));
    EXPECT_EQ(entries[2]["term"], "Lone");
    EXPECT_EQ(entries[2]["definition"], "");
    EXPECT_EQ(entries[2]["sourceId"], "source:g-3");

    Section guide = section("q", "Discussion Questions", "back", {"Why?  ", "Because.", "Listed"});
    guide.elements[2].listing = Json{{"id", "l"}, {"level", 1}, {"style", "bullet"}};
    // "Why?" counts despite its trailing spaces and "Listed" counts because it is a list item;
    // "Because." is neither.
    EXPECT_EQ(question_count(guide), 2);

    const Json records = {{{"id", "section:a"}, {"kind", "Prologue"}, {"region", "front"}, {"reviewed", true}},
                          {{"id", "section:b"}, {"kind", "Glossary"}, {"region", "back"}},
                          {{"id", "edition:matter:1"}, {"kind", "Terms"}, {"region", "back"}, {"reviewed", true},
                           {"origin", "edition"}}};
    const auto found = classifications(records);
    // Only section:a is returned: section:b is not marked as reviewed, and the third record was
    // added by the edition rather than found in the manuscript.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.at("section:a"), Classification("Prologue", "front"));
    EXPECT_EQ(evrelle::testing::error_of([] {
                  classifications(Json::array({{{"id", "x"}, {"kind", ""}, {"region", "back"}, {"reviewed", true}}}));
              }),
              "A section requires a kind and a front/body/back region.");
}

TEST(Matter, ApplyDecisionsCases) {
    struct Case {
        const char* name;
        Json records;
        QString output;
        std::function<void(const Book&)> check;
        // The default is the text error_of gives when nothing is thrown. Rows that expect an error
        // set this and leave check null.
        QString error = "(no error)";
    };
    // Excluding a section from print leaves it in the epub. Records also set the order within a
    // region: listing g and then c2 gives c2, c1, g, so the listed chapter moves ahead of the
    // unlisted one while back matter stays last. In the final row " 978-1 " is trimmed and added
    // after the existing text as a single ISBN line.
    const Case cases[] = {
        {"excluded from print", {{{"id", "section:g"}, {"includeInPrint", false}}}, "print",
         [](const Book& b) { EXPECT_EQ(ids(b), (QStringList{"section:c1", "section:c2"})); }},
        {"kept in epub", {{{"id", "section:g"}, {"includeInPrint", false}}}, "epub",
         [](const Book& b) { EXPECT_EQ(ids(b).size(), 3); }},
        {"missing manuscript section", {{{"id", "section:gone"}}}, "print", nullptr,
         "A saved front/back matter section no longer exists. Review or remove its format entry."},
        {"same id twice", {{{"id", "section:g"}}, {{"id", "section:g"}}}, "print", nullptr,
         "A matter section appears more than once."},
        {"source changed", {{{"id", "section:g"}, {"sourceBlockId", "other"}}}, "print", nullptr,
         "A matter section source changed. Review the section again."},
        {"invalid region", {{{"id", "section:g"}, {"region", "middle"}}}, "print", nullptr, "Invalid section region."},
        {"not a list", "x", "print", nullptr, "Invalid front/back matter decisions; original manuscript is unchanged."},
        {"back matter listed first stays after the body",
         {{{"id", "section:g"}, {"kind", "Glossary"}, {"region", "back"}}, {{"id", "section:c2"}}}, "print",
         [](const Book& b) { EXPECT_EQ(ids(b), (QStringList{"section:c2", "section:c1", "section:g"})); }},
        {"a chapter moved to the front loses its number",
         {{{"id", "section:c1"}, {"kind", "Prologue"}, {"region", "front"}, {"includeInNavigation", false},
           {"options", {{"spacing", 2}}}}},
         "print",
         [](const Book& b) {
             // The chapter is now first because front matter precedes the body.
             const Section& s = b.sections[0];
             EXPECT_EQ(s.id, "section:c1");
             // sample_book gave this chapter the number 1, so its absence shows that the move
             // cleared it.
             EXPECT_FALSE(s.number.has_value());
             EXPECT_FALSE(s.include_in_navigation);
             EXPECT_EQ(s.formatting_options, Json({{"spacing", 2}}));
         }},
        {"edition-added section",
         {{{"id", "edition:matter:n"}, {"origin", "edition"}, {"kind", "Custom Back Matter"}, {"region", "back"},
           {"content", "A\n\n\n\nB"}}},
         "print",
         [](const Book& b) {
             const Section& s = find(b, "edition:matter:n");
             EXPECT_EQ(s.heading.id, "edition:matter:n:heading");
             // The record has no title, so its kind serves as the heading.
             EXPECT_EQ(s.heading.text, "Custom Back Matter");
             ASSERT_EQ(s.elements.size(), 2u);
             EXPECT_EQ(s.elements[0].id, "edition:matter:n:0");
             // Splitting "A\n\n\n\nB" at blank lines gives A, an empty piece and B. The empty
             // piece is dropped but still uses up index 1, so B's id ends in 2.
             EXPECT_EQ(s.elements[1].id, "edition:matter:n:2");
             EXPECT_EQ(s.elements[1].text, "B");
         }},
        {"title page bound to the template",
         {{{"id", "edition:matter:t"}, {"origin", "edition"}, {"kind", "Title Page"}, {"region", "front"},
           {"bookTitleTemplate", true}}},
         "print",
         [](const Book& b) {
             const Section& s = b.sections[0];
             // The title comes from the edition's setup and becomes the heading; subtitle and
             // author follow as template elements.
             EXPECT_EQ(s.heading.text, "Night Roads");
             EXPECT_EQ(texts(s), (QStringList{"A Novel", "R. Vale"}));
             EXPECT_EQ(s.elements[0].id, "edition:matter:t:template:0");
         }},
        {"saved content elements",
         {{{"id", "section:g"}, {"contentElements", {to_map(paragraph_element("saved", "Kept"))}}, {"title", "Words"}}},
         "print",
         [](const Book& b) {
             const Section& s = find(b, "section:g");
             // Saved elements replace the manuscript's paragraph "x" instead of being added to it.
             EXPECT_EQ(texts(s), QStringList{"Kept"});
             EXPECT_EQ(s.heading.text, "Words");
         }},
        {"confirmed glossary",
         {{{"id", "section:g"},
           {"entriesConfirmed", true},
           {"options", {{"alphabetize", true}}},
           {"entries", {{{"term", "Zebra"}, {"definition", "striped"}, {"role", "animal"}},
                        {{"term", "apple"}, {"definition", "fruit"}, {"termRuns", {{{"text", "apple"}, {"italic", true}}}}}}}}},
         "print",
         [](const Book& b) {
             const Section& s = find(b, "section:g");
             ASSERT_EQ(s.elements.size(), 2u);
             // Sorting ignores case: by character code "Zebra" would come before "apple". The
             // index in the id is the place after sorting, since apple is second in the records.
             EXPECT_EQ(s.elements[0].id, "section:g:entry:0");
             EXPECT_EQ(s.elements[0].text, QStringLiteral(u"apple \u2014 fruit"));
             // Saved term formatting is kept and bold is added to it, because bold terms are on
             // unless an option turns them off.
             EXPECT_EQ(s.elements[0].runs[0], Json({{"text", "apple"}, {"italic", true}, {"bold", true}}));
             EXPECT_EQ(s.elements[1].text, QStringLiteral(u"Zebra \u2014 striped\nanimal"));
             // The role is joined to the definition on a new line, in the entry data as well as in
             // the visible text.
             EXPECT_EQ((*s.elements[1].reference_entry)["definition"], "striped\nanimal");
             EXPECT_EQ(s.elements[1].spacing, 0.5);
         }},
        {"glossary beneath without bold terms",
         {{{"id", "section:g"},
           {"entriesConfirmed", true},
           {"options", {{"definitionBeneath", true}, {"boldTerms", false}}},
           {"entries", Json::array({{{"term", "Zebra"}, {"definition", "striped"}}})}}},
         "print",
         [](const Book& b) {
             const Element& e = find(b, "section:g").elements[0];
             EXPECT_EQ(e.text, "Zebra\nstriped");
             // With bold terms off the key is left out altogether, not stored as false.
             EXPECT_FALSE(e.runs[0].contains("bold"));
         }},
        {"also by with series",
         {{{"id", "section:g"},
           {"kind", "Also by the Author"},
           {"entriesConfirmed", true},
           {"entries", {{{"term", "One"}, {"role", "Series A"}},
                        {{"term", "Two"}, {"role", "Series A"}, {"definition", "a novella"}},
                        {{"term", "Three"}, {"role", ""}},
                        {{"term", "Four"}, {"role", "Series B"}}}}}},
         "print",
         [](const Book& b) {
             const Section& s = find(b, "section:g");
             QStringList kinds;
             for (const Element& e : s.elements) kinds << e.kind + ":" + e.text;
             // Here the role names a series, and a heading appears when a new one begins. One and
             // Two share the first heading, Three has an empty role and gets none, and Four opens
             // Series B.
             EXPECT_EQ(kinds, (QStringList{"Heading:Series A", "SectionOpeningParagraph:One",
                                           QStringLiteral(u"SectionOpeningParagraph:Two \u2014 a novella"),
                                           "SectionOpeningParagraph:Three", "Heading:Series B",
                                           "SectionOpeningParagraph:Four"}));
             // The number is the index of the entry that opens the series, Four at 3, not a count
             // of the series.
             EXPECT_EQ(s.elements[4].id, "section:g:series:3");
             EXPECT_EQ(s.elements[4].heading_level, 2);
         }},
        {"isbn line added once",
         {{{"id", "section:g"}, {"kind", "Copyright"}, {"region", "front"}, {"fields", {{"isbn", " 978-1 "}}}}},
         "print", [](const Book& b) { EXPECT_EQ(texts(find(b, "section:g")), (QStringList{"x", "ISBN: 978-1"})); }},
    };
    const Book book = sample_book();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Json edition = edition_with(c.records);
        const Json edition_before = edition;
        Book result;
        // The result is declared outside the lambda so that the row's check can read it once the
        // call has returned.
        EXPECT_EQ(evrelle::testing::error_of([&] { result = apply_decisions(book, edition, c.output); }), c.error);
        if (c.check && c.error == QLatin1String("(no error)")) c.check(result);
        // The same book serves every row, so a change made to it by one call would leak into the
        // next. Comparing with a freshly built copy catches that at the row that caused it.
        EXPECT_EQ(book, sample_book());
        EXPECT_EQ(edition, edition_before);
    }
}

TEST(Matter, QuestionStylesAndAnswerLines) {
    Book book;
    book.sections = {section("q", "Discussion Questions", "back", {"What did you think?", "2) Why?", "Notes."})};
    // No output is named here, so apply_decisions uses its default.
    const auto apply = [&](const Json& options) {
        return apply_decisions(book, edition_with({{{"id", "section:q"}, {"options", options}}})).sections[0];
    };
    const Section original = apply(Json::object());
    EXPECT_EQ(original.elements[0].kind, "ListItem");
    // Without options the manuscript's own numbering is kept. The first question had no number and
    // gets no listing, while "2) Why?" loses its prefix in both text and runs and carries the
    // value 2 in its listing.
    EXPECT_FALSE(original.elements[0].listing.has_value());
    EXPECT_EQ(original.elements[1].text, "Why?");
    EXPECT_EQ(original.elements[1].runs, Json::array({{{"text", "Why?"}}}));
    EXPECT_EQ((*original.elements[1].listing)["originalValue"], 2);
    EXPECT_EQ((*original.elements[1].listing)["marker"], "2.");
    EXPECT_EQ(original.elements[2].kind, "BodyParagraph");
    EXPECT_EQ(original.elements[0].spacing, 0.5);

    const Section clean = apply({{"questionStyle", "clean"}, {"answerLines", 3}, {"intro", "Talk."}});
    QStringList kinds;
    for (const Element& e : clean.elements) kinds << e.kind;
    // One intro, two questions with three answer lines each and the closing paragraph make ten
    // elements. "Notes." is not a question, so no lines follow it.
    EXPECT_EQ(kinds, (QStringList{"SectionOpeningParagraph", "DiscussionQuestion", "AnswerLine", "AnswerLine",
                                  "AnswerLine", "DiscussionQuestion", "AnswerLine", "AnswerLine", "AnswerLine",
                                  "BodyParagraph"}));
    // Index 5 is the second question; the clean style drops the number it had in the manuscript.
    EXPECT_FALSE(clean.elements[5].listing.has_value());
    EXPECT_EQ(clean.elements[2].id, "source:q-0:answer:0");
    EXPECT_EQ(clean.elements[2].text, QString(48, '_'));
    EXPECT_EQ(clean.elements[0].id, "section:q:intro");

    // Twelve lines are asked for but 16 are added for two questions, so each question gets at most
    // 8.
    EXPECT_EQ(apply({{"questionStyle", "spacious"}, {"answerLines", 12}}).elements.size(), 3u + 16u);
    const Section numbered = apply({{"questionStyle", "number"}, {"activityPrompts", "Draw it."}});
    // The number style counts afresh from 1 and ignores the manuscript's numbers, so the question
    // that had none is now first.
    EXPECT_EQ(markers(numbered), (QStringList{"1.", "2."}));
    EXPECT_EQ(numbered.elements.back().id, "section:q:activity");
    EXPECT_EQ(apply({{"questionStyle", "spacious"}}).elements[0].spacing, 1);
}

TEST(Matter, ListMarkers) {
    // Builds one chapter of list items from pairs of level and extra listing keys, and returns
    // only the markers. The edition has no records, which shows that markers are worked out even
    // when nothing was decided.
    const auto listed = [](const std::vector<std::pair<int, Json>>& items, const char* style = "number",
                           const Json& extra = Json::object()) {
        Section s = section("l", "Chapter", "body");
        for (size_t n = 0; n < items.size(); ++n) {
            Element e = paragraph_element(QString::number(n), "item");
            Json listing = {{"id", "list"}, {"level", items[n].first}, {"style", style}};
            // The order of the two updates matters: keys shared by the whole list go in first, so
            // an item's own keys override them.
            listing.update(extra);
            listing.update(items[n].second);
            e.listing = listing;
            s.elements.push_back(e);
        }
        Book book;
        book.sections = {s};
        return markers(apply_decisions(book, edition_with(Json::array())).sections[0]);
    };
    const Json none = Json::object();
    // Each level counts for itself with its own format. A return to level 1 resets the deeper
    // count, so the level 2 item after "2." is "a." again and not "c.".
    EXPECT_EQ(listed({{1, none}, {2, none}, {2, none}, {1, none}, {2, none}, {3, none}}),
              (QStringList{"1.", "a.", "b.", "2.", "a.", "i."}));
    // There are three bullet shapes, and level 4 starts again with the first.
    EXPECT_EQ(listed({{1, none}, {2, none}, {3, none}, {4, none}}, "bullet"),
              (QStringList{QStringLiteral(u"\u2022"), QStringLiteral(u"\u25E6"), QStringLiteral(u"\u25AA"),
                           QStringLiteral(u"\u2022")}));
    // Level 2 counts in letters. After z come two-letter markers: item 27 is aa and item 28 is ab,
    // at indexes 26 and 27.
    std::vector<std::pair<int, Json>> many(28, {2, none});
    const QStringList letters = listed(many);
    EXPECT_EQ(letters[25], "z.");
    EXPECT_EQ(letters[26], "aa.");
    EXPECT_EQ(letters[27], "ab.");
    // A start value sets the count and the next item goes on from it, 4 then 5. An originalValue
    // of 9 makes the count jump, and the item after it is 10.
    EXPECT_EQ(listed({{1, {{"start", 4}}}, {1, none}, {1, {{"originalValue", 9}}}, {1, none}}),
              (QStringList{"4.", "5.", "9.", "10."}));
    EXPECT_EQ(listed({{1, none}, {1, {{"continuation", true}}}}, "number"), (QStringList{"1.", ""}));
    // A value this large is not written in Roman numerals but falls back to plain digits, which
    // keeps the marker short.
    EXPECT_EQ(listed({{1, {{"start", 1'000'000'000}}}}, "number", {{"numberFormat", "upperRoman"}}),
              QStringList{"1000000000."});
    // 1994 is 1000 + 900 + 90 + 4, that is M, CM, XC and IV.
    EXPECT_EQ(listed({{1, {{"start", 1994}}}}, "number", {{"numberFormat", "upperRoman"}}), QStringList{"MCMXCIV."});
    EXPECT_EQ(listed({{1, {{"start", 28}}}}, "number", {{"numberFormat", "upperLetter"}}), QStringList{"AB."});
}

TEST(Matter, CopyrightEditionLines) {
    Book book;
    Section copyright = section("c", "Copyright", "front", {"First Edition", "second edition", "Keep me"});
    // The logo has no text, so it shows up as an empty string in the lists of texts below.
    Element logo;
    logo.id = "logo";
    logo.kind = "GraphicElement";
    logo.asset_id = QStringLiteral("img");
    copyright.elements.push_back(logo);
    book.sections = {copyright};
    const auto apply = [&](const Json& fields) {
        return apply_decisions(book, edition_with({{{"id", "section:c"}, {"fields", fields}}}));
    };
    const Book second = apply({{"edition", "Second Edition"}, {"previousEdition", "First Edition"}});
    // Both old edition lines are gone, the second despite its lower-case spelling. The new line
    // comes last, after the logo.
    EXPECT_EQ(texts(second.sections[0]), (QStringList{"Keep me", "", "Second Edition"}));
    EXPECT_EQ(second.sections[0].elements.back().id, "section:c:edition-line");
    // The book began without assets, so this one was made from the logo's asset id.
    ASSERT_EQ(second.assets.size(), 1u);
    EXPECT_EQ(second.assets[0].resource_reference, "images/img");
    // With showEdition off no new line is added, yet the old ones are still removed; "First
    // Edition" goes even though no previousEdition is given.
    EXPECT_EQ(texts(apply({{"edition", "Second Edition"}, {"showEdition", false}}).sections[0]),
              (QStringList{"Keep me", ""}));
    // The logo stays when only the edition is given.
    EXPECT_EQ(apply({{"edition", "Third"}}).sections[0].elements.size(), 4u);
}

TEST(Matter, FrontMatterOrderAndTitleTemplates) {
    // Hyphens, spaces and capitals make no difference to the rank. A kind that is not known gets
    // 16, one past Introduction, and so sorts behind it.
    EXPECT_EQ(front_matter_rank("Half-title"), 0);
    EXPECT_EQ(front_matter_rank("TitlePage"), 1);
    EXPECT_EQ(front_matter_rank("Title page"), 1);
    EXPECT_EQ(front_matter_rank("Also by the Author"), 4);
    EXPECT_EQ(front_matter_rank("Introduction"), 15);
    EXPECT_EQ(front_matter_rank("Custom"), 16);
    const std::vector<Section> ordered = order_front_matter(
        {section("b", "Chapter", "body"), section("i", "Introduction", "front"), section("z", "Glossary", "back"),
         section("c", "Copyright", "front"), section("d1", "Dedication", "front"), section("d2", "Dedication", "front")});
    QStringList order;
    for (const Section& s : ordered) order << s.id;
    EXPECT_EQ(order, (QStringList{"section:c", "section:d1", "section:d2", "section:i", "section:b", "section:z"}));

    const Json early = {{"title", "Early Title"}, {"author", "R. Vale"}};
    const Json later = {{"title", "Night Roads"}, {"author", "R. Vale"}};
    // Parts are joined by a blank line, and the missing subtitle leaves no gap.
    EXPECT_EQ(title_template("Title Page", early), "Early Title\n\nR. Vale");
    // A title of spaces counts as none and gets the placeholder.
    EXPECT_EQ(title_template("Half Title", Json{{"title", " "}}), "Untitled Book");
    EXPECT_EQ(title_template("Copyright", early), "");
    Json records = {{{"origin", "edition"}, {"kind", "Title Page"}, {"content", "Early Title\n\nR. Vale"},
                     {"contentElements", Json::array()}},
                    {{"origin", "edition"}, {"kind", "Title Page"}, {"content", "My own words"}},
                    {{"origin", "edition"}, {"kind", "Half Title"}, {"bookTitleTemplate", false}, {"content", "x"}}};
    // Changes the records in place. The first has no flag, but its content equals the template
    // built from the early setup, so it is rewritten with the later title, marked as bound and
    // stripped of its saved elements, which would hold the old text. The second differs from the
    // template and is left alone, as is the third, whose flag is false.
    refresh_title_templates(records, early, later);
    EXPECT_EQ(records[0]["content"], "Night Roads\n\nR. Vale");
    EXPECT_EQ(records[0]["bookTitleTemplate"], true);
    EXPECT_FALSE(records[0].contains("contentElements"));
    EXPECT_EQ(records[1]["content"], "My own words");
    EXPECT_EQ(records[2]["content"], "x");
}
