/*
 * Parses Markdown into a text document and then reworks the result in two passes: pictures are cut
 * out first, then each block gets its line height and the upper headings their typeface. The
 * passes must keep this order, because removing characters shifts the positions that the styling
 * pass reads from the fragments.
 */
#include "help/markdown/terms_markdown.h"

#include <QColor>
#include <QFont>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <vector>

namespace evrelle::help {

namespace {

// The accent of headings, the author look's.
constexpr char TERMS_ACCENT[] = "#b9501b";

// Positions of the picture characters, last first, so removing one leaves the others in place.
std::vector<int> picture_positions(const QTextDocument& document) {
    std::vector<int> positions;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isImageFormat()) continue;
            // Neighbouring pictures of the same format can share one fragment, so each character
            // is listed: position 10 with length 2 gives 10 and 11, which the reversal turns into
            // 11, 10.
            for (int at = fragment.position(); at < fragment.position() + fragment.length(); ++at) positions.push_back(at);
        }
    }
    std::reverse(positions.begin(), positions.end());
    return positions;
}

void style_block(QTextDocument& document, const QTextBlock& block) {
    QTextCursor cursor(block);
    QTextBlockFormat paragraph = block.blockFormat();
    paragraph.setLineHeight(135, QTextBlockFormat::ProportionalHeight);
    cursor.setBlockFormat(paragraph);
    const int level = paragraph.headingLevel();
    // Ordinary paragraphs have level 0; they and the deeper headings get the line height only.
    if (level != 1 && level != 2) return;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        QTextCharFormat format = fragment.charFormat();
        // The Markdown reader sizes headings by a relative step. It is cleared so that the point
        // size set below decides alone. The rest of the fragment's format, such as italics, is
        // carried over.
        format.clearProperty(QTextFormat::FontSizeAdjustment);
        format.setFontFamilies({QStringLiteral("EB Garamond")});
        format.setFontPointSize(level == 1 ? 22 : 16);
        if (level == 2) format.setForeground(QColor(QString::fromLatin1(TERMS_ACCENT)));
        QTextCursor span(&document);
        span.setPosition(fragment.position());
        span.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
        span.setCharFormat(format);
    }
}

}  // namespace

void load_terms(QTextDocument& document, const QString& markdown) {
    document.setDefaultFont(QFont(QStringLiteral("Inter"), 11));
    document.setDocumentMargin(14);
    document.setMarkdown(markdown, QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub |
                                                                   QTextDocument::MarkdownNoHTML));
    QTextCursor cursor(&document);
    for (const int at : picture_positions(document)) {
        cursor.setPosition(at);
        cursor.setPosition(at + 1, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) style_block(document, block);
}

}  // namespace evrelle::help
