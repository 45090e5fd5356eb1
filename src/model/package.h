#pragma once

#include "model/project.h"

#include <QByteArray>
#include <QString>
#include <string>
#include <utility>
#include <vector>

namespace evrelle::model {

// Package entries (name and bytes) in the order they are written or were read.
using Components = std::vector<std::pair<std::string, QByteArray>>;

inline constexpr const char* CHECKSUMS_ENTRY = "checksums.json";

// The record as package entries, every one but "checksums.json": manifest, settings, order,
// tombstones, one entry per block and per note, then `extra` in its order.
Components components(const ProjectRecord& project);

// A validated record from package entries (a package without "checksums.json", or a recovery
// slot's components). Throws Error.
ProjectRecord from_components(const Components& data);

}  // namespace evrelle::model
