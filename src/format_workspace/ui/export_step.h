#pragma once
// The Export step: the edition build every step uses (started here, stepped by the window's poll,
// committed into the stored edition when done), the print preview with its paging and zoom, and
// the PDF and EPUB exports, both refused for a manuscript changed since its review.
#include "common/json.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <utility>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QVBoxLayout;
class QWidget;

namespace evrelle::publishing {
class PrintLayout;
}
namespace evrelle::shell {
class DocumentSession;
}

namespace evrelle::format_workspace {

class EditionHost;
class EditionSteps;
class PageCanvas;

// The content revision of the session's manuscript as it stands, from a fresh snapshot read in
// place: the stale check before an export.
QString manuscript_revision(shell::DocumentSession& session);

class ExportStep {
public:
    explicit ExportStep(EditionSteps& steps);

    void preview_screen(QVBoxLayout* layout);
    // Starts a build of `edition`'s complete interior. With `advance` it lands on step 6 when
    // `review_only`, else on step 5; without, on the step showing now.
    void build_preview(const Json& edition, bool full = false, bool review_only = false, bool advance = true);
    void finish_preview();
    void refresh_export_state();
    void preview_full();
    void preview_selected();
    void export_sample();
    void export_epub();
    // False (with the status and step 1) when the manuscript changed since its review.
    bool stale_check();
    void refresh_page();
    void change_page(int delta);
    void zoom_changed(int value);
    void fit_page();
    void set_cover_state(const QString& text);
    // "Export Print PDF…" follows whether the preview shows an edition and no PDF is written.
    void sync_pdf_button();
    void clear();
    // The layout the canvas shows; null for none.
    publishing::PrintLayout* shown_layout() const { return shown_.get(); }
    int page_index() const;

    QLabel* summary = nullptr;
    QPushButton* pdf_button = nullptr;
    QPushButton* full_button = nullptr;
    QPushButton* epub_button = nullptr;
    QLabel* cover_state = nullptr;
    QComboBox* locations = nullptr;
    QPushButton* flag_button = nullptr;
    QWidget* advanced = nullptr;
    QListWidget* flags = nullptr;
    QLabel* note = nullptr;
    QLabel* page_label = nullptr;
    QScrollArea* scroll = nullptr;
    PageCanvas* canvas = nullptr;
    QCheckBox* fit = nullptr;
    QSpinBox* zoom = nullptr;

private:
    EditionHost& host_;
    EditionSteps& steps_;
    // The layout the canvas shows, kept alive here while it is shown.
    std::shared_ptr<publishing::PrintLayout> shown_;
    Json pending_edition_;
    int preview_destination_ = 5;
};

// The visible preview note of a finished build and its tooltip: the specific warnings (from the
// third on) are shown, the two standing notes only in the tooltip.
std::pair<QString, QString> preview_note(const QString& trim, const QStringList& warnings);

// The chosen file name with `suffix` (".pdf", ".epub") added when it lacks it.
QString with_suffix(const QString& name, const QString& suffix);

}  // namespace evrelle::format_workspace
