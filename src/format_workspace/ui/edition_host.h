#pragma once
// What the edition steps (Ebook, Export, Book Review) and Prepare Manuscript need of the Format
// window beyond what the Review step needs: the page generators and exports in flight, the edition
// the list has selected, the loaded working choices, and the Design step's forms. The window
// implements it; the steps keep their own widgets and state. UI thread only.
#include "common/json.h"
#include "format_workspace/ui/review_host.h"

#include <QFuture>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace evrelle::publishing {
class PrintLayout;
class Stepper;
}  // namespace evrelle::publishing

namespace evrelle::format_workspace {

// The work the window's poll steps or collects for the edition steps.
struct EditionJobs {
    EditionJobs();
    ~EditionJobs();

    // The running edition build and the layout it lays out; the layout is shared with the
    // canvases that show it once done, so a later build never pulls pages from under them.
    std::unique_ptr<publishing::Stepper> builder;
    std::shared_ptr<publishing::PrintLayout> rendering;
    // The PDF page generator while a PDF is written.
    std::unique_ptr<publishing::Stepper> exporter;
    // The EPUB export on the storage worker and the flag, made anew for each job, that asks it
    // to stop.
    std::optional<QFuture<void>> epub_future;
    std::shared_ptr<std::atomic<bool>> epub_cancel = std::make_shared<std::atomic<bool>>(false);
    // What the EPUB or the PDF in progress cannot carry, said once it is saved.
    QString epub_notice;
    QString pdf_notice;
    // Where the export in progress writes, said once it is saved.
    QString epub_file;
    QString pdf_file;
    // The edition the last finished build produced; empty until then.
    QString edition_id;
};

class EditionHost : public ReviewHost {
public:
    // Adds a scrolling page as the next step page and gives its layout.
    virtual QVBoxLayout* page(const QString& title) = 0;
    // True while the window is being built or filled from the record.
    virtual bool loading() const = 0;
    virtual bool review_ready() const = 0;
    // The six working choices as the window loaded them (or last synced them into an edition).
    virtual Json& loaded_book_choices() = 0;
    virtual EditionJobs& edition_jobs() = 0;
    // The id of the edition the list has selected; empty for none.
    virtual const QString& selected_edition() const = 0;
    virtual void select_edition(const QString& id) = 0;

    // ---- the Design and Book Matter steps (each does nothing until its step exists) ----
    // Stores the Design and Book Matter forms into the working record.
    virtual void save_design_forms() {}
    // Refills the Design and Book Matter forms from the working record.
    virtual void fill_design_forms() {}
    // "Save Book Design" is enabled exactly when an edition is selected.
    virtual void set_design_save_enabled(bool enabled) { (void)enabled; }
    // The live panel of the Ebook step builds `edition`'s complete interior.
    virtual void build_live_edition(const Json& edition) { (void)edition; }
    // Reruns the manuscript review.
    virtual void run_preflight() = 0;
    virtual bool preflight_pending() const = 0;
};

}  // namespace evrelle::format_workspace
