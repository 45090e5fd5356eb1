#pragma once

#include "common/json.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <optional>

QT_BEGIN_NAMESPACE
class QLabel;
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
    const QHash<QString, QImage>& cache() const { return cache_; }
    void store(const QString& source, const QImage& image);
    // The certificates a download trusts (tests give their own authority; checks stay on).
    void set_ssl_configuration(const QSslConfiguration& configuration) { ssl_ = configuration; }

signals:
    // A download ended, drawn or not (tests wait for it).
    void finished(const QString& source);

private:
    void fetch(QLabel* label, const QString& source);

    QNetworkAccessManager* network_ = nullptr;
    QHash<QString, QImage> cache_;
    std::optional<QSslConfiguration> ssl_;
};

// Draws a cached or decoded picture into the label when its `portraitKey` is `source`.
void draw_portrait(QLabel* label, const QString& source, const QImage& image);

}  // namespace evrelle::accounts::admin
