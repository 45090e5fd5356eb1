#pragma once

#include <QString>
#include <memory>
#include <mutex>

namespace evrelle::author_hub {

// One process-wide lock per file path: every read-merge-write of a file holds it, so a worker
// replacing the file never drops what the interface thread stored between its read and its write.
std::unique_lock<std::mutex> lock_file(const QString& path);

}  // namespace evrelle::author_hub
