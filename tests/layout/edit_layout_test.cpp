#include "layout_fixture.h"

#include "layout/edit_layout.h"
#include "layout/protected_pages.h"
#include "model/mapping/document.h"
#include "model/mapping/image_document.h"
#include "fixtures/manuscript.h"

#include <QImage>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>
#include <gtest/gtest.h>
#include <memory>

using namespace evrelle;
using namespace evrelle::testing;
using layout::BookLayout;
using layout::ProtectedPages;

namespace {

// The same text laid out from scratch by the toolkit's own layout.
std::unique_ptr<QTextDocument> laid_out_afresh(const QTextDocument& document) {
    std::unique_ptr<QTextDocument> fresh(document.clone());
    fresh->setDefaultFont(document.defaultFont());
    fresh->setIndentWidth(document.indentWidth());
    fresh->setDefaultTextOption(document.defaultTextOption());
    fresh->setPageSize(document.pageSize());
    fresh->setDocumentMargin(document.documentMargin());
    fresh->documentLayout()->documentSize();
    return fresh;
}

// Every line where the toolkit would put it, the body's size, and where points hit.
void expect_laid_out_as_afresh(const QTextDocument& document, const std::string& step) {
    SCOPED_TRACE(step);
    const std::unique_ptr<QTextDocument> fresh = laid_out_afresh(document);
    ASSERT_EQ(document.blockCount(), fresh->blockCount());
    EXPECT_EQ(document.documentLayout()->documentSize(), fresh->documentLayout()->documentSize());
    for (QTextBlock block = document.begin(), other = fresh->begin(); block.isValid();
         block = block.next(), other = other.next()) {
        const QTextLayout* ours = block.layout();
        const QTextLayout* theirs = other.layout();
        ASSERT_EQ(ours->position(), theirs->position()) << "block " << block.blockNumber();
        ASSERT_EQ(ours->lineCount(), theirs->lineCount()) << "block " << block.blockNumber();
        for (int i = 0; i < ours->lineCount(); ++i) {
            ASSERT_EQ(ours->lineAt(i).position(), theirs->lineAt(i).position()) << block.blockNumber() << ':' << i;
            ASSERT_EQ(ours->lineAt(i).textStart(), theirs->lineAt(i).textStart()) << block.blockNumber() << ':' << i;
            ASSERT_EQ(ours->lineAt(i).width(), theirs->lineAt(i).width()) << block.blockNumber() << ':' << i;
        }
    }
    const double height = fresh->documentLayout()->documentSize().height();
    for (double y = -5; y < height + 20; y += 7.3)
        for (double x : {-3.0, 40.0, 310.5, 2000.0})
            for (Qt::HitTestAccuracy accuracy : {Qt::FuzzyHit, Qt::ExactHit})
                ASSERT_EQ(document.documentLayout()->hitTest({x, y}, accuracy),
                          fresh->documentLayout()->hitTest({x, y}, accuracy))
                    << x << ',' << y;
}

}  // namespace

// Edits inside one paragraph take the quick path; whatever the paragraph's format, the lines, the
// paragraphs after it, the body's size and every hit stand as the toolkit lays them out afresh,
// also across a paragraph mark typed or removed meanwhile.
TEST(EditLayout, EditsInsideAParagraphLayOutAsTheToolkitDoes) {
    ensure_bundled_fonts();
    QTextDocument document;
    layout::install_edit_layout(document);
    document.setDefaultFont(QFont(QStringLiteral("Liberation Serif"), 12));
    document.setIndentWidth(30);
    document.setPageSize(QSizeF(420, -1));

    auto format = [](auto&& set) {
        QTextBlockFormat format;
        set(format);
        return format;
    };
    const std::vector<QTextBlockFormat> formats = {
        {},
        format([](QTextBlockFormat& f) { f.setLineHeight(150, QTextBlockFormat::ProportionalHeight); }),
        format([](QTextBlockFormat& f) { f.setLineHeight(23.3, QTextBlockFormat::FixedHeight); }),
        format([](QTextBlockFormat& f) { f.setLineHeight(21.7, QTextBlockFormat::MinimumHeight); }),
        format([](QTextBlockFormat& f) { f.setLineHeight(4.1, QTextBlockFormat::LineDistanceHeight); }),
        format([](QTextBlockFormat& f) {
            f.setLeftMargin(17.3), f.setRightMargin(11.1), f.setTextIndent(25.7), f.setIndent(1);
            f.setTopMargin(9.9), f.setBottomMargin(6.2);
        }),
        format([](QTextBlockFormat& f) { f.setAlignment(Qt::AlignJustify), f.setTextIndent(-12); }),
        format([](QTextBlockFormat& f) { f.setAlignment(Qt::AlignHCenter), f.setTopMargin(14.4); }),
        format([](QTextBlockFormat& f) { f.setAlignment(Qt::AlignRight), f.setBottomMargin(3.3); }),
        format([](QTextBlockFormat& f) { f.setLayoutDirection(Qt::RightToLeft), f.setTextIndent(8.8); }),
        format([](QTextBlockFormat& f) { f.setTabPositions({QTextOption::Tab(130, QTextOption::RightTab)}); }),
    };
    QTextCursor cursor(&document);
    for (size_t i = 0; i < formats.size() * 2; ++i) {
        if (i > 0) cursor.insertBlock(formats[i % formats.size()]);
        else cursor.setBlockFormat(formats[0]);
        cursor.insertText(i % formats.size() == 10 ? QStringLiteral("a\tb\tc ") + words(30) : words(20 + int(i) * 3));
    }
    expect_laid_out_as_afresh(document, "opened");

    for (int paragraph : {1, 2, 3, 5, 6, 9, 10, 4, 12}) {
        QTextCursor typing(document.findBlockByNumber(paragraph));
        typing.movePosition(QTextCursor::NextWord, QTextCursor::MoveAnchor, 3);
        // Enough letters that the paragraph gains lines, a word too wide for a line among them.
        for (int i = 0; i < 70; ++i) typing.insertText(i % 9 == 8 ? QStringLiteral(" ") : QStringLiteral("m"));
        expect_laid_out_as_afresh(document, "typed into paragraph " + std::to_string(paragraph));
        for (int i = 0; i < 45; ++i) typing.deletePreviousChar();
        expect_laid_out_as_afresh(document, "deleted in paragraph " + std::to_string(paragraph));
    }
    {
        // A draw brings the toolkit's own records up to date first, also from the first paragraph.
        QTextCursor(document.findBlockByNumber(0)).insertText(words(25));
        QImage image(200, 200, QImage::Format_ARGB32);
        QPainter painter(&image);
        document.documentLayout()->draw(&painter, {});
        expect_laid_out_as_afresh(document, "typed into the first paragraph and drawn");
    }
    {
        QTextCursor replace(document.findBlockByNumber(7));
        replace.movePosition(QTextCursor::NextWord, QTextCursor::KeepAnchor, 4);
        replace.insertText(QStringLiteral("so"));
        expect_laid_out_as_afresh(document, "replaced words");
    }
    {
        // Typing after a paragraph mark typed further down, then undone.
        QTextCursor later(document.findBlockByNumber(15));
        later.movePosition(QTextCursor::EndOfBlock);
        later.insertBlock();
        later.insertText(words(12));
        QTextCursor(document.findBlockByNumber(3)).insertText(words(15));
        expect_laid_out_as_afresh(document, "typed above a new paragraph");
        document.undo();
        document.undo();
        expect_laid_out_as_afresh(document, "undone");
    }
}

// Typing at the foot of a page in a whole book: after every keystroke the pages, their breaks and
// where each line stands are those of a map built from scratch over the text laid out afresh.
TEST(EditLayout, TypingAtAPageFootPaginatesAsAFreshLayout) {
    ensure_bundled_fonts();
    const model::ProjectRecord project = generate_manuscript({.chapters = 3, .words = 7000});
    QTextDocument document;
    layout::install_edit_layout(document);
    model::populate(document, project);
    BookLayout book(document, project);
    ASSERT_NE(book.protected_pages(), nullptr);
    ASSERT_GE(book.pages(), 8);
    const int position = book.protected_pages()->by_page(4).back().block_position;
    QTextCursor cursor(document.findBlock(position));
    cursor.movePosition(QTextCursor::EndOfBlock);

    for (int keystroke = 0; keystroke < 150; ++keystroke) {
        if (keystroke % 50 == 49)
            cursor.deletePreviousChar();
        else
            cursor.insertText(keystroke % 6 == 5 ? QStringLiteral(" ") : QStringLiteral("w"));
        book.refresh();
        if (keystroke % 5 != 4) continue;
        const std::unique_ptr<QTextDocument> fresh = laid_out_afresh(document);
        const ProtectedPages afresh(*fresh, book.body_height());
        ASSERT_EQ(book.protected_pages()->lines(), afresh.lines()) << "keystroke " << keystroke;
        ASSERT_EQ(book.pages(), afresh.pages()) << "keystroke " << keystroke;
    }
}

// Where a table stands is known once the layout has passed it, without laying out the rest of
// the book; every table stands where the toolkit's whole layout puts it.
TEST(EditLayout, TablesStandWhereTheToolkitPutsThemWithoutTheRestLaidOut) {
    ensure_bundled_fonts();
    const model::ProjectRecord project = generate_manuscript({.chapters = 4, .words = 14000, .tables = true});
    QTextDocument document;
    layout::install_edit_layout(document);
    model::populate(document, project);
    const QList<QTextFrame*> frames = document.rootFrame()->childFrames();
    ASSERT_GE(frames.size(), 3);
    const auto laid_out_whole = [&document] { return document.lastBlock().layout()->lineCount() > 0; };
    ASSERT_FALSE(laid_out_whole());

    std::vector<QRectF> asked;
    for (QTextFrame* frame : frames) {
        asked.push_back(document.documentLayout()->frameBoundingRect(frame));
        if (frame == frames.front()) { EXPECT_FALSE(laid_out_whole()); }
    }
    const std::unique_ptr<QTextDocument> fresh = laid_out_afresh(document);
    const QList<QTextFrame*> theirs = fresh->rootFrame()->childFrames();
    ASSERT_EQ(theirs.size(), frames.size());
    for (qsizetype i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(asked[size_t(i)], fresh->documentLayout()->frameBoundingRect(theirs[i])) << "table " << i;
        EXPECT_EQ(document.documentLayout()->frameBoundingRect(frames[i]), asked[size_t(i)]) << "table " << i;
    }
}

// The manuscript draws its pictures through a handler of its own; the layout that replaces the
// toolkit's keeps it.
TEST(EditLayout, KeepsTheDocumentsPictureHandler) {
    model::ImageDocument document;
    QObject* handler = dynamic_cast<QObject*>(document.documentLayout()->handlerForObject(QTextFormat::ImageObject));
    ASSERT_NE(handler, nullptr);
    layout::install_edit_layout(document);
    EXPECT_EQ(dynamic_cast<QObject*>(document.documentLayout()->handlerForObject(QTextFormat::ImageObject)), handler);
}
