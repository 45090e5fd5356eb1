#pragma once
// A document filled on a worker for a browser on the interface thread.

#include <QTextDocument>
#include <QThread>
#include <memory>
#include <utility>

namespace evrelle::aids {

// Whole-book documents take too long to fill on the interface thread, so a worker fills them and
// hands them over. One that nobody takes (another row was chosen, the dialog closed) is deleted on
// the interface thread, which owns it.
class HandedDocument {
public:
    HandedDocument() = default;
    template <class Document = QTextDocument, class Fill>
    static HandedDocument made(QThread* owner, const QFont& font, Fill&& fill) {
        auto document = std::make_unique<Document>();
        // Not laid out while it is filled (the book's own format gives it a page size): Qt would
        // lay it out on timers of the worker's own, and a timer moved to another thread is
        // registered there only later, from that thread's event queue; a browser that stops it
        // first stops nothing, and the orphan then fires for the deleted document. It is laid out
        // once taken, on the thread that shows it.
        document->setLayoutEnabled(false);
        document->setDefaultFont(font);
        fill(*document);
        document->moveToThread(owner);
        HandedDocument handed;
        handed.slot_ = std::make_shared<Slot>();
        handed.slot_->document = document.release();
        return handed;
    }
    // The document, now a child of `parent`; null when it was taken before.
    QTextDocument* take(QObject* parent) const {
        QTextDocument* document = std::exchange(slot_->document, nullptr);
        if (!document) return nullptr;
        document->setParent(parent);
        document->setLayoutEnabled(true);
        return document;
    }

private:
    struct Slot {
        QTextDocument* document = nullptr;
        ~Slot() {
            if (document) document->deleteLater();
        }
    };
    std::shared_ptr<Slot> slot_;
};

}  // namespace evrelle::aids
