/*
 * Copies a project record into reference-counted const parts and back into a plain record. Both
 * directions go member by member, so a part added to ProjectRecord must be copied in
 * parts_except_blocks and in record() alike.
 */
#include "model/mapping/record_snapshot.h"

namespace evrelle::model {

// Empty parts rather than null, as the accessors dereference parts_ unchecked.
RecordSnapshot::RecordSnapshot() : parts_(std::make_shared<const Parts>()) {}

RecordSnapshot::RecordSnapshot(const ProjectRecord& project) {
    std::shared_ptr<Parts> parts = parts_except_blocks(project);
    parts->blocks.reserve(project.blocks.size());
    for (const Json& block : project.blocks) parts->blocks.push_back(std::make_shared<const Json>(block));
    parts_ = std::move(parts);
}

std::shared_ptr<RecordSnapshot::Parts> RecordSnapshot::parts_except_blocks(const ProjectRecord& project) {
    // The five Json members are the four copied below and blocks, which stays empty here for the
    // caller to fill; a further member changes the size and stops the build.
    static_assert(sizeof(ProjectRecord) == 5 * sizeof(Json) + sizeof(ExtraEntries), "a new part of the record is frozen here too");
    auto parts = std::make_shared<Parts>();
    parts->manifest = project.manifest;
    parts->settings = project.settings;
    parts->notes = project.notes;
    parts->tombstones = project.tombstones;
    // Entry bytes are implicitly shared and copy-on-write, so the copy stays independent.
    parts->extra = project.extra;
    return parts;
}

ProjectRecord RecordSnapshot::record() const {
    ProjectRecord project;
    project.manifest = parts_->manifest;
    project.settings = parts_->settings;
    project.notes = parts_->notes;
    project.tombstones = parts_->tombstones;
    project.extra = parts_->extra;
    // get_ref needs blocks to hold an array already and throws on another type.
    Json::array_t& blocks = project.blocks.get_ref<Json::array_t&>();
    blocks.reserve(parts_->blocks.size());
    for (const auto& block : parts_->blocks) blocks.push_back(*block);
    return project;
}

}  // namespace evrelle::model
