#pragma once

#include <QString>

namespace evrelle::shell {

// A file name as the platform compares file names: absolute, links resolved where the file
// exists, separators cleaned, and letter case folded where the file system ignores it.
QString comparable_path(const QString& path);

// Whether two names refer to the same file on disk (same device and file number). A name that
// cannot be examined (a missing file) is a different file.
bool same_file(const QString& first, const QString& second);

// Whether two names reach one file, by name or on disk.
bool same_path(const QString& first, const QString& second);

}  // namespace evrelle::shell
