#pragma once

// Why a file given as a Word document cannot be read, in the author's words: damaged or
// incomplete, not a Word document at all (and what it looks like), or too large once unpacked.

#include <QByteArray>
#include <QString>

namespace evrelle::word {

// The sentence for a file larger than the program reads once unpacked, with the limit in megabytes.
QString too_large_message();

// Throws Error with the reason when `bytes` cannot be a Word package: empty, not a ZIP archive
// (and what it looks like instead), or a ZIP archive cut short before its list of contents.
// Returns quietly when the bytes may be one.
void refuse_unless_package(const QByteArray& bytes);

}  // namespace evrelle::word
