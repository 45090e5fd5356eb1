#pragma once

#include "common/json.h"
#include "model/record/project.h"

#include <memory>
#include <vector>

namespace evrelle::model {

class CaptureTracker;

// A captured record frozen for other threads: immutable and cheap to copy. Its blocks are shared
// by reference counting with the capture that made them and never change, so a copy can be handed
// to a worker as it is; the worker turns it into a plain record with `record()`.
class RecordSnapshot {
public:
    // An empty record.
    RecordSnapshot();
    // Freezes a plain record (a deep copy of every block).
    explicit RecordSnapshot(const ProjectRecord& project);

    const Json& manifest() const { return parts_->manifest; }
    const Json& settings() const { return parts_->settings; }
    const Json& notes() const { return parts_->notes; }
    const Json& tombstones() const { return parts_->tombstones; }
    const ExtraEntries& extra() const { return parts_->extra; }
    size_t block_count() const { return parts_->blocks.size(); }
    const Json& block(size_t index) const { return *parts_->blocks[index]; }

    // The plain record, a deep copy of every block: on a worker, since it costs the whole book.
    ProjectRecord record() const;
    // For callers that need the plain record; the same copy as record().
    operator ProjectRecord() const { return record(); }

private:
    friend class CaptureTracker;
    struct Parts {
        Json manifest, settings, notes, tombstones;
        ExtraEntries extra;
        std::vector<std::shared_ptr<const Json>> blocks;
    };
    explicit RecordSnapshot(std::shared_ptr<const Parts> parts) : parts_(std::move(parts)) {}
    static std::shared_ptr<Parts> parts_except_blocks(const ProjectRecord& project);

    std::shared_ptr<const Parts> parts_;
};

}  // namespace evrelle::model
