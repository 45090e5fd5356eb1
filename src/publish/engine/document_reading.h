#pragma once
// The one part of the reading edition that reads the live document, on the interface thread: a
// plain copy of each paragraph (id, style, kind, text, outline level, break and list flags, runs,
// pictures), and when the manuscript has Format content a captured snapshot of it. Everything
// after works on this copy and may run on any thread.
#include "common/json.h"
#include "model/record/project.h"
#include "publishing/book.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

class QTextDocument;

namespace evrelle::publish {

// One picture of the manuscript, decoded and encoded as PNG once, when first needed, on whichever
// thread asks. The session's document keeps its pictures' bytes, so the interface thread only
// copies them; a document without them hands over its decoded picture.
class ReadImage {
public:
    explicit ReadImage(QImage image) : image_(std::move(image)), key_{false, image_.cacheKey()} {}
    explicit ReadImage(QByteArray bytes)
        : bytes_(std::move(bytes)), key_{true, qint64(reinterpret_cast<quintptr>(bytes_.constData()))} {}
    // Tells a picture of an earlier reading that is this one: the same decoded picture, or the same
    // bytes (held by that reading, so no other bytes can have taken their place).
    std::pair<bool, qint64> key() const { return key_; }
    struct Encoded {
        QByteArray png;
        QString entry;  // "assets/" + SHA-256 hex of the PNG + ".png"
    };
    // Throws Error "A manuscript image is unavailable. Reopen it before publishing." when the bytes
    // do not decode, and "An image could not be prepared for publication." when the picture cannot
    // be encoded.
    Encoded encoded() const;
    bool is_encoded() const;

private:
    QImage image_;
    QByteArray bytes_;
    std::pair<bool, qint64> key_;
    mutable std::mutex mutex_;
    mutable std::optional<Encoded> encoded_;
};

// Where a paragraph of a table stands: its table (counted from 0 in the document), the cell's
// row and column and its spans, and the table's header rows.
struct ReadCell {
    int table = 0;
    int row = 0, column = 0, row_span = 1, column_span = 1;
    int header_rows = 0;
};

struct ReadParagraph {
    QString id;     // the block id as stored; empty when the paragraph has none
    QString style;  // the paragraph style's display name; empty without one
    QString kind;   // the block kind: "paragraph", "sceneBreak" or "pageBreak"
    QString text;   // line separators kept
    int outline_level = 0;
    bool break_before = false;  // a page break before or after
    bool list_item = false;
    Json runs = Json::array();  // the native run records, image runs included
    std::vector<std::shared_ptr<const ReadImage>> images;  // the pictures of the image runs, in order
    std::optional<ReadCell> cell;  // a paragraph of a table cell
};

struct DocumentReading {
    std::vector<ReadParagraph> paragraphs;  // up to the first refusal
    std::optional<QString> refusal;         // why the document cannot be published, first met
    QString refused_text;                   // the text of the paragraph where it was met
    // The manuscript captured from the document with the stream's block ids; only when its
    // settings hold a Format record whose content the edition reads.
    std::shared_ptr<const model::ProjectRecord> snapshot;

    // What the Format content costs to make, kept with the reading so that a change of the Read
    // Edition settings alone does not parse and compose the book again: the snapshot's source
    // revision, and the composed book by chosen edition id ("" for the Format record itself).
    struct FormatCache {
        std::mutex mutex;
        std::optional<QString> source_revision;
        std::map<QString, std::shared_ptr<const publishing::Book>> composed;
    };
    std::unique_ptr<FormatCache> format_cache = std::make_unique<FormatCache>();

    // The paragraphs' runs as the stream writes them, for the manuscript font they were made with:
    // a change of the Read Edition settings alone writes the stream again from the same runs.
    struct StreamRuns {
        std::string base_font;
        std::vector<Json> runs;  // per paragraph
    };
    struct RunsCache {
        std::mutex mutex;
        std::shared_ptr<const StreamRuns> kept;
    };
    std::unique_ptr<RunsCache> runs_cache = std::make_unique<RunsCache>();
};

// True when the settings hold a Format record that is not there only for the Publish pages.
bool reads_format_content(const Json& settings);

// The ids of the stream's blocks: each paragraph's own, "block:" and its index without one, and a
// repeated one with ":occurrence:" and the index appended, then ":copy" until unique.
std::vector<QString> stream_ids(const std::vector<ReadParagraph>& paragraphs);

// Reads the document as the reading edition needs it, never changing it. `record` is the manuscript
// the document was installed from or last captured into (settings, pictures' bytes). Pictures
// already encoded in `previous` are reused. Interface thread.
std::shared_ptr<const DocumentReading> read_document(const QTextDocument& document, const model::ProjectRecord& record,
                                                     const DocumentReading* previous = nullptr);

// The last reading of a document, kept until the document or the manuscript settings change.
class ReadingCache {
public:
    std::shared_ptr<const DocumentReading> reading(const QTextDocument& document, const model::ProjectRecord& record);

private:
    struct Key {
        int revision = -1;
        int blocks = 0;
        int characters = 0;
        unsigned long long registry = 0;
        bool operator==(const Key&) const = default;
    };
    QPointer<const QTextDocument> document_;
    Key key_;
    Json settings_;
    std::shared_ptr<const DocumentReading> kept_;
};

}  // namespace evrelle::publish
