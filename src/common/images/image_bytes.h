#pragma once

#include <QByteArray>
#include <optional>

class QImage;

namespace evrelle::pictures {

// A picture as the PNG bytes the program publishes and fingerprints, written by `write_png`, so
// the same pixels always give the same bytes. Throws Error "An image could not be prepared for
// publication." for a null picture or one the writer refuses. Each picture (by its cache key) is
// encoded once; later calls get the kept bytes.
QByteArray image_bytes(const QImage& image);

// The same PNG bytes for a picture a manuscript stores as `stored` (any accepted format, decoded
// through `decode`). A stored picture is known by its bytes, not by a decoded copy that a cache
// may drop and decode again, so the readings, captures and fingerprints of one manuscript, and of
// that manuscript reopened, decode and encode each picture once. Nothing when the bytes do not
// decode; throws as `image_bytes` when the picture cannot be encoded.
std::optional<QByteArray> stored_image_bytes(const QByteArray& stored);
// The Base64 text of those PNG bytes, kept with them: a beta capture sends every picture as text
// each time, and encoding photos as Base64 would cost it as much as all the rest.
std::optional<QByteArray> stored_image_base64(const QByteArray& stored);
// Whether the PNG bytes of that stored picture are kept.
bool has_stored_image_bytes(const QByteArray& stored);

}  // namespace evrelle::pictures
