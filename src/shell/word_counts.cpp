/*
 * Counts the words of a document paragraph by paragraph, remembering each count so that unchanged
 * text is not counted again. A lookup tries the current generation, then the previous one, and
 * counts only when both miss. Whole-document counts run in one go or in timed slices whose
 * progress is kept between calls, and both end by retiring the older generation if the current one
 * has grown too large. Selections use the same cache for whole inner paragraphs.
 */
#include "shell/word_counts.h"

#include "model/record/word_pattern.h"

#include <QElapsedTimer>
#include <QString>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

namespace evrelle::shell {

namespace {
// Room for every paragraph of a long book and the versions typing leaves behind.
constexpr qsizetype MINIMUM_GENERATION = 8192;
}  // namespace

qsizetype WordCounts::text(const QString& text) {
    if (text.isEmpty()) return 0;
    // The text itself is not kept: its hash and length identify it.
    const Key key{qHash(text), text.size()};
    if (const auto found = current_.constFind(key); found != current_.cend()) return *found;
    qsizetype count = 0;
    if (const auto found = previous_.constFind(key); found != previous_.cend())
        count = *found;
    else
        count = model::count_words(text);
    // A count found in the previous generation is copied forward too, so paragraphs still in use
    // survive the next turnover.
    current_.insert(key, count);
    return count;
}

qsizetype WordCounts::block(const QTextBlock& block) { return text(block.text()); }

void WordCounts::turn_over(const QTextDocument& document) {
    // With 3000 paragraphs the limit stays at 8192 entries; with 10000 it is 20000.
    if (current_.size() > std::max(MINIMUM_GENERATION, qsizetype(2) * document.blockCount())) {
        previous_ = std::move(current_);
        current_.clear();
    }
}

qsizetype WordCounts::document(const QTextDocument& document) {
    stepping_.reset();
    qsizetype total = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) total += this->block(block);
    turn_over(document);
    return total;
}

std::optional<qsizetype> WordCounts::document_step(const QTextDocument& document, double budget_ms) {
    // An edit changes the revision and restarts the count, so a total never mixes two versions and
    // a stale block is not followed.
    if (!stepping_ || stepping_->document != &document || stepping_->revision != document.revision())
        stepping_ = Stepping{&document, document.revision(), document.begin(), 0};
    Stepping& s = *stepping_;
    QElapsedTimer clock;
    clock.start();
    // The clock is read every few paragraphs: reading it costs more than a short paragraph.
    for (int since_reading = 0; s.next.isValid(); s.next = s.next.next(), ++since_reading) {
        if (since_reading == 16) {
            // Checked only after 16 paragraphs, so even a zero budget makes progress. `s.next` is
            // not yet counted here, and the next call resumes with it.
            if (double(clock.nsecsElapsed()) / 1e6 >= budget_ms) return std::nullopt;
            since_reading = 0;
        }
        s.total += block(s.next);
    }
    const qsizetype total = s.total;
    stepping_.reset();
    turn_over(document);
    return total;
}

qsizetype WordCounts::selection(const QTextCursor& cursor) {
    if (!cursor.hasSelection()) return 0;
    // A rectangle of table cells is not one run of text; count what it shows.
    if (cursor.hasComplexSelection()) return model::count_words(cursor.selectedText());
    const QTextDocument& document = *cursor.document();
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    const QTextBlock first = document.findBlock(start);
    const QTextBlock last = document.findBlock(end);
    // Partial paragraphs at either end are counted as cut, like the selected text.
    const auto part = [](const QTextBlock& block, int from, int to) {
        const int offset = block.position();
        return block.text().mid(from - offset, to - from);
    };
    if (first == last) return model::count_words(part(first, start, end));
    // A block's length includes its separator, hence the -1. For "one two" at position 10 the end
    // is 17, and a selection from 14 cuts out "two".
    const int first_end = first.position() + first.length() - 1;
    qsizetype total = first.position() == start ? block(first) : model::count_words(part(first, start, first_end));
    for (QTextBlock block = first.next(); block.isValid() && block != last; block = block.next())
        total += this->block(block);
    const int last_end = last.position() + last.length() - 1;
    total += end >= last_end ? block(last) : model::count_words(part(last, last.position(), end));
    return total;
}

}  // namespace evrelle::shell
