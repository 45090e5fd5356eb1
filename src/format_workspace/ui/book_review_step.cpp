/*
 * Shows the laid-out book as facing pages or as its cover, and applies the review actions to the
 * current edition. book_review_screen must build the widgets first; show_layout then hands in a
 * layout, and fit_spread gives both canvases their page and zoom and sets the caption and buttons.
 * turn_spread moves spread_start and fits again, while show_review_cover swaps the scroll area for
 * the picture. The review actions take their location from the Export step, change the edition's
 * record, persist it, and then refresh, rebuild or repaint what is shown.
 */
#include "format_workspace/ui/book_review_step.h"

#include "common/error.h"
#include "common/images/pictures.h"
#include "format_workspace/ui/edition_host.h"
#include "format_workspace/ui/edition_steps.h"
#include "format_workspace/ui/editions_step.h"
#include "format_workspace/ui/export_step.h"
#include "format_workspace/ui/format_ui.h"
#include "format_workspace/ui/format_widgets.h"
#include "publishing/edition_record.h"
#include "publishing/print/print_layout.h"
#include "shell/prompts.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QSizePolicy>
#include <QVBoxLayout>
#include <algorithm>

namespace evrelle::format_workspace {

// Page indices count from 0 and the caption from 1. In a book of 10 pages, start -1 has no left
// page and gives "Page 1 of 10", start 1 gives pages 2–3, and start 9 is cut off at the end and
// gives "Page 10 of 10".
QString spread_caption(int start, int count) {
    const int first = std::max(1, start + 1);
    const int last = std::min(count, start + 2);
    return first == last ? QStringLiteral("Page %1 of %2").arg(first).arg(count)
                         : QStringLiteral("Pages %1–%2 of %3").arg(first).arg(last).arg(count);
}

// Left pages have odd indices, and count / 2 * 2 - 1 is the last of them: 10 pages give 9, 9 pages
// give 7 (pages 8–9), and 1 page gives -1. Turning by 2 from -1 keeps the start odd.
int turned_spread(int start, int delta, int count) { return std::clamp(start + delta, -1, std::max(-1, count / 2 * 2 - 1)); }

BookReviewStep::BookReviewStep(EditionSteps& steps) : host_(steps.host), steps_(steps) {}

void BookReviewStep::book_review_screen(QVBoxLayout* layout) {
    layout->addWidget(text(QStringLiteral("Review your complete book"), QStringLiteral("screenTitle")));
    layout->addWidget(text(QStringLiteral("Turn through every opening page, chapter, and closing page before exporting."),
                           QStringLiteral("muted")));
    auto* navigation = new QHBoxLayout;
    view_cover = button(QStringLiteral("View cover"), [this] { show_review_cover(); }, navigation);
    previous = button(QStringLiteral("‹ Previous spread"), [this] { turn_spread(-2); }, navigation);
    spread_label = text(QString());
    spread_label->setAlignment(Qt::AlignCenter);
    navigation->addWidget(spread_label, 1);
    next = button(QStringLiteral("Next spread ›"), [this] { turn_spread(2); }, navigation);
    layout->addLayout(navigation);
    cover = new QLabel;
    cover->setAlignment(Qt::AlignCenter);
    cover->setMinimumHeight(240);
    cover->hide();
    layout->addWidget(cover);

    spread_ = new QWidget;
    auto* row = new QHBoxLayout(spread_);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(12);
    for (PageCanvas*& canvas : spread_canvases) {
        canvas = new PageCanvas;
        row->addWidget(canvas);
    }
    spread_scroll = new QScrollArea;
    spread_scroll->setAlignment(Qt::AlignCenter);
    spread_scroll->setWidget(spread_);
    // The spread is fitted to the room the page gives it, so its own size must not ask for more.
    spread_scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    spread_scroll->setMinimumHeight(320);
    preview_background(spread_scroll);
    on_resize(spread_scroll, [this] { fit_spread(); });
    layout->addWidget(spread_scroll, 1);
    spread_start = -1;
    // The widget pointers are null until this point, so methods that may run earlier test built_
    // before using them.
    built_ = true;
}

void BookReviewStep::review_book() {
    if (steps_.editions->ensure_initial_edition()) {
        if (const Json* edition = steps_.editions->selected_edition()) steps_.exports->build_preview(*edition, true, true);
    }
}

// The canvases keep a plain pointer to the layout that layout_ owns, so both must change together.
// Page numbers and zoom are left alone here; fit_spread sets them.
void BookReviewStep::show_layout(std::shared_ptr<publishing::PrintLayout> layout) {
    layout_ = std::move(layout);
    for (PageCanvas* canvas : spread_canvases) canvas->rendering = layout_.get();
    spread_start = -1;
}

void BookReviewStep::clear() {
    if (!built_) return;
    layout_.reset();
    for (PageCanvas* canvas : spread_canvases) {
        canvas->rendering = nullptr;
        canvas->update();
    }
}

void BookReviewStep::fit_spread() {
    if (host_.retired() || !built_ || !layout_) return;
    const QSize viewport = spread_scroll->viewport()->size();
    // Two pages must fit across with 40 pixels to spare and one page down with 24. Pages of 400 ×
    // 600 in a viewport of 840 × 624 give a zoom of 1. The floor of 0.01 keeps the zoom positive
    // when the viewport is smaller than those margins.
    const double zoom = std::max(0.01, std::min((viewport.width() - 40) / (2 * layout_->width()),
                                                (viewport.height() - 24) / layout_->height()));
    for (int slot = 0; slot < 2; ++slot) {
        PageCanvas* canvas = spread_canvases[slot];
        // A slot may get an index without a page: -1 on the left of the opening spread, or 10 on
        // the right of the last spread of a 10-page book.
        canvas->page = spread_start + slot;
        canvas->zoom = zoom;
        canvas->refresh();
    }
    spread_->adjustSize();
    const int count = int(layout_->pages().size());
    spread_label->setText(spread_caption(spread_start, count));
    previous->setEnabled(spread_start > -1);
    next->setEnabled(spread_start + 2 < count);
}

void BookReviewStep::turn_spread(int delta) {
    if (!layout_) return;
    // Leaving the cover goes to the opening spread whichever way the turn was meant, so delta is
    // ignored here. isHidden tests the label's own state, which holds even while the whole step is
    // off screen.
    if (!cover->isHidden()) {
        cover->hide();
        spread_scroll->show();
        spread_start = -1;
        fit_spread();
        return;
    }
    spread_start = turned_spread(spread_start, delta, int(layout_->pages().size()));
    fit_spread();
}

void BookReviewStep::show_review_cover() {
    if (host_.retired() || !built_) return;
    // The edition inside the layout comes first, so the cover belongs to the pages being reviewed
    // even if another edition has since been selected.
    const Json* edition = layout_ ? &layout_->edition() : steps_.editions->selected_edition();
    QImage image;
    if (edition) {
        const QByteArray bytes = steps_.cover_bytes(*edition);
        // Whatever the manuscript holds under the cover's name is decoded under the picture limits.
        if (!bytes.isEmpty())
            if (const pictures::Decoded decoded = pictures::decode(bytes); decoded.ok()) image = decoded.image;
    }
    // Without a readable cover the button goes off and the spread stays in view, so the label and
    // the turning buttons keep their state.
    view_cover->setEnabled(!image.isNull());
    if (image.isNull()) {
        cover->hide();
        spread_scroll->show();
        return;
    }
    cover->setPixmap(QPixmap::fromImage(image.scaled(400, 520, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    cover->show();
    spread_scroll->hide();
    spread_label->setText(QStringLiteral("Cover"));
    previous->setEnabled(false);
    // From the cover, the next button is the way back to the pages through turn_spread.
    next->setEnabled(true);
}

void BookReviewStep::add_flag() {
    ExportStep& exports = *steps_.exports;
    if (!exports.shown_layout() || exports.locations->currentIndex() < 0) return;
    const QStringList location = exports.locations->currentData().toStringList();
    if (location.isEmpty()) return;
    QInputDialog dialog(host_.widget());
    dialog.setWindowTitle(QStringLiteral("Flag publishing location"));
    dialog.setLabelText(QStringLiteral("What would you like to review?"));
    dialog.setOption(QInputDialog::UsePlainTextEditForTextInput);
    if (host_.prompts().run(dialog) != QDialog::Accepted) return;
    const QString note = dialog.textValue();
    // Looked up after the dialog has closed, so no pointer into the editions is held while it
    // runs.
    Json* edition = steps_.editions->current_edition();
    if (note.trimmed().isEmpty() || !edition) return;
    try {
        // The flag is built before the array is touched, so a failure here leaves the edition as
        // it was. The page index counts from 0, the flag's page from 1.
        Json flag = publishing::review_flag(*edition, location[0], exports.page_index() + 1, note);
        if (!edition->contains("reviewFlags") || !(*edition)["reviewFlags"].is_array())
            (*edition)["reviewFlags"] = Json::array();
        (*edition)["reviewFlags"].push_back(std::move(flag));
    } catch (const std::exception& failure) {
        host_.error(error_text(failure));
        return;
    }
    host_.persist();
    exports.refresh_page();
}

// Toggles the flag in the chosen list row, which is used directly as an index into reviewFlags, so
// the list must keep the array's order.
void BookReviewStep::resolve_flag() {
    Json* edition = steps_.editions->current_edition();
    const int row = steps_.exports->flags->currentRow();
    if (!edition || row < 0) return;
    Json& flags = (*edition)["reviewFlags"];
    if (!flags.is_array() || row >= int(flags.size())) return;
    Json& flag = flags[size_t(row)];
    const Json& resolved = json_member(flag, "resolved", null_json());
    // Anything but a stored true counts as open, so a flag without the member becomes resolved on
    // the first call and open again on the second.
    flag["resolved"] = !(resolved.is_boolean() && resolved.get<bool>());
    host_.persist();
    steps_.exports->refresh_page();
    steps_.exports->flags->setCurrentRow(row);
}

void BookReviewStep::override_indent(std::optional<bool> value) {
    if (steps_.busy()) return;
    ExportStep& exports = *steps_.exports;
    const QStringList location = exports.locations->currentData().toStringList();
    Json* edition = steps_.editions->current_edition();
    // With no location chosen the list is empty and the size test stops it before location[1] is
    // read.
    if (!exports.shown_layout() || location.size() < 2 || location[1] == QLatin1String("ChapterHeading") || !edition) {
        host_.set_status(QStringLiteral("Choose a body paragraph to change its local indentation."));
        return;
    }
    try {
        publishing::set_override(*edition, QStringLiteral("firstLineIndent"), value, location[0]);
    } catch (const std::exception& failure) {
        host_.error(error_text(failure));
        return;
    }
    host_.persist();
    // The override is applied by building the preview again; a repaint, as in swap_heads, would
    // not lay the paragraph out anew.
    exports.build_preview(*edition);
}

void BookReviewStep::swap_heads() {
    ExportStep& exports = *steps_.exports;
    Json* edition = steps_.editions->current_edition();
    if (steps_.busy() || !edition || !exports.shown_layout()) return;
    // The toggle reads the overrides as painting does, so a click always changes what is shown.
    publishing::set_override(*edition, QStringLiteral("swapRunningHeads"), !publishing::running_heads_swapped(*edition));
    host_.persist();
    // The heads are painted from the edition the layout holds, so a repaint serves.
    exports.shown_layout()->set_edition(*edition);
    // The spread may hold a separate layout object of the same edition, which needs the new record
    // too. A layout with another id keeps its own.
    if (layout_ && layout_.get() != exports.shown_layout() &&
        json_text(layout_->edition(), "id") == json_text(*edition, "id"))
        layout_->set_edition(*edition);
    exports.canvas->update();
    for (PageCanvas* canvas : spread_canvases) canvas->update();
}

}  // namespace evrelle::format_workspace
