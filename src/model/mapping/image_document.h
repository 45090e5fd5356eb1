#pragma once

#include <QByteArray>
#include <QCache>
#include <QFuture>
#include <QHash>
#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QTextDocument>
#include <QTimer>
#include <memory>

class QPainter;
class QTextImageFormat;

namespace evrelle {
class WorkerPool;
}

namespace evrelle::model {

class PictureObjects;

// A rich-text document that never loads a resource from a path or URL: only the manuscript's
// own embedded pictures ("evrelle-image://" names) resolve. Their bytes are registered when a
// manuscript is installed, shared with the record and checked but not decoded; a picture decodes
// when it is first drawn, on screen at the size it is shown, and that copy stays in a bounded
// cache, so a paint never decodes or rescales a photo; printing and PDF decode it at full size.
// Inline pictures are drawn by the document's own object handler from that cache (the toolkit's
// handler would otherwise read a file named like an unknown picture).
class ImageDocument : public QTextDocument {
    Q_OBJECT
public:
    explicit ImageDocument(QObject* parent = nullptr);
    ~ImageDocument() override;

    // Registers the bytes of an embedded image; false (and nothing registered) when they are not
    // a picture the program accepts. The bytes are shared, not copied.
    bool add_picture(const QString& image_id, const QByteArray& bytes);
    // Registers an already decoded picture with its bytes.
    void add_picture(const QString& image_id, const QByteArray& bytes, const QImage& decoded);
    bool has_picture(const QString& resource_name) const;
    // The registered bytes of a picture (shared, not copied); empty when none is registered.
    QByteArray picture_bytes(const QString& resource_name) const;
    // The decoded picture of a resource name; null when none is registered or it does not decode.
    QImage picture(const QString& resource_name);
    // The picture scaled smoothly to `size` device pixels; null as above.
    QImage scaled_picture(const QString& resource_name, const QSize& size);
    // Draws a picture into `rect`: on screen (a raster painter that only moves and scales) from its
    // copy at the size shown, on printers and PDF whole.
    void draw_picture(QPainter& painter, const QRectF& rect, const QString& resource_name);
    // The picture's upright pixel size, read from its header; empty when unknown.
    QSize natural_size(const QString& resource_name) const;
    // The largest size a picture in the text is shown at (empty: none). A picture stored larger
    // keeps its stored size and is shown scaled down to fit, its aspect kept, on screen and in
    // every output drawn from this document. A new bound lays the pictures out again.
    void set_picture_bound(const QSizeF& bound);
    QSizeF picture_bound() const { return picture_bound_; }
    // The size the layout gives a picture of this format at `position`: its stored size (or its
    // natural size for a side it does not give), within the bound; a paragraph that spaces its
    // lines wider than single gives its picture that much less height, so that the line fits.
    QSizeF shown_size(const QTextImageFormat& format, int position) const;
    // How many times a picture was decoded so far: each picture once per size it is shown at, and
    // once more at full size for printing, while the caches hold it.
    int decodes() const { return decodes_; }

    // While one is open, a large picture drawn on screen that is not at hand at the size shown is
    // decoded on a worker instead: a placeholder stands in for it and `picture_ready` follows once
    // it is, so that the window repaints. Only the window's own paint opens one; every other paint
    // (output, previews, snapshots) draws each picture whole.
    class DeferredPictures {
    public:
        explicit DeferredPictures(ImageDocument& document) : document_(document), was_(document.deferring_) {
            document_.deferring_ = true;
        }
        ~DeferredPictures() { document_.deferring_ = was_; }
        DeferredPictures(const DeferredPictures&) = delete;
        DeferredPictures& operator=(const DeferredPictures&) = delete;

    private:
        ImageDocument& document_;
        bool was_;
    };
    // Pictures decoded on the worker are still being waited for.
    bool decoding() const { return !pending_.isEmpty(); }

    void clear() override;

signals:
    // A picture drawn as a placeholder is ready at its size.
    void picture_ready();

protected:
    QVariant loadResource(int type, const QUrl& name) override;

private:
    struct Entry {
        QByteArray bytes;
        QSize size;
    };
    static QString key_of(const QString& resource_name);
    // Starts the decode of a picture at `size` on the worker, unless it is under way already.
    void decode_later(const QString& scaled_key, const QByteArray& bytes, const QSize& size);
    // Takes in the pictures the worker has finished.
    void collect();

    QHash<QString, Entry> pictures_;
    QCache<QString, QImage> decoded_;
    QCache<QString, QImage> scaled_;
    PictureObjects* objects_ = nullptr;
    int decodes_ = 0;
    QSizeF picture_bound_;
    bool deferring_ = false;
    std::unique_ptr<WorkerPool> decoder_;
    QHash<QString, QFuture<QImage>> pending_;  // by the scaled copy's key
    QTimer collecting_;
};

}  // namespace evrelle::model
