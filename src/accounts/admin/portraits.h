#pragma once

#include "common/json.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <optional>

namespace evrelle {
class WorkerPool;
}

QT_BEGIN_NAMESPACE
class QLabel;
class QTimer;
class QNetworkAccessManager;
QT_END_NAMESPACE

// Account portraits on the administrators' page: data URLs and HTTPS addresses chosen by the
// accounts themselves, so every limit is checked before a pixel is decoded.
namespace evrelle::accounts::admin {

inline constexpr qsizetype MAX_PORTRAIT_DATA_URL = 180000;
inline constexpr qint64 MAX_PORTRAIT_BYTES = 2097152;
inline constexpr int PORTRAIT_TIMEOUT_MS = 5000;
inline constexpr int PORTRAIT_CACHE_ENTRIES = 100;
// Cached pictures are kept at this size: enough for the largest portrait drawn (62 px) on a
// screen of double density, and small whatever size the source claimed.
inline constexpr int PORTRAIT_CACHE_SIDE = 124;

// `photoUrl`, else `avatarData`; empty when neither is text.
QString portrait_source(const Json& account);
// A "data:image/jpeg;base64," source of at most MAX_PORTRAIT_DATA_URL characters, strictly
// Base64-decoded and decoded under the rule for pictures from the service; nullopt otherwise.
std::optional<QImage> decode_portrait_data(const QString& source);
// Bytes of a download, decoded under the same rule and reduced to the cache's size.
std::optional<QImage> decode_portrait_bytes(const QByteArray& bytes);
// The picture scaled to cover a `side` square, centred, clipped to a circle with antialiasing.
QImage round_portrait(const QImage& image, int side);

// A portrait source as a hash key. Sources run to 180,000 characters, and a page looks each one
// up several times: the hash is taken once, over the text's two ends and its length, and equal
// hashes are told apart by the whole text.
struct PortraitKey {
    PortraitKey(const QString& source);  // NOLINT: a source stands for its key
    QString source;
    size_t hash = 0;
    bool operator==(const PortraitKey& other) const { return hash == other.hash && source == other.source; }
};
inline size_t qHash(const PortraitKey& key, size_t seed = 0) { return key.hash ^ seed; }

// Loads portraits into labels: the label's `portraitKey` property names the source it wants, and
// a picture is drawn only while that still holds. Downloads follow no redirect and send no
// cookies or credentials; they run on the interface thread through Qt's asynchronous network.
class PortraitLoader : public QObject {
    Q_OBJECT
public:
    explicit PortraitLoader(QObject* parent = nullptr);
    ~PortraitLoader() override;

    void load(QLabel* label, const Json& account);

    // Decoded portraits by source; emptied when a new one would make it hold more than 100.
    qsizetype cached_count() const { return cache_.size(); }
    bool cached(const QString& source) const { return cache_.contains(PortraitKey(source)); }
    void store(const PortraitKey& key, const QImage& image);
    // The certificates a download trusts (tests give their own authority; checks stay on).
    void set_ssl_configuration(const QSslConfiguration& configuration) { ssl_ = configuration; }
    // Decodes data URLs on `pool` instead of the calling thread: a page of portraits at their size
    // limit takes the interface thread far too long. The pool must outlive the loader's use.
    void set_decoder(WorkerPool* pool) { decoder_ = pool; }

signals:
    // A download or a decode on the pool ended, drawn or not (tests wait for it).
    void finished(const QString& source);

private:
    void fetch(QLabel* label, const PortraitKey& key);
    void decode_later(QLabel* label, const PortraitKey& key);
    void draw_decoded();

    QNetworkAccessManager* network_ = nullptr;
    QHash<PortraitKey, QImage> cache_;
    std::optional<QSslConfiguration> ssl_;
    WorkerPool* decoder_ = nullptr;
    // Labels waiting for a source being decoded on the pool; one decode per source.
    QHash<PortraitKey, QList<QPointer<QLabel>>> decoding_;
    // Decoded portraits waiting to be drawn together: drawn one by one as each arrives, every one
    // would repaint the results table again.
    QList<QPair<PortraitKey, std::optional<QImage>>> decoded_;
    QTimer* draw_timer_ = nullptr;
};

// Draws a cached or decoded picture into the label when its `portraitKey` is `source`.
void draw_portrait(QLabel* label, const QString& source, const QImage& image);

}  // namespace evrelle::accounts::admin
