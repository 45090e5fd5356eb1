#pragma once
// Remembered picture checks: the verdict of `image_info` for each picture's bytes, keyed by their
// SHA-256, so that checking a manuscript again does not re-read unchanged photos. The owner keeps
// one across parses; safe to share between threads.
#include "publishing/image_info.h"

#include <QByteArray>
#include <QMutex>
#include <map>
#include <optional>

namespace evrelle::publishing {

class ImageVerdicts {
public:
    // The verdict for `bytes` whose digest is `sha256`: remembered, or checked now and kept.
    // Absent for a refused picture.
    std::optional<ImageInfo> verdict(const QByteArray& sha256, const QByteArray& bytes);
    // How many pictures were actually checked, for measuring.
    int checks() const;

private:
    static constexpr size_t MAX_KEPT = 4096;
    mutable QMutex mutex_;
    std::map<QByteArray, std::optional<ImageInfo>> kept_;
    int checks_ = 0;
};

}  // namespace evrelle::publishing
