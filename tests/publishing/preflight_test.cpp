/*
 * Checks how a project record is parsed into a book: which blocks become sections and elements,
 * which findings are raised and whether the book is blocked. The helpers at the top turn a list of
 * lines into a record and alter single blocks by index, so a line's place in the list is also its
 * block number and gives its block id. The tests then parse the record and compare kinds,
 * provenance, ids and rules, often as ordered lists, so a change in the order of findings fails
 * them too. Pictures are stored as bytes inside the record before parsing.
 */
#include "fixtures/manuscript.h"
#include "fixtures/pictures.h"
#include "publishing/preflight.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <functional>

using namespace evrelle;
using namespace evrelle::publishing;

namespace {

// Makes one block per string. A line such as "# One" becomes a styled heading, with more # signs
// for deeper levels, and an empty string becomes a blank paragraph. Blank paragraphs take up an
// index as well, so they must be counted when working out a block number.
model::ProjectRecord manuscript(const std::vector<std::string>& lines) { return evrelle::testing::line_manuscript(lines); }

// The manuscript with the given blocks turned into page-break blocks, their text kept.
model::ProjectRecord with_page_breaks(model::ProjectRecord project, std::initializer_list<int> blocks) {
    for (const int n : blocks) project.blocks[size_t(n)]["type"] = "pageBreak";
    return project;
}

QString block_id(int n) { return evrelle::testing::line_block_id(n); }

// Lists the rules in the order the findings stand in the book. The finding for a section without
// text has an empty rule, which is shown here as "empty"; issue() below compares the raw rule, so
// that finding is looked up there with "".
QStringList rules(const Book& book) {
    QStringList found;
    for (const Issue& issue : book.issues) found << (issue.rule.isEmpty() ? QStringLiteral("empty") : issue.rule);
    return found;
}

// Returns the first finding with this exact rule, as a reference into the book, so the book must
// outlive it. When there is none it throws, which ends the whole running test, later table cases
// included, where a failed EXPECT would let it go on.
const Issue& issue(const Book& book, const QString& rule) {
    for (const Issue& each : book.issues)
        if (each.rule == rule) return each;
    throw std::runtime_error("no issue " + rule.toStdString());
}

QStringList kinds(const Section& section) {
    QStringList found;
    for (const Element& element : section.elements) found << element.kind;
    return found;
}

std::vector<std::string> blanks(int count) { return std::vector<std::string>(size_t(count), ""); }

// The manuscript with block `n` centred, and with `list` as its list entry when given.
model::ProjectRecord centred(model::ProjectRecord project, int n, const Json& list = nullptr) {
    // Works on the copy taken by value, so the caller's record keeps its own block.
    Json& block = project.blocks[size_t(n)];
    // Sets this one key and leaves the other paragraph keys alone, so centred() and styled() can
    // be nested on the same block, as the case with the centred Subtitle does.
    block["paragraph"]["alignment"] = 4;
    // The default argument is a null value, and then the block gets no "list" key at all rather
    // than a null one.
    if (!list.is_null()) block["list"] = list;
    return project;
}

// The manuscript with block `n` in the paragraph style `style`.
model::ProjectRecord styled(model::ProjectRecord project, int n, const char* style) {
    project.blocks[size_t(n)]["paragraph"]["style"] = style;
    return project;
}

// Flattens the parts in order. A block number is then the sum of the lengths before it: with {"#
// One", "a"}, three blanks and {"The Turning"}, the last is block 2 + 3 = 5.
std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

}  // namespace

// Runs a table of small manuscripts through parse, each with its own check. An ASSERT inside a
// check returns from that lambda alone, so the rest of that case is skipped while the checks
// common to all cases, and the cases after it, still run.
TEST(Preflight, Manuscripts) {
    struct Case {
        const char* name;
        model::ProjectRecord project;
        // Receives the parsed book. It returns nothing because the ASSERT macros can be used only
        // in functions that return void.
        std::function<void(const Book&)> check;
    };
    const Case cases[] = {
        {"one styled chapter", manuscript({"# Chapter One", "It was late.", "She left."}),
         [](const Book& b) {
             ASSERT_EQ(b.sections.size(), 1u);
             const Section& s = b.sections[0];
             EXPECT_EQ(s.kind, "Chapter");
             EXPECT_EQ(s.number, 1);
             // A styled heading is told apart from one recognised by its wording, which the next
             // case expects as "recognized_name".
             EXPECT_EQ(s.provenance, "heading_style");
             // A section's id comes from the block id of its heading. The classification overrides
             // further down address sections by this same id.
             EXPECT_EQ(s.id, "section:" + block_id(0));
             EXPECT_EQ(kinds(s), (QStringList{"ChapterOpeningParagraph", "BodyParagraph"}));
             // Even a manuscript with nothing wrong yields one finding, the summary, which is why
             // most expected lists below end with it.
             EXPECT_EQ(rules(b), QStringList{"summary"});
             EXPECT_EQ(b.issues[0].message, "1 chapters; 0 scene breaks; 0 prologues; 0 epilogues; 0 front-matter "
                                            "sections; 0 back-matter sections.");
             // A finding's id is the digest of its rule, source block id, source fingerprint and
             // message. The summary has no source, so the two middle slots are null. Since the
             // message is part of the digest, other counts in the summary give another id.
             EXPECT_EQ(b.issues[0].id, digest(Json::array({"summary", nullptr, nullptr, to_std(b.issues[0].message)})));
             EXPECT_EQ(b.issues[0].category, "needs_review");
             EXPECT_EQ(b.project_id, "p-1");
             // The summary is marked as needing review, yet this does not block the book.
             EXPECT_FALSE(blocked(b));
         }},
        {"named chapter with three blanks", manuscript(join({blanks(3), {"CHAPTER 2"}, blanks(3), {"Text."}})),
         [](const Book& b) {
             // The line carries no heading style; its wording makes it a chapter, and the digit
             // gives the number.
             EXPECT_EQ(b.sections[0].provenance, "recognized_name");
             EXPECT_EQ(b.sections[0].number, 2);
             // Numbering that starts at 2 is reported by "first-number". Three blanks on both
             // sides raise no spacing finding, in contrast to the next case, which has one blank
             // fewer after the heading.
             EXPECT_EQ(rules(b), (QStringList{"first-number", "summary"}));
         }},
        {"named chapter with two blanks after", manuscript(join({blanks(3), {"CHAPTER 2"}, blanks(2), {"Text."}})),
         [](const Book& b) {
             const Issue& fix = issue(b, "chapter-space");
             EXPECT_EQ(fix.category, "auto_fixable");
             // The counts are those found in the manuscript, three blanks before and two after.
             // They also enter the finding's id below.
             EXPECT_EQ(fix.original_format, Json({{"blankBefore", 3}, {"blankAfter", 2}}));
             // This id is built in two steps: first the usual digest of rule, block, fingerprint
             // and message, then a digest of that together with the original format. The message
             // names no counts, so without the second step a heading with 3 and 2 blanks would
             // share its id with one that has 3 and 1.
             const QString first = digest(Json::array({"chapter-space", to_std(block_id(3)), to_std(fix.source->fingerprint),
                                                       "Evrelle normalizes spacing around this heading in the formatted edition."}));
             EXPECT_EQ(fix.id, digest(Json::array({to_std(first), fix.original_format})));
         }},
        {"a missing chapter", manuscript({"# Chapter 1", "a", "# Chapter 2", "b", "# Chapter 4", "c"}),
         [](const Book& b) {
             // The chapters are numbered 1, 2 and 4, so the step from 2 to 4 is reported, and the
             // finding points at the later heading, block 4, where the gap is noticed.
             EXPECT_EQ(issue(b, "sequence").message, "Evrelle found Chapter 2 followed by Chapter 4. Nothing will be renumbered.");
             EXPECT_EQ(issue(b, "sequence").source->block_id, block_id(4));
         }},
        {"prose before the first heading", manuscript({"Foreword text.", "# Chapter 1", "a"}),
         [](const Book& b) {
             EXPECT_EQ(b.sections[0].kind, "FrontMatterSection");
             // There is no heading block to name this section after, so its id takes the first
             // block of the loose text with "front:" put before it.
             EXPECT_EQ(b.sections[0].id, "section:front:" + block_id(0));
             // This heading is supplied by the parser and stands nowhere in the manuscript. The
             // finding uses the same words as its location.
             EXPECT_EQ(b.sections[0].heading.text, "Unclassified opening material");
             EXPECT_EQ(issue(b, "unclassified").location, "Unclassified opening material");
         }},
        {"a Title paragraph before the chapters", styled(manuscript({"The Lighthouse", "Mara Quill", "# Chapter 1", "a"}), 0, "Title"),
         [](const Book& b) {
             ASSERT_EQ(b.sections.size(), 2u);
             // The paragraph in the Title style becomes the heading of the title page, and the
             // line after it the page's single element. Because the opening material is thereby
             // classified, no "unclassified" finding appears.
             EXPECT_EQ(b.sections[0].kind, "TitlePage");
             EXPECT_EQ(b.sections[0].region, "front");
             EXPECT_EQ(b.sections[0].heading.text, "The Lighthouse");
             ASSERT_EQ(b.sections[0].elements.size(), 1u);
             EXPECT_EQ(b.sections[0].elements[0].text, "Mara Quill");
             EXPECT_EQ(rules(b), QStringList{"summary"});
         }},
        {"a centred Subtitle under the Title",
         centred(styled(styled(manuscript({"The Lighthouse", "A Novel", "# Chapter 1", "a"}), 0, "Title"), 1, "Subtitle"), 1),
         [](const Book& b) {
             ASSERT_EQ(b.sections.size(), 2u);
             EXPECT_EQ(b.sections[0].kind, "TitlePage");
             ASSERT_EQ(b.sections[0].elements.size(), 1u);
             // The alignment is kept on the element, but on a title page it raises no
             // "passage-alignment" finding, unlike a centred paragraph inside a chapter.
             EXPECT_EQ(b.sections[0].elements[0].heading_format, Json({{"alignment", 4}}));
             EXPECT_EQ(rules(b), QStringList{"summary"});
         }},
        {"a Title paragraph inside a chapter", styled(manuscript({"# Chapter 1", "a", "Aside", "b"}), 2, "Title"),
         [](const Book& b) { EXPECT_EQ(b.sections.size(), 1u); }},
        {"scene markers", manuscript(join({{"# One", "a", "***", "b", "**", "c"}, blanks(2), {"*"}, blanks(2), {"d"}})),
         [](const Book& b) {
             // Three different markers split the chapter, and the paragraph after each is a
             // SectionOpeningParagraph. Only the first paragraph under the heading is a
             // ChapterOpeningParagraph.
             EXPECT_EQ(kinds(b.sections[0]), (QStringList{"ChapterOpeningParagraph", "SceneBreak", "SectionOpeningParagraph",
                                                          "SceneBreak", "SectionOpeningParagraph", "SceneBreak",
                                                          "SectionOpeningParagraph"}));
             EXPECT_EQ(b.sections[0].elements[1].provenance, "legacy_pattern");
             // Of the three markers, the one written "**" is reported. "***" is accepted as it
             // stands, and so is the single "*" with two blanks on either side. All three still
             // count in the summary.
             EXPECT_EQ(rules(b), (QStringList{"scene", "summary"}));
             EXPECT_TRUE(issue(b, "scene").message.startsWith("This marker ('**') will become a scene break."));
             EXPECT_TRUE(issue(b, "summary").message.startsWith("1 chapters; 3 scene breaks;"));
         }},
        {"scene break before any heading", manuscript({"---", "# One", "a"}),
         [](const Book& b) {
             // The break comes before any chapter, so it lands in the unclassified opening section
             // as that section's first element. The finding about it is unresolved, and the book
             // is blocked.
             EXPECT_EQ(rules(b), (QStringList{"scene-no-chapter", "unclassified", "summary"}));
             EXPECT_EQ(issue(b, "scene-no-chapter").category, "unresolved");
             // The "---" line arrives as a native scene break, whereas "***" in the case above is
             // recognised by its pattern.
             EXPECT_EQ(b.sections[0].elements[0].provenance, "native_semantic");
             EXPECT_TRUE(blocked(b));
         }},
        {"glossary heading", manuscript({"# One", "a", "# Glossary", "Term - meaning"}),
         [](const Book& b) {
             EXPECT_EQ(b.sections[1].kind, "StandardContent");
             EXPECT_EQ(b.sections[1].region, "back");
             // A styled heading with a known name gives 0.95; the next case has the same word as a
             // plain paragraph and gets 0.8.
             EXPECT_EQ(b.sections[1].detection_confidence, 0.95);
             EXPECT_EQ(b.sections[1].suggested_classification, Classification("Glossary", "back"));
         }},
        {"glossary in normal style", manuscript({"# One", "a", "Glossary", "Term - meaning"}),
         [](const Book& b) {
             EXPECT_EQ(b.sections[1].detection_confidence, 0.8);
             // The provenance is "spacing_heuristic" although no blank lines surround the word
             // here. What sets it apart from "The Turning" further down is that no
             // "possible-heading" finding asks the author about it.
             EXPECT_EQ(b.sections[1].provenance, "spacing_heuristic");
             EXPECT_FALSE(rules(b).contains("possible-heading"));
         }},
        {"empty prologue", manuscript({"# Prologue", "# Chapter One", "a"}),
         [](const Book& b) {
             EXPECT_EQ(b.sections[0].kind, "Prologue");
             // A prologue belongs to the body even though it comes before the first chapter.
             EXPECT_EQ(b.sections[0].region, "body");
             // The rule of this finding is an empty string, so it is found with "" and not with
             // "empty".
             const Issue& empty = issue(b, "");
             EXPECT_EQ(empty.severity, "BLOCKING");
             // The id has two parts only, the word "empty" and the section's id. The message,
             // which quotes the following heading, is left out, so renaming the next chapter does
             // not change the id.
             EXPECT_EQ(empty.id, digest(Json::array({"empty", to_std(b.sections[0].id)})));
             EXPECT_TRUE(empty.message.startsWith(QStringLiteral(
                 u"\u201CPrologue\u201D was detected as a chapter heading, but no ordinary body paragraphs were found "
                 u"before the next section, \u201CChapter One\u201D. Blank lines")));
         }},
        {"spaced line", manuscript(join({{"# One", "a"}, blanks(3), {"The Turning"}, blanks(3), {"b"}})),
         [](const Book& b) {
             // Three blanks on each side are enough to make a plain line open a section, but as
             // this is a guess it comes with a finding for the author.
             EXPECT_EQ(b.sections[1].provenance, "spacing_heuristic");
             EXPECT_TRUE(rules(b).contains("possible-heading"));
         }},
        {"heading group", manuscript({"# Part One", "", "## The Crossing", "### At night", "Prose."}),
         [](const Book& b) {
             ASSERT_EQ(b.sections.size(), 1u);
             const Section& s = b.sections[0];
             // These are block indices. Index 1 is the blank paragraph between the first two
             // headings: it is taken up by the group and neither ends it nor becomes spacing.
             EXPECT_EQ(s.heading_source_positions, (std::vector<int>{0, 1, 2, 3}));
             ASSERT_EQ(s.secondary_headings.size(), 2u);
             // Every heading of the group carries the block id of the first one, and only the last
             // is flagged as the end. That lets a reader of the elements see where the group
             // closes without looking ahead.
             EXPECT_EQ(s.heading.heading_group, block_id(0));
             EXPECT_FALSE(s.heading.heading_group_end);
             EXPECT_EQ(s.secondary_headings[1].heading_group, block_id(0));
             EXPECT_TRUE(s.secondary_headings[1].heading_group_end);
             EXPECT_EQ(kinds(s), QStringList{"ChapterOpeningParagraph"});
         }},
        {"blank gaps", manuscript(join({{"# One", "It began."}, blanks(4), {"It went on."}, blanks(12), {"It ended."}})),
         [](const Book& b) {
             // The first word of each message is the number of blanks, so cutting at the first
             // space gives the counts in manuscript order.
             QStringList gaps;
             for (const Issue& each : b.issues)
                 if (each.rule == QLatin1String("blank-gap")) gaps << each.message.section(' ', 0, 0);
             EXPECT_EQ(gaps, (QStringList{"4", "12"}));
             // Spacing is stored on the paragraph before the gap and stops at 8. The gap of 4 is
             // kept as 4, while the gap of 12 becomes 8 although its finding still reports 12.
             EXPECT_EQ(b.sections[0].elements[0].spacing, 4);
             EXPECT_EQ(b.sections[0].elements[1].spacing, 8);
         }},
        {"no heading at all", manuscript({"Just text."}),
         [](const Book& b) {
             // Text without a heading gives two findings ahead of the summary: the text itself is
             // unclassified, and the book has no chapters.
             EXPECT_EQ(rules(b), (QStringList{"unclassified", "no-chapters", "summary"}));
             EXPECT_TRUE(blocked(b));
         }},
        {"page breaks, one holding text", with_page_breaks(manuscript({"# One", "a", "", "b", "Stray words", "c"}), {2, 4}),
         [](const Book& b) {
             ASSERT_EQ(b.sections.size(), 1u);
             // Both page breaks become BreakIntent elements. The words in block 4 produce no
             // element of their own, so the finding is what keeps them from vanishing unseen.
             // After a page break the text goes on as a BodyParagraph, not as a section opening.
             EXPECT_EQ(kinds(b.sections[0]), (QStringList{"ChapterOpeningParagraph", "BreakIntent", "BodyParagraph",
                                                          "BreakIntent", "BodyParagraph"}));
             EXPECT_EQ(rules(b), (QStringList{"page-break-text", "summary"}));
             const Issue& stray = issue(b, "page-break-text");
             EXPECT_EQ(stray.source->block_id, block_id(4));
             EXPECT_EQ(stray.severity, "BLOCKING");
             EXPECT_EQ(stray.title, "Text in a page-break block");
             EXPECT_EQ(stray.message, "Move this text into a normal paragraph so it can be included safely.");
             EXPECT_EQ(stray.category, "unresolved");
             EXPECT_TRUE(blocked(b));
         }},
        // Titles are measured in code points: the emoji is one character, two UTF-16 units.
        {"a title of 71 characters", manuscript({"# " + std::string(70, 'a') + "\U0001F600", "Text."}),
         [](const Book& b) {
             // Seventy letters and the emoji make 71 code points but 72 UTF-16 units. The last
             // case in this table holds the other side of the limit: 69 letters and the emoji are
             // 70 code points and raise nothing, though a count of UTF-16 units would give 71.
             const Issue& long_title = issue(b, "long-title");
             EXPECT_EQ(long_title.severity, "WARNING");
             EXPECT_TRUE(long_title.intentional_allowed);
             EXPECT_EQ(long_title.title, "Long chapter heading");
             EXPECT_EQ(long_title.message, "This 71-character title may wrap. Preview the title or edit it in the "
                                           "manuscript; the title text will be preserved.");
         }},
        // In a previewed book, headings other than special names and matter stay in the preview.
        {"sneak peek headings",
         manuscript({"# Chapter One", "a", "# Sneak Peek", "From the next book.", "# Chapter One", "b", "## Later", "c",
                     "# Epilogue", "d"}),
         [](const Book& b) {
             // The chapter, the preview and the epilogue. The second "Chapter One" and "Later"
             // fall inside the preview, while "Epilogue" is a special name and ends it.
             ASSERT_EQ(b.sections.size(), 3u);
             const Section& preview = b.sections[1];
             EXPECT_EQ(preview.suggested_classification, Classification("Sneak Peek", "back"));
             EXPECT_EQ(kinds(preview), (QStringList{"SectionOpeningParagraph", "Heading", "SectionOpeningParagraph",
                                                    "Heading", "SectionOpeningParagraph"}));
             EXPECT_EQ(preview.elements[1].provenance, "preview_heading");
             // Headings in the preview keep the level of their style, 1 for "# Chapter One" and 2
             // for "## Later".
             EXPECT_EQ(preview.elements[1].heading_level, 1);
             EXPECT_EQ(preview.elements[1].text, "Chapter One");
             EXPECT_EQ(preview.elements[3].heading_level, 2);
             EXPECT_EQ(b.sections[2].kind, "Epilogue");
             // One chapter is counted, because the "Chapter One" inside the preview is a heading
             // element and not a section.
             EXPECT_TRUE(issue(b, "summary").message.startsWith("1 chapters; 0 scene breaks; 0 prologues; 1 epilogues;"));
         }},
        // Only a recognised break with more than two blank paragraphs on one side is respaced.
        {"scene-layout fixes",
         manuscript(join({{"# One", "a"}, blanks(3), {"---"}, {"b"}, blanks(1), {"* * *"}, blanks(3), {"c"}, blanks(2),
                          {"#"}, blanks(2), {"d"}})),
         [](const Book& b) {
             // The breaks are blocks 5, 8 and 15. Block 5 has three blanks before it and block 8
             // three after it, so both are respaced. Block 15 has two on each side, which is not
             // more than two, so it stays out of the list.
             QStringList fixed;
             for (const Issue& each : b.issues)
                 if (each.rule == QLatin1String("scene-layout")) {
                     fixed << each.source->block_id;
                     EXPECT_EQ(each.severity, "INFO");
                     EXPECT_EQ(each.category, "auto_fixable");
                     EXPECT_EQ(each.title, "Scene-break spacing");
                     EXPECT_EQ(each.message, "Excessive blank lines around this recognized scene break have been "
                                             "removed in the formatted edition.");
                     EXPECT_EQ(each.corrected_format,
                               Json({{"policy", "selected scene-break design"}, {"sourceBlankLines", false}}));
                 }
             EXPECT_EQ(fixed, (QStringList{block_id(5), block_id(8)}));
             EXPECT_FALSE(rules(b).contains("scene"));
             // Blanks next to a recognised break are not reported a second time as a gap between
             // paragraphs.
             EXPECT_FALSE(rules(b).contains("blank-gap"));
         }},
        {"a centred passage and a centred list item",
         centred(centred(manuscript({"# One", "a", "A letter, centred.", "An item"}), 2), 3,
                 Json{{"style", "bullet"}, {"level", 0}}),
         [](const Book& b) {
             const Section& s = b.sections[0];
             EXPECT_EQ(kinds(s), (QStringList{"ChapterOpeningParagraph", "BodyParagraph", "ListItem"}));
             EXPECT_EQ(s.elements[1].heading_format, Json({{"alignment", 4}}));
             // The list item is centred in the manuscript too, but its alignment is not carried
             // over, and the single "passage-alignment" finding belongs to block 2.
             EXPECT_EQ(s.elements[2].heading_format, Json::object());
             EXPECT_EQ(rules(b), (QStringList{"passage-alignment", "summary"}));
             EXPECT_EQ(issue(b, "passage-alignment").source->block_id, block_id(2));
         }},
        {"a title of 70 characters", manuscript({"# " + std::string(69, 'a') + "\U0001F600", "Text."}),
         [](const Book& b) { EXPECT_EQ(rules(b), QStringList{"summary"}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy taken before parsing, so that the comparison after the check shows parse left the
        // record as it was.
        const model::ProjectRecord before = c.project;
        const Book book = parse(c.project);
        c.check(book);
        EXPECT_EQ(c.project, before);
        // The book carries the revision of exactly the record it was parsed from, and computing it
        // again from that record must give the same value.
        EXPECT_EQ(book.source_revision, source_revision(c.project));
    }
}

// Outside input of the wrong shape reads as defaults or findings, never as a type error.
TEST(Preflight, MalformedRecordsNeverThrow) {
    // Each block after the heading gets a different wrong shape, so that one bad value cannot hide
    // another: text where runs are an array, a number for the list entry, and paragraph keys of
    // the wrong type.
    model::ProjectRecord project = manuscript({"# One", "a", "b", "c"});
    project.blocks[1]["runs"] = "x";
    project.blocks[2]["list"] = 5;
    project.blocks[3]["paragraph"] = {{"outlineLevel", "x"}, {"alignment", "centre"}, {"left", true}};
    // This block is not even an object, so no key of it can be read.
    project.blocks.push_back(7);
    project.settings["styles"] = "x";
    // Two kinds of bad decision: one whose value is a number instead of an object, and one for a
    // real block whose role is a number.
    project.settings["publishing"] = {{"reviewDecisions", {{"a", 1}, {to_std(block_id(0)), {{"role", 3}}}}}};
    project.settings["masterPages"] = {{"definitions", Json::array({1})}};
    // Declared outside the lambda so that the findings can be examined after the call.
    Book book;
    EXPECT_EQ(evrelle::testing::error_of([&] { book = parse(project); }), "(no error)");
    EXPECT_TRUE(rules(book).contains("invalid-list"));
    EXPECT_TRUE(rules(book).contains("write-master-layout"));
    EXPECT_TRUE(rules(book).contains("unsupported"));
}

// Covers what the author adds to the bare text: stored review decisions, classification overrides,
// pictures and alignment. Decisions are tied to the digest of the text they were made for, so the
// test edits a block after each kind of decision to see it lapse.
TEST(Preflight, DecisionsOverridesImagesAndAlignment) {
    model::ProjectRecord project = manuscript(join({{"# One", "a"}, blanks(3), {"The Turning"}, blanks(3), {"b"}}));
    // "# One" and "a" are blocks 0 and 1 and the three blanks are 2 to 4, which makes "The
    // Turning" block 5.
    const QString line = block_id(5);
    project.settings["publishing"] = {
        {"version", 1},
        {"reviewDecisions", {{to_std(line), {{"fingerprint", to_std(digest(QStringLiteral("The Turning")))}, {"role", "body"}}}}}};
    Book book = parse(project);
    // Three blanks on each side would make the line a section, as in the "spaced line" case. The
    // stored role "body" keeps it a paragraph and also silences the question about it.
    EXPECT_EQ(book.sections.size(), 1u);
    EXPECT_FALSE(rules(book).contains("possible-heading"));
    // The text changes but the decision does not, so its fingerprint no longer matches and the
    // line opens a section again.
    project.blocks[5]["runs"][0]["text"] = "The Turning Point";
    EXPECT_EQ(parse(project).sections.size(), 2u);

    const model::ProjectRecord chapters = manuscript({"# One", "a"});
    // The first override names a section that does not exist and the second the real chapter. The
    // unknown one is reported as an orphan and does not stop the other from being applied.
    const Book overridden =
        parse(chapters, ClassificationOverrides{{"section:gone", Classification("Chapter", "body")},
                                                {"section:" + block_id(0), Classification("Prologue", "body")}});
    EXPECT_EQ(overridden.sections[0].kind, "Prologue");
    EXPECT_EQ(overridden.sections[0].provenance, "explicit_override");
    EXPECT_EQ(issue(overridden, "orphan-classification").category, "unresolved");
    // The kind is empty, so reading the overrides fails with an error instead of yielding a
    // classification without a kind.
    EXPECT_EQ(evrelle::testing::error_of([] { classification_overrides({{"x", {{"kind", ""}, {"region", "body"}}}}); }),
              "Classification overrides must contain Classification values.");

    model::ProjectRecord pictures = manuscript({"# One", "a", "", "caption"});
    const QString image_id = "11111111-0000-4000-8000-000000000001";
    // The picture's bytes live in the record under "images/" and its id; the runs below refer to
    // the id alone.
    pictures.extra.set("images/" + to_std(image_id), evrelle::testing::picture_bytes({40, 20}));
    pictures.blocks[2]["runs"] = Json::array({{{"image", {{"id", to_std(image_id)}, {"altText", "A map"}}}, {"link", "https://example.org/map"}}});
    // The picture is appended after the word "caption" in the same paragraph. This is what brings
    // the "Image needs a separate paragraph" finding below.
    pictures.blocks[3]["runs"].push_back({{"image", {{"id", to_std(image_id)}}}});
    pictures.blocks[1]["paragraph"] = {{"alignment", 4}};
    const Book illustrated = parse(pictures);
    const Section& s = illustrated.sections[0];
    // Block 3 gives two elements, its text and then its picture, while block 2 holds a picture
    // alone and gives just the graphic.
    EXPECT_EQ(kinds(s), (QStringList{"ChapterOpeningParagraph", "GraphicElement", "BodyParagraph", "GraphicElement"}));
    // The block id is part of the graphic's id, which keeps the two uses of this one picture
    // apart.
    EXPECT_EQ(s.elements[1].id, "source:" + block_id(2) + ":graphic:" + image_id + ":1");
    EXPECT_EQ(s.elements[1].alt_text, "A map");
    // The picture's link goes with it; the unlinked one has no runs.
    EXPECT_EQ(s.elements[1].runs, Json::array({{{"text", ""}, {"link", "https://example.org/map"}}}));
    EXPECT_EQ(s.elements[3].runs, Json::array());
    EXPECT_EQ(s.elements[0].heading_format, Json({{"alignment", 4}}));
    // The picture is shown twice but listed once, with its width of 40 read from the stored bytes.
    ASSERT_EQ(illustrated.assets.size(), 1u);
    EXPECT_EQ(illustrated.assets[0].intrinsic_width, 40);
    EXPECT_EQ(issue(illustrated, "unsupported").title, "Image needs a separate paragraph");
    EXPECT_TRUE(rules(illustrated).contains("passage-alignment"));

    // A combined decision makes the next heading a secondary one, until that block is edited.
    model::ProjectRecord combined = manuscript({"# Part One", "# The Crossing", "Prose."});
    // The decision is stored under the first heading and names the second one. It holds a
    // fingerprint for each of them, so an edit to either can be noticed.
    combined.settings["publishing"] = {
        {"version", 1},
        {"reviewDecisions",
         {{to_std(block_id(0)),
           {{"fingerprint", to_std(digest(QStringLiteral("Part One")))}, {"role", "combined"},
            {"secondaryBlockId", to_std(block_id(1))}, {"secondaryFingerprint", to_std(digest(QStringLiteral("The Crossing")))}}}}}};
    const Book joined = parse(combined);
    ASSERT_EQ(joined.sections.size(), 1u);
    ASSERT_EQ(joined.sections[0].secondary_headings.size(), 1u);
    EXPECT_EQ(joined.sections[0].secondary_headings[0].provenance, "edition_review");
    EXPECT_EQ(joined.sections[0].secondary_headings[0].heading_group, block_id(0));
    EXPECT_EQ(joined.sections[0].heading.heading_group, block_id(0));
    // Only the second heading is edited. Its stored fingerprint fails to match, the decision
    // lapses, and the two top-level headings become two sections again.
    combined.blocks[1]["runs"][0]["text"] = "The Crossing, edited";
    EXPECT_EQ(parse(combined).sections.size(), 2u);

}

// A table becomes one "Table" element carrying its record and its cells' paragraphs row by row,
// with a caption paragraph beside it; only a picture in a cell is a finding.
TEST(Preflight, TablesBecomeOneElementWithTheirCaption) {
    std::vector<std::string> lines{"# One", "Before the table.", "Table 1. Sizes"};
    // The six cells become blocks 3 to 8. The fifth, block 7, is blank, to show that an empty cell
    // keeps its place.
    for (int n = 0; n < 6; ++n) lines.push_back(n == 4 ? "" : "cell" + std::to_string(n));
    lines.push_back("cell 5, second paragraph");
    lines.push_back("After the table.");
    model::ProjectRecord project = manuscript(lines);
    project.blocks[2]["paragraph"] = {{"style", "Table Caption"}};
    const Json spec = {{"rows", 2}, {"columns", 3}, {"headerRows", 1}, {"cells", Json::array()}};
    for (int n = 0; n < 7; ++n) {
        // There are seven paragraphs for six cells. Capping at 5 puts the last two, blocks 8 and
        // 9, into the same cell: 5 / 3 = 1 and 5 % 3 = 2, the third column of the second row.
        const int cell = std::min(n, 5);
        project.blocks[size_t(3 + n)]["tableCell"] = {{"tableId", "t1"}, {"row", cell / 3}, {"column", cell % 3}};
    }
    // The description of the whole table sits on its first cell's block, and the table element
    // takes its id from that same block.
    project.blocks[3]["tableSpec"] = spec;
    const Book book = parse(project);
    EXPECT_FALSE(blocked(book));
    EXPECT_FALSE(rules(book).contains("unsupported"));
    ASSERT_EQ(book.sections.size(), 1u);
    const Section& chapter = book.sections[0];
    // The caption is not an element in the list; it is carried inside the table's record.
    EXPECT_EQ(kinds(chapter), (QStringList{"ChapterOpeningParagraph", "Table", "BodyParagraph"}));
    const Element& table = chapter.elements[1];
    EXPECT_EQ(table.id, "source:" + block_id(3));
    // Tabs separate cells and newlines separate rows. The empty cell leaves two tabs in a row, and
    // the second paragraph of the last cell follows after one more tab.
    EXPECT_EQ(table.text, "cell0\tcell1\tcell2\ncell3\t\tcell5\tcell 5, second paragraph");
    ASSERT_TRUE(table.table);
    EXPECT_EQ((*table.table)["spec"], spec);
    EXPECT_EQ((*table.table)["caption"]["text"], "Table 1. Sizes");
    EXPECT_EQ((*table.table)["caption"]["position"], "above");
    const Json& cells = (*table.table)["cells"];
    ASSERT_EQ(cells.size(), 6u) << "the empty cell stays a cell";
    EXPECT_EQ(cells[5]["paragraphs"].size(), 2u);
    EXPECT_EQ(cells[5]["paragraphs"][1]["text"], "cell 5, second paragraph");
    EXPECT_EQ(cells[4]["paragraphs"][0]["text"], "");

    // A caption after the table goes with it too; a chapter holding only a table has body text.
    model::ProjectRecord after = manuscript({"# One", "x", "Table 2. Below", "# Two", "Text."});
    // A table of a single cell, described on the same block, as that block is both the first and
    // the last of the table.
    after.blocks[1]["tableCell"] = {{"tableId", "t2"}, {"row", 0}, {"column", 0}};
    after.blocks[1]["tableSpec"] = {{"rows", 1}, {"columns", 1}};
    // Its wording alone names it a caption: a Word file may have lost the caption style.
    const Book below = parse(after);
    EXPECT_FALSE(blocked(below)) << rules(below).join(' ').toStdString();
    ASSERT_EQ(below.sections[0].elements.size(), 1u);
    EXPECT_EQ((*below.sections[0].elements[0].table)["caption"]["position"], "below");

    // A picture in a cell (a note icon) travels with its cell, with its link, and is an asset of the book.
    const std::string icon = "11111111-0000-4000-8000-000000000001";
    project.extra.set("images/" + icon, evrelle::testing::picture_bytes({20, 20}));
    // Block 4 is the second cell of the first row, so the pictures turn up in cells[1] below. The
    // second run repeats the icon without alternative text or width but with a link.
    project.blocks[4]["runs"].push_back({{"image", {{"id", icon}, {"altText", "Tip"}, {"width", 300}}}});
    project.blocks[4]["runs"].push_back({{"image", {{"id", icon}}}, {"link", "https://example.org/tip"}});
    const Book pictured = parse(project);
    EXPECT_FALSE(blocked(pictured)) << rules(pictured).join(' ').toStdString();
    const Json& carried = (*pictured.sections[0].elements[1].table)["cells"][1]["paragraphs"][0];
    // Alternative text that was not given becomes an empty string, while a width or link that was
    // not given is left out altogether.
    EXPECT_EQ(carried["images"], Json::array({{{"id", icon}, {"altText", "Tip"}, {"width", 300.0}},
                                              {{"id", icon}, {"altText", ""}, {"link", "https://example.org/tip"}}}));
    // Both runs use the same icon, so the book lists one asset.
    ASSERT_EQ(pictured.assets.size(), 1u);
    EXPECT_EQ(pictured.assets[0].intrinsic_width, 20);

    // Only a cell no table can lay out refuses the table, naming the cell, why, and the heading the
    // table stands under.
    struct Refused {
        const char* name;
        // Spoils a fresh copy of the record in one way, so the cases do not build on one another.
        std::function<void(model::ProjectRecord&)> change;
        // The words the finding's message must begin with. Rows and columns are counted from 1
        // there, while the record counts from 0.
        const char* sentence;
    };
    // The first two cases spoil the icon shown in block 4, row 0 and column 1 of the record, hence
    // "row 1, column 2". The text box goes into block 8, row 1 and column 2, hence "row 2, column
    // 3".
    const std::vector<Refused> refusals{
        {"missing picture", [&](model::ProjectRecord& p) { p.extra.remove("images/" + icon); },
         "The picture in row 1, column 2 of this table is missing from the project."},
        {"damaged picture", [&](model::ProjectRecord& p) { p.extra.set("images/" + icon, QByteArray("not a picture")); },
         "The picture in row 1, column 2 of this table is damaged or uses an unsupported format."},
        {"text box", [](model::ProjectRecord& p) { p.blocks[8]["runs"].push_back({{"textBox", {{"id", "box"}}}}); },
         "The cell in row 2, column 3 of this table holds a text box, which a table in the book cannot lay out."},
    };
    for (const Refused& c : refusals) {
        SCOPED_TRACE(c.name);
        model::ProjectRecord changed = project;
        // A subheading right above the table, apart from any chapter heading's group.
        changed.blocks[0]["paragraph"] = Json::object();
        // Block 0 has just lost its heading style, so this paragraph is now the only styled
        // heading above the table. That is why the finding's location below is "Before the table."
        changed.blocks[1]["paragraph"] = {{"styleId", "heading2"}};
        c.change(changed);
        const Book refused = parse(changed);
        // Findings are picked by title, since the changed record raises others as well.
        std::vector<Issue> tables;
        for (const Issue& each : refused.issues)
            if (each.title == QLatin1String("Table cannot be included in this book layout")) tables.push_back(each);
        // One finding per table: in the picture cases the cell shows the bad icon twice, and it is
        // still reported once.
        ASSERT_EQ(tables.size(), 1u);
        // The finding points at the table's first block, not at the cell at fault, which only the
        // message names.
        EXPECT_EQ(tables[0].source->block_id, block_id(3));
        EXPECT_TRUE(tables[0].message.startsWith(c.sentence)) << tables[0].message.toStdString();
        EXPECT_TRUE(tables[0].message.endsWith("Then return to Format and choose Recheck Manuscript."));
        EXPECT_EQ(tables[0].location, "Before the table.");
    }
}

// Non-fiction chapters open with their first subsection or with their own contents list: both
// stay inside the chapter, and the book's contents page stays Format's own.
TEST(Preflight, ChaptersOpeningWithASubheadingOrTheirOwnContents) {
    // The two contents headings are plain paragraphs, one of them in capitals. The entries below
    // them repeat the wording of the real subheadings, so neither the headings nor the entries may
    // open sections of their own.
    const Book contents = parse(manuscript({"# Chapter 1. GNU/Linux tutorials", "Table of Contents", "1.1. Console basics",
                                            "1.2. Unix-like filesystem", "## 1.1. Console basics", "The console is a text screen.",
                                            "# Chapter 2. Package management", "TABLE OF CONTENTS", "2.1. Prerequisites",
                                            "## 2.1. Prerequisites", "Read this first."}));
    EXPECT_FALSE(blocked(contents)) << rules(contents).join(' ').toStdString();
    ASSERT_EQ(contents.sections.size(), 2u);
    for (const Section& chapter : contents.sections) {
        EXPECT_EQ(chapter.kind, "Chapter");
        EXPECT_EQ(chapter.region, "body");
        // Guards the access to the first element in the two lines after it.
        ASSERT_FALSE(chapter.elements.empty());
        EXPECT_EQ(chapter.elements[0].kind, "Heading");
        // Compared in lower case because the heading keeps the capitals it has in the manuscript.
        EXPECT_EQ(chapter.elements[0].text.toLower(), "table of contents");
    }

    // The first chapter heading is followed at once by two deeper headings, with no text between
    // them. The chapter counts the text under those subheadings as its own, so it is not reported
    // as empty.
    const Book subheading = parse(manuscript({"# Chapter 1. GNU/Linux tutorials", "## 1.1. Console basics",
                                              "### 1.1.1. The shell prompt", "Text of the section.", "# Chapter 2. Next",
                                              "## 2.1. First", "Body."}));
    EXPECT_FALSE(blocked(subheading)) << rules(subheading).join(' ').toStdString();
    // "1.1." and "2.1." stay within their chapters; had they opened sections, there would be more
    // than two.
    EXPECT_EQ(subheading.sections.size(), 2u);

    // Before any chapter, a contents heading is still the book's front matter.
    const Book front = parse(manuscript({"# Table of Contents", "One", "# Chapter 1", "Text."}));
    EXPECT_EQ(front.sections[0].region, "front");
}

// A manual made from a web page: one top heading, its title, above the headings of its chapters.
// The next level down opens the chapters, and the one below it their sections.
TEST(Preflight, ChaptersUnderOneTitleHeading) {
    // Collects the heading texts of chapters alone, so front matter made from the title does not
    // show up in the comparison.
    const auto chapters = [](const Book& book) {
        QStringList found;
        for (const Section& section : book.sections)
            if (section.kind == QLatin1String("Chapter")) found << section.heading.text;
        return found;
    };
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        QStringList chapters;
    };
    // In these cases a top level with a single heading, standing first, gives way to the next one
    // down until a level has several. "Manual" and "Reference" are each alone at their level, so
    // "Options" and "Files" become the chapters. "Title" keeps its place because only one heading
    // follows in the whole text, and "Appendix" because it comes after the others.
    const Case cases[] = {
        {"a title above its chapters",
         {"# ccache(1)", "version 4.7.5", "## Name", "ccache - a fast compiler cache", "## Configuration", "Read first.",
          "### Boolean values", "True or false.", "## Author", "Written by many."},
         {"Name", "Configuration", "Author"}},
        {"a title above a part above its chapters",
         {"# Manual", "## Reference", "### Options", "Text.", "### Files", "Text."},
         {"Options", "Files"}},
        {"chapters at the top level", {"# One", "Text.", "## Part", "Text.", "# Two", "Text."}, {"One", "Two"}},
        {"a lone top heading after the others", {"## One", "Text.", "## Two", "Text.", "# Appendix", "Text."},
         {"Appendix"}},
        {"one heading under the title", {"# Title", "## Only", "Text."}, {"Title"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Book book = parse(manuscript(c.lines));
        EXPECT_FALSE(blocked(book)) << rules(book).join(' ').toStdString();
        EXPECT_EQ(chapters(book), c.chapters);
    }
    // The title stays, as a heading of the material before the first chapter; a section of a
    // chapter is a heading inside it.
    const Book manual = parse(manuscript(cases[0].lines));
    // The front material and the three chapters, which puts "Configuration" at index 2.
    ASSERT_EQ(manual.sections.size(), 4u);
    EXPECT_EQ(manual.sections[0].region, "front");
    ASSERT_FALSE(manual.sections[0].elements.empty());
    EXPECT_EQ(manual.sections[0].elements[0].kind, "Heading");
    EXPECT_EQ(manual.sections[0].elements[0].text, "ccache(1)");
    const Section& configuration = manual.sections[2];
    ASSERT_EQ(kinds(configuration), QStringList({"ChapterOpeningParagraph", "Heading", "SectionOpeningParagraph"}));
    // The heading is written with three # signs but has level 2: once the second level opens the
    // chapters, the levels inside them move up by one.
    EXPECT_EQ(configuration.elements[1].heading_level, 2);
}

// Checking again with the same verdicts re-reads no unchanged picture and gives the same book; a
// changed or broken picture is checked afresh.
TEST(Preflight, RemembersPictureChecksByTheirBytes) {
    model::ProjectRecord project = manuscript({"# One", "", "a", ""});
    const std::string first = "images/11111111-0000-4000-8000-000000000001";
    const std::string second = "images/11111111-0000-4000-8000-000000000002";
    project.extra.set(first, evrelle::testing::picture_bytes({40, 20}));
    project.extra.set(second, QByteArray("not a picture"));
    // The first seven characters are "images/", so the rest of the key is the picture's id.
    project.blocks[1]["runs"] = Json::array({{{"image", {{"id", first.substr(7)}}}}});
    project.blocks[3]["runs"] = Json::array({{{"image", {{"id", second.substr(7)}}}}});

    // Kept by the caller and passed by pointer, so that what one parse learns about the pictures
    // is there for the next.
    ImageVerdicts verdicts;
    // The book is compared in its mapped form, which takes in its sections and findings in one
    // comparison.
    const Json once = to_map(parse(project, std::nullopt, std::nullopt, &verdicts));
    EXPECT_EQ(verdicts.checks(), 2);
    EXPECT_EQ(to_map(parse(project, std::nullopt, std::nullopt, &verdicts)), once);
    // The count has not moved, so the verdict on the broken picture is remembered just like the
    // one on the good picture.
    EXPECT_EQ(verdicts.checks(), 2);
    // Parsing without remembered verdicts must give the same book; they may save work but not
    // change the result.
    EXPECT_EQ(to_map(parse(project)), once);

    project.extra.set(second, evrelle::testing::picture_bytes({30, 30}));
    const Book mended = parse(project, std::nullopt, std::nullopt, &verdicts);
    // Only the second picture has new bytes, so one more check is made, 2 + 1 = 3. The id is
    // unchanged, which shows that a verdict does not hang on the id alone.
    EXPECT_EQ(verdicts.checks(), 3);
    EXPECT_EQ(mended.assets.size(), 2u);
}

// The structure alone, as manuscript preparation reads it: the same sections and findings as the
// whole parse, less the repetition findings (which never block) and the content revision.
TEST(Preflight, TheStructureAloneHasTheWholeParsesSectionsAndFindings) {
    // A larger generated manuscript with tables, repetitions and speech, so that the two ways of
    // parsing are compared on more than a handful of blocks.
    const model::ProjectRecord project = evrelle::testing::generate_manuscript(
        {.chapters = 6, .words = 6000, .tables = true, .repetitions = 20, .speech = true});
    const Book whole = parse(project);
    const Book structure = parse_structure(project);
    EXPECT_TRUE(structure.source_revision.isEmpty());
    EXPECT_EQ(structure.sections, whole.sections);
    // Collects the other findings in their order, because the comparison at the end is of whole
    // lists.
    std::vector<Issue> kept;
    int repetitions = 0;
    for (const Issue& found : whole.issues) {
        if (found.rule != QLatin1String("adjacent_repetition")) {
            kept.push_back(found);
            continue;
        }
        ++repetitions;
        EXPECT_NE(found.severity, QLatin1String("BLOCKING"));
    }
    // Without this, a manuscript that produced no repetitions would let the test pass without
    // showing that any are left out.
    EXPECT_GT(repetitions, 0) << "the manuscript has repetition findings to leave out";
    EXPECT_EQ(structure.issues, kept);
}

// Wording alone makes a heading only of a short line that is no sentence; a paragraph whose
// section the author set to standard content stays a paragraph, while a styled heading so set
// keeps its section.
TEST(Preflight, HeadingsByWordingAreShortLinesAndTheAuthorsChoiceHolds) {
    struct Case {
        const char* text;
        bool heading;
    };
    // The second line is short yet a sentence, so length alone does not decide. The third ends in
    // a full stop and is still a heading, so the stop alone does not decide either.
    for (const Case& c : {Case{"Chapter 1 focuses on a non-technical presentation of the Debian project and describes its "
                               "goals and its organization.", false},
                          Case{"Chapter 3 covers the basics.", false},
                          Case{"Chapter 12. The Storm.", true},
                          Case{"Chapter Four: The Storm", true}}) {
        SCOPED_TRACE(c.text);
        const Book book = parse(manuscript({"# One", "Prose.", c.text, "More prose."}));
        // Block 0 always opens one section, so a second one means the tested line was taken as a
        // heading.
        EXPECT_EQ(book.sections.size(), c.heading ? 2u : 1u);
        if (!c.heading) {
            EXPECT_EQ(book.sections[0].elements.back().text, "More prose.");
        }
    }

    const model::ProjectRecord named = manuscript({"# One", "Prose.", "Chapter 2", "More prose."});
    // The override uses the id the section would have had if the line had become a heading. That
    // is how a choice can apply to a section the parser then does not make.
    const Book kept = parse(named, ClassificationOverrides{{"section:" + block_id(2), Classification("StandardContent", "body")}});
    ASSERT_EQ(kept.sections.size(), 1u);
    EXPECT_EQ(kinds(kept.sections[0]), (QStringList{"ChapterOpeningParagraph", "BodyParagraph", "BodyParagraph"}));
    EXPECT_EQ(kept.sections[0].elements[1].text, "Chapter 2");
    // No section with this id is left, but the override did its work on the paragraph, so it is
    // not reported as an orphan.
    EXPECT_FALSE(rules(kept).contains("orphan-classification"));

    const model::ProjectRecord styled_heading = manuscript({"# One", "Prose.", "# Notes", "More prose."});
    // The same override on a styled heading only changes the kind: the section remains, now as
    // StandardContent.
    const Book section_kept =
        parse(styled_heading, ClassificationOverrides{{"section:" + block_id(2), Classification("StandardContent", "body")}});
    ASSERT_EQ(section_kept.sections.size(), 2u);
    EXPECT_EQ(section_kept.sections[1].kind, "StandardContent");
}
