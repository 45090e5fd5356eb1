#pragma once

#include "common/json.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <utility>

namespace evrelle::service {

// The largest reading edition the service takes, and the largest single entry of one.
inline constexpr qsizetype MAX_PACKAGE_BYTES = 12582912;
inline constexpr int MAX_PACKAGE_ENTRIES = 256;

// What the service learns of an uploaded reading edition before it is kept: its manifest, or the
// sentence that says why it was refused.
struct PackageCheck {
    std::optional<Json> manifest;
    QString refusal;
};

// Checks an edition as a bounded archive: at most 12 MiB, a ZIP of at most 256 stored (neither
// compressed nor encrypted) entries with safe, unique names, each entry's bytes matching what the
// central directory declares, and a "manifest.json" object naming `publication_id`, format version
// 1 and a 64-digit lower-case hexadecimal `version`. Never throws for a bad archive.
PackageCheck check_package(const QByteArray& package, const QString& publication_id);

// The PNG's width and height from its header, or none when the bytes do not start as a PNG does.
std::optional<std::pair<quint32, quint32>> png_size(const QByteArray& png);

}  // namespace evrelle::service
