/*
 * Copies a live text document into a DocumentReading that later steps can use without touching the
 * document. read_document walks the blocks in order, hands the fragments of each to read_runs, and
 * ends at the first thing an edition cannot carry, keeping the reason and the text where it was
 * met. If nothing was refused and the settings ask for Format content, it then captures a snapshot
 * under the ids from stream_ids. Pictures travel as shared ReadImage objects that turn into PNG on
 * demand under their own mutex. ReadingCache decides whether a reading can be returned again and
 * otherwise passes the old one on, so that its pictures are reused.
 */
#include "publish/engine/document_reading.h"

#include "common/digest.h"
#include "common/error.h"
#include "common/images/image_bytes.h"
#include "model/mapping/block_steps.h"
#include "model/mapping/document.h"
#include "model/mapping/document_format.h"
#include "model/mapping/image_document.h"
#include "model/mapping/style_document.h"

#include <QHash>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <map>

namespace evrelle::publish {

namespace {

const char* const UNSUPPORTED_FRAMES =
    "Text boxes are not supported in private Read editions yet. Convert them to paragraphs before publishing.";
const char* const IMPORTED_DROP_CAP =
    "This manuscript contains an imported drop cap. Remove it before this private test publication.";
const char* const IMAGE_UNAVAILABLE = "A manuscript image is unavailable. Reopen it before publishing.";

using EncodedBefore = QHash<std::pair<bool, qint64>, std::shared_ptr<const ReadImage>>;

// Reads one paragraph's runs and pictures; the refusal when it holds what an edition cannot.
std::optional<QString> read_runs(const QTextDocument& document, const model::ImageDocument* sessions_pictures,
                                 const QTextBlock& block, ReadParagraph& paragraph,
                                 QHash<QString, std::shared_ptr<const ReadImage>>& pictures,
                                 const EncodedBefore& encoded_before) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid()) continue;
        const QTextCharFormat format = fragment.charFormat();
        // Both refusals are tested before run_data, so a fragment that would yield no run can
        // still refuse the document.
        if (format.isImageFormat() && format.boolProperty(model::slot::DROP_CAP_RENDER))
            return QString::fromUtf8(IMPORTED_DROP_CAP);
        // A text box is a story of its own, which the edition cannot carry yet.
        if (model::text_box_data(format)) return QString::fromUtf8(UNSUPPORTED_FRAMES);
        std::optional<Json> run = model::run_data(fragment);
        if (!run) continue;
        if (format.isImageFormat()) {
            const QString name = format.toImageFormat().name();
            auto known = pictures.find(name);
            // The map is shared by the whole reading and keyed by resource name, so a picture
            // shown in ten places is one ReadImage and is encoded once.
            if (known == pictures.end()) {
                if (!model::steps::image_id_from_resource(name)) return QString::fromUtf8(IMAGE_UNAVAILABLE);
                std::shared_ptr<const ReadImage> image;
                // Stored bytes come first because taking them needs no decoding here; the decoded
                // resource is used only when the document is no ImageDocument or gives no bytes
                // for the name.
                if (const QByteArray bytes = sessions_pictures ? sessions_pictures->picture_bytes(name) : QByteArray();
                    !bytes.isEmpty()) {
                    image = std::make_shared<const ReadImage>(bytes);
                } else {
                    const QImage picture = model::steps::image_resource(document, name);
                    if (picture.isNull()) return QString::fromUtf8(IMAGE_UNAVAILABLE);
                    image = std::make_shared<const ReadImage>(picture);
                }
                // A picture with the same key in the previous reading replaces the new object,
                // encoded or not, so whichever reading asks for its PNG first does the work for
                // both.
                const auto before = encoded_before.find(image->key());
                known = pictures.insert(name, before != encoded_before.end() ? *before : image);
            }
            paragraph.images.push_back(*known);
        }
        paragraph.runs.push_back(std::move(*run));
    }
    return std::nullopt;
}

// A snapshot whose block ids are the stream's: the document itself when its ids already are
// (capture then repairs nothing), else a copy given those ids, so the live document never changes.
model::ProjectRecord capture_with_ids(const QTextDocument& document, const model::ProjectRecord& record,
                                      const std::vector<QString>& ids, const std::vector<ReadParagraph>& paragraphs) {
    // stream_ids gives one id per paragraph, so both lists have the same length. A single missing
    // or repeated stored id makes them differ and leads to the copy.
    bool own_ids = true;
    for (size_t n = 0; n < ids.size() && own_ids; ++n) own_ids = ids[n] == paragraphs[n].id;
    if (own_ids) return model::capture(document, record);
    std::unique_ptr<QTextDocument> copy(document.clone());
    QTextCursor cursor(copy.get());
    size_t n = 0;
    // The n-th block of the clone is the n-th paragraph only because a reading without a refusal
    // holds one paragraph per block; the caller makes sure of that.
    for (QTextBlock block = copy->begin(); block.isValid() && n < ids.size(); block = block.next(), ++n) {
        // Starting from the block's own format keeps its other properties, since setBlockFormat
        // replaces the whole format.
        QTextBlockFormat format = block.blockFormat();
        format.setProperty(model::slot::BLOCK_ID, ids[n]);
        cursor.setPosition(block.position());
        cursor.setBlockFormat(format);
    }
    return model::capture(*copy, record);
}

}  // namespace

// The lock is held through decoding, encoding and hashing, so a second thread waits and then gets
// the finished result. When a step throws, encoded_ stays empty and the next call tries again.
ReadImage::Encoded ReadImage::encoded() const {
    const std::lock_guard lock(mutex_);
    if (!encoded_) {
        QByteArray png;
        if (image_.isNull()) {
            std::optional<QByteArray> stored = pictures::stored_image_bytes(bytes_);
            if (!stored) throw Error(IMAGE_UNAVAILABLE);
            png = std::move(*stored);
        } else {
            png = pictures::image_bytes(image_);
        }
        // The name comes from the PNG's content, so equal PNG bytes share one entry name.
        const QString entry = QStringLiteral("assets/") + QString::fromLatin1(sha256_hex(png)) + QStringLiteral(".png");
        encoded_ = Encoded{std::move(png), entry};
    }
    return *encoded_;
}

// Takes the same mutex as encoded(), so it can block while another thread is still encoding this
// picture.
bool ReadImage::is_encoded() const {
    const std::lock_guard lock(mutex_);
    return encoded_.has_value();
}

// A Format record without publishMatterOnly counts as content to read; only the value true turns
// it off.
bool reads_format_content(const Json& settings) {
    const Json& record = json_member(settings, "publishing", null_json());
    return record.is_object() && json_member(record, "publishMatterOnly", null_json()) != true;
}

// The ids "a", "" and "a" become "a", "block:1" and "a:occurrence:2". The first holder of an id
// keeps it, and generated ids are checked too: an empty id followed by a stored "block:0" gives
// "block:0" and "block:0:occurrence:1".
std::vector<QString> stream_ids(const std::vector<ReadParagraph>& paragraphs) {
    std::vector<QString> ids;
    ids.reserve(paragraphs.size());
    QSet<QString> met;
    for (size_t index = 0; index < paragraphs.size(); ++index) {
        QString id = paragraphs[index].id.isEmpty() ? QStringLiteral("block:%1").arg(index) : paragraphs[index].id;
        if (met.contains(id)) {
            id += QStringLiteral(":occurrence:%1").arg(index);
            while (met.contains(id)) id += QStringLiteral(":copy");
        }
        met.insert(id);
        ids.push_back(std::move(id));
    }
    return ids;
}

std::shared_ptr<const DocumentReading> read_document(const QTextDocument& document, const model::ProjectRecord& record,
                                                     const DocumentReading* previous) {
    auto reading = std::make_shared<DocumentReading>();
    EncodedBefore encoded_before;
    if (previous)
        for (const ReadParagraph& paragraph : previous->paragraphs)
            for (const auto& image : paragraph.images) encoded_before.insert(image->key(), image);
    const auto* sessions_pictures = qobject_cast<const model::ImageDocument*>(&document);

    // Without child frames every block lies in the root frame, so the frameAt lookup per block is
    // skipped.
    const bool has_frames = !document.rootFrame()->childFrames().isEmpty();
    std::map<const QTextTable*, int> tables;  // each table of the body, numbered in document order
    model::styles::OutlineLevels levels(record.settings);
    QHash<QString, std::shared_ptr<const ReadImage>> pictures;
    reading->paragraphs.reserve(size_t(document.blockCount()));
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        ReadParagraph paragraph;
        if (QTextFrame* frame = has_frames ? document.frameAt(block.position()) : document.rootFrame(); frame != document.rootFrame()) {
            // A table of the body is carried cell by cell; any other frame cannot be yet.
            const auto* table = qobject_cast<const QTextTable*>(frame);
            // Only a table directly in the root frame passes; a table nested in a cell has another
            // parent and is refused like any other frame.
            if (!table || table->parentFrame() != document.rootFrame()) {
                reading->refusal = QString::fromUtf8(UNSUPPORTED_FRAMES);
                reading->refused_text = block.text();
                break;
            }
            const QTextTableCell cell = table->cellAt(block.position());
            // emplace adds nothing for a table already met, so its later blocks get its first
            // number: the first table is 0, the next 1.
            const int number = tables.emplace(table, int(tables.size())).first->second;
            paragraph.cell = ReadCell{number, cell.row(), cell.column(), cell.rowSpan(), cell.columnSpan(),
                                      table->format().headerRowCount()};
        }
        const QTextBlockFormat format = block.blockFormat();
        paragraph.id = format.stringProperty(model::slot::BLOCK_ID);
        paragraph.style = format.stringProperty(model::slot::PARAGRAPH_STYLE);
        paragraph.kind = format.stringProperty(model::slot::BLOCK_KIND);
        if (paragraph.kind.isEmpty()) paragraph.kind = QStringLiteral("paragraph");
        paragraph.text = block.text();
        paragraph.outline_level = levels(block);
        paragraph.break_before = format.pageBreakPolicy() != QTextFormat::PageBreak_Auto;
        paragraph.list_item = block.textList() != nullptr;
        // The break comes before the push_back below, so the refused paragraph is not among the
        // paragraphs.
        if (std::optional<QString> refusal = read_runs(document, sessions_pictures, block, paragraph, pictures, encoded_before)) {
            reading->refusal = std::move(refusal);
            reading->refused_text = block.text();
            break;
        }
        reading->paragraphs.push_back(std::move(paragraph));
    }
    // Must follow the loop: capture_with_ids matches paragraphs to blocks by position, which a
    // reading cut short by a refusal would not allow.
    if (!reading->refusal && reads_format_content(record.settings))
        reading->snapshot = std::make_shared<const model::ProjectRecord>(
            capture_with_ids(document, record, stream_ids(reading->paragraphs), reading->paragraphs));
    return reading;
}

std::shared_ptr<const DocumentReading> ReadingCache::reading(const QTextDocument& document,
                                                              const model::ProjectRecord& record) {
    const Key key{document.revision(), document.blockCount(), document.characterCount(),
                  model::styles::registry_revision(document)};
    // document_ is a QPointer and becomes null when its document is destroyed, so a new document
    // at the same address is not taken for the old one.
    if (kept_ && document_ == &document && key_ == key && settings_ == record.settings) return kept_;
    // The old reading stays alive until read_document returns, which keeps its picture keys valid
    // for comparison. If reading throws, the cache still holds its former state.
    kept_ = read_document(document, record, document_ == &document ? kept_.get() : nullptr);
    document_ = &document;
    key_ = key;
    settings_ = record.settings;
    return kept_;
}

}  // namespace evrelle::publish
