#pragma once

#include <QString>

namespace evrelle {

// An absolute, cleaned file name with links resolved in the longest part of it that exists; the
// rest is kept as written, so a file not yet saved still has a stable name.
QString normalized_path(const QString& path);

// Device and file number ("dev:inode"): equal for one file however it is moved or renamed on its
// volume; empty where the file cannot be examined or the platform has none.
QString file_key(const QString& path);

// A file name as the platform compares file names: normalized, and letter case folded where the
// file system ignores it.
QString comparable_path(const QString& path);

// Whether two names refer to the same file on disk. A name that cannot be examined (a missing
// file) is a different file.
bool same_file(const QString& first, const QString& second);

// Whether two names reach one file, by name or on disk.
bool same_path(const QString& first, const QString& second);

}  // namespace evrelle
