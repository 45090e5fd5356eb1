/*
 * Covers the repair of short last lines and the insertion of soft hyphens from a dictionary. The
 * runt tests fabricate text layouts with chosen line lengths and fills, judge them directly, then
 * hand them to correct together with a stub that records each trial and returns a prepared
 * candidate. A further test pins the Qt behaviour that lets a justified layout be measured without
 * a left-aligned twin. The hyphenation tests follow a language tag from dictionary lookup through
 * the text and runs of an element to the warnings of a layout.
 */
#include "print_layout/layout_fixtures.h"
#include "publishing/print/hyphenation.h"
#include "publishing/print/runts.h"

#include <QTextLine>
#include <gtest/gtest.h>

using namespace evrelle;
using namespace evrelle::publishing;
using namespace evrelle::publishing::testing;

namespace {

// A layout whose lines take `count` code units each at the given fill of their width.
std::unique_ptr<QTextLayout> lines_of(const QString& text, const std::vector<std::pair<int, double>>& lines,
                                      Qt::Alignment alignment = Qt::AlignLeft) {
    const QFont font = font_for(QStringLiteral("EB Garamond"), 12);
    std::vector<double> natural;
    {
        // A line's width can only be derived from its fill once its natural width is known, so a
        // first layout breaks the text by column count alone and is measured. The counts must
        // leave text for every entry, since the second pass reads one natural width per entry.
        QTextLayout probe(text, font);
        probe.beginLayout();
        for (const auto& [count, fill] : lines) probe.createLine().setNumColumns(count);
        probe.endLayout();
        for (int i = 0; i < probe.lineCount(); ++i) natural.push_back(probe.lineAt(i).naturalTextWidth());
    }
    auto layout = std::make_unique<QTextLayout>(text, font);
    layout->setTextOption(QTextOption(alignment));
    layout->beginLayout();
    // Width is natural width over fill: a line measuring 90 at fill 0.9 gets a width of 100, while
    // fill 1.2 gives 75 and makes the line overfull.
    for (size_t i = 0; i < lines.size(); ++i) layout->createLine().setNumColumns(lines[i].first, natural[i] / lines[i].second);
    layout->endLayout();
    return layout;
}

QString no_soft_hyphens(QString text) {
    return text.remove(QChar(0x00AD));
}

}  // namespace

TEST(Runts, Tests) {
    evrelle::testing::ensure_bundled_fonts();
    // There are 40 units before the last word, so a limit of 41 columns ends one unit inside it;
    // the line_text check below confirms that the break falls before the word and the second line
    // holds it whole.
    const QString one = QStringLiteral("The quiet river ran under lantern light tonight");  // last word: 7 units
    const QString pair14 = QStringLiteral("The quiet river ran under lantern abcdefg hijklmn");
    const QString pair15 = QStringLiteral("The quiet river ran under lantern abcdefg hijklmno");
    struct Case {
        const char* name;
        QString text;
        std::vector<std::pair<int, double>> lines;
        bool runt;
    };
    // The cases bracket the limits. A lone last word is a runt at 34% of the width but not at 36%,
    // and a single line is not one even at 10%. Two words at 29% count when they have 14 letters
    // together but not 15, unless the paragraph has three lines, where the letters no longer
    // matter.
    const Case cases[] = {
        {"one word at 34%", one, {{41, 0.9}, {7, 0.34}}, true},
        {"one word at 36%", one, {{41, 0.9}, {7, 0.36}}, false},
        {"one line", one, {{48, 0.1}}, false},
        {"two short words at 29%", pair14, {{35, 0.9}, {15, 0.29}}, true},
        {"two longer words at 29% in two lines", pair15, {{35, 0.9}, {16, 0.29}}, false},
        {"any last line at 29% in three lines", pair15, {{20, 0.9}, {15, 0.9}, {16, 0.29}}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(is_runt(*lines_of(c.text, c.lines)), c.runt) << c.name;

    // An apostrophe or a hyphen keeps a word in one piece, a comma is dropped, a soft hyphen
    // vanishes and a number counts as a word.
    EXPECT_EQ(words(QStringLiteral(u"don\u2019t stop, well-known ex\u00ADample 42")),
              (QStringList{QStringLiteral(u"don\u2019t"), "stop", "well-known", "example", "42"}));
    // This layout is a clear runt and is passed to every eligible call below, so each refusal must
    // come from the element.
    const auto runt = lines_of(one, {{41, 0.9}, {7, 0.3}});
    EXPECT_EQ(line_text(*runt, 1), "tonight");
    const auto element = [&](const QString& kind, const QString& text) { return paragraph("p", text, kind); };
    EXPECT_TRUE(eligible(element("BodyParagraph", one), *runt));
    // The word count is taken from the element's text, not from the layout, which still holds
    // eight words.
    EXPECT_FALSE(eligible(element("BodyParagraph", "Five words make no paragraph"), *runt));
    EXPECT_FALSE(eligible(element("ListItem", one), *runt));
    EXPECT_FALSE(eligible(element("BodyParagraph", one + "\tx"), *runt));
    EXPECT_FALSE(eligible(element("BodyParagraph", one + QChar(0x2028) + "x"), *runt));
    Element centred = element("BodyParagraph", one);
    centred.heading_format = {{"alignment", 4}};
    EXPECT_FALSE(eligible(centred, *runt));
    Element listed = element("BodyParagraph", one);
    // The kind stays BodyParagraph here; the list record alone is enough to refuse it.
    listed.listing = Json{{"level", 1}};
    EXPECT_FALSE(eligible(listed, *runt));
}

TEST(Runts, CorrectTriesInOrderAndKeepsTheFirstShaping) {
    evrelle::testing::ensure_bundled_fonts();
    const QString text = QStringLiteral("The quiet river ran under lantern light while old wanderers counted stones tonight");
    const Element element = paragraph("p", text);
    // Start of the last word: 82 units less the 7 of "tonight" is 75.
    const int last = int(text.size()) - 7;
    std::vector<std::pair<ForcedBreak, double>> calls;
    // Every candidate adds a line: all are refused and the given layout comes back.
    const MakeLayout adds_line = [&](const ForcedBreak& forced, double adjustment) {
        calls.emplace_back(forced, adjustment);
        // Both members hold the same breaks: the first is the layout to use, the second the one to
        // measure. They have four lines against the original's three.
        return Candidate{lines_of(text, {{20, 0.9}, {20, 0.9}, {20, 0.9}, {int(text.size()) - 60, 0.9}}),
                         lines_of(text, {{20, 0.9}, {20, 0.9}, {20, 0.9}, {int(text.size()) - 60, 0.9}})};
    };
    auto original = lines_of(text, {{41, 0.95}, {last - 41, 0.95}, {7, 0.2}}, Qt::AlignJustify);
    // Ownership moves into correct, so the address is kept to prove that the same object comes
    // back and not an equal copy.
    QTextLayout* given = original.get();
    RuntCounts counts;
    auto result = correct(element, std::move(original), adds_line, false, DEFAULT_POLICY, &counts);
    EXPECT_EQ(result.get(), given);
    ASSERT_GE(calls.size(), 4u);
    std::vector<double> tail;
    // The plain adjustments come last, after the forced breaks, with both tightenings tried before
    // either loosening.
    for (auto it = calls.end() - 4; it != calls.end(); ++it) {
        EXPECT_FALSE(it->first);
        tail.push_back(it->second);
    }
    EXPECT_EQ(tail, (std::vector<double>{-0.005, -0.01, 0.005, 0.01}));
    for (auto it = calls.begin(); it != calls.end() - 4; ++it) {
        ASSERT_TRUE(it->first);
        EXPECT_LE(it->first->first, 1);
        EXPECT_EQ(it->second, 0);
    }
    // Twelve forced breaks and four adjustments bound the work for one paragraph at 16 trials.
    EXPECT_LE(int(calls.size()) - 4, 12);
    EXPECT_EQ(counts.trials, int(calls.size()));
    EXPECT_EQ(counts.accepted, 0);

    // A tightening that pulls the runt onto the line before is taken.
    calls.clear();
    const MakeLayout tightens = [&](const ForcedBreak& forced, double adjustment) {
        calls.emplace_back(forced, adjustment);
        // Forced breaks arrive with adjustment 0, so they get an empty candidate too; correct has
        // to pass over it and go on to the tightenings.
        if (adjustment >= 0) return Candidate{};
        return Candidate{lines_of(text, {{41, 0.95}, {int(text.size()) - 41, 0.9}}, Qt::AlignJustify),
                         lines_of(text, {{41, 0.95}, {int(text.size()) - 41, 0.9}})};
    };
    auto accepted = correct(element, lines_of(text, {{41, 0.95}, {last - 41, 0.95}, {7, 0.2}}, Qt::AlignJustify), tightens);
    EXPECT_EQ(accepted->lineCount(), 2);
    // The search ends at the first candidate accepted, so -0.01 is not tried.
    EXPECT_EQ(calls.back().second, -0.005);
    EXPECT_EQ(accepted->text(), text);
}

// The print layout lets a justified candidate measure itself; that holds only while Qt breaks
// lines and takes natural widths before justifying them.
TEST(Runts, JustifiedLinesBreakAndMeasureAsLeftAligned) {
    evrelle::testing::ensure_bundled_fonts();
    const QString text = QStringLiteral(
        "The quiet river ran under lantern light while old wanderers counted stones, and the ferry\u00ADman "
        "waited by the landing with a coat of rain on his shoulders until the last of them had crossed.");
    struct Shaping {
        double width;
        double spacing;
        ForcedBreak forced;
    };
    // The set varies width, word spacing in both directions, and a forced break on the first or
    // second line, the inputs a runt trial can change.
    const Shaping shapings[] = {{180, 0, std::nullopt}, {260, 0, std::nullopt}, {260, 0.6, std::nullopt},
                                {260, -0.12, std::nullopt}, {260, 0, std::pair{1, 30}}, {331.5, 0, std::pair{0, 44}}};
    for (const Shaping& shaping : shapings) {
        const auto shape = [&](Qt::Alignment alignment) {
            QFont font = font_for(QStringLiteral("EB Garamond"), 12);
            font.setWordSpacing(shaping.spacing);
            auto layout = std::make_unique<QTextLayout>(text, font);
            QTextOption option(alignment);
            option.setUseDesignMetrics(true);
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            layout->setTextOption(option);
            layout->beginLayout();
            // The loop has no bound of its own: createLine returns an invalid line once the text
            // is used up.
            for (int index = 0;; ++index) {
                QTextLine line = layout->createLine();
                if (!line.isValid()) break;
                // A forced line takes its column count but is still given the full width, so
                // justification has the same measure to fill as on the other lines.
                if (shaping.forced && shaping.forced->first == index) line.setNumColumns(shaping.forced->second, shaping.width);
                else line.setLineWidth(shaping.width);
            }
            layout->endLayout();
            return layout;
        };
        const auto justified = shape(Qt::AlignJustify);
        const auto left = shape(Qt::AlignLeft);
        // The loop below indexes both layouts by the same line number, so a differing count has to
        // stop the test here.
        ASSERT_EQ(justified->lineCount(), left->lineCount()) << shaping.width;
        for (int i = 0; i < left->lineCount(); ++i) {
            EXPECT_EQ(justified->lineAt(i).textStart(), left->lineAt(i).textStart()) << shaping.width << " line " << i;
            EXPECT_EQ(justified->lineAt(i).textLength(), left->lineAt(i).textLength()) << shaping.width << " line " << i;
            EXPECT_DOUBLE_EQ(justified->lineAt(i).naturalTextWidth(), left->lineAt(i).naturalTextWidth())
                << shaping.width << " line " << i;
        }
    }

    // Without a measurement the output is judged on its own lines: one that leaves a line overfull
    // is still refused.
    const QString paragraph_text =
        QStringLiteral("The quiet river ran under lantern light while old wanderers counted stones tonight");
    const int last = int(paragraph_text.size()) - 7;
    // correct consumes the layout it is given, so each call needs a fresh one.
    const auto runt = [&] { return lines_of(paragraph_text, {{41, 0.95}, {last - 41, 0.95}, {7, 0.2}}, Qt::AlignJustify); };
    const Element element = paragraph("p", paragraph_text);
    const MakeLayout fits = [&](const ForcedBreak&, double) {
        // The second member is left out, so the justified output is measured itself.
        return Candidate{lines_of(paragraph_text, {{41, 0.95}, {int(paragraph_text.size()) - 41, 0.9}}, Qt::AlignJustify)};
    };
    EXPECT_EQ(correct(element, runt(), fits)->lineCount(), 2);
    const MakeLayout overfull = [&](const ForcedBreak&, double) {
        return Candidate{lines_of(paragraph_text, {{41, 1.2}, {int(paragraph_text.size()) - 41, 0.9}}, Qt::AlignJustify)};
    };
    // Three lines mean the original came back: the candidate has only two, but its first line is
    // 1.2 times as wide as its measure.
    EXPECT_EQ(correct(element, runt(), overfull)->lineCount(), 3);
}

// A null result stands for no dictionary; hyphenated then returns its element unchanged.
TEST(Hyphenation, Dictionaries) {
    EXPECT_TRUE(installed_dictionaries().contains("en_US"));
    EXPECT_TRUE(dictionary(""));
    EXPECT_TRUE(dictionary("en-US"));
    EXPECT_TRUE(dictionary("en-GB")) << "falls back to the general English patterns";
    // A tag is matched against the installed names only; it never reaches a path.
    for (const char* tag : {"../../etc/passwd", "en_US/../../x", "en/US", "xx-YY", "e", "english-language-tag", "en_US.dic"})
        EXPECT_FALSE(dictionary(tag)) << tag;
}

TEST(Hyphenation, SoftHyphensInTextAndRuns) {
    const Dictionary en = dictionary("en_US");
    ASSERT_TRUE(en);
    Element element = paragraph("p", "");
    const QString text = QString::fromUcs4(U"\U0001D11E extraordinary Extraordinary EXTRAORDINARY example well-understanding naïveté");
    element.text = text;
    // The clef takes two code units and the space one, so the cut at 12 falls after "extraordi"
    // and the second run begins with "nary". Offsets counted in whole characters would be off by
    // one from there on.
    element.runs = Json::array({Json{{"text", to_std(text.left(12))}, {"italic", true}}, Json{{"text", to_std(text.mid(12))}}});
    const Element result = hyphenated(element, en);
    EXPECT_EQ(no_soft_hyphens(result.text), text);
    QString joined;
    for (const Json& run : result.runs) joined += json_text(run, "text");
    // Text and runs must receive the same soft hyphens at the same places, or the formatting would
    // slide along the text.
    EXPECT_EQ(joined, result.text);
    EXPECT_TRUE(json_member(result.runs[0], "italic", null_json()).get<bool>());
    const QStringList parts = result.text.split(QLatin1Char(' '));
    EXPECT_TRUE(parts[1].contains(QChar(0x00AD))) << "a lower-case word of 13 letters after an astral character";
    EXPECT_TRUE(json_text(result.runs[0], "text").contains(QChar(0x00AD))) << "the word is cut by the runs";
    // Words with a capital and the seven-letter "example" stay whole.
    for (int i : {2, 3, 4}) EXPECT_FALSE(parts[i].contains(QChar(0x00AD))) << qPrintable(parts[i]);
    // The parts of a compound are treated separately: "understanding" is divided, "well" is not.
    EXPECT_TRUE(parts[5].section('-', 1).contains(QChar(0x00AD)));
    EXPECT_FALSE(parts[5].section('-', 0, 0).contains(QChar(0x00AD)));
    for (const QString& word : parts) {
        // section('-', -1) takes what follows the last hard hyphen, or the whole word if there is
        // none. A break must leave at least three letters at either end.
        const QStringList pieces = word.section('-', -1).split(QChar(0x00AD));
        if (pieces.size() < 2) continue;
        EXPECT_GE(pieces.front().size(), 3) << qPrintable(word);
        EXPECT_GE(pieces.back().size(), 3) << qPrintable(word);
    }

    for (const char* kind : {"Heading", "ListItem", "ReferenceEntry", "TableOfContentsEntry"}) {
        // The copy keeps the text that was divided above, so only its kind can prevent the
        // hyphens.
        Element other = element;
        other.kind = kind;
        EXPECT_EQ(hyphenated(other, en), other) << kind;
    }
    EXPECT_EQ(hyphenated(element, nullptr), element);
}

TEST(Hyphenation, LayoutWarnings) {
    const auto first_warning = [](const QString& language, const char* mode) {
        Json setup = print_setup();
        setup["hyphenation"] = mode;
        Book book = book_of({section("c", "Chapter", "body", {paragraph("p", prose(30))})});
        book.metadata.language = language;
        // Warnings are ready as soon as the layout is constructed, before any page is made, and
        // the one about hyphenation comes first.
        return PrintLayout(book, print_edition(setup)).warnings().front();
    };
    EXPECT_EQ(first_warning("en-US", "auto"), "Automatic dictionary hyphenation is enabled.");
    for (const char* language : {"xx", "../../tmp/x"})
        EXPECT_EQ(first_warning(language, "auto"),
                  "No local dictionary supports this book language. Only existing optional hyphens are honored.");
    EXPECT_EQ(first_warning("en-US", "off"), "Automatic dictionary hyphenation is off. Existing optional hyphens are honored.");

    Json long_title = print_setup();
    // Six repeats of 18 characters, less the trailing space, make a title of 107.
    long_title["title"] = to_std(QStringLiteral("A Very Long Title ").repeated(6).trimmed());
    const QStringList warnings =
        PrintLayout(book_of({section("c", "Chapter", "body", {paragraph("p", prose(30))})}), print_edition(long_title)).warnings();
    // The whole list is compared, so the order counts and an additional warning fails the test.
    EXPECT_EQ(warnings, (QStringList{"Automatic dictionary hyphenation is off. Existing optional hyphens are honored.",
                                     "Review the complete interior before uploading it.",
                                     "A book title or author name is too long for the running head. The page header will "
                                     "show a shortened version; metadata stays complete."}));
}
