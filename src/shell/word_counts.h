#pragma once

#include <QHash>
#include <QtGlobal>

class QString;
class QTextBlock;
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
    // Matches in the cursor's selected text; 0 without a selection.
    qsizetype selection(const QTextCursor& cursor);

private:
    qsizetype block(const QTextBlock& block);
    qsizetype text(const QString& text);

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
