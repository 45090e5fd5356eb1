#pragma once

#include "model/record/project.h"

#include <memory>

namespace evrelle::model {
class Population;
}

namespace evrelle::editor {

class EditingCore;

// A long book's first part, shown while the rest is read. The part is poured into a document of its
// own, so the replaced book stays in the core's own document, unshown, and is taken out of it a
// stretch at a time between events meanwhile instead of before the first page. The caller holds
// input and keeps the core read-only until a RestOfBook has put the whole book in place.
class FirstPages {
public:
    // Shows `part` (the replaced record moves to `previous`, also when this throws). Throws
    // Error; the core then shows its own document again, over whatever it holds.
    static void show(EditingCore& core, model::ProjectRecord part, model::ProjectRecord* previous);
    // Takes the replaced book out of the core's own document for about `budget_ms`; true once it is
    // empty or no first part shows.
    static bool empty_step(EditingCore& core, double budget_ms);
};

// The whole book of which the core shows the first part (`FirstPages::show`): once the record is
// read, it is poured into the core's own document in steps, with the first pages standing
// meanwhile, and then that document is shown with its pages laid out anew from the start as an
// opening lays them out. The caller holds input and keeps the core read-only until it is done.
class RestOfBook {
public:
    // `whole` begins with the paragraphs the core shows and becomes the core's record at once.
    RestOfBook(EditingCore& core, model::ProjectRecord whole);
    ~RestOfBook();
    RestOfBook(const RestOfBook&) = delete;
    RestOfBook& operator=(const RestOfBook&) = delete;

    // Pours paragraphs for about `budget_ms`, or ends the filling, or shows the book and lays out
    // its first pages; true once all that is done. Throws Error; the core then (once this goes)
    // shows its own document with a page layout over whatever it holds.
    bool step(double budget_ms);

private:
    EditingCore& core_;
    std::unique_ptr<model::Population> population_;
    bool done_ = false;
};

}  // namespace evrelle::editor
