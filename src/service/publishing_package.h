#pragma once

#include "common/json.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <utility>

namespace evrelle::service {

// What the service learns of an uploaded reading edition before it is kept: its manifest, or the
// sentence that says why it was refused.
struct PackageCheck {
    std::optional<Json> manifest;
    QString refusal;
};

// Checks an edition as the reading-edition validator does, then that its manifest names
// `publication_id` and a 64-digit lower-case hexadecimal `version`. Never throws for a bad archive.
PackageCheck check_package(const QByteArray& package, const QString& publication_id);

// The PNG's width and height from its header, or none when the bytes do not start as a PNG does.
std::optional<std::pair<quint32, quint32>> png_size(const QByteArray& png);

}  // namespace evrelle::service
