/*
 * Shows a laid-out book as a column of paper sheets in a scroll area, inside a dialog with print,
 * page setup and zoom actions. Page positions are worked out from the scroll bars, the paper size
 * and the scale, while drawn pages sit in an image cache keyed by page number. Painting shows what
 * the cache holds and starts a zero-interval timer if a page in view is missing; the timer draws
 * one page and asks for a repaint, which starts it again until nothing is missing. A new paper or
 * zoom empties the cache and starts that loop over.
 */
#include "shell/print_preview.h"

#include "layout/book_layout.h"
#include "shell/prompts.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QImage>
#include <QLabel>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace evrelle::shell {

// The pages one under the other. Pages in view that are not drawn yet show as blank paper until
// their turn comes.
class PreviewPages : public QAbstractScrollArea {
public:
    // The native output lines are taken from the book once, here, and later indexed by page, so
    // they fit only as long as the book keeps its layout.
    PreviewPages(QPrinter& printer, layout::BookLayout& book, QWidget* parent)
        : QAbstractScrollArea(parent), printer_(printer), book_(book), lines_(book.native_output_lines()) {
        setBackgroundRole(QPalette::Dark);
        // Single shot with no interval: each start gives one drawing on a later turn of the event
        // loop, and input can be handled in between.
        next_.setSingleShot(true);
        next_.setInterval(0);
        QObject::connect(&next_, &QTimer::timeout, this, [this] { draw_one(); });
        verticalScrollBar()->setSingleStep(40);
        horizontalScrollBar()->setSingleStep(40);
    }

    // Told the first page in view (from 0) and the page count after each arrangement and scroll.
    // It may be empty.
    std::function<void(int first, int count)> placed;

    int count() const { return book_.pages(); }

    bool idle() const { return !missing(); }

    std::set<int> drawn() const {
        std::set<int> pages;
        for (const auto& entry : drawn_) pages.insert(entry.first);
        return pages;
    }

    // 0: the page's width fills the view.
    void set_zoom(double zoom) {
        zoom_ = zoom;
        changed();
    }
    // Pixels in the view per page pixel. With zoom 0 it follows the view: 832 wide less two
    // margins of 16 leaves 800, which over an 800 wide paper gives 1. The floor of 0.05 keeps it
    // positive when the view is narrower than its margins.
    double scale() const {
        if (zoom_ > 0) return zoom_;
        return std::max(0.05, (viewport()->width() - 2.0 * MARGIN) / paper().width());
    }

    // Puts the page's top edge one margin below the top of the view. The scroll bar limits the
    // value to its range, so a page near the end can come to rest lower.
    void show_page(int page) {
        verticalScrollBar()->setValue(int(std::lround(MARGIN + page * pitch())) - MARGIN);
    }

    // The paper or the zoom changed: every page is drawn again.
    void changed() {
        drawn_.clear();
        arrange();
        viewport()->update();
    }

protected:
    // With no pages `in_view` gives last = -1 and only the background is painted.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(viewport());
        painter.fillRect(viewport()->rect(), palette().color(QPalette::Dark));
        const auto [first, last] = in_view();
        for (int page = first; page <= last; ++page) {
            const QRect rect = page_rect(page);
            // The shadow goes down first, two pixels off, so that the sheet covers all but its
            // right and bottom edges.
            painter.fillRect(rect.translated(2, 2), QColor(0, 0, 0, 60));
            const auto found = drawn_.find(page);
            if (found != drawn_.end()) painter.drawImage(rect.topLeft(), found->second);
            else painter.fillRect(rect, Qt::white);
        }
        // Asking here covers scrolling, resizing and zooming alike, since each of them ends in a
        // repaint.
        if (missing()) next_.start();
    }
    void resizeEvent(QResizeEvent* event) override {
        QAbstractScrollArea::resizeEvent(event);
        // At a fixed zoom the sheets keep their size and their images stay usable; when fitted to
        // the width, a new view size can change the scale, so the images are dropped.
        if (zoom_ > 0) arrange();
        else changed();
    }
    // The pixels are not shifted: `page_rect` reads the scroll bars, so a full repaint puts the
    // pages in their new places.
    void scrollContentsBy(int, int) override {
        tell_place();
        viewport()->update();
    }

private:
    static constexpr int MARGIN = 16;
    static constexpr int GAP = 12;

    // In page pixels (96 per inch).
    QSizeF paper() const {
        const QSizeF points = printer_.pageLayout().fullRect(QPageLayout::Point).size();
        // Points are 72 to the inch, so a paper 612 points wide becomes 816 page pixels. A page
        // layout with no size falls back to the book's own page.
        return points.isEmpty() ? QSizeF(book_.width(), book_.height()) : points * (96.0 / 72);
    }
    QSize shown() const { return (paper() * scale()).toSize().expandedTo(QSize(1, 1)); }
    // The distance from one page's top to the next, in view pixels.
    double pitch() const { return shown().height() + GAP; }

    QRect page_rect(int page) const {
        const QSize size = shown();
        // Centres a sheet narrower than the view, and otherwise starts it at the margin: a sheet
        // of 600 in a view of 1000 starts at 200, before horizontal scrolling.
        const int x = std::max(MARGIN, (viewport()->width() - size.width()) / 2) - horizontalScrollBar()->value();
        const int y = MARGIN + int(std::lround(page * pitch())) - verticalScrollBar()->value();
        return {QPoint(x, y), size};
    }

    // First and last page in view, both included. The empty range for no pages also keeps `clamp`
    // from getting an upper bound below its lower one.
    std::pair<int, int> in_view() const {
        if (count() == 0) return {0, -1};
        const double top = verticalScrollBar()->value() - MARGIN;
        // With a pitch of 1000, a scroll value of 2516 and a view 800 high, top is 2500 and the
        // pages are 2 to 3. At value 0 the top is -16, which floors to -1 and is clamped to 0. A
        // gap counts as part of the page above it.
        const int first = std::clamp(int(std::floor(top / pitch())), 0, count() - 1);
        const int last = std::clamp(int(std::floor((top + viewport()->height()) / pitch())), first, count() - 1);
        return {first, last};
    }

    std::optional<int> missing() const {
        const auto [first, last] = in_view();
        for (int page = first; page <= last; ++page)
            if (!drawn_.count(page)) return page;
        return std::nullopt;
    }

    void arrange() {
        const QSize size = shown();
        // The last page has no gap below it, so one is taken off: three pages at a pitch of 1012
        // need 32 + 3036 - 12 = 3056.
        const int height = 2 * MARGIN + int(std::lround(count() * pitch())) - GAP;
        verticalScrollBar()->setRange(0, std::max(0, height - viewport()->height()));
        verticalScrollBar()->setPageStep(viewport()->height());
        horizontalScrollBar()->setRange(0, std::max(0, size.width() + 2 * MARGIN - viewport()->width()));
        horizontalScrollBar()->setPageStep(viewport()->width());
        // A new range need not move the scroll value, and then no scroll is reported, so the place
        // is told here as well.
        tell_place();
    }

    void tell_place() {
        if (!placed) return;
        const auto [first, last] = in_view();
        placed(first, count());
    }

    // One page a turn keeps the window alive however heavy its pictures are; pages that left the
    // view (and the one before and after it) are let go.
    void draw_one() {
        // Looked up when the timer fires, not when it was started, because the view may have moved
        // in the meantime.
        const std::optional<int> page = missing();
        if (!page) return;
        const double ratio = viewport()->devicePixelRatioF();
        // Device pixels, for sharp output: a sheet of 800 by 1100 at a ratio of 2 gets an image of
        // 1600 by 2200. Setting the ratio on the image lets it be painted and placed in view
        // pixels.
        QImage image(shown() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::white);
        {
            // The block ends this painter before the image is moved into the cache.
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            // Scaling comes first, so that fitting the book to the paper works in page pixels, the
            // unit `paper` returns.
            painter.scale(scale(), scale());
            layout::fit_to_paper(painter, book_, paper());
            book_.draw_page(painter, *page, {}, std::nullopt, true, lines_ ? &(*lines_)[size_t(*page)] : nullptr);
        }
        drawn_[*page] = std::move(image);
        const auto [first, last] = in_view();
        // With pages 4 to 5 in view, 3 to 6 are kept. The neighbours are kept if already drawn but
        // not drawn ahead, as `missing` looks only at the view.
        std::erase_if(drawn_, [first, last](const auto& entry) { return entry.first < first - 1 || entry.first > last + 1; });
        // This repaint shows the page and, through `paintEvent`, starts the timer for the next
        // one.
        viewport()->update(page_rect(*page));
    }

    QPrinter& printer_;
    layout::BookLayout& book_;
    const std::optional<std::vector<std::vector<layout::PlacedLine>>> lines_;
    double zoom_ = 0;
    std::map<int, QImage> drawn_;
    QTimer next_;
};

PrintPreviewDialog::PrintPreviewDialog(QPrinter& printer, layout::BookLayout& book, QWidget* parent)
    : QDialog(parent), printer_(printer) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* tools = new QToolBar(this);
    layout->addWidget(tools);
    pages_ = new PreviewPages(printer, book, this);
    layout->addWidget(pages_, 1);

    // Each zoom step is a quarter larger or smaller, within 10% and 400%.
    const auto zoom_by = [this](double factor) { pages_->set_zoom(std::clamp(pages_->scale() * factor, 0.1, 4.0)); };
    tools->addAction(QStringLiteral("Print…"), this, [this] { print(); });
    tools->addAction(QStringLiteral("Page Setup…"), this, [this] { page_setup(); });
    tools->addSeparator();
    // The steps start from `scale()`, so they also work from a fitted width, and they undo each
    // other (0.8 × 1.25 = 1) unless a limit cut one short.
    tools->addAction(QStringLiteral("Zoom Out"), this, [zoom_by] { zoom_by(0.8); });
    tools->addAction(QStringLiteral("Zoom In"), this, [zoom_by] { zoom_by(1.25); });
    tools->addAction(QStringLiteral("Fit Width"), this, [this] { pages_->set_zoom(0); });
    tools->addSeparator();
    place_ = new QLabel(this);
    tools->addWidget(place_);
    pages_->placed = [this](int first, int count) {
        place_->setText(count > 0 ? QStringLiteral("Page %1 of %2").arg(first + 1).arg(count) : QString());
    };
}

PrintPreviewDialog::~PrintPreviewDialog() {
    // The page label may go before the pages do.
    pages_->placed = nullptr;
}

bool PrintPreviewDialog::idle() const { return pages_->idle(); }

std::set<int> PrintPreviewDialog::drawn_pages() const { return pages_->drawn(); }

void PrintPreviewDialog::show_page(int page) { pages_->show_page(page); }

void PrintPreviewDialog::print() {
    QPrintDialog dialog(&printer_, this);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange);
    if (prompts_for(this).run(dialog) != QDialog::Accepted) return;
    // The dialog has already written the chosen settings into the printer, so the receiver finds
    // them there.
    emit paintRequested(&printer_);
    // The print dialog can change the paper too, so the cached pages may no longer match it.
    pages_->changed();
}

void PrintPreviewDialog::page_setup() {
    QPageSetupDialog dialog(&printer_, this);
    if (prompts_for(this).run(dialog) == QDialog::Accepted) pages_->changed();
}

}  // namespace evrelle::shell

#include "moc_print_preview.cpp"
