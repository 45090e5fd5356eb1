#pragma once
// What the Design, Book Matter and section editor screens need of the Format window beyond the
// Review step's host. The window fills it once; tests fill what they use. UI thread only.
#include <QString>
#include <functional>

namespace evrelle::publishing {
class PrintLayout;
}

namespace evrelle::format_workspace {

struct StepLinks {
    std::function<bool()> loading;               // the window is being built or filled
    std::function<bool()> review_ready;          // a checked book without open findings
    std::function<void()> refresh_matter;        // the Book Matter lists follow the design
    std::function<void()> refresh_overview;      // the Review page's overview
    std::function<bool()> export_shows_edition;  // the Export step shows an edition preview
    std::function<void()> rerun_preflight;       // reviewed sections feed the next check
    // The pages the matter labels count: the complete-interior print preview, else the live one.
    std::function<const publishing::PrintLayout*()> rendering;
    // Shows the manuscript at a block (the window steps aside).
    std::function<void(const QString&)> review_manuscript;
    // The signed-in author's saved bio, stripped; empty when there is none.
    std::function<QString()> author_bio;
};

}  // namespace evrelle::format_workspace
