#include "editor/core/rest_of_book.h"

#include "editor/core/editing_core.h"
#include "layout/book_layout.h"
#include "model/mapping/document.h"

#include <QSignalBlocker>
#include <QTextDocument>
#include <utility>

namespace evrelle::editor {

RestOfBook::RestOfBook(EditingCore& core, model::ProjectRecord whole) : core_(core) {
    const size_t shown = core_.project_.blocks.size();
    // The shown pages stay as they are until the book is whole: nothing lays out the rest meanwhile.
    core_.layout_continuation_.stop();
    core_.project_ = std::move(whole);
    core_.populating_ = true;
    const QSignalBlocker blocker(core_.document_);
    population_ = std::make_unique<model::Population>(*core_.document_, core_.project_, shown);
}

RestOfBook::~RestOfBook() {
    if (done_) return;
    core_.populating_ = false;
    // Given up half-way: the core still answers over whatever the document holds.
    {
        const QSignalBlocker blocker(core_.document_);
        population_.reset();
    }
    core_.open_pages();
}

bool RestOfBook::step(double budget_ms) {
    // The end of the filling, the first pages and what the caller does after the book is whole each
    // take a turn of their own: together they held the window too long.
    if (population_) {
        try {
            const QSignalBlocker blocker(core_.document_);
            if (population_->step(budget_ms)) population_.reset();
        } catch (...) {
            const QSignalBlocker blocker(core_.document_);
            population_.reset();
            throw;
        }
        return false;
    }
    if (done_) return true;
    done_ = true;
    core_.populating_ = false;
    core_.open_pages();
    // The view takes the new page layout's count and paints it.
    emit core_.repaginated(false);
    return false;
}

}  // namespace evrelle::editor
