#pragma once

#include "common/json.h"
#include "model/record/project.h"

#include <QByteArray>
#include <QString>

// What a stored version of the revision history is made of, and its payload codec.
namespace evrelle::model::history {

inline constexpr qint64 MAX_UNPACKED_BYTES = 268435456;

// The content that makes a new version: block content, page layout settings, title, author and
// mode. Ids, notes, master pages, images and other settings lie outside it.
Json manuscript(const ProjectRecord& project);
// The hexadecimal SHA-256 of the canonical JSON of the content view: equal fingerprints mean
// nothing worth a new version changed.
QString fingerprint(const ProjectRecord& project);
// The paragraphs' texts joined by line feeds; scene and page breaks contribute nothing.
QString text(const ProjectRecord& project);
// The whole record without snapshot entries, `extra` as Base64 texts, as canonical JSON in one
// zlib stream.
QByteArray pack(const ProjectRecord& project);
// The verified, validated record of a payload: its digest, its size once inflated and its
// manuscript identity are checked. Throws Error.
ProjectRecord unpack(const QByteArray& payload, const QString& digest, const QString& document_id);

// The hexadecimal SHA-256 a payload is stored with.
QString checksum_of(const QByteArray& payload);
// A block's run texts joined, without separators.
QString run_texts(const Json& block);

}  // namespace evrelle::model::history
