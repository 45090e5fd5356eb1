// Lists through populate and capture: the record's `list` key as live toolkit lists and back.
#include "fixtures/paragraph_records.h"
#include "model/mapping/document.h"
#include "model/mapping/document_format.h"
#include "model/mapping/list_model.h"
#include "model/record/project.h"
#include "support/test_support.h"

#include "common/ids.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <gtest/gtest.h>

using namespace evrelle;
using namespace evrelle::model;
using evrelle::testing::list_record;
using evrelle::testing::paragraph_block;

namespace {

// The label of each paragraph ("" outside lists).
std::vector<QString> shown_labels(const QTextDocument& doc) {
    // A QTextDocument holds at least one block, so the result has one entry per paragraph and is
    // not empty. Tests can therefore compare it with a full list, and a paragraph that wrongly
    // joined or left a list shows up at its own position.
    std::vector<QString> shown;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
        shown.push_back(block.textList() ? lists::label(*block.textList(), block) : QString());
    return shown;
}

// googletest builds a new fixture object for each test, so every TEST_F starts with an empty
// document. Within one test the document is shared: what `populate` put there is still there for
// `shown_labels` and for a second `capture`.
class Lists : public ::testing::Test {
protected:
    // The record passed in serves twice, as the source for `populate` and as the earlier record
    // for `capture`. The document stays filled on return, and the tests read the labels from it
    // afterwards.
    ProjectRecord round_trip(const ProjectRecord& project) {
        populate(doc, project);
        return capture(doc, project);
    }
    QTextDocument doc;
};

// Levels are clamped to 1..8, so 0 gives indent 1 and 9 gives indent 8. The default styles repeat
// every three levels: number level 9 becomes 8, and (8 - 1) % 3 = 1 picks the second style, lower
// alpha. Bullet level 6 gives (6 - 1) % 3 = 2, the square. A number format is ignored on bullets,
// and an unknown one falls back to the style of the level.
TEST(ListModel, FormatForClampsLevelsAndChoosesStyles) {
    struct Case {
        const char* kind;
        int level;
        const char* number_format;
        double start;
        QTextListFormat::Style style;
        int indent;
        // Expected first number once the start is cut to a whole number and raised to at least 1:
        // 2.7 gives 2 and -3 gives 1.
        int first;
    } cases[] = {
        {"bullet", 1, "", 1, QTextListFormat::ListDisc, 1, 1},
        {"bullet", 5, "", 1, QTextListFormat::ListCircle, 5, 1},
        {"bullet", 6, "upperRoman", 1, QTextListFormat::ListSquare, 6, 1},
        {"number", 0, "", 1, QTextListFormat::ListDecimal, 1, 1},
        {"number", 9, "", 1, QTextListFormat::ListLowerAlpha, 8, 1},
        {"number", 3, "", 2.7, QTextListFormat::ListLowerRoman, 3, 2},
        {"number", 1, "upperLetter", -3, QTextListFormat::ListUpperAlpha, 1, 1},
        {"number", 2, "nonsense", 5, QTextListFormat::ListLowerAlpha, 2, 5},
        {"other", 1, "", 1, QTextListFormat::ListDecimal, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.kind << " " << c.level << " " << c.number_format);
        const QTextListFormat format = lists::format_for(QString::fromLatin1(c.kind), c.level, QStringLiteral("L"),
                                                         c.start, QString::fromLatin1(c.number_format));
        EXPECT_EQ(format.style(), c.style);
        EXPECT_EQ(format.indent(), c.indent);
        EXPECT_EQ(lists::first_number(format), c.first);
        EXPECT_EQ(format.stringProperty(slot::LIST_ID), QStringLiteral("L"));
        // The kind is read back from the format alone. An unknown kind such as "other" has become
        // a decimal list, so it reads back as "number".
        EXPECT_EQ(lists::kind(format), QLatin1String(c.kind) == QLatin1String("bullet") ? "bullet" : "number");
    }
}

TEST_F(Lists, RecordKeysShowAndCaptureByTheirRules) {
    const std::string id = to_std(uid());
    // Takes the keys by value and adds the common id. Rows that do not go through it lack the id
    // on purpose or are not maps at all.
    auto list = [&](Json keys) {
        keys["id"] = id;
        return keys;
    };
    struct Case {
        const char* name;
        Json stored;
        QString label;    // of the single item
        // Capture writes a settled form, not the stored one. The level is the clamped one, a
        // numbered list names its format even if the record did not, a bullet list drops the
        // format, and a start below 1 disappears while 5 stays.
        Json captured;
    } cases[] = {
        {"level 9", list({{"level", 9}, {"style", "number"}}), "a.",
         list({{"level", 8}, {"style", "number"}, {"numberFormat", "lowerLetter"}})},
        {"level 2 without format", list({{"level", 2}, {"style", "number"}}), "a.",
         list({{"level", 2}, {"style", "number"}, {"numberFormat", "lowerLetter"}})},
        {"upper roman", list({{"level", 1}, {"style", "number"}, {"numberFormat", "upperRoman"}}), "I.",
         list({{"level", 1}, {"style", "number"}, {"numberFormat", "upperRoman"}})},
        {"roman on bullets", list({{"level", 1}, {"style", "bullet"}, {"numberFormat", "upperRoman"}}), "\u2022",
         list({{"level", 1}, {"style", "bullet"}})},
        {"third-level bullet", list({{"level", 3}, {"style", "bullet"}}), "\u25AA", list({{"level", 3}, {"style", "bullet"}})},
        {"start 0", list({{"level", 1}, {"style", "number"}, {"start", 0}}), "1.",
         list({{"level", 1}, {"style", "number"}, {"numberFormat", "decimal"}})},
        {"start -3", list({{"level", 1}, {"style", "number"}, {"start", -3}}), "1.",
         list({{"level", 1}, {"style", "number"}, {"numberFormat", "decimal"}})},
        {"start 5", list({{"level", 3}, {"style", "number"}, {"start", 5}}), "v.",
         list({{"level", 3}, {"style", "number"}, {"start", 5}, {"numberFormat", "lowerRoman"}})},
        // Unreadable list data never stops an open: the paragraph stays outside lists, its key kept.
        {"not a map", Json("bullet"), "", Json("bullet")},
        {"null", Json(nullptr), "", Json(nullptr)},
        {"no id", {{"level", 1}, {"style", "bullet"}}, "", {{"level", 1}, {"style", "bullet"}}},
        {"level as text", list({{"level", "2"}, {"style", "bullet"}}), "", list({{"level", "2"}, {"style", "bullet"}})},
        {"style as number", list({{"level", 1}, {"style", 1}}), "", list({{"level", 1}, {"style", 1}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectRecord project = list_record({});
        Json block = paragraph_block(QStringLiteral("only"));
        // Assigned as it is, since some rows store a string or null where a map belongs.
        block["list"] = c.stored;
        project.blocks.push_back(block);
        const ProjectRecord captured = round_trip(project);
        EXPECT_EQ(shown_labels(doc), std::vector<QString>{c.label});
        EXPECT_EQ(captured.blocks[0]["list"], c.captured);

        // Populated again from what was captured, it shows the same.
        populate(doc, captured);
        // The settled form must be stable: level 9 was captured as 8 with "lowerLetter" and still
        // shows "a.".
        EXPECT_EQ(shown_labels(doc), std::vector<QString>{c.label});
    }
}

TEST_F(Lists, ItemsJoinTheListOfTheirIdLevelAndStyle) {
    const std::string a = to_std(uid()), b = to_std(uid());
    // The number format is spelled out to match the default of the level, because capture would
    // add it anyway. That lets the stored and captured keys be compared without adjustment.
    auto item = [](const std::string& id, int level, const char* style) {
        return Json{{"id", id}, {"level", level}, {"style", style}, {"numberFormat", level == 1 ? "decimal" : "lowerLetter"}};
    };
    // Levels alternating within one list; then two adjacent lists of the same level and style.
    const ProjectRecord project = list_record({item(a, 1, "number"), item(a, 2, "number"), item(a, 1, "number"),
                                             item(a, 2, "number"), item(b, 1, "number"), item(b, 1, "number"),
                                             nullptr, item(a, 1, "number")});
    const ProjectRecord captured = round_trip(project);
    // List a, level 1, holds paragraphs 0, 2 and 7 and counts 1, 2, 3, even across list b and a
    // plain paragraph. Its level 2 counts a, b on its own. List b starts again at 1 although it
    // has the same level and style as the items of a.
    EXPECT_EQ(shown_labels(doc), (std::vector<QString>{"1.", "a.", "2.", "b.", "1.", "2.", "", "3."}));
    for (size_t i = 0; i < project.blocks.size(); ++i) {
        SCOPED_TRACE(i);
        // The default makes a missing key equal to null, so the plain paragraph matches whichever
        // of the two forms each side has.
        EXPECT_EQ(captured.blocks[i].value("list", Json()), project.blocks[i].value("list", Json()));
    }
}

TEST_F(Lists, ListsWithoutAnIdGetOneSharedIdAtCapture) {
    // As a list pasted from another program arrives: toolkit lists without identity.
    populate(doc, list_record({nullptr, nullptr, nullptr, nullptr}));
    QTextCursor cursor(doc.begin());
    QTextListFormat plain;
    plain.setStyle(QTextListFormat::ListDecimal);
    // `createList` takes in the cursor's paragraph, number 0. Paragraphs 2 and 3 are added next
    // and 3 is removed again, while 1 never belongs to the list.
    QTextList* list = cursor.createList(plain);
    list->add(doc.findBlockByNumber(2));
    list->add(doc.findBlockByNumber(3));
    doc.findBlockByNumber(3).textList()->remove(doc.findBlockByNumber(3));

    // The earlier record has no paragraphs, so the id cannot come from there and has to be made
    // during capture.
    const ProjectRecord first = capture(doc, list_record({}));
    const Json& id = first.blocks[0]["list"]["id"];
    ASSERT_TRUE(id.is_string());
    EXPECT_FALSE(id.get<std::string>().empty());
    EXPECT_EQ(first.blocks[2]["list"]["id"], id);
    EXPECT_FALSE(first.blocks[1].contains("list"));
    EXPECT_FALSE(first.blocks[3].contains("list")) << "a paragraph taken out of its list loses the key";
    EXPECT_EQ(capture(doc, first).blocks[2]["list"]["id"], id) << "the id was written into the list";
}

}  // namespace
