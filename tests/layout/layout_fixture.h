#pragma once

#include "layout/book_layout.h"
#include "model/mapping/document_format.h"
#include "model/record/project.h"
#include "support/test_support.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <memory>

namespace evrelle::testing {

// "word0 word1 …": text whose words can be found again in output, in order.
inline QString words(int count) {
    QStringList list;
    for (int i = 0; i < count; ++i) list << QStringLiteral("word%1").arg(i);
    return list.join(' ');
}

// A paragraph of exactly `count` lines: line separators break it, every line one short word.
inline QString lines_of(int count, const QString& word = QStringLiteral("line")) {
    QStringList list;
    for (int i = 0; i < count; ++i) list << word + QString::number(i);
    return list.join(QChar(0x2028));
}

// An image character with `format` at the end of the document.
inline void append_image(QTextDocument& document, const QTextImageFormat& format) {
    QTextCursor cursor(&document);
    cursor.movePosition(QTextCursor::End);
    cursor.insertImage(format);
}

// A text box carrying `record` at the end of the document.
inline void append_text_box(QTextDocument& document, const Json& record) {
    QTextCharFormat format;
    format.setProperty(model::slot::TEXT_BOX_DATA, QString::fromStdString(record.dump()));
    QTextCursor cursor(&document);
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QString(QChar(model::TEXT_BOX_CHARACTER)), format);
}

// A document configured with a record's page settings, and its BookLayout once opened.
struct Book {
    model::ProjectRecord project = model::new_project(QStringLiteral("document"));
    QTextDocument document;
    std::unique_ptr<layout::BookLayout> book;

    explicit Book(const Json& settings = Json::object()) {
        ensure_bundled_fonts();
        for (const auto& [key, value] : settings.items()) project.settings[key] = value;
        model::configure(document, project.settings);
    }
    layout::BookLayout& open(const Registry& registry = Registry::empty()) {
        book = std::make_unique<layout::BookLayout>(document, project, registry);
        return *book;
    }

    // Appends a paragraph (the first one fills the document's initial empty block).
    QTextBlock add(const QString& text, const QTextBlockFormat& format = {}) {
        QTextCursor cursor(&document);
        cursor.movePosition(QTextCursor::End);
        if (document.characterCount() > 1) cursor.insertBlock(format);
        else cursor.setBlockFormat(format);
        cursor.insertText(text);
        return cursor.block();
    }

    // A paragraph that starts a new page.
    QTextBlock add_page(const QString& text, QTextBlockFormat format = {}) {
        format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
        return add(text, format);
    }
};

}  // namespace evrelle::testing
