#include "publishing/image_verdicts.h"

#include "common/error.h"

namespace evrelle::publishing {

std::optional<ImageInfo> ImageVerdicts::verdict(const QByteArray& sha256, const QByteArray& bytes) {
    {
        const QMutexLocker lock(&mutex_);
        const auto found = kept_.find(sha256);
        if (found != kept_.end()) return found->second;
    }
    // Checked outside the lock: two threads meeting the same new picture both check it, harmlessly.
    std::optional<ImageInfo> info;
    try {
        info = image_info(bytes);
    } catch (const Error&) {
    }
    const QMutexLocker lock(&mutex_);
    ++checks_;
    // A long-lived owner sees many edits of the same photos; forget everything rather than grow.
    if (kept_.size() >= MAX_KEPT) kept_.clear();
    kept_.emplace(sha256, info);
    return info;
}

int ImageVerdicts::checks() const {
    const QMutexLocker lock(&mutex_);
    return checks_;
}

}  // namespace evrelle::publishing
