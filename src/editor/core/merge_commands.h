#pragma once

#include "model/record/project.h"

#include <functional>

namespace evrelle::editor {

class EditingCore;

// Whole manuscripts put into the open one (files merged into it): the paragraphs of another record
// inserted at a paragraph start or at the end of the document, as one undo step.
class MergeCommands {
public:
    // A step of inserting the prepared files stays well inside the time the window may stand still.
    static constexpr double INSERTION_STEP_MS = 30;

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
    // `run_steps`, when given, calls the step it is handed between events until it returns true:
    // first while the record is prepared, then while its paragraphs go into the document, a
    // stretch of whole paragraphs (never part of a table or a list) of about `step_ms` at a time,
    // all joined into one undo step. The caller holds input and anything else that would edit or
    // keep the document meanwhile. With an infinite `step_ms` they go in at once.
    enum class Stage { preparing, inserting };
    using StepRunner = std::function<void(Stage stage, const std::function<bool()>& step)>;
    bool insert_project(const model::ProjectRecord& incoming, int position, const StepRunner& run_steps = {},
                        double step_ms = INSERTION_STEP_MS);

private:
    EditingCore& core_;
};

}  // namespace evrelle::editor
