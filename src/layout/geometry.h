#pragma once

#include <QAbstractTextDocumentLayout>
#include <QRectF>
#include <QTextBlock>

class QTextDocument;
class QTextFrame;

namespace evrelle::layout {

// Where the body's blocks and frames stand, in body coordinates. The document's own layout
// answers for a plain split; a page map that lays lines out itself answers with its own geometry,
// so every caller (caret, hit tests, highlights) sees the lines that stand on the pages.
class Geometry {
public:
    virtual ~Geometry() = default;
    virtual QRectF blockBoundingRect(const QTextBlock& block) const = 0;
    virtual QRectF frameBoundingRect(QTextFrame* frame) const = 0;
    virtual int hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const = 0;
};

// The document's own layout as a Geometry.
class DocumentGeometry final : public Geometry {
public:
    explicit DocumentGeometry(const QTextDocument& document) : document_(document) {}
    QRectF blockBoundingRect(const QTextBlock& block) const override;
    QRectF frameBoundingRect(QTextFrame* frame) const override;
    int hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const override;

private:
    const QTextDocument& document_;
};

}  // namespace evrelle::layout
