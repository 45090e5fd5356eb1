// Pages onto paged devices: PDF writers and printers share this one road.
#include "layout/book_layout.h"

#include "common/error.h"

#include <QElapsedTimer>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace evrelle::layout {

namespace {

// Twips are twentieths of a point, so 12240 by 15840 is 612 by 792 points. The sides are compared
// in portrait order only: 15840 by 12240 does not match Letter and becomes a custom size. Turning
// the sheet is left to the orientation in configure_device.
QPageSize page_size_for(double width_twips, double height_twips) {
    if (width_twips == 12240 && height_twips == 15840) return QPageSize(QPageSize::Letter);
    if (width_twips == 11906 && height_twips == 16838) return QPageSize(QPageSize::A4);
    if (width_twips == 12240 && height_twips == 20160) return QPageSize(QPageSize::Legal);
    // Matched exactly: a trim size must never be snapped to a nearby standard paper.
    return QPageSize(QSizeF(width_twips / 20, height_twips / 20), QPageSize::Point, QStringLiteral("Evrelle trim"),
                     QPageSize::ExactMatch);
}

}  // namespace

bool BookLayout::configure_device(QPagedPaintDevice& device) {
    const double width_twips = setting("width", 12240);
    const double height_twips = setting("height", 15840);
    const bool is_landscape = json_text(settings(), "orientation", {}) == QLatin1String("landscape");
    const QPageLayout::Orientation orientation = is_landscape ? QPageLayout::Landscape : QPageLayout::Portrait;
    const QPageSize size = page_size_for(width_twips, height_twips);

    // Size, orientation and zero margins go in as one layout first; the separate setters below run
    // only when the device refuses it.
    if (device.setPageLayout(QPageLayout(size, orientation, QMarginsF(0, 0, 0, 0), QPageLayout::Point))) return true;

    const bool size_taken = device.setPageSize(size);
    const bool orientation_taken = device.setPageOrientation(orientation);
    const QPageLayout taken = device.pageLayout();
    // A setter's result alone does not decide: the layout the device reports is measured too, with
    // one point of tolerance for rounding. Landscape swaps the wanted sides, so Letter must read
    // back as about 792 by 612.
    if (taken.isValid() && taken.orientation() == orientation) {
        const QRectF full = taken.fullRect(QPageLayout::Point);
        const double want_w = (is_landscape ? height_twips : width_twips) / 20;
        const double want_h = (is_landscape ? width_twips : height_twips) / 20;
        if (std::abs(full.width() - want_w) <= 1 && std::abs(full.height() - want_h) <= 1) return true;
    }
    return size_taken && orientation_taken;
}

// Returns one list of lines per page, or nullopt when lines alone could not show the whole page:
// another page map, child frames such as tables, paragraph backgrounds, or inline objects. With
// nullopt, output_page passes a null pointer and draw_page picks its own route.
std::optional<std::vector<std::vector<PlacedLine>>> BookLayout::native_output_lines() {
    finish();
    if (page_map_ != PageMapKind::plain_split || !split_) return std::nullopt;
    if (!document_.rootFrame()->childFrames().isEmpty()) return std::nullopt;
    for (QTextBlock block = document_.begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().background().style() != Qt::NoBrush) return std::nullopt;
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().isValid() && it.fragment().charFormat().objectType() != QTextFormat::NoObject)
                return std::nullopt;
    }

    std::vector<std::vector<PlacedLine>> lines(static_cast<size_t>(pages_));
    if (!split_) return lines;
    for (int page = 0; page < pages_; ++page) {
        const std::span<const PlacedLine> placed = split_->by_page(page);
        lines[size_t(page)].assign(placed.begin(), placed.end());
        // Only the copies change; the lines held by split_ keep their own advance.
        for (PlacedLine& line : lines[size_t(page)]) line.advance = line.height;
    }
    return lines;
}

void BookLayout::output(QPagedPaintDevice& device, int first, int last, bool fit_page) {
    OutputSteps steps(*this, device, first, last, fit_page);
    // The budget is in milliseconds, so this one practically never runs out and a single step
    // draws the whole range.
    while (!steps.step(1e12)) {
    }
}

void fit_to_paper(QPainter& painter, const BookLayout& book, const QSizeF& paper) {
    const double page_w = book.width();
    const double page_h = book.height();
    // The cap of 1 means a page is shrunk but never enlarged. A page of 816 by 1056 on paper of
    // 793.3 by 1122.7 gets a scale of about 0.972.
    const double scale = std::min({1.0, paper.width() / page_w, paper.height() / page_h});
    // Moved before scaling, so the centring offset counts in unscaled paper units.
    painter.translate((paper.width() - page_w * scale) / 2, (paper.height() - page_h * scale) / 2);
    painter.scale(scale, scale);
}

void output_page(BookLayout& book, QPainter& painter, QPagedPaintDevice& device, int page, bool fit_page,
                 const std::vector<PlacedLine>* lines) {
    painter.save();
    // Book coordinates are 96 to the inch: a 1200 dpi device scales by 12.5. The save and restore
    // around it keep the scale from compounding on the next page.
    painter.scale(device.logicalDpiX() / 96.0, device.logicalDpiY() / 96.0);
    if (fit_page) {
        const QRectF paper_points = device.pageLayout().fullRect(QPageLayout::Point);
        fit_to_paper(painter, book, paper_points.size() * (96.0 / 72));
    }
    book.draw_page(painter, page, {}, std::nullopt, true, lines);
    painter.restore();
}

OutputSteps::OutputSteps(BookLayout& book, QPagedPaintDevice& device, int first, int last, bool fit_page)
    : book_(book), device_(device), fit_page_(fit_page) {
    book.refresh();
    book.finish();
    // Taken after finish, as is the page count below, so both describe the completed layout.
    lines_ = book.native_output_lines();
    first_ = page_ = std::max(0, first);
    // Pages count from 0 and last is exclusive: 2 and 5 draw pages 2, 3 and 4. A last of zero or
    // less means through to the end.
    stop_ = std::min(book.pages(), last <= 0 ? book.pages() : last);
    painter_ = std::make_unique<QPainter>();
    if (!painter_->begin(&device)) throw Error("Could not open the output device");
}

OutputSteps::~OutputSteps() {
    // Reached with an active painter when the steps are abandoned midway, so the device must still
    // exist here.
    if (painter_->isActive()) painter_->end();
}

bool OutputSteps::step(double budget_ms) {
    QElapsedTimer clock;
    clock.start();
    try {
        while (page_ < stop_) {
            // Opening the painter already provided the first page, so a new one is requested only
            // before later pages.
            if (page_ != first_ && !device_.newPage()) throw Error("Output device rejected a new page");
            output_page(book_, *painter_, device_, page_, fit_page_, lines_ ? &(*lines_)[size_t(page_)] : nullptr);
            ++page_;
            // Checked after drawing, so even a zero budget advances one page per call. It may
            // return false after the final page; the next call then closes the painter and returns
            // true.
            if (double(clock.nsecsElapsed()) / 1e6 >= budget_ms) return false;
        }
    } catch (...) {
        painter_->end();
        throw;
    }
    if (painter_->isActive()) painter_->end();
    return true;
}

}  // namespace evrelle::layout
