#include "layout/completeness.h"

#include "common/error.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <cmath>

namespace evrelle::layout {

Q_LOGGING_CATEGORY(completeness_log, "evrelle.layout.completeness", QtInfoMsg)

namespace {
// A dynamic property, so that the flag travels with the document and needs no subclass.
constexpr const char* LAYOUT_SUSPENDED = "evrelleLayoutSuspended";
}  // namespace

bool layout_enabled(const QTextDocument& document) { return !document.property(LAYOUT_SUSPENDED).toBool(); }

void set_layout_enabled(QTextDocument& document, bool enabled) { document.setProperty(LAYOUT_SUSPENDED, !enabled); }

std::vector<int> incomplete_blocks(const QTextDocument& document) {
    QAbstractTextDocumentLayout* native = document.documentLayout();
    native->documentSize();  // lays out what it can
    std::vector<int> missing;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (!block.isVisible()) continue;
        const QRectF rect = native->blockBoundingRect(block);
        const QTextLayout* layout = block.layout();
        if (!layout || layout->lineCount() == 0 || !std::isfinite(rect.top()) || !std::isfinite(rect.height()) ||
            rect.height() < 0)
            missing.push_back(block.position());
    }
    return missing;
}

bool ensure_complete_layout(QTextDocument& document, const QString& reason, bool full) {
    if (!layout_enabled(document)) return false;
    const std::vector<int> missing = full ? std::vector<int>{} : incomplete_blocks(document);
    if (!full && missing.empty()) return false;
    qCDebug(completeness_log, "Reflow full reason=%s characters=%d blocks=%d missing=%d earliest=%d",
            qUtf8Printable(reason), document.characterCount(), document.blockCount(), int(missing.size()),
            missing.empty() ? 0 : missing.front());
    document.markContentsDirty(0, document.characterCount());
    document.documentLayout()->documentSize();
    if (!incomplete_blocks(document).empty()) throw Error("Qt layout remained incomplete after full geometry rebuild");
    return true;
}

}  // namespace evrelle::layout
