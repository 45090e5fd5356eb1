/*
 * Marks crutch words in the part of the manuscript that is on screen. Editor signals restart a
 * short timer, and when it runs out one refresh walks the visible blocks, finds their visible
 * lines and matches just that text against the entries from the project's settings. The resulting
 * selections replace the previous ones in the overlay view and, where present, in the shared
 * overlay layers.
 */
#include "aids/crutch_assistant.h"

#include "aids/overlay_layers.h"
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "layout/book_layout.h"
#include "model/mapping/prose_text.h"
#include "model/record/crutch_words.h"
#include "editor/overlay_view.h"
#include "shell/command_registry.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

namespace evrelle::aids {

namespace {

// Characters a word may continue over at the edge of the visible lines.
bool word_part(QChar c) {
    // Both apostrophe forms, the hyphen and the soft hyphen count, so "don't" is not split at its
    // apostrophe.
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('\'') || c == QChar(0x2019) ||
           c == QLatin1Char('-') || c == QChar(0x00AD);
}

}  // namespace

CrutchAssistant::CrutchAssistant(editor::PagedEditor& editor) : CrutchHighlighter(editor) {
    timer_.setSingleShot(true);
    timer_.setInterval(DELAY_MS);
    connect(&timer_, &QTimer::timeout, this,
            shell::guarded(QStringLiteral("Crutch words"), this, &CrutchAssistant::refresh));
    connect(&editor, &editor::PagedEditor::changed, this, &CrutchAssistant::schedule);
    connect(&editor, &editor::PagedEditor::visibleChanged, this, &CrutchAssistant::schedule);
    connect(&editor, &editor::PagedEditor::positionChanged, this, &CrutchAssistant::schedule);
    schedule();
}

// Starting a running timer begins its wait anew, so a burst of signals ends in one refresh after
// the last of them.
void CrutchAssistant::schedule() { timer_.start(); }

void CrutchAssistant::refresh() {
    editor::PagedEditor& editor = editor_;
    editor::OverlayLayers* layers = editor.overlay_view().overlays();
    if (!is_enabled()) {
        editor.overlay_view().crutch_highlights().clear();
        if (layers) layers->set(QStringLiteral("crutch"), {});
        else editor.viewport()->update();
        return;
    }
    const std::optional<std::pair<double, double>> body = visible_body(editor);
    // With no visible range the earlier highlights stay in place.
    if (!body) return;
    const auto [top, bottom] = *body;
    const std::vector<model::CrutchEntry> entries = model::entries_for(editor.core().project().settings);
    layout::BookLayout& page_layout = editor.core().page_layout();
    const layout::Geometry& geometry = page_layout.geometry();
    // A negative hit falls back to the start of the document.
    const int start = std::max(0, geometry.hitTest(QPointF(0, top), Qt::FuzzyHit));

    editor::Selections highlights;
    for (QTextBlock block = editor.core().document()->findBlock(start); block.isValid(); block = block.next()) {
        const double block_top = geometry.blockBoundingRect(block).top();
        if (block_top >= bottom) break;
        QTextLayout* text_layout = page_layout.text_layout(block);
        if (!text_layout) continue;
        // The first line reaching into the visible range, by bisection.
        int low = 0, high = text_layout->lineCount();
        while (low < high) {
            const int middle = (low + high) / 2;
            const QTextLine line = text_layout->lineAt(middle);
            if (block_top + line.y() + line.height() < top) low = middle + 1;
            else high = middle;
        }
        int from = -1, to = -1;
        for (int i = low; i < text_layout->lineCount(); ++i) {
            const QTextLine line = text_layout->lineAt(i);
            if (block_top + line.y() >= bottom) break;
            if (from < 0) from = line.textStart();
            to = line.textStart() + line.textLength();
        }
        // No line of this block lies in the visible range.
        if (from < 0) continue;
        // Words cut by the edge of the visible range count whole; code is read as typed.
        const QString text = model::prose_text(block);
        // Keeps the index inside the prose text should the layout's lines reach further.
        to = std::min(to, int(text.size()));
        while (from > 0 && word_part(text.at(from - 1))) --from;
        while (to < text.size() && word_part(text.at(to))) ++to;
        // Half of a surrogate pair at either end is dropped, so the matcher gets whole characters.
        if (from < to && text.at(from).isLowSurrogate()) ++from;
        if (to > from && text.at(to - 1).isHighSurrogate()) --to;
        for (const model::CrutchMatch& match : model::matches(text.mid(from, to - from), entries)) {
            QTextCursor cursor(editor.core().document());
            // A match at offset 6 with from 40 in a block at 500 starts at 546. This needs
            // prose_text() to keep one character for each position in the block.
            cursor.setPosition(block.position() + from + match.offset);
            cursor.setPosition(block.position() + from + match.offset + match.length, QTextCursor::KeepAnchor);
            QTextCharFormat format;
            format.setBackground(QColor(model::COLORS().at(match.slot)));
            highlights.append({cursor, format});
        }
    }
    editor.overlay_view().crutch_highlights() = highlights;
    // With layers present the selections are handed to them; otherwise the viewport has to be
    // repainted here.
    if (layers) layers->set(QStringLiteral("crutch"), highlights);
    else editor.viewport()->update();
}

}  // namespace evrelle::aids

#include "moc_crutch_assistant.cpp"
