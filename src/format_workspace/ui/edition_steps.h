#pragma once
// The steps that work on editions: Ebook (the edition list and the ebook cover), Export (the
// edition build, the print preview, PDF and EPUB) and Book Review (facing spreads and the page
// review actions). They share one host and reach each other through this holder. UI thread only.
#include "common/json.h"

#include <QString>
#include <functional>
#include <memory>

class QScrollArea;
class QWidget;

namespace evrelle::format_workspace {

class BookReviewStep;
class EditionHost;
class EditionsStep;
class ExportStep;

class EditionSteps {
public:
    explicit EditionSteps(EditionHost& host);
    ~EditionSteps();

    // Adds the pages of steps 4, 5 and 6, in that order.
    void build_screens();
    // True while an edition build or a PDF export runs.
    bool busy() const;
    // The edition with `id` in the working record; null for none.
    Json* edition(const QString& id);
    // The cover bytes of an edition: the window's resources first, then the manuscript's own
    // entries; empty when neither holds them.
    QByteArray cover_bytes(const Json& edition);
    // The manuscript changed: every canvas goes blank and the PDF button waits for a build.
    void clear_previews();

    EditionHost& host;
    std::unique_ptr<EditionsStep> editions;
    std::unique_ptr<ExportStep> exports;
    std::unique_ptr<BookReviewStep> book_review;
};

// Gives a page view's viewport the warm backdrop of the window's previews.
void preview_background(QScrollArea* scroll);
// Calls `resized` after every resize of `watched`, for as long as `watched` lives.
void on_resize(QWidget* watched, std::function<void()> resized);

// "Prepare manuscript for formatting": shows which body paragraphs could take the standard body
// format and applies it on request: the sentence telling what was applied, or nothing.
QString prepare_manuscript(EditionHost& host);

}  // namespace evrelle::format_workspace
