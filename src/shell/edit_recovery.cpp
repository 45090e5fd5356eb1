#include "shell/edit_recovery.h"

#include <QObject>
#include <QTextCursor>
#include <QTextDocument>
// Qt offers no public way to ask whether a document is inside an edit block; ending one that is
// not open corrupts the document's nesting count, so the answer has to come from the document.
#include <QtGui/private/qtextdocument_p.h>

namespace evrelle::shell {

int end_open_edit_blocks(QTextDocument& document) {
    const QTextDocumentPrivate* state = QTextDocumentPrivate::get(&document);
    int ended = 0;
    while (state->isInEditBlock()) {
        QTextCursor(&document).endEditBlock();
        ++ended;
    }
    return ended;
}

int end_open_edit_blocks_below(QObject& root) {
    int ended = 0;
    if (auto* document = qobject_cast<QTextDocument*>(&root)) ended += end_open_edit_blocks(*document);
    for (QTextDocument* document : root.findChildren<QTextDocument*>()) ended += end_open_edit_blocks(*document);
    return ended;
}

}  // namespace evrelle::shell
