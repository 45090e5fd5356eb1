#pragma once

#include "model/record/project.h"

#include <functional>

namespace evrelle::editor {

class EditingCore;

// Whole manuscripts put into the open one (files merged into it): the paragraphs of another record
// inserted at a paragraph start or at the end of the document, as one undo step.
class MergeCommands {
public:
    explicit MergeCommands(EditingCore& core) : core_(core) {}

    // Whether `position` is a place whole paragraphs can go: the start of a paragraph outside any
    // table, or the end of the document.
    bool insertable(int position) const;

    // Adds the pictures of `incoming` to the core's record and to the live document, then inserts
    // its paragraphs at `position`: the first keeps its own paragraph values, id and import
    // boundary; at the end of a document with text they begin in a paragraph of their own; a
    // paragraph the position started continues after them with its own format and id. The caret
    // ends at `position`. False, changing nothing, when read-only or the position is not
    // insertable. Throws Error when `incoming` cannot be shown, before anything changed.
    // `run_steps`, when given, calls the step it is handed between events until it returns true,
    // so that a long record is prepared for insertion without holding the window.
    using StepRunner = std::function<void(const std::function<bool()>& step)>;
    bool insert_project(const model::ProjectRecord& incoming, int position, const StepRunner& run_steps = {});

private:
    EditingCore& core_;
};

}  // namespace evrelle::editor
