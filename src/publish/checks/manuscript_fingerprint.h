#pragma once
// The manuscript fingerprint Publish binds its checks to: the SHA-256 of the canonical JSON of the
// document's blocks (text, paragraph style, kind), its rich-text export, its pictures' PNG digests
// and the Format content of the settings. What the editor shows (zoom, night mode, paper, the
// selection) is not in the document's content and never enters it. Interface thread.
#include "common/json.h"

#include <QByteArray>
#include <QFuture>
#include <QImage>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

class QObject;
class QTextDocument;

namespace evrelle {
class WorkerPool;
}

namespace evrelle::publish {

// The records the fingerprint hashes, in order. Without a document (or without blocks) the block
// records are one "plain" record of `text`. Throws Error "An image could not be prepared for
// publication." when a picture cannot be encoded.
Json fingerprint_records(const QTextDocument* document, const Json& settings, const QString& text = {});

// The 64 lower-case hex digits of the SHA-256 of the records' canonical bytes.
QString manuscript_fingerprint(const QTextDocument* document, const Json& settings, const QString& text = {});

// The last fingerprint of a document, kept while nothing it reads has changed: the document's
// content (every change it reports, its revision, sizes and default font), the pictures its image
// fragments showed, and the canonical text of the Format content.
class FingerprintCache {
public:
    FingerprintCache();
    ~FingerprintCache();
    FingerprintCache(const FingerprintCache&) = delete;
    FingerprintCache& operator=(const FingerprintCache&) = delete;

    QString fingerprint(const QTextDocument* document, const Json& settings, const QString& text = {});
    // Encodes the document's stored pictures on a worker ahead of the next fingerprint, which then
    // waits only for what is left: encoding them is most of a first fingerprint's time.
    void prepare(const QTextDocument* document);
    // How many fingerprints were computed anew (for tests of what moves the key).
    int computed() const { return computed_; }

private:
    struct Picture {
        QString name;
        QByteArray bytes;  // held, so that no other bytes can take their place unseen
        QImage image;
    };
    struct Key {
        const QTextDocument* document = nullptr;
        quint64 changes = 0;
        int revision = 0;
        int blocks = 0;
        int characters = 0;
        QString font;
        QByteArray format;
        QString text;
        bool operator==(const Key&) const = default;
    };
    Key key_of(const QTextDocument* document, const Json& settings, const QString& text) const;
    bool pictures_unchanged(const QTextDocument* document) const;
    void follow(const QTextDocument* document);

    std::unique_ptr<QObject> watcher_;  // owns the connection to the followed document's changes
    QPointer<const QTextDocument> followed_;
    quint64 changes_ = 0;
    std::optional<Key> key_;
    std::vector<Picture> pictures_;
    QString kept_;
    int computed_ = 0;
    std::unique_ptr<WorkerPool> pool_;
    QFuture<void> preparing_;
};

}  // namespace evrelle::publish
