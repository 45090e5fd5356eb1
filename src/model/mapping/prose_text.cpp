/*
 * Replaces code in a manuscript's text with a mask character, unit for unit, so lengths and
 * indexes stay as they were. prose_text handles one block, going by its paragraph style first and
 * then by its fragments' formats. prose_plain_text runs it on the blocks that line up with the
 * document's plain text and copies the masked units across.
 */
#include "model/mapping/prose_text.h"

#include "model/mapping/document.h"
#include "model/mapping/document_format.h"
#include "model/record/style_registry.h"

#include "common/code_font.h"

#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>
#include <algorithm>

namespace evrelle::model {

bool is_code_paragraph(const QTextBlock& block) {
    const QTextBlockFormat format = block.blockFormat();
    // The paragraph style property serves only when no style id is stored.
    const QString id = format.stringProperty(slot::STYLE_ID);
    return styles::identity(json_string(id.isEmpty() ? format.stringProperty(slot::PARAGRAPH_STYLE) : id)) ==
           QLatin1String(styles::CODE_STYLE_ID);
}

bool is_code_text(const QTextCharFormat& format) {
    return has_code_style(format) || format.fontFamilies().toStringList().value(0) == QLatin1String(CODE_FONT_FAMILY);
}

QString prose_text(const QTextBlock& block) {
    QString text = block.text();
    if (is_code_paragraph(block)) {
        text.fill(QChar(CODE_MASK));
        return text;
    }
    const int start = block.position();
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid() || !is_code_text(fragment.charFormat())) continue;
        // Fragment positions count from the start of the document: in a block at 100, a fragment
        // at 104 of length 3 masks units 4 to 6.
        const int from = fragment.position() - start;
        for (int i = std::max(0, from); i < std::min<int>(from + fragment.length(), int(text.size())); ++i)
            text[i] = QChar(CODE_MASK);
    }
    return text;
}

QString prose_plain_text(const QTextDocument& document) {
    QString text = document.toPlainText();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const int start = block.position();
        const QString own = block.text();
        // Plain text and document positions agree unit for unit; a block that does not is left alone.
        const QString plain = QString(own).replace(QChar::Nbsp, u' ').replace(QChar::LineSeparator, u'\n');
        // toPlainText turns no-break spaces into spaces and line separators into newlines, so the
        // block is compared with the same changes made.
        if (start + own.size() > text.size() || QStringView(text).mid(start, own.size()) != plain) continue;
        const QString prose = prose_text(block);
        for (qsizetype i = 0; i < prose.size(); ++i)
            if (prose[i] == QChar(CODE_MASK) && own[i] != QChar(CODE_MASK)) text[start + i] = QChar(CODE_MASK);
    }
    return text;
}

}  // namespace evrelle::model
