#pragma once

#include "model/record/project.h"

#include <memory>

namespace evrelle::model {
class Population;
}

namespace evrelle::editor {

class EditingCore;

// The rest of a long book the core shows with its first part: once the whole record is read, its
// later paragraphs are appended to the document in steps, with the first pages standing meanwhile
// and no repagination, then the pages are laid out anew from the start as an opening lays them out.
// The caller holds input and keeps the core read-only until it is done.
class RestOfBook {
public:
    // `whole` begins with the paragraphs the core shows (`set_project` with its first part) and
    // becomes the core's record at once.
    RestOfBook(EditingCore& core, model::ProjectRecord whole);
    ~RestOfBook();
    RestOfBook(const RestOfBook&) = delete;
    RestOfBook& operator=(const RestOfBook&) = delete;

    // Appends paragraphs for about `budget_ms`, or ends the filling, or lays out the first pages;
    // true once all that is done. Throws Error; the core then (once this goes) holds a page layout
    // over whatever the document holds.
    bool step(double budget_ms);

private:
    EditingCore& core_;
    std::unique_ptr<model::Population> population_;
    bool done_ = false;
};

}  // namespace evrelle::editor
