#pragma once

// The window's Word import: the file is read on the session's storage worker behind a busy
// dialog, and only a complete result replaces the session's manuscript.

#include "word/docx_import.h"

#include <QString>
#include <optional>

namespace evrelle::shell {
class DocumentSession;
}

namespace evrelle::word {

// The import result, or nothing after a failure it has already reported.
std::optional<ImportResult> read_word(shell::DocumentSession& session, const QString& filename);
// Installs the result as the session's unsaved manuscript; true.
bool install_word(shell::DocumentSession& session, ImportResult result);
// Both: false when reading failed.
bool open_word(shell::DocumentSession& session, const QString& filename);

}  // namespace evrelle::word
