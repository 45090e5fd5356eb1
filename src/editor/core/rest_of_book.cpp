#include "editor/core/rest_of_book.h"

#include "editor/core/editing_core.h"
#include "editor/core/style_commands.h"
#include "layout/book_layout.h"
#include "layout/edit_layout.h"
#include "model/mapping/document.h"
#include "model/mapping/safe_document.h"

#include <QSignalBlocker>
#include <QTextDocument>
#include <utility>

namespace evrelle::editor {

void FirstPages::show(EditingCore& core, model::ProjectRecord part, model::ProjectRecord* previous) {
    core.leave_project();
    core.take_back_document();
    if (previous)
        *previous = std::exchange(core.project_, std::move(part));
    else
        core.project_ = std::move(part);
    core.styles_->forget_registry_key();
    core.master_state_key_.reset();
    try {
        auto shown = std::make_unique<model::SafeDocument>();
        layout::install_edit_layout(*shown);
        // A first part is short: it is poured in at once.
        model::populate(*shown, core.project_);
        // The own document keeps the replaced book, unshown, until `empty_step` takes it out; the
        // record is read only when the rest fills it.
        {
            const QSignalBlocker blocker(core.own_document_);
            core.own_population_ = std::make_unique<model::Population>(*core.own_document_, core.project_);
        }
        core.first_part_document_ = std::move(shown);
        core.document_ = core.first_part_document_.get();
    } catch (...) {
        core.open_pages();
        throw;
    }
    core.open_pages();
    core.settle_insertion_format();
}

bool FirstPages::empty_step(EditingCore& core, double budget_ms) {
    if (!core.own_population_) return true;
    const QSignalBlocker blocker(core.own_document_);
    return core.own_population_->clear(budget_ms);
}

RestOfBook::RestOfBook(EditingCore& core, model::ProjectRecord whole) : core_(core) {
    // The shown pages stay as they are until the book is whole: nothing lays out the rest meanwhile.
    core_.layout_continuation_.stop();
    core_.project_ = std::move(whole);
    core_.populating_ = true;
    const QSignalBlocker blocker(core_.own_document_);
    // Whatever of the replaced book is still in the own document goes first.
    population_ = core_.own_population_
                      ? std::move(core_.own_population_)
                      : std::make_unique<model::Population>(*core_.own_document_, core_.project_);
}

RestOfBook::~RestOfBook() {
    if (done_) return;
    core_.populating_ = false;
    // Given up half-way: the core shows its own document again, over whatever it holds.
    {
        const QSignalBlocker blocker(core_.own_document_);
        population_.reset();
    }
    core_.take_back_document();
    core_.open_pages();
}

bool RestOfBook::step(double budget_ms) {
    // The end of the filling, the first pages and what the caller does after the book is whole each
    // take a turn of their own: together they held the window too long.
    if (population_) {
        try {
            const QSignalBlocker blocker(core_.own_document_);
            if (population_->step(budget_ms)) population_.reset();
        } catch (...) {
            const QSignalBlocker blocker(core_.own_document_);
            population_.reset();
            throw;
        }
        return false;
    }
    if (done_) return true;
    done_ = true;
    core_.populating_ = false;
    core_.take_back_document();
    core_.open_pages();
    // The view takes the new page layout's count and paints it.
    emit core_.repaginated(false);
    return false;
}

}  // namespace evrelle::editor
