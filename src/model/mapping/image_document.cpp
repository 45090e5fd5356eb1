#include "model/mapping/image_document.h"
#include "model/mapping/picture_links.h"

#include "common/images/pictures.h"
#include "common/workers.h"
#include "model/mapping/document_format.h"

#include <QAbstractTextDocumentLayout>
#include <QPaintEngine>
#include <QPainter>
#include <QTextBlock>
#include <QTextImageFormat>
#include <QTextObjectInterface>
#include <QUrl>

namespace evrelle::model {

namespace {
constexpr QLatin1String RESOURCE_PREFIX("evrelle-image://");
// Cache budgets in KiB: the screen-sized copies of many pictures, and a few full-size ones for
// printing and PDF, which draw each picture about once.
constexpr int DECODED_BUDGET = 48 * 1024;
constexpr int SCALED_BUDGET = 96 * 1024;

// Pictures of more pixels than this take longer to decode than a window's paint may; smaller
// ones are decoded as they are drawn.
constexpr qint64 DEFERRED_PIXELS = 1'000'000;
// How often the window looks for pictures decoded on the worker.
constexpr int COLLECT_MS = 15;
// What stands in for a picture still being decoded: a faint grey, no frame.
const QColor PLACEHOLDER(0, 0, 0, 18);

int cost_of(const QImage& image) { return std::max(1, int(image.sizeInBytes() / 1024)); }

QString scaled_key(const QString& key, const QSize& size) {
    return key + QLatin1Char('@') + QString::number(size.width()) + QLatin1Char('x') + QString::number(size.height());
}

// The picture decoded for `size` (a photo's JPEG at a fraction of its pixels) and scaled to it.
QImage decoded_at(const QByteArray& bytes, const QSize& size) {
    pictures::Decoded decoded = pictures::decode(bytes, size);
    if (!decoded.ok() || decoded.image.isNull()) return {};
    if (decoded.image.size() == size) return std::move(decoded.image);
    return decoded.image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
}  // namespace

// Draws inline pictures from the document's caches; on screen at the exact device size, so
// that a repaint copies pixels instead of scaling a photo.
class PictureObjects : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    explicit PictureObjects(ImageDocument& document) : QObject(&document), document_(document) {}

    QSizeF intrinsicSize(QTextDocument*, int position, const QTextFormat& format) override {
        return document_.shown_size(format.toImageFormat(), position);
    }

    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int, const QTextFormat& format) override {
        // A master spacer only keeps the room of a picture the master page draws.
        if (format.boolProperty(slot::IMAGE_MASTER_SPACER)) return;
        document_.draw_picture(*painter, rect, format.toImageFormat().name());
        if (const std::optional<QString> link = picture_link(format)) mark_picture_link(*painter, rect, *link);
    }

private:
    ImageDocument& document_;
};

ImageDocument::ImageDocument(QObject* parent) : QTextDocument(parent) {
    decoded_.setMaxCost(DECODED_BUDGET);
    scaled_.setMaxCost(SCALED_BUDGET);
    objects_ = new PictureObjects(*this);
    documentLayout()->registerHandler(QTextFormat::ImageObject, objects_);
    collecting_.setInterval(COLLECT_MS);
    connect(&collecting_, &QTimer::timeout, this, [this] { collect(); });
}

ImageDocument::~ImageDocument() {
    // A decode under way ends on its own; none waits for it.
    if (decoder_) decoder_->abandon();
}

QString ImageDocument::key_of(const QString& resource_name) {
    // The toolkit asks by URL, which lower-cases the id; names are compared the same way.
    return QUrl(resource_name).toString();
}

bool ImageDocument::add_picture(const QString& image_id, const QByteArray& bytes) {
    const pictures::Probe probe = pictures::probe(bytes);
    if (!probe.ok()) return false;
    const QString key = key_of(RESOURCE_PREFIX + image_id);
    decoded_.remove(key);
    pictures_.insert(key, {bytes, probe.upright_size});
    return true;
}

void ImageDocument::add_picture(const QString& image_id, const QByteArray& bytes, const QImage& decoded) {
    const QString key = key_of(RESOURCE_PREFIX + image_id);
    pictures_.insert(key, {bytes, decoded.size()});
    decoded_.insert(key, new QImage(decoded), cost_of(decoded));
}

bool ImageDocument::has_picture(const QString& resource_name) const {
    return pictures_.contains(key_of(resource_name));
}

QByteArray ImageDocument::picture_bytes(const QString& resource_name) const {
    const auto found = pictures_.constFind(key_of(resource_name));
    return found == pictures_.constEnd() ? QByteArray() : found->bytes;
}

QSize ImageDocument::natural_size(const QString& resource_name) const {
    const auto found = pictures_.constFind(key_of(resource_name));
    return found == pictures_.constEnd() ? QSize() : found->size;
}

void ImageDocument::set_picture_bound(const QSizeF& bound) {
    if (bound == picture_bound_) return;
    picture_bound_ = bound;
    // Only lines that hold a picture change; the toolkit measures objects again when laid out.
    if (!pictures_.isEmpty()) markContentsDirty(0, characterCount());
}

QSizeF ImageDocument::shown_size(const QTextImageFormat& image, int position) const {
    const bool has_width = image.hasProperty(QTextFormat::ImageWidth);
    const bool has_height = image.hasProperty(QTextFormat::ImageHeight);
    QSizeF size;
    if (has_width && has_height) {
        size = {image.width(), image.height()};
    } else if (const QSize natural = natural_size(image.name()); natural.isEmpty()) {
        size = {has_width ? image.width() : 16.0, has_height ? image.height() : 16.0};
    } else {
        const double ratio = double(natural.height()) / natural.width();
        size = has_width ? QSizeF(image.width(), image.width() * ratio)
               : has_height ? QSizeF(image.height() / ratio, image.height())
                            : QSizeF(natural);
    }
    QSizeF bound = picture_bound_;
    if (const QTextBlockFormat paragraph = findBlock(position).blockFormat();
        !bound.isEmpty() && paragraph.lineHeightType() == QTextBlockFormat::ProportionalHeight && paragraph.lineHeight() > 100)
        bound.setHeight(bound.height() * 100 / paragraph.lineHeight());
    return fitted_picture_size(size, bound);
}

QImage ImageDocument::picture(const QString& resource_name) {
    const QString key = key_of(resource_name);
    if (const QImage* cached = decoded_.object(key)) return *cached;
    const auto found = pictures_.constFind(key);
    if (found == pictures_.constEnd()) return {};
    pictures::Decoded decoded = pictures::decode(found->bytes);
    ++decodes_;
    if (!decoded.ok()) return {};
    decoded_.insert(key, new QImage(decoded.image), cost_of(decoded.image));
    return decoded.image;
}

QImage ImageDocument::scaled_picture(const QString& resource_name, const QSize& size) {
    const QString key = scaled_key(key_of(resource_name), size);
    if (const QImage* cached = scaled_.object(key)) return *cached;
    // The screen needs the picture at the size it is shown: a full-size decode is used when one
    // is at hand, else the picture is decoded for this size (a photo's JPEG at a fraction of its
    // pixels) and only the shown copy is kept.
    QImage scaled;
    if (const QImage* full = decoded_.object(key_of(resource_name))) {
        if (full->isNull()) return {};
        scaled = full->size() == size ? *full : full->scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    } else {
        const auto found = pictures_.constFind(key_of(resource_name));
        if (found == pictures_.constEnd()) return {};
        scaled = decoded_at(found->bytes, size);
        ++decodes_;
        if (scaled.isNull()) return {};
    }
    scaled_.insert(key, new QImage(scaled), cost_of(scaled));
    return scaled;
}

void ImageDocument::decode_later(const QString& key, const QByteArray& bytes, const QSize& size) {
    if (pending_.contains(key)) return;
    if (!decoder_) decoder_ = std::make_unique<WorkerPool>(QStringLiteral("evrelle-pictures"));
    pending_.insert(key, decoder_->submit([bytes, size] { return decoded_at(bytes, size); }));
    if (!collecting_.isActive()) collecting_.start();
}

void ImageDocument::collect() {
    bool ready = false;
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (!it->isFinished()) {
            ++it;
            continue;
        }
        QImage image;
        try {
            if (!it->isCanceled() && it->resultCount() > 0) image = it->result();
        } catch (...) {
            // A picture the worker could not decode (out of memory) draws as nothing.
        }
        ++decodes_;
        // One that does not decode is kept as nothing to draw, so that it is not asked for again.
        scaled_.insert(it.key(), new QImage(image), cost_of(image));
        it = pending_.erase(it);
        ready = true;
    }
    if (pending_.isEmpty()) collecting_.stop();
    if (ready) emit picture_ready();
}

void ImageDocument::draw_picture(QPainter& painter, const QRectF& rect, const QString& resource_name) {
    const QTransform transform = painter.worldTransform();
    const QPaintEngine* engine = painter.paintEngine();
    const bool screen = engine && engine->type() == QPaintEngine::Raster && transform.type() <= QTransform::TxScale;
    if (screen) {
        const QRectF device = transform.mapRect(rect);
        const QRect target(device.topLeft().toPoint(), device.size().toSize());
        if (target.isEmpty()) return;
        if (deferring_) {
            const QString key = key_of(resource_name);
            const auto found = pictures_.constFind(key);
            const QString scaled = scaled_key(key, target.size());
            if (found != pictures_.constEnd() && qint64(found->size.width()) * found->size.height() > DEFERRED_PIXELS &&
                !scaled_.contains(scaled) && !decoded_.contains(key)) {
                decode_later(scaled, found->bytes, target.size());
                painter.save();
                painter.setWorldTransform(QTransform());
                painter.fillRect(target, PLACEHOLDER);
                painter.restore();
                return;
            }
        }
        const QImage scaled = scaled_picture(resource_name, target.size());
        if (scaled.isNull()) return;
        painter.save();
        painter.setWorldTransform(QTransform());
        painter.drawImage(target.topLeft(), scaled);
        painter.restore();
        return;
    }
    // Printers and PDF get the full picture.
    const QImage image = picture(resource_name);
    if (!image.isNull()) painter.drawImage(rect, image);
}

void ImageDocument::clear() {
    pictures_.clear();
    decoded_.clear();
    scaled_.clear();
    // Pictures of the document as it was are no longer wanted.
    for (QFuture<QImage>& pending : pending_) pending.cancel();
    pending_.clear();
    collecting_.stop();
    QTextDocument::clear();
}

QVariant ImageDocument::loadResource(int type, const QUrl& name) {
    // Installed resources are found before this is asked. Anything but an embedded picture would
    // be read from disk or the network, so nothing else resolves.
    if (type != QTextDocument::ImageResource) return {};
    const QString text = name.toString();
    if (!text.startsWith(RESOURCE_PREFIX)) return {};
    const QImage image = picture(text);
    if (image.isNull()) return {};
    return image;
}

}  // namespace evrelle::model

#include "image_document.moc"

#include "moc_image_document.cpp"
