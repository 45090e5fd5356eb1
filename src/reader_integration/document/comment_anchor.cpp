/*
 * Finds the passage of a delivered comment in the live manuscript and selects it. While the live
 * text equals the delivered source, the comment's own offsets are used; after an edit, the quote
 * is searched for and its neighbouring text decides between occurrences.
 */
#include "reader_integration/document/comment_anchor.h"

#include <QStringView>
#include <QTextDocument>
#include <algorithm>

namespace evrelle::reader {

namespace {

QString member_text(const OrderedJson& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return {};
    return to_qstring(found->get_ref<const std::string&>());
}

qint64 member_offset(const OrderedJson& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_number_integer() ? found->get<qint64>() : -1;
}

// Comment offsets count from the start of the delivered selection: with a `selection_range`
// starting at 100, a `start_offset` of 5 means 105 in the manuscript.
qint64 selection_base(const OrderedJson& snapshot) {
    const auto found = snapshot.find("selection_range");
    if (found == snapshot.end() || !found->is_array() || found->empty() || !(*found)[0].is_number_integer()) return 0;
    return (*found)[0].get<qint64>();
}

// The start of the passage in a text edited since the delivery: the best scored occurrence of
// the quote, nothing when there is none or the two best tie.
std::optional<qint64> search(const QString& live, const QString& quote, const QString& before, const QString& after) {
    if (quote.isEmpty()) return std::nullopt;
    const QStringView text(live);
    std::optional<qint64> best;
    int best_score = -1, second_score = -1;
    for (qsizetype at = live.indexOf(quote); at >= 0; at = live.indexOf(quote, at + 1)) {
        int score = 0;
        if (!before.isEmpty() && text.first(at).endsWith(before)) ++score;
        if (!after.isEmpty() && text.sliced(at + quote.size()).startsWith(after)) ++score;
        if (score > best_score) {
            second_score = best_score;
            best_score = score;
            best = at;
        } else if (score > second_score) {
            second_score = score;
        }
    }
    // Each matching side gives one point. Scores 2 and 1 settle on the first, 1 and 1 on nothing;
    // a lone occurrence is taken even with 0, as the second score is still -1.
    if (!best || best_score == second_score) return std::nullopt;
    return best;
}

}  // namespace

// Reads the document again only when it is another one or its revision has changed.
const QString& LiveText::text(const QTextDocument& document) {
    if (document_ != &document || revision_ != document.revision()) {
        document_ = &document;
        revision_ = document.revision();
        text_ = document.toPlainText();
    }
    return text_;
}

std::optional<QTextCursor> resolve(QTextDocument& document, const OrderedJson& comment, const OrderedJson& snapshot,
                                   const QString& source, const QString* live_text) {
    const QString read = live_text ? QString() : document.toPlainText();
    const QString& live = live_text ? *live_text : read;
    const qint64 base = selection_base(snapshot);
    qint64 start = base + member_offset(comment, "start_offset");
    qint64 end = base + member_offset(comment, "end_offset");
    if (live != source) {
        const QString quote = member_text(comment, "selected_text");
        const auto found = search(live, quote, member_text(comment, "text_before"), member_text(comment, "text_after"));
        if (!found) return std::nullopt;
        start = *found;
        end = start + quote.size();
    }
    // characterCount() includes the final paragraph separator: "abc" counts 4, so 3 is the last
    // valid end.
    if (start < 0 || start >= end || end >= document.characterCount()) return std::nullopt;
    QTextCursor cursor(&document);
    // The anchor goes to the end and the position to the start, so the caret stands where the
    // passage begins.
    cursor.setPosition(int(end));
    cursor.setPosition(int(start), QTextCursor::KeepAnchor);
    return cursor;
}

}  // namespace evrelle::reader
