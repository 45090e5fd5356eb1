/*
 * Checks the helpers that turn a raw comment payload into what the inbox shows, and the list
 * widget that glides on wheel steps. A comment is split into a kind and a body, the kind decides
 * whether it is an issue, and names, keys and initials fall back step by step when fields are
 * missing or blank. The scrolling tests send wheel events to a shown list and compare the
 * animation's target with the scroll bar's final value.
 */
#include "reader_integration/ui/feedback_support.h"

#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace evrelle::reader {
namespace {

Json comment_with(const char* text) { return Json{{"comment", text}}; }

TEST(FeedbackSplit, KindLinesWithAndWithoutSymbols) {
    struct Case {
        Json comment;
        const char* kind;
        const char* body;
    };
    // The first line becomes the kind when it is a known one, with its symbol dropped and case
    // ignored: "LOVE THIS" gives Loved this and the rest is the body. Any of the line breaks \r\n,
    // \r and U+2028 ends that line. An unknown first line such as "Nice pacing here." stays in the
    // body. A kind in the text beats the kind field, so typo wins over praise, and a blank kind
    // field gives Comment without falling through to type.
    const Case cases[] = {
        {comment_with("\U0001F4DD possible typo\nThe word is spelt wrong."), "Possible typo", "The word is spelt wrong."},
        {comment_with("\U0001F4DD possible typo"), "Possible typo", ""},
        {comment_with("\u26A0\uFE0F Confusing\r\nWho speaks here?"), "Confusing", "Who speaks here?"},
        {comment_with("\u26A0 confusing\u2028Who speaks here?"), "Confusing", "Who speaks here?"},
        {comment_with("confusing\rWho speaks here?"), "Confusing", "Who speaks here?"},
        {comment_with("LOVE THIS\nlovely"), "Loved this", "lovely"},
        {comment_with("\u2764\uFE0F Favorite"), "Loved this", ""},
        {comment_with("Unclear\n\n  the second line  \n"), "Confusing", "the second line"},
        {comment_with("Nice pacing here.\nReally."), "Comment", "Nice pacing here.\nReally."},
        {Json{{"comment", "Nice pacing."}, {"annotation_type", "  question"}}, "Question", "Nice pacing."},
        {Json{{"comment", "typo\nfixed?"}, {"kind", "praise"}}, "Possible typo", "fixed?"},
        {Json{{"comment", "Nice."}, {"kind", "   "}, {"type", "suggestion"}}, "Comment", "Nice."},
        {Json::object(), "Comment", ""},
    };
    for (const Case& row : cases) {
        const auto [kind, body] = _split_feedback(row.comment);
        EXPECT_EQ(kind, QString::fromUtf8(row.kind)) << row.comment.dump();
        EXPECT_EQ(body, QString::fromUtf8(row.body)) << row.comment.dump();
    }
}

TEST(FeedbackSplit, IssueWordsDecideTheTabs) {
    const std::pair<const char*, bool> cases[] = {
        {"Possible typo\nx", true}, {"Confusing\nx", true}, {"Needs work\nx", true},  {"Comment\nx", false},
        {"Question\nx", false},     {"Suggestion\nx", false}, {"Loved this\nx", false}, {"plain words", false},
    };
    for (const auto& [text, issue] : cases) EXPECT_EQ(_is_issue(comment_with(text)), issue) << text;
    // The text alone says nothing here, so the verdict comes from the feedback_type field. A
    // phrase that merely contains an issue word is enough.
    EXPECT_TRUE(_is_issue(Json{{"comment", "x"}, {"feedback_type", "correction needed"}}));
}

TEST(FeedbackNames, FallbacksKeysAndInitials) {
    const Json unnamed = Json{{"comment", "x"}};
    EXPECT_EQ(_reader_name(unnamed), QStringLiteral("Unknown reader"));
    // The missing name gives UN, the first two letters of the fallback's first word, not the UR
    // that a two-word name would yield.
    EXPECT_EQ(reader_initials(unnamed), QStringLiteral("UN"));
    EXPECT_EQ(reader_initials(Json{{"reader_name", "mary anne smith"}}), QStringLiteral("MS"));
    EXPECT_EQ(_reader_key(unnamed), QStringLiteral("name:unknown reader"));
    // The name is trimmed and case-folded, not just lowered, so ß becomes ss and differently typed
    // forms of one name share a key. The prefix keeps keys made from names apart from keys made
    // from ids.
    EXPECT_EQ(_reader_key(Json{{"reader_name", "  Straße "}}), QStringLiteral("name:strasse"));
    // An empty reader_id counts as absent, so the search goes on to readerId, which comes before
    // user_id.
    EXPECT_EQ(_reader_key(Json{{"reader_id", ""}, {"readerId", "r-2"}, {"user_id", "u"}}), QStringLiteral("id:r-2"));
    EXPECT_EQ(_reader_key(Json{{"user_id", "u-3"}}), QStringLiteral("id:u-3"));
    EXPECT_EQ(_book_title(Json{{"document_title", " "}}), QStringLiteral("Untitled manuscript"));
    EXPECT_EQ(_book_key(Json{{"document_title", "The Sea"}}), QStringLiteral("title:the sea"));
    EXPECT_EQ(_book_key(Json{{"document_id", "doc-1"}, {"document_title", "The Sea"}}), QStringLiteral("doc-1"));

    // Several words give the first letters of the first and the last, so mary anne smith is MS. A
    // single word gives up to two letters, and a blank name gives a question mark instead of an
    // empty avatar.
    const std::pair<const char*, const char*> initials[] = {
        {"", "?"}, {"   ", "?"}, {"ann", "AN"}, {"a", "A"}, {"mary anne smith", "MS"}, {"élan vital", "ÉV"}};
    for (const auto& [name, expected] : initials) EXPECT_EQ(_initials(QString::fromUtf8(name)), QString::fromUtf8(expected));
}

class SmoothListTest : public ::testing::Test {
protected:
    void SetUp() override {
        list.resize(300, 200);
        for (int row = 0; row < 200; ++row) list.addItem(QStringLiteral("Row %1").arg(row));
        list.show();
        QCoreApplication::processEvents();
        // The range must be far larger than the few notches the tests scroll, otherwise a target
        // could be clamped at the bottom and the sums would no longer hold.
        ASSERT_GT(list.verticalScrollBar()->maximum(), 1000);
    }

    // Sends one wheel step to the viewport. A mouse wheel fills only angle, 120 units to a notch,
    // while a touchpad fills pixels too, and the list tells them apart by that. Negative y scrolls
    // down. sendEvent delivers at once, so the target can be read right after the call.
    void wheel(QPoint pixels, QPoint angle) {
        QWheelEvent event(QPointF(50, 50), list.viewport()->mapToGlobal(QPointF(50, 50)), pixels, angle, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(list.viewport(), &event);
    }

    void finish() {
        // A fatal failure here returns from finish only; the calling test goes on to its next
        // check.
        ASSERT_TRUE(QTest::qWaitFor([&] { return list.animation()->state() == QAbstractAnimation::Stopped; }, 2000));
    }

    SmoothListWidget list;
};

TEST_F(SmoothListTest, NotchesGlideAndAddUp) {
    wheel({}, {0, -120});
    EXPECT_EQ(list.target(), 82);
    EXPECT_EQ(list.animation()->state(), QAbstractAnimation::Running);
    finish();
    EXPECT_EQ(list.verticalScrollBar()->value(), 82);

    list.verticalScrollBar()->setValue(0);
    // The notches follow each other without a wait, so each must add to the target and not to the
    // bar's position in mid-glide: 3 times 82 is 246. Setting the bar to 0 beforehand also shows
    // that a finished glide's old target of 82 is forgotten.
    for (int notch = 0; notch < 3; ++notch) wheel({}, {0, -120});
    EXPECT_EQ(list.target(), 246);
    finish();
    EXPECT_EQ(list.verticalScrollBar()->value(), 246);

    // Partial notches round half to even: 30 units are 20.5 px, 90 units 61.5 px.
    list.verticalScrollBar()->setValue(0);
    wheel({}, {0, -30});
    EXPECT_EQ(list.target(), 20);
    finish();
    wheel({}, {0, -90});
    // The list stands at 20 and 61.5 rounds to the even 62, which makes 82, the same as one whole
    // notch.
    EXPECT_EQ(list.target(), 82);
    finish();
    // Never past the ends.
    wheel({}, {0, 480});
    // Four notches up would be 328 px from position 82, so the target stops at 0 instead of going
    // negative.
    EXPECT_EQ(list.target(), 0);
}

TEST_F(SmoothListTest, TouchpadAndKeysScrollNatively) {
    wheel({0, -30}, {0, -30});
    EXPECT_NE(list.animation()->state(), QAbstractAnimation::Running);
    EXPECT_EQ(list.target(), list.verticalScrollBar()->value());

    wheel({}, {0, -120});
    list.setFocus();
    // The End key is pressed while the glide from the notch above is under way. The glide has to
    // stop, or its next step would pull the list back from the end.
    QTest::keyClick(&list, Qt::Key_End);
    EXPECT_NE(list.animation()->state(), QAbstractAnimation::Running);
    EXPECT_EQ(list.verticalScrollBar()->value(), list.verticalScrollBar()->maximum());
}

}  // namespace
}  // namespace evrelle::reader
