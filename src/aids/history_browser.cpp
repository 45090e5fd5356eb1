#include "aids/history_browser.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <utility>

namespace evrelle::aids {

namespace {

// Qt lays a long document out behind the view on a timer, in steps that double up to 200,000
// characters: on a book one such step held the window still for a third of a second. This takes
// the timer's turns and lays out a few pages a turn instead (a block's rectangle is laid out when
// asked for); once the last block is laid out, or a turn gains nothing, the timer is Qt's again.
class PacedLayout : public QObject {
public:
    explicit PacedLayout(QTextDocument& document) : QObject(document.documentLayout()), document_(document) {
        parent()->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Timer || stalled_ || laid_out(document_.lastBlock())) return false;
        const int first = first_pending();
        const QTextBlock target = document_.findBlock(
            std::min(document_.findBlockByNumber(first).position() + CHARACTERS, document_.characterCount() - 1));
        document_.documentLayout()->blockBoundingRect(target);
        stalled_ = first_pending() == first;
        return true;
    }

private:
    static constexpr int CHARACTERS = 8000;  // about three pages
    static bool laid_out(const QTextBlock& block) {
        return !block.isValid() || !block.isVisible() || !block.layout() || block.layout()->lineCount() > 0;
    }
    // Qt lays the blocks out in order: the laid-out ones come first.
    int first_pending() const {
        int low = 0, high = document_.blockCount() - 1;
        while (low < high) {
            const int middle = low + (high - low) / 2;
            if (laid_out(document_.findBlockByNumber(middle))) low = middle + 1;
            else high = middle;
        }
        return low;
    }
    QTextDocument& document_;
    bool stalled_ = false;
};

}  // namespace

void pace_layout(QTextDocument& document) {
    new PacedLayout(document);
}

HistoryBrowser::HistoryBrowser() {
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
}

QVariant HistoryBrowser::loadResource(int, const QUrl&) {
    return {};
}

void HistoryBrowser::replace_document(QTextDocument* document) {
    // The browser's own first document is deleted by `setDocument` itself, so whose it was is read
    // before.
    QTextDocument* old = this->document();
    const bool ours = old && old->parent() == this;
    setDocument(document);
    pace_layout(*document);
    if (ours) old->deleteLater();
}

void HistoryBrowser::show_row(int row) {
    if (!isVisible()) {
        pending_row_ = row;
        return;
    }
    pending_row_.reset();
    // A row with no text has no block: the next row's stands for it, as the text after a named
    // anchor does.
    QTextBlock block = document()->begin();
    while (block.isValid() && block.userState() < row) block = block.next();
    if (!block.isValid()) return;
    // The top of the block's first line, as Qt's own jump to an anchor reckons it; asking for the
    // block's rectangle lays the document out that far.
    const QRectF area = document()->documentLayout()->blockBoundingRect(block);
    const QTextLayout* lines = block.layout();
    const int top = qRound(area.top() + (lines && lines->lineCount() > 0 ? lines->lineAt(0).y() : 0.0));
    if (verticalScrollBar()->maximum() < top) {
        // The scroll range still follows the layout done before. A resize to the same width has the
        // browser count it again (Qt's jump does the same).
        QResizeEvent same(viewport()->size(), viewport()->size());
        resizeEvent(&same);
    }
    verticalScrollBar()->setValue(top);
}

void HistoryBrowser::showEvent(QShowEvent* event) {
    QTextBrowser::showEvent(event);
    if (const std::optional<int> row = std::exchange(pending_row_, std::nullopt)) show_row(*row);
}

}  // namespace evrelle::aids
