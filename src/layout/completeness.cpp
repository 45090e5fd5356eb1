/*
 * Finds visible blocks that the document's layout left without lines or with an unusable
 * rectangle, and lays the document out again when there are any. ensure_complete_layout runs the
 * search twice, before the pass to decide whether it is needed and after it to check the result,
 * and throws if blocks are still missing. diagnostic_state is separate: it gathers counts and
 * measurements from the document and the BookLayout into a JSON record.
 */
#include "layout/completeness.h"

#include "common/error.h"
#include "layout/book_layout.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <limits>

namespace evrelle::layout {

Q_LOGGING_CATEGORY(completeness_log, "evrelle.layout.completeness", QtInfoMsg)

std::vector<int> incomplete_blocks(const QTextDocument& document, std::optional<std::pair<int, int>> span,
                                   bool lay_out_all) {
    QAbstractTextDocumentLayout* native = document.documentLayout();
    if (lay_out_all) native->documentSize();  // lays out what it can
    std::vector<int> missing;
    const QTextBlock first = span ? document.findBlock(std::max(0, span->first)) : document.begin();
    const int last = span ? span->second : std::numeric_limits<int>::max();
    // A start beyond the end of the document finds no block, so the scan falls back to the first
    // one and still stops at `last`.
    for (QTextBlock block = first.isValid() ? first : document.begin(); block.isValid() && block.position() <= last;
         block = block.next()) {
        // Hidden blocks may have no lines by design; counting them would make
        // ensure_complete_layout throw.
        if (!block.isVisible()) continue;
        // Asked for before the line count is read, because this call makes the toolkit lay out as
        // far as the block when `lay_out_all` is false.
        const QRectF rect = native->blockBoundingRect(block);
        const QTextLayout* layout = block.layout();
        if (!layout || layout->lineCount() == 0 || !std::isfinite(rect.top()) || !std::isfinite(rect.height()) ||
            rect.height() < 0)
            missing.push_back(block.position());
    }
    return missing;
}

bool ensure_complete_layout(QTextDocument& document, const QString& reason, bool full,
                            std::optional<std::pair<int, int>> touched) {
    // While layout is suspended nothing is done, even when `full` is set.
    if (!layout_enabled(document)) return false;
    // A forced pass skips the search, so its log line shows missing=0 and earliest=0.
    const std::vector<int> missing = full ? std::vector<int>{} : incomplete_blocks(document, touched);
    if (!full && missing.empty()) return false;
    qCDebug(completeness_log, "Reflow full reason=%s characters=%d blocks=%d missing=%d earliest=%d",
            qUtf8Printable(reason), document.characterCount(), document.blockCount(), int(missing.size()),
            missing.empty() ? 0 : missing.front());
    // Marking every character dirty discards the old lines; asking for the size then completes the
    // layout now instead of in later timer steps.
    document.markContentsDirty(0, document.characterCount());
    document.documentLayout()->documentSize();
    // Checks the whole document, not just `touched`, since every block was laid out again.
    if (!incomplete_blocks(document).empty()) throw Error("Qt layout remained incomplete after full geometry rebuild");
    return true;
}

namespace {
int word_count(const QString& text) {
    int words = 0;
    bool in_word = false;
    for (const QChar c : text) {
        const bool space = c.isSpace();
        // Counts a word at its first non-space character, so runs of spaces add nothing: " a  b"
        // gives 2.
        if (!space && !in_word) ++words;
        in_word = !space;
    }
    return words;
}
}  // namespace

OrderedJson diagnostic_state(BookLayout& book, const QString& reason, bool full, int earliest,
                             std::optional<int> scroll_maximum) {
    QTextDocument& document = book.document();
    QAbstractTextDocumentLayout* native = document.documentLayout();
    const QTextBlock last = document.lastBlock();
    const double last_block_bottom = native->blockBoundingRect(last).bottom();
    double last_page_end = last_block_bottom;
    // With a protected page map that holds lines, the end is that of its last line; otherwise the
    // last block's bottom stands.
    if (const ProtectedPages* map = book.protected_pages(); map && !map->lines().empty())
        last_page_end = map->lines().back().source + map->lines().back().height;

    OrderedJson state;
    state["reason"] = reason.toStdString();
    state["reflow"] = full ? "full" : "downstream";
    state["earliest_block"] = earliest;
    state["characters"] = document.characterCount();
    state["blocks"] = document.blockCount();
    state["words"] = word_count(document.toPlainText());
    state["document_height"] = native->documentSize().height();
    state["page_height"] = book.body_height();
    state["native_pages"] = document.pageCount();
    state["generated_pages"] = book.pages();
    state["last_block_position"] = last.position();
    state["last_block_bottom"] = last_block_bottom;
    state["last_page_end"] = last_page_end;
    state["scroll_maximum"] = scroll_maximum ? OrderedJson(*scroll_maximum) : OrderedJson(nullptr);
    return state;
}

}  // namespace evrelle::layout
