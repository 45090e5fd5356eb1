/*
 * Edits a document step by step and after each step compares count_document_words with count_words
 * run over its whole plain text. The steps cover typing, deleting, splitting a paragraph and
 * undoing, since each changes the paragraphs in a different way.
 */
#include "model/mapping/document_words.h"
#include "model/record/word_pattern.h"

#include <QTextCursor>
#include <QTextDocument>
#include <gtest/gtest.h>

using namespace evrelle::model;

// The per-paragraph count must equal the count of the whole text after every kind of edit.
TEST(DocumentWords, FollowsEditsAndEqualsTheWholeTextCount) {
    QTextDocument document;
    QTextCursor cursor(&document);
    // A non-breaking space, a hyphen and a curly apostrophe are spots where two ways of splitting
    // words could disagree.
    cursor.insertText(QStringLiteral("Once upon a time,\u00a0there was a well-known writer’s desk."));
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("Second paragraph — with 42 words? No."));
    auto expect_whole = [&](const char* step) {
        EXPECT_EQ(count_document_words(document), count_words(document.toPlainText())) << step;
    };
    expect_whole("first count");
    cursor.insertText(QStringLiteral(" More words here"));
    expect_whole("typed at the end");
    cursor.movePosition(QTextCursor::Start);
    cursor.movePosition(QTextCursor::EndOfWord, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    expect_whole("a word deleted");
    cursor.movePosition(QTextCursor::EndOfBlock);
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("split"));
    expect_whole("a paragraph split");
    document.undo();
    document.undo();
    expect_whole("undone");
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    // Removing everything still leaves one empty paragraph, which must count as zero words.
    EXPECT_EQ(count_document_words(document), 0);
}
