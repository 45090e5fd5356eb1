#include "model/storage/history_payload.h"

#include "common/digest.h"
#include "common/error.h"
#include "common/ids.h"
#include "common/json_writer.h"

#include <QCryptographicHash>
#include <QStringList>
#include <algorithm>
#include <zlib.h>

namespace evrelle::model::history {

namespace {

const char* const LAYOUT[] = {"width",  "height", "orientation", "top",      "bottom",
                              "inside", "outside", "gutter",     "mirrored", "font",
                              "fontSize", "tabWidth", "widowOrphanControl", "header", "footer",
                              "pageStart", "styles", "stylesVersion"};

QByteArray deflated(const QByteArray& data) {
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    const int status = compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                                 reinterpret_cast<const Bytef*>(data.constData()), uLong(data.size()), 6);
    if (status != Z_OK) throw Error("The historical version could not be compressed.");
    out.truncate(qsizetype(size));
    return out;
}

// Inflates at most one byte past the limit, so an oversized or endless stream is refused without
// ever holding more than that in memory.
QByteArray inflated(const QByteArray& payload) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) throw Error("The historical version could not be decompressed.");
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(payload.constData()));
    stream.avail_in = uInt(payload.size());
    const qint64 cap = MAX_UNPACKED_BYTES + 1;
    QByteArray out;
    qint64 produced = 0;
    int status = Z_OK;
    while (produced < cap) {
        if (produced == out.size())
            out.resize(qsizetype(std::min<qint64>(cap, std::max<qint64>(qint64(out.size()) * 2, payload.size() * 4 + 4096))));
        const uInt room = uInt(std::min<qint64>(out.size() - produced, 1 << 30));
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        stream.avail_out = room;
        status = inflate(&stream, Z_NO_FLUSH);
        produced += room - stream.avail_out;
        if (status == Z_STREAM_END) break;
        if (status != Z_OK && status != Z_BUF_ERROR) {
            inflateEnd(&stream);
            throw Error("The historical version could not be decompressed.");
        }
        if (status == Z_BUF_ERROR || (stream.avail_in == 0 && stream.avail_out > 0)) break;
    }
    inflateEnd(&stream);
    if (produced > MAX_UNPACKED_BYTES || status != Z_STREAM_END)
        throw Error("Historical version exceeds the safe size limit.");
    out.truncate(qsizetype(produced));
    return out;
}

// Appends canonical JSON of a value to the hash without building the whole text first.
void hash_encoded(QCryptographicHash& hash, const Json& value) { hash.addData(encoded(value)); }

}  // namespace

QString checksum_of(const QByteArray& data) { return QString::fromLatin1(sha256_hex(data)); }

QString run_texts(const Json& block) {
    QString text;
    const Json& runs = json_member(block, "runs", null_json());
    if (!runs.is_array()) return text;
    for (const Json& run : runs) text += json_text(run, std::string_view("text"));
    return text;
}

Json manuscript(const ProjectRecord& project) {
    Json blocks = Json::array();
    for (const Json& block : project.blocks) {
        Json view = Json::object();
        if (block.is_object())
            for (const char* key : {"type", "runs", "paragraph", "list"})
                if (auto it = block.find(key); it != block.end()) view[key] = *it;
        blocks.push_back(std::move(view));
    }
    Json settings = Json::object();
    for (const char* key : LAYOUT) settings[key] = json_member(project.settings, key, null_json());
    return {{"blocks", std::move(blocks)},
            {"settings", std::move(settings)},
            {"title", json_member(project.manifest, "title", null_json())},
            {"author", json_member(project.manifest, "author", null_json())},
            {"mode", json_member(project.manifest, "documentType", null_json())}};
}

QString fingerprint(const ProjectRecord& project) {
    // The bytes of encoded(manuscript(project)), written piece by piece: the view's keys and each
    // block's kept keys are emitted in code-point order, so no copy of the blocks is made.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData("{\"author\":");
    hash_encoded(hash, json_member(project.manifest, "author", null_json()));
    hash.addData(",\"blocks\":[");
    bool first_block = true;
    for (const Json& block : project.blocks) {
        hash.addData(first_block ? "{" : ",{");
        first_block = false;
        if (block.is_object()) {
            bool first_key = true;
            for (const char* key : {"list", "paragraph", "runs", "type"}) {
                auto it = block.find(key);
                if (it == block.end()) continue;
                hash.addData(QByteArray(first_key ? "\"" : ",\"") + key + "\":");
                first_key = false;
                hash_encoded(hash, *it);
            }
        }
        hash.addData("}");
    }
    hash.addData("],\"mode\":");
    hash_encoded(hash, json_member(project.manifest, "documentType", null_json()));
    Json settings = Json::object();
    for (const char* key : LAYOUT) settings[key] = json_member(project.settings, key, null_json());
    hash.addData(",\"settings\":");
    hash_encoded(hash, settings);
    hash.addData(",\"title\":");
    hash_encoded(hash, json_member(project.manifest, "title", null_json()));
    hash.addData("}");
    return QString::fromLatin1(hash.result().toHex());
}

QString text(const ProjectRecord& project) {
    QStringList paragraphs;
    for (const Json& block : project.blocks)
        if (json_text(block, std::string_view("type")) == QLatin1String("paragraph")) paragraphs.append(run_texts(block));
    return paragraphs.join(u'\n');
}

QByteArray pack(const ProjectRecord& project) {
    Json extra = Json::object();
    for (const auto& [name, data] : project.extra)
        if (!is_snapshot_entry(name)) extra[name] = data.toBase64().toStdString();
    // The keys in code-point order, so the concatenation is the canonical form of the whole.
    QByteArray json;
    json += "{\"blocks\":" + encoded(project.blocks);
    json += ",\"extra\":" + encoded(extra);
    json += ",\"manifest\":" + encoded(project.manifest);
    json += ",\"notes\":" + encoded(project.notes);
    json += ",\"settings\":" + encoded(project.settings);
    json += ",\"tombstones\":" + encoded(project.tombstones);
    json += '}';
    return deflated(json);
}

ProjectRecord unpack(const QByteArray& payload, const QString& digest, const QString& document_id) {
    if (checksum_of(payload) != digest)
        throw Error("This historical version failed its integrity check. Current writing is unchanged.");
    std::optional<Json> value = parse_json(inflated(payload), RECORD_JSON_DEPTH);
    if (!value || !value->is_object()) throw Error("This historical version could not be read.");
    ProjectRecord project = record_from_json(std::move(*value));
    validate(project);
    if (normalized_uuid(json_text(project.manifest, std::string_view("projectId"))) != normalized_uuid(document_id))
        throw Error("This version belongs to a different document.");
    return project;
}

}  // namespace evrelle::model::history
