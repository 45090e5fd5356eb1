#pragma once

// The history payload codec as it was before pictures moved into a table of their own: every
// `extra` entry carried its bytes as Base64 inside the payload. Kept to write versions of that
// form and to see what an older program makes of the current form.

#include "common/digest.h"
#include "common/error.h"
#include "common/ids.h"
#include "common/json_writer.h"
#include "model/record/project.h"

#include <QByteArray>
#include <QString>
#include <zlib.h>

namespace evrelle::testing {

// The bytes as one zlib stream at level 6, as payloads are compressed.
inline QByteArray zlib_stream(const QByteArray& data) {
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(size), '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.constData()),
              uLong(data.size()), 6);
    out.resize(qsizetype(size));
    return out;
}

namespace legacy_history {

inline QByteArray pack(const model::ProjectRecord& project) {
    Json extra = Json::object();
    for (const auto& [name, data] : project.extra)
        if (!model::is_snapshot_entry(name)) extra[name] = data.toBase64().toStdString();
    const QByteArray json = "{\"blocks\":" + encoded(project.blocks) + ",\"extra\":" + encoded(extra) +
                            ",\"manifest\":" + encoded(project.manifest) + ",\"notes\":" + encoded(project.notes) +
                            ",\"settings\":" + encoded(project.settings) + ",\"tombstones\":" +
                            encoded(project.tombstones) + "}";
    return zlib_stream(json);
}

// The old reader's steps: digest, inflate, parse, decode every entry from Base64, validate, owner.
inline model::ProjectRecord unpack(const QByteArray& payload, const QString& digest, const QString& document_id) {
    if (QString::fromLatin1(sha256_hex(payload)) != digest)
        throw Error("This historical version failed its integrity check. Current writing is unchanged.");
    uLongf size = 64 << 20;  // enough for the small records the tests give it
    QByteArray text(qsizetype(size), Qt::Uninitialized);
    if (uncompress(reinterpret_cast<Bytef*>(text.data()), &size, reinterpret_cast<const Bytef*>(payload.constData()),
                   uLong(payload.size())) != Z_OK)
        throw Error("Historical version exceeds the safe size limit.");
    text.truncate(qsizetype(size));
    std::optional<Json> value = parse_json(text, model::RECORD_JSON_DEPTH);
    if (!value || !value->is_object()) throw Error("This historical version could not be read.");
    model::ProjectRecord project = model::record_from_json(std::move(*value));
    model::validate(project);
    if (normalized_uuid(json_text(project.manifest, std::string_view("projectId"))) != normalized_uuid(document_id))
        throw Error("This version belongs to a different document.");
    return project;
}

}  // namespace legacy_history
}  // namespace evrelle::testing
