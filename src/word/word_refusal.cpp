#include "word/word_refusal.h"

#include "common/error.h"
#include "model/storage/archive_preflight.h"

#include <QStringDecoder>
#include <algorithm>

namespace evrelle::word {

namespace {

// A ZIP archive ends with its list of contents; its end record stands within the last 64 KiB
// and 22 bytes (the largest archive comment and the record itself).
bool has_contents_list(const QByteArray& bytes) {
    constexpr qsizetype TAIL = 65535 + 22;
    const qsizetype from = std::max<qsizetype>(0, bytes.size() - TAIL);
    const qsizetype found = bytes.lastIndexOf(QByteArrayLiteral("PK\x05\x06"));
    return found >= from && found + 22 <= bytes.size();
}

// Text: valid UTF-8 with no control characters but white space in its first bytes.
bool looks_like_text(const QByteArray& bytes) {
    const QByteArray head = bytes.left(4096);
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(head);
    // A cut in the middle of a character at the end of the sample is no sign of binary data.
    if (decoder.hasError() && head.size() == bytes.size()) return false;
    if (decoder.hasError()) text = QStringDecoder(QStringDecoder::Utf8)(head.left(head.size() - 4));
    for (const QChar c : text) {
        if (c == QChar::ReplacementCharacter) return false;
        if (c.category() == QChar::Other_Control && !c.isSpace()) return false;
    }
    return true;
}

QString looks_like(const QByteArray& bytes) {
    const QByteArray start = bytes.left(512).trimmed().toLower();
    if (bytes.startsWith("%PDF-")) return QStringLiteral("it looks like a PDF");
    if (bytes.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
        return QStringLiteral("it looks like an old Word 97-2003 .doc file or a password-protected document. "
                              "Open it in Word or LibreOffice and save it as .docx first");
    if (bytes.startsWith("{\\rtf")) return QStringLiteral("it looks like a Rich Text (.rtf) file");
    if (bytes.startsWith("\x89PNG") || bytes.startsWith("\xFF\xD8\xFF") || bytes.startsWith("GIF8"))
        return QStringLiteral("it looks like a picture");
    if (start.startsWith("<!doctype html") || start.startsWith("<html")) return QStringLiteral("it looks like a web page");
    if (start.startsWith("<?xml")) return QStringLiteral("it looks like an XML file");
    if (looks_like_text(bytes)) return QStringLiteral("it looks like plain text");
    return {};
}

}  // namespace

QString too_large_message() {
    return QStringLiteral("This Word document is larger than Evrelle reads: unpacked, it would take more than %1 MB.")
        .arg(model::MAX_ARCHIVE_BYTES / (1024 * 1024));
}

void refuse_unless_package(const QByteArray& bytes) {
    if (bytes.isEmpty()) throw Error("This file is empty: it is not a Word document.");
    if (!bytes.startsWith("PK")) {
        const QString what = looks_like(bytes);
        throw Error(what.isEmpty() ? QStringLiteral("This file is not a Word document.")
                                   : QStringLiteral("This file is not a Word document: %1.").arg(what));
    }
    if (!has_contents_list(bytes))
        throw Error("This Word document is damaged or incomplete: the file ends before its list of contents. "
                    "It may not have finished copying or downloading.");
}

}  // namespace evrelle::word
