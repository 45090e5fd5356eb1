#include "author_hub/file_locks.h"

#include <QDir>
#include <QHash>

namespace evrelle::author_hub {

std::unique_lock<std::mutex> lock_file(const QString& path) {
    static std::mutex table_mutex;
    // Kept for the life of the process: one small mutex per account file ever written.
    static QHash<QString, std::shared_ptr<std::mutex>> table;
    std::shared_ptr<std::mutex> mutex;
    {
        std::lock_guard guard(table_mutex);
        std::shared_ptr<std::mutex>& slot = table[QDir::cleanPath(path)];
        if (!slot) slot = std::make_shared<std::mutex>();
        mutex = slot;
    }
    return std::unique_lock<std::mutex>(*mutex);
}

}  // namespace evrelle::author_hub
