#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace evrelle::reader {

// A small JPEG of a beta read's cover as Base64 text: the picture scaled smoothly to the largest
// size inside 240 × 360 (smaller pictures enlarged), on white where it is transparent, quality 78.
// Nothing when the bytes are no picture the program accepts.
std::optional<QString> cover_preview(const QByteArray& data);

}  // namespace evrelle::reader
