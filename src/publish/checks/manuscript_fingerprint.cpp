/*
 * Reduces a manuscript to one SHA-256 digest of its blocks, HTML, pictures and publishing
 * settings, and keeps the last digest so that an unchanged manuscript is not hashed again. The
 * cache first follows the document's edits, then compares a cheap key and the pictures with those
 * of the last run, and rebuilds the records only when something differs. Pictures can be converted
 * ahead on a worker, and a fingerprint that has to be computed waits for that batch.
 */
#include "publish/checks/manuscript_fingerprint.h"

#include "common/digest.h"
#include "common/images/image_bytes.h"
#include "common/json_writer.h"
#include "common/workers.h"
#include "model/mapping/document_format.h"
#include "model/mapping/image_document.h"

#include <QObject>
#include <QPixmap>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QUrl>
#include <QVariant>
#include <array>
#include <optional>

namespace evrelle::publish {
namespace {

// Only these members of the publishing record reach the fingerprint. One that is absent goes in as
// null, so adding it later changes the digest.
constexpr std::array<const char*, 5> FORMAT_KEYS{"setup", "frontMatter", "backMatter", "matterSections", "editions"};

// The picture a fragment shows: the bytes the manuscript stores for it, else the document's image
// resource (a pixmap turned into an image). Both empty when the resource is missing.
struct Shown {
    QByteArray bytes;
    QImage image;
};

Shown shown_picture(const QTextDocument& document, const QString& name) {
    if (const auto* pictures = qobject_cast<const model::ImageDocument*>(&document)) {
        if (QByteArray bytes = pictures->picture_bytes(name); !bytes.isEmpty()) return {std::move(bytes), {}};
    }
    const QVariant resource = document.resource(QTextDocument::ImageResource, QUrl(name));
    if (resource.typeId() == QMetaType::QImage) return {{}, resource.value<QImage>()};
    if (resource.typeId() == QMetaType::QPixmap) return {{}, resource.value<QPixmap>().toImage()};
    return {};
}

// The PNG digest of a shown picture; nothing for a missing or null one.
std::optional<QString> picture_digest(const Shown& shown) {
    // Stored bytes decide alone: when they cannot be converted there is no digest, and the image
    // is not tried instead.
    if (!shown.bytes.isEmpty()) {
        const std::optional<QByteArray> png = pictures::stored_image_bytes(shown.bytes);
        if (!png) return std::nullopt;
        return QString::fromLatin1(sha256_hex(*png));
    }
    if (shown.image.isNull()) return std::nullopt;
    return QString::fromLatin1(sha256_hex(pictures::image_bytes(shown.image)));
}

// Visits image fragments in document order and passes their names. A name used in two separate
// fragments is visited twice.
template <class Visit>
void for_each_image(const QTextDocument& document, Visit visit) {
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (const QTextFragment fragment = it.fragment(); fragment.isValid() && fragment.charFormat().isImageFormat())
                visit(fragment.charFormat().toImageFormat().name());
}

// Gives null when the settings have no publishing content to hash: no record, an empty one, or one
// marked publishMatterOnly. The pointer refers into `settings`, which must outlive its use.
const Json* format_record(const Json& settings) {
    const Json& record = json_member(settings, "publishing", null_json());
    if (!record.is_object() || record.empty() || json_member(record, "publishMatterOnly", null_json()) == true)
        return nullptr;
    return &record;
}

QString block_property(const QTextBlockFormat& format, int property) {
    return format.hasProperty(property) ? format.property(property).toString() : QString();
}

}  // namespace

Json fingerprint_records(const QTextDocument* document, const Json& settings, const QString& text) {
    Json records = Json::array();
    if (document) {
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            const QTextBlockFormat format = block.blockFormat();
            // An unset kind is recorded as "paragraph", so a block without the property and one
            // explicitly marked "paragraph" hash alike.
            const QString kind = block_property(format, model::slot::BLOCK_KIND);
            records.push_back(Json{{"text", to_std(block.text())},
                                   {"style", to_std(block_property(format, model::slot::PARAGRAPH_STYLE))},
                                   {"kind", kind.isEmpty() ? std::string("paragraph") : to_std(kind)}});
        }
    }
    // A QTextDocument holds at least one block even when empty, so this fallback serves the call
    // without a document, where `text` stands for the manuscript.
    if (records.empty())
        records.push_back(Json{{"text", to_std(document ? document->toPlainText() : text)}, {"style", ""}, {"kind", "plain"}});
    if (document) {
        // The block records carry no character formatting; the HTML adds it. It names pictures but
        // does not hold their pixels, hence the separate digests, which notice a picture replaced
        // under the same name.
        records.push_back(Json{{"readingHtml", to_std(document->toHtml())}});
        for_each_image(*document, [&](const QString& name) {
            if (const std::optional<QString> digest = picture_digest(shown_picture(*document, name)))
                records.push_back(Json{{"image", to_std(name)}, {"sha256", to_std(*digest)}});
        });
    }
    if (const Json* record = format_record(settings)) {
        Json content = Json::object();
        // Missing editions become null here, and the loop below then has nothing to visit.
        for (const char* key : FORMAT_KEYS) content[key] = json_member(*record, key, null_json());
        // An edition's build time is no content: turning through Book Review again rebuilds the
        // same pages, and must not send the author back to re-run Publish's checks.
        for (Json& edition : content["editions"])
            if (edition.is_object()) edition.erase("updatedAt");
        records.push_back(Json{{"formatContent", std::move(content)}});
    }
    return records;
}

QString manuscript_fingerprint(const QTextDocument* document, const Json& settings, const QString& text) {
    return QString::fromLatin1(sha256_hex(encoded(fingerprint_records(document, settings, text))));
}

FingerprintCache::FingerprintCache() = default;

FingerprintCache::~FingerprintCache() {
    // A window closing never waits for pictures it no longer needs.
    if (pool_) pool_->abandon();
}

// Collects the bytes on the calling thread, so the job works on its own byte arrays and never
// touches the document. A call made while a batch is still running is dropped, not queued.
void FingerprintCache::prepare(const QTextDocument* document) {
    if (!document || (preparing_.isValid() && !preparing_.isFinished())) return;
    std::vector<QByteArray> waiting;
    for_each_image(*document, [&](const QString& name) {
        QByteArray bytes = shown_picture(*document, name).bytes;
        if (!bytes.isEmpty() && !pictures::has_stored_image_bytes(bytes)) waiting.push_back(std::move(bytes));
    });
    if (waiting.empty()) return;
    if (!pool_) pool_ = std::make_unique<WorkerPool>(QStringLiteral("publishing-pictures"), 1);
    preparing_ = pool_->submit([waiting = std::move(waiting)] {
        // A picture that fails here fails again in the fingerprint, which reports it.
        for (const QByteArray& bytes : waiting) {
            try {
                pictures::stored_image_bytes(bytes);
            } catch (const std::exception&) {
            }
        }
    });
}

// The watcher is the context of the connection, so replacing it also disconnects the previous
// document. It is created for a null document too, which lets the early return work there.
void FingerprintCache::follow(const QTextDocument* document) {
    if (followed_ == document && watcher_) return;
    watcher_ = std::make_unique<QObject>();
    followed_ = document;
    key_.reset();  // another document may have taken the old one's address
    pictures_.clear();
    if (document)
        QObject::connect(document, &QTextDocument::contentsChange, watcher_.get(), [this] { ++changes_; });
}

// The edit count and the document's figures stand in for its content, so no text is read. `text`
// enters only without a document, as the records ignore it otherwise.
FingerprintCache::Key FingerprintCache::key_of(const QTextDocument* document, const Json& settings,
                                               const QString& text) const {
    Key key;
    key.document = document;
    key.changes = changes_;
    if (document) {
        key.revision = document->revision();
        key.blocks = document->blockCount();
        key.characters = document->characterCount();
        // The HTML written by toHtml carries the default font, so changing it changes the
        // fingerprint without an edit to the text.
        key.font = document->defaultFont().toString();
    } else {
        key.text = text;
    }
    // The whole record is compared, more than is hashed: a new "updatedAt" in an edition forces a
    // recomputation that ends in the same digest.
    if (const Json* record = format_record(settings)) key.format = encoded(*record);
    return key;
}

// A picture resource can be replaced without an edit to the text, which the key would miss.
bool FingerprintCache::pictures_unchanged(const QTextDocument* document) const {
    if (!document) return true;
    for (const Picture& picture : pictures_) {
        const Shown now = shown_picture(*document, picture.name);
        // Compares buffer addresses and image cache keys, not pixels. The kept copies hold their
        // buffers alive, so a new picture cannot reappear at an old address. Equal bytes in a new
        // buffer count as changed, which costs only a recomputation.
        if (now.bytes.constData() != picture.bytes.constData() || now.bytes.size() != picture.bytes.size() ||
            now.image.cacheKey() != picture.image.cacheKey())
            return false;
    }
    return true;
}

// Following comes first: it drops the kept key when the document changes and starts counting edits
// before the count is read into the new key.
QString FingerprintCache::fingerprint(const QTextDocument* document, const Json& settings, const QString& text) {
    follow(document);
    Key key = key_of(document, settings, text);
    if (key_ && *key_ == key && followed_ == document && pictures_unchanged(document)) return kept_;
    if (preparing_.isValid()) preparing_.waitForFinished();

    // If this throws, the old digest, key and pictures are all still in place and still belong
    // together.
    kept_ = manuscript_fingerprint(document, settings, text);
    ++computed_;
    pictures_.clear();
    if (document)
        for_each_image(*document, [&](const QString& name) {
            Shown shown = shown_picture(*document, name);
            pictures_.push_back({name, std::move(shown.bytes), std::move(shown.image)});
        });
    key_ = std::move(key);
    return kept_;
}

}  // namespace evrelle::publish
