#include "model/mapping/document_words.h"

#include "model/record/word_pattern.h"

#include <QTextBlock>
#include <QTextDocument>

namespace evrelle::model {

namespace {

// A paragraph's word count with the text it was counted from; words never span paragraphs, so
// the sum of the paragraphs' counts is the count of the whole text.
class BlockWords : public QTextBlockUserData {
public:
    BlockWords(QString text, qsizetype words) : text(std::move(text)), words(words) {}
    QString text;
    qsizetype words;
};

}  // namespace

qsizetype count_document_words(const QTextDocument& document) {
    qsizetype total = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        auto* cached = static_cast<BlockWords*>(block.userData());
        if (!cached || cached->text != text) {
            // The block owns its user data; setting it on a const document's block changes no
            // text, format or undo step.
            cached = new BlockWords(text, count_words(text));
            QTextBlock(block).setUserData(cached);
        }
        total += cached->words;
    }
    return total;
}

}  // namespace evrelle::model
