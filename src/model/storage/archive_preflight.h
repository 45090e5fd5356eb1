#pragma once

#include "common/storage/zip.h"

#include <QtGlobal>
#include <vector>

namespace evrelle::model {

// What any archive this program opens may hold, checked before an entry is extracted.
inline constexpr quint64 MAX_ARCHIVE_ENTRIES = 100000;
inline constexpr quint64 MAX_ARCHIVE_BYTES = 268435456;    // sum of declared uncompressed sizes
inline constexpr quint64 MAX_XML_ENTRY_BYTES = 33554432;  // each ".xml" or ".rels" entry, XML mode

inline constexpr const char* LIMITS_MESSAGE = "The package exceeds safe loading limits.";
inline constexpr const char* DUPLICATE_COMPONENTS_MESSAGE = "The package contains duplicate components.";
inline constexpr const char* LINKED_OR_ENCRYPTED_MESSAGE = "Linked or encrypted archive components are not supported.";
inline constexpr const char* XML_TOO_LARGE_MESSAGE = "The document XML component is too large.";
inline constexpr const char* XML_DECLARATIONS_MESSAGE = "The document contains unsupported XML declarations.";

// Whether XML bytes hold a DOCTYPE or ENTITY declaration, in any case and with NUL bytes ignored.
bool declares_dtd(const QByteArray& content);

// The preflight of every archive: entry count and total declared size, then distinct names,
// then each entry in archive order (safe name, no link, no encryption, and in XML mode the size
// and the absence of DOCTYPE/ENTITY declarations in ".xml" and ".rels" entries). Returns the
// entry list in archive order; throws Error with the first failing check's message. In XML mode
// those entries are read, inflating no more than their declared sizes.
std::vector<zip::Entry> validate_archive(const zip::Archive& archive, bool xml = false,
                                         quint64 max_entries = MAX_ARCHIVE_ENTRIES);

}  // namespace evrelle::model
