/*
 * Underlines misspelled words on the visible pages without holding up typing. Edits and scrolling
 * restart a delay timer; when it runs out, start() queues the words in view and batch() judges
 * them in slices, with a short timer between slices. Results gather aside and reach the overlay
 * only when the queue is empty, so a half-finished pass is never shown. Changes to the word lists
 * go through the same schedule.
 */
#include "aids/spellchecker.h"

#include "aids/overlay_layers.h"
#include "editor/core/editing_core.h"
#include "editor/overlay_view.h"
#include "editor/paged_editor.h"
#include "layout/book_layout.h"
#include "model/mapping/prose_text.h"
#include "shell/command_registry.h"

#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>

namespace evrelle::aids {

Spellchecker::Spellchecker(editor::PagedEditor& editor, const QString& folder)
    : QObject(&editor), editor_(editor), judge_(folder) {
    setObjectName(QStringLiteral("spellchecker"));
    schedule_timer_.setSingleShot(true);
    schedule_timer_.setInterval(DELAY_MS);
    slice_timer_.setSingleShot(true);
    slice_timer_.setInterval(SLICE_MS);
    connect(&schedule_timer_, &QTimer::timeout, this, shell::guarded(QStringLiteral("Spellcheck"), [this] { start(); }));
    connect(&slice_timer_, &QTimer::timeout, this, shell::guarded(QStringLiteral("Spellcheck"), [this] { batch(); }));
    connect(&editor, &editor::PagedEditor::changed, this, &Spellchecker::schedule);
    connect(&editor, &editor::PagedEditor::visibleChanged, this, &Spellchecker::schedule);
    // Positions queued for one manuscript mean nothing in the next.
    connect(&editor, &editor::PagedEditor::projectAboutToChange, this, &Spellchecker::schedule);
    editor.overlay_view().set_spellchecker(this);
    schedule();
}

Spellchecker::~Spellchecker() {
    // The editor deletes its checker while it is still whole (see ~PagedEditor).
    if (editor_.overlay_view().spellchecker() == this) editor_.overlay_view().set_spellchecker(nullptr);
}

// Stopping the slice timer abandons a pass under way, whose positions may no longer fit the text.
// Starting the running delay timer again resets it, so a burst of edits leads to one pass after
// the last of them.
void Spellchecker::schedule() {
    slice_timer_.stop();
    schedule_timer_.start();
}

void Spellchecker::ignore_once(const QTextCursor& cursor) {
    // A QTextCursor moves along with edits before it, so the ignored place is still found when the
    // text shifts. The stored text shows later whether the word itself was changed.
    ignored_occurrences_.push_back({cursor, cursor.selectedText()});
    schedule();
}

void Spellchecker::ignore(const QString& word) {
    judge_.ignore(word);
    schedule();
}

void Spellchecker::add(const QString& word) {
    judge_.add(word);
    schedule();
}

void Spellchecker::remove(const QString& word) {
    judge_.remove(word);
    schedule();
}

void Spellchecker::set_enabled(bool enabled) {
    enabled_ = enabled;
    schedule();
}

void Spellchecker::forget_ignored() {
    judge_.forget_ignored();
    ignored_occurrences_.clear();
}

void Spellchecker::start() {
    schedule_timer_.stop();
    slice_timer_.stop();
    judge_.reread();
    queue_.clear();
    results_.clear();
    if (!enabled_) {
        editor_.overlay_view().spelling().clear();
        editor_.viewport()->update();
        return;
    }
    // With nothing on screen the underlines shown stay as they are.
    const std::optional<std::pair<double, double>> body = visible_body(editor_);
    if (!body) return;
    const auto [top, bottom] = *body;
    const layout::Geometry& geometry = editor_.core().page_layout().geometry();
    // hitTest gives -1 when it finds nothing, and the pass then begins at the start of the
    // document.
    const int first = std::max(0, geometry.hitTest(QPointF(0, top), Qt::FuzzyHit));
    // Whole paragraphs, also where they reach beyond the visible pages.
    for (QTextBlock block = editor_.core().document()->findBlock(first); block.isValid(); block = block.next()) {
        if (geometry.blockBoundingRect(block).top() >= bottom) break;
        // Word positions count from the start of their paragraph: offset 5 in a block at 120 is
        // queued as 125.
        for (SpellingWord& word : spelling_words(model::prose_text(block)))
            queue_.push_back({block.position() + word.position, word.length, std::move(word.word)});
    }
    batch();
}

void Spellchecker::batch() {
    slice_timer_.stop();
    const std::size_t count = std::min<std::size_t>(SLICE_WORDS, queue_.size());
    // An occurrence whose text was edited is judged again.
    std::erase_if(ignored_occurrences_,
                  [](const IgnoredOccurrence& ignored) { return ignored.range.selectedText() != ignored.text; });
    QTextDocument* document = editor_.core().document();
    // characterCount includes the final paragraph separator. A document holding just "cat" counts
    // 4, so end is 3 and a word from 0 to 3 still fits. Queued words reaching past the end are
    // skipped.
    const int end = document->characterCount() - 1;
    for (std::size_t i = 0; i < count; ++i) {
        const Queued& word = queue_[i];
        if (word.position + word.length > end) continue;
        const bool ignored = std::any_of(ignored_occurrences_.begin(), ignored_occurrences_.end(), [&](const auto& once) {
            return once.range.selectionStart() == word.position && once.text == word.word;
        });
        if (ignored || !judge_.misspelled(word.word)) continue;
        QTextCursor range(document);
        range.setPosition(word.position);
        range.setPosition(word.position + word.length, QTextCursor::KeepAnchor);
        QTextCharFormat format;
        format.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
        format.setUnderlineColor(QColor(0xcf, 0x42, 0x42));
        results_.append({range, format});
    }
    // Erased only after the loop, because `word` refers into the queue.
    queue_.erase(queue_.begin(), queue_.begin() + std::ptrdiff_t(count));
    if (!queue_.empty()) {
        slice_timer_.start();
        return;
    }
    // The same underlines where the text only moved: no repaint beyond the edit's own.
    const bool same = editor::same_selections(editor_.overlay_view().spelling(), results_);
    editor_.overlay_view().spelling() = results_;
    results_.clear();
    if (!same) editor_.viewport()->update();
}

}  // namespace evrelle::aids

#include "moc_spellchecker.cpp"
