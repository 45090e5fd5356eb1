/*
 * Checks the sequence matcher against results worked out by hand, then against Python's difflib on
 * generated strings. Most checks turn a match into one line of text with operations_text, so a
 * failure shows the whole edit script. The small cases fix the tie rules, the ratio and the block
 * list, and a separate test fixes the length from which popular items stop starting matches. The
 * comparison sends 60 string pairs through one Python process and pairs the answers up by line
 * number.
 */
#include "common/sequence_matcher.h"
#include "support/test_support.h"

#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

using namespace evrelle;

namespace {

// Operations as difflib-style text: "equal 0 4 0 4|replace ...", easy to read in a failure.
std::string operations_text(const SequenceMatch& match) {
    // Each operation becomes its tag and the half-open ranges i1 to i2 in the first sequence and
    // j1 to j2 in the second. A match without operations gives an empty string.
    std::string text;
    for (const EditOperation& op : match.operations()) {
        if (!text.empty()) text += '|';
        text += std::string(tag_name(op.tag)) + ' ' + std::to_string(op.i1) + ' ' + std::to_string(op.i2) + ' ' +
                std::to_string(op.j1) + ' ' + std::to_string(op.j2);
    }
    return text;
}

SequenceMatch match_text(const std::string& a, const std::string& b, bool heuristic = true) {
    return match_sequences(a, b, MatcherOptions{heuristic});
}

}  // namespace

TEST(SequenceMatcher, OperationsAndRatiosOfSmallCases) {
    struct Case {
        const char *a, *b, *operations;
        // Twice the matched length over the summed lengths: abxcd and abcd share 4 items, so 8 /
        // (5 + 4). Two empty sequences count as equal and give 1.
        double ratio;
    };
    // In the last case the longest run begins at the final e of "volatile", so the insertion is "e
    // volatil", 6 to 15, and not a whole word.
    const Case cases[] = {
        {"", "", "", 1.0},
        {"abc", "", "delete 0 3 0 0", 0.0},
        {"", "abc", "insert 0 0 0 3", 0.0},
        {"abcd", "abcd", "equal 0 4 0 4", 1.0},
        {"abc", "xyz", "replace 0 3 0 3", 0.0},
        // Longest first; ties go to the earliest start in the first sequence, then the second.
        {"abxcd", "abcd", "equal 0 2 0 2|delete 2 3 2 2|equal 3 5 2 4", 8.0 / 9},
        {"ab", "ba", "insert 0 0 0 1|equal 0 1 1 2|delete 1 2 2 2", 0.5},
        {"aaa", "aa", "equal 0 2 0 2|delete 2 3 2 2", 0.8},
        {"qabxcd", "abycdf", "delete 0 1 0 0|equal 1 3 0 2|replace 3 4 2 3|equal 4 6 3 5|insert 6 6 5 6", 8.0 / 12},
        {"private Thread currentThread;", "private volatile Thread currentThread;",
         "equal 0 6 0 6|insert 6 6 6 15|equal 6 29 15 38", 58.0 / 67},
    };
    for (const Case& c : cases) {
        const SequenceMatch match = match_text(c.a, c.b);
        EXPECT_EQ(operations_text(match), c.operations) << c.a << " / " << c.b;
        EXPECT_DOUBLE_EQ(match.ratio(), c.ratio) << c.a << " / " << c.b;
    }
}

TEST(SequenceMatcher, AdjacentBlocksAreJoinedAndTheLastIsEmpty) {
    const SequenceMatch match = match_text("abcxdef", "abcdef");
    // The closing block has length 0 and stands at the two lengths, 7 and 6.
    EXPECT_EQ(match.blocks, (std::vector<MatchingBlock>{{0, 0, 3}, {4, 3, 3}, {7, 6, 0}}));
    // Ids of any hashable kind.
    const std::vector<std::string> older{"id1", "id2", "id3"}, newer{"id1", "id9", "id3"};
    EXPECT_EQ(operations_text(match_sequences(older, newer)), "equal 0 1 0 1|replace 1 2 1 2|equal 2 3 2 3");
}

TEST(SequenceMatcher, PopularItemsStartNoMatchFrom200ItemsOn) {
    // "x" fills the second sequence: with 199 items it is matched; with 200 it is popular, starts
    // no match, and only grows a match that a rarer item started.
    for (const size_t length : {size_t(199), size_t(200)}) {
        const std::string b(length, 'x');
        const SequenceMatch with = match_text("axxxx", b, true);
        const SequenceMatch without = match_text("axxxx", b, false);
        EXPECT_EQ(without.blocks.front(), (MatchingBlock{1, 0, 4})) << length;
        if (length == 199)
            EXPECT_EQ(with.blocks, without.blocks);
        else
            EXPECT_EQ(with.blocks, (std::vector<MatchingBlock>{{5, 200, 0}}));
    }
    std::string b(200, 'x');
    // The lone y starts the match at 2 and 100; growing over two popular x on each side moves the
    // start to 0 and 98 and the length to 5.
    b[100] = 'y';
    const SequenceMatch grown = match_text("xxyxx", b, true);
    EXPECT_EQ(grown.blocks.front(), (MatchingBlock{0, 98, 5}));
    // At the limit itself (200 / 100 + 1 = 3 times) an item is not yet popular.
    std::string three(197, 'z');
    three += "xxx";
    EXPECT_EQ(match_text("xxx", three, true).blocks.front(), (MatchingBlock{0, 197, 3}));
}

// The standard library matcher of python3 is the reference: random sequences over small
// alphabets, so there are many ties and repeats, some long enough for the heuristic.
TEST(SequenceMatcher, AgreesWithPythonsMatcher) {
    const QString python = evrelle::testing::find_tool("python3");
    if (python.isEmpty()) GTEST_SKIP() << "python3 is not installed; the comparison with difflib was skipped";
    std::mt19937 random(7);
    QStringList input;
    std::vector<std::string> expected_by_us;
    for (int round = 0; round < 60; ++round) {
        const int alphabet = 2 + int(random() % 6);
        // Rounds from 40 on reach 399 items, so some pass the 200 at which the heuristic begins;
        // earlier rounds stay below 30.
        const size_t la = random() % (round < 40 ? 30 : 400), lb = random() % (round < 40 ? 30 : 400);
        std::string a, b;
        for (size_t i = 0; i < la; ++i) a += char('a' + random() % alphabet);
        for (size_t i = 0; i < lb; ++i) b += char('a' + random() % alphabet);
        const bool heuristic = round % 2 == 0;
        // The strings hold letters only, so a space can part the fields; an empty string leaves an
        // empty field, which the script's split(' ') keeps.
        input << QString::fromStdString(a + " " + b + " " + (heuristic ? "1" : "0"));
        expected_by_us.push_back(operations_text(match_text(a, b, heuristic)));
    }
    const char* script =
        "import difflib, sys\n"
        "for line in sys.stdin.read().split('\\n'):\n"
        "    if not line: continue\n"
        "    a, b, h = line.split(' ')\n"
        "    m = difflib.SequenceMatcher(None, a, b, autojunk=h == '1')\n"
        "    print('|'.join('%s %d %d %d %d' % op for op in m.get_opcodes()))\n";
    QProcess process;
    process.start(python, {"-c", script});
    ASSERT_TRUE(process.waitForStarted(10000));
    process.write((input.join('\n') + '\n').toUtf8());
    // The script reads stdin to its end, so without this it would never start comparing.
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(30000));
    const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n');
    // The final newline adds one empty element, hence at least. Two empty strings print an empty
    // line, which keeps the numbering in step.
    ASSERT_GE(lines.size(), int(expected_by_us.size()));
    for (size_t i = 0; i < expected_by_us.size(); ++i)
        EXPECT_EQ(expected_by_us[i], lines[int(i)].toStdString()) << input[int(i)].toStdString();
}
