/*
 * Turns the portrait source of an account into a round pixmap on a label. load() marks the label
 * with the source it wants, then takes the first route that applies: the cache, a Base64 decode at
 * once or on the pool, or an HTTPS download. The routes meet in draw_portrait, which checks the
 * mark again, so a late result cannot overwrite a label that has moved on to another source. Pool
 * results gather in decoded_ until a timer draws them as a batch. The cache and the waiting lists
 * have no lock, so load() and store() belong on the loader's own thread.
 */
#include "accounts/admin/portraits.h"

#include "common/images/pictures.h"
#include "common/workers.h"

#include <QAuthenticator>
#include <QFutureWatcher>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <utility>

namespace evrelle::accounts::admin {

namespace {

const char* const PORTRAIT_KEY = "portraitKey";
// How long decoded portraits wait to be drawn together.
constexpr int DRAW_BATCH_MS = 60;
const QLatin1String JPEG_DATA_PREFIX("data:image/jpeg;base64,");

// The shorter side decides: 400 by 300 becomes about 165 by 124, while 1000 by 100 comes back
// unchanged. Small pictures are not enlarged.
QImage reduced(const QImage& image) {
    if (qMin(image.width(), image.height()) <= PORTRAIT_CACHE_SIDE) return image;
    return image.scaled(PORTRAIT_CACHE_SIDE, PORTRAIT_CACHE_SIDE, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
}

}  // namespace

// An empty photoUrl counts as missing, so avatarData gets its turn.
QString portrait_source(const Json& account) {
    for (const char* key : {"photoUrl", "avatarData"}) {
        const QString text = json_text(account, key);
        if (!text.isEmpty()) return text;
    }
    return {};
}

std::optional<QImage> decode_portrait_bytes(const QByteArray& bytes) {
    const pictures::Decoded decoded = pictures::decode_service_picture(bytes, PORTRAIT_CACHE_SIDE);
    if (!decoded.ok() || decoded.image.isNull()) return std::nullopt;
    return reduced(decoded.image);
}

// The length is checked before anything is copied or decoded; at the limit the payload comes to
// less than 135,000 bytes. The prefix ends in the first comma of the source, so the text after
// that comma is the payload.
std::optional<QImage> decode_portrait_data(const QString& source) {
    if (!source.startsWith(JPEG_DATA_PREFIX) || source.size() > MAX_PORTRAIT_DATA_URL) return std::nullopt;
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(source.mid(source.indexOf(QLatin1Char(',')) + 1).toLatin1(),
                                       QByteArray::AbortOnBase64DecodingErrors);
    // toLatin1 turns a character beyond Latin-1 into "?", which is outside the alphabet too.
    if (!decoded) return std::nullopt;
    return decode_portrait_bytes(decoded.decoded);
}

QImage round_portrait(const QImage& image, int side) {
    // The scaled picture covers the square and may overhang it: 200 by 100 for a side of 40
    // becomes 80 by 40 and is drawn from x = -20, which shows its middle.
    const QImage covered = image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QImage result(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the corners outside the circle are never painted,
    // so they must be cleared here.
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(0, 0, side, side);
    painter.setClipPath(circle);
    painter.drawImage((side - covered.width()) / 2, (side - covered.height()) / 2, covered);
    return result;
}

void draw_portrait(QLabel* label, const QString& source, const QImage& image) {
    // The label may be null because callers pass a QPointer whose label can be gone by the time a
    // picture arrives.
    if (!label || label->property(PORTRAIT_KEY).toString() != source || image.isNull()) return;
    // The side comes from the label's present width, so the label should have its size before this
    // runs; the floor of 1 avoids an empty image.
    label->setPixmap(QPixmap::fromImage(round_portrait(image, qMax(1, label->width()))));
}

PortraitLoader::PortraitLoader(QObject* parent) : QObject(parent), network_(new QNetworkAccessManager(this)) {
    // An address an account chose must not send the administrator's computer elsewhere.
    network_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    network_->setTransferTimeout(PORTRAIT_TIMEOUT_MS);
    // No credentials are ever offered, whatever the server asks: the request goes on without.
    connect(network_, &QNetworkAccessManager::authenticationRequired, this, [](QNetworkReply*, QAuthenticator*) {});
    draw_timer_ = new QTimer(this);
    // Single shot: the first result of a batch starts the timer, and it then rests until another
    // result arrives.
    draw_timer_->setSingleShot(true);
    draw_timer_->setInterval(DRAW_BATCH_MS);
    connect(draw_timer_, &QTimer::timeout, this, &PortraitLoader::draw_decoded);
}

PortraitLoader::~PortraitLoader() = default;

PortraitKey::PortraitKey(const QString& text) : source(text) {
    constexpr qsizetype END = 2048;
    const QStringView view(source);
    // Up to 4096 characters are hashed whole. Beyond that only the first and last 2048 count, with
    // the length: of 5000 characters the middle 904 are left out. The factor 31 keeps two equal
    // ends from cancelling each other out under the exclusive or.
    hash = view.size() <= 2 * END ? ::qHash(view) : ::qHash(view.first(END)) ^ (::qHash(view.last(END)) * 31) ^ size_t(view.size());
}

void PortraitLoader::store(const PortraitKey& key, const QImage& image) {
    // The cache is emptied as a whole instead of by age: with 100 entries, one more new key leaves
    // just that one. Replacing a key already held clears nothing. Labels keep the pixmaps they
    // were given.
    if (cache_.size() >= PORTRAIT_CACHE_ENTRIES && !cache_.contains(key)) cache_.clear();
    cache_.insert(key, image);
}

void PortraitLoader::load(QLabel* label, const Json& account) {
    const QString source = portrait_source(account);
    // The mark is set before any return, even to an empty source, so that a picture still on its
    // way for the former source no longer matches this label.
    label->setProperty(PORTRAIT_KEY, source);
    if (source.isEmpty()) return;
    const PortraitKey key(source);
    if (const auto cached = cache_.constFind(key); cached != cache_.constEnd()) {
        draw_portrait(label, source, *cached);
        return;
    }
    // A data URL over the limit falls through to the address check below, which turns it away
    // because its scheme is not https.
    if (source.startsWith(JPEG_DATA_PREFIX) && source.size() <= MAX_PORTRAIT_DATA_URL) {
        if (decoder_) {
            decode_later(label, key);
            return;
        }
        if (const std::optional<QImage> image = decode_portrait_data(source)) {
            store(key, *image);
            draw_portrait(label, source, *image);
        }
        // A failed decode is not remembered, so the next load() of the same source tries again.
        // This direct route does not emit finished().
        return;
    }
    const QUrl url(source, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) return;
    fetch(label, key);
}

void PortraitLoader::decode_later(QLabel* label, const PortraitKey& key) {
    // The entry stays until draw_decoded takes it, so a label that asks after the decode ended but
    // before the batch is drawn still joins the list.
    if (const auto waiting = decoding_.find(key); waiting != decoding_.end()) {
        waiting->append(label);
        return;
    }
    decoding_.insert(key, {QPointer<QLabel>(label)});
    auto* watcher = new QFutureWatcher<std::optional<QImage>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, key] {
        watcher->deleteLater();
        std::optional<QImage> image;
        try {
            // result() rethrows an exception the task ended with, and a cancelled future may have
            // no result to give.
            if (!watcher->future().isCanceled()) image = watcher->result();
        } catch (const std::exception&) {
            // A decode that failed leaves the initials, as on the interface thread.
        }
        // A failed decode is queued too, with no image: draw_decoded must still remove its waiting
        // list and emit finished().
        decoded_.append({key, std::move(image)});
        // A running timer is left alone, as restarting it would let a steady flow of results put
        // off the drawing. Results at 0 and 50 ms are both drawn at about 60 ms.
        if (!draw_timer_->isActive()) draw_timer_->start();
    });
    // The future is set after the connection, so a task that ends at once is not missed. The task
    // holds its own copy of the source and does not touch the loader.
    watcher->setFuture(decoder_->submit([source = key.source] { return decode_portrait_data(source); }));
}

void PortraitLoader::draw_decoded() {
    // The list is swapped out first, so results that come in while finished() is being handled
    // start a new batch.
    const QList<QPair<PortraitKey, std::optional<QImage>>> ready = std::exchange(decoded_, {});
    for (const auto& [key, image] : ready) {
        // Removed before finished() is emitted: a listener that loads a failed source again starts
        // a new decode instead of joining a list that nobody will draw.
        const QList<QPointer<QLabel>> labels = decoding_.take(key);
        if (image) {
            store(key, *image);
            for (const QPointer<QLabel>& waiting : labels) draw_portrait(waiting, key.source, *image);
        }
        emit finished(key.source);
    }
}

void PortraitLoader::fetch(QLabel* label, const PortraitKey& key) {
    const QString& source = key.source;
    QNetworkRequest request{QUrl(source, QUrl::StrictMode)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setTransferTimeout(PORTRAIT_TIMEOUT_MS);
    if (ssl_) request.setSslConfiguration(*ssl_);
    QNetworkReply* reply = network_->get(request);
    connect(reply, &QNetworkReply::readyRead, reply, [reply] {
        // Nothing is read before the end, so bytesAvailable is all that has arrived so far.
        // abort() leads to the finished handler below, which sees an error and cleans up.
        if (reply->bytesAvailable() > MAX_PORTRAIT_BYTES) reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, key, target = QPointer<QLabel>(label)] {
        const QString& source = key.source;
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // With redirects left to the caller, a 302 ends without a network error, so the status has
        // to be checked as well. The size is tested again for data that came in with the end of
        // the reply.
        if (reply->error() == QNetworkReply::NoError && status == 200 && reply->bytesAvailable() <= MAX_PORTRAIT_BYTES) {
            if (const std::optional<QImage> image = decode_portrait_bytes(reply->readAll())) {
                store(key, *image);
                // The picture is cached even when its label is gone or wants another source by
                // now.
                draw_portrait(target, source, *image);
            }
        }
        emit finished(source);
    });
}

}  // namespace evrelle::accounts::admin
