#pragma once
// What the Format window holds of its work in progress: the last checked book, the page
// generators and the export in flight, and the Review page that runs the check. Only the window's
// sources include this.
#include "common/json.h"
#include "format_workspace/ui/design_step.h"
#include "format_workspace/ui/format_window.h"
#include "format_workspace/ui/live_preview.h"
#include "format_workspace/ui/matter_step.h"
#include "format_workspace/ui/review_step.h"
#include "model/record/project.h"
#include "publishing/book.h"
#include "publishing/print/print_layout.h"
#include "publishing/print/stepper.h"

#include <QFuture>
#include <QWidget>
#include <atomic>
#include <memory>
#include <optional>

namespace evrelle::format_workspace {

struct FormatterWindow::Jobs {
    std::optional<publishing::Book> book;
    model::ExtraEntries resources;

    // The page generators, each advanced by the window's poll in 12 ms slices.
    std::unique_ptr<publishing::Stepper> live_builder;
    std::unique_ptr<publishing::Stepper> builder;
    std::unique_ptr<publishing::Stepper> exporter;
    std::unique_ptr<publishing::PrintLayout> rendering;

    // The Design step, the live preview beside it and what they need of the window.
    StepLinks links;
    std::unique_ptr<DesignStep> design;
    std::unique_ptr<LivePreview> live;
    std::unique_ptr<MatterStep> matter;

    // The EPUB export on the storage worker and the flag that asks it to stop.
    std::optional<QFuture<void>> epub_future;
    std::shared_ptr<std::atomic<bool>> epub_cancel = std::make_shared<std::atomic<bool>>(false);

    // ---- the Review page and its check (format_window_review.cpp) ----
    std::unique_ptr<ReviewStep> review;
    void build_review(FormatterWindow& window);
    void run_preflight(FormatterWindow& window);
    bool preflight_pending() const;
    // Collects a finished check; the window's poll calls it.
    void poll_preflight(FormatterWindow& window);
    void cancel_preflight();
    bool review_ready(const FormatterWindow& window) const;
    void sync_review_layout(FormatterWindow& window, bool review);
    // The manuscript changed: the page's own Continue waits for the next check.
    void source_changed(FormatterWindow& window);
};

}  // namespace evrelle::format_workspace
