#pragma once

#include <QHash>
#include <QTextBlock>
#include <QtGlobal>

#include <optional>

class QString;
class QTextCursor;
class QTextDocument;

namespace evrelle::shell {

// Word counts of a live document by paragraph, so that a long manuscript is not scanned whole on
// every status refresh: each paragraph's count is kept under its text's hash and length and reused
// while the text stays the same. Block revisions cannot key it: undo hands back earlier revision
// numbers and edits made while undo is off keep them. A word never spans two paragraphs, so the
// sums equal counting the plain text at once.
class WordCounts {
public:
    // Matches of the shared word pattern in the document's plain text.
    qsizetype document(const QTextDocument& document);
    // The same in steps, for a document just filled: each call reads paragraphs for about
    // `budget_ms` from where the last one stopped, and gives the total once it read the last. An
    // edit in between makes it start again (what it read stays known).
    std::optional<qsizetype> document_step(const QTextDocument& document, double budget_ms);
    // Matches in the cursor's selected text; 0 without a selection.
    qsizetype selection(const QTextCursor& cursor);

private:
    qsizetype block(const QTextBlock& block);
    qsizetype text(const QString& text);
    void turn_over(const QTextDocument& document);

    struct Stepping {
        const QTextDocument* document = nullptr;
        int revision = 0;
        QTextBlock next;
        qsizetype total = 0;
    };
    std::optional<Stepping> stepping_;

    struct Key {
        size_t hash = 0;
        qsizetype length = 0;
        bool operator==(const Key&) const = default;
    };
    friend size_t qHash(const Key& key, size_t seed) { return qHashMulti(seed, key.hash, key.length); }

    // Two generations: texts not met again since the last turnover are dropped at the next one.
    QHash<Key, qsizetype> current_;
    QHash<Key, qsizetype> previous_;
};

}  // namespace evrelle::shell
