#pragma once
// The Cover step: the finished front cover readers see, checked at once against the reading
// edition's cover limits off the interface thread, and the author's three statements about it.
#include "common/json.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace evrelle::shell {
class MainWindow;
}

namespace evrelle::publish {

// The largest cover file the step reads. Far above what a cover within the limits takes (an
// uncompressed 8-megapixel picture with alpha is 32 MB), so only files that could never pass stop here.
inline constexpr qint64 COVER_FILE_CAP = 64 * 1024 * 1024;

// Reads a chosen cover file under the cap into `bytes`; the author's sentence when it cannot.
std::optional<QString> read_cover_file(const QString& path, QByteArray& bytes);

// Opens the step; Continue goes on to Pricing, Back to the Quality step.
void show_cover(shell::MainWindow& window, const Json& account);

}  // namespace evrelle::publish
