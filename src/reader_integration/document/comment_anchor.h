#pragma once

#include "common/json.h"

#include <QPointer>
#include <QString>
#include <QTextCursor>
#include <optional>

class QTextDocument;

namespace evrelle::reader {

// The plain text of a live document, read once per revision: anchoring many comments in turn
// takes one reading of the text.
class LiveText {
public:
    const QString& text(const QTextDocument& document);

private:
    QPointer<const QTextDocument> document_;
    int revision_ = -1;
    QString text_;
};

// A cursor on `document` that selects a reader comment's passage, anchored at its end with its
// position at its start; nothing when the passage is gone, ambiguous or out of range. `comment`
// and `snapshot` are the stored objects, `source` the snapshot's whole manuscript text. With the
// text unchanged since the delivery the stored offsets stand; otherwise the quoted passage is
// searched and its context decides between occurrences. `live_text`, when given, is the
// document's current plain text. Interface thread.
std::optional<QTextCursor> resolve(QTextDocument& document, const OrderedJson& comment, const OrderedJson& snapshot,
                                   const QString& source, const QString* live_text = nullptr);

}  // namespace evrelle::reader
