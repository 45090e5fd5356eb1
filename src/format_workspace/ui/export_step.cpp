/*
 * Lays out an edition as a complete print interior, shows its pages and exports it as PDF or EPUB.
 * A build works on a copy of the edition and runs in steps through a builder kept in the host's
 * shared jobs; when it is done, finish_preview writes the copy back to the record and hands the
 * layout to the canvas. Builder, exporter and EPUB future in those jobs also serve as guards that
 * keep conflicting work from starting. Both exports compare the manuscript's present revision with
 * the reviewed book after the file dialog and before any writing.
 */
#include "format_workspace/ui/export_step.h"

#include "common/clock.h"
#include "common/error.h"
#include "common/text.h"
#include "common/workers.h"
#include "format_workspace/ui/book_review_step.h"
#include "format_workspace/ui/edition_host.h"
#include "format_workspace/ui/edition_steps.h"
#include "format_workspace/ui/editions_step.h"
#include "format_workspace/ui/format_ui.h"
#include "format_workspace/ui/format_widgets.h"
#include "model/mapping/record_snapshot.h"
#include "publish/publish_hooks.h"
#include "publishing/book.h"
#include "publishing/edition_record.h"
#include "publishing/epub.h"
#include "publishing/print/pdf_output.h"
#include "publishing/print/print_layout.h"
#include "publishing/print/stepper.h"
#include "shell/document_session.h"
#include "shell/export_print.h"
#include "shell/main_window.h"
#include "shell/prompts.h"
#include "theme/scrolled_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSizePolicy>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

namespace evrelle::format_workspace {

namespace {

// More than a label: refresh_export_state enables the PDF button only while it carries this exact
// caption.
const QString PDF_CAPTION = QStringLiteral("Export Print PDF…");

// Where an exported file is first proposed: beside the saved manuscript under its name, else under
// the book's title in the folder last used.
QString export_suggestion(const shell::DocumentSession& session, const Json* edition, const QString& suffix) {
    // completeBaseName drops just the last suffix, so a manuscript named novel.v2.doc proposes
    // novel.v2.pdf in the same folder.
    if (const std::optional<QString> path = session.path(); path && !path->isEmpty()) {
        const QFileInfo manuscript(*path);
        return manuscript.dir().filePath(manuscript.completeBaseName() + suffix);
    }
    const QString name = shell::file_name_for_title(edition ? json_text(json_member(*edition, "setup", null_json()), "title")
                                                            : QString());
    // An edition without a usable title, or no edition at all, ends up as "Book" plus the suffix.
    return (name.isEmpty() ? QStringLiteral("Book") : name) + suffix;
}

// A layout and the generator that lays it out: the generator goes first, while its layout stands.
struct LayoutRun {
    // Members are destroyed in reverse order of declaration, so `layout` has to stay declared
    // before `pages`.
    std::shared_ptr<publishing::PrintLayout> layout;
    publishing::Generator<QString> pages;
};
// Ordered like LayoutRun for the same reason. Its own share of the layout lets a running export go
// on after the preview has been cleared.
struct PdfRun {
    std::shared_ptr<const publishing::PrintLayout> layout;
    publishing::Generator<int> pages;
};

// Gathers headings, secondary headings and body elements alike, so a flag or override tied to any
// of them counts as still having its source.
QSet<QString> live_element_ids(const publishing::Book& book) {
    QSet<QString> ids;
    for (const publishing::Section& section : book.sections) {
        ids.insert(section.heading.id);
        for (const publishing::Element& each : section.secondary_headings) ids.insert(each.id);
        for (const publishing::Element& each : section.elements) ids.insert(each.id);
    }
    return ids;
}

// With element_required an item that names no element is an orphan; without it, such an item is
// taken as not tied to a paragraph and stays valid. An id that is not in `live` makes an orphan in
// both cases. The mark is rewritten on each call, so it goes away when the element returns.
void mark_orphans(Json& list, const QSet<QString>& live, bool element_required) {
    if (!list.is_array()) return;
    for (Json& item : list) {
        if (!item.is_object()) continue;
        const QString element = json_text(item, "elementId");
        item["orphaned"] = element_required ? !live.contains(element) : (!element.isEmpty() && !live.contains(element));
    }
}

}  // namespace

// Returns the visible note and its tooltip. The tooltip has all the warnings, while the note
// leaves out the first two: of three warnings it shows just the third.
std::pair<QString, QString> preview_note(const QString& trim, const QStringList& warnings) {
    QString visible = QStringLiteral("Complete interior · ") + publishing::trim_label(trim) + QStringLiteral(" inches");
    if (warnings.size() > 2) visible += QLatin1Char('\n') + warnings.mid(2).join(QLatin1Char('\n'));
    return {visible, QStringLiteral("Actual page layout. Opening pages appear in the complete interior.\n") +
                         warnings.join(QLatin1Char('\n'))};
}

// Computes the revision from a snapshot, which outlives the call and so keeps the block references
// handed out by the callback valid. The result is compared with the reviewed book's
// source_revision.
QString manuscript_revision(shell::DocumentSession& session) {
    const model::RecordSnapshot snapshot = session.snapshot();
    return publishing::source_revision(
        snapshot.block_count(), [&](size_t index) -> const Json& { return snapshot.block(index); }, snapshot.settings(),
        snapshot.extra());
}

// The comparison ignores case: "Book.PDF" is kept, "Book" becomes "Book.pdf", and "Book.v2"
// becomes "Book.v2.pdf".
QString with_suffix(const QString& name, const QString& suffix) {
    return name.endsWith(suffix, Qt::CaseInsensitive) ? name : name + suffix;
}

ExportStep::ExportStep(EditionSteps& steps) : host_(steps.host), steps_(steps) {}

// Counts from zero, and gives 0 as long as the screen has not been built.
int ExportStep::page_index() const { return canvas ? canvas->page : 0; }

// Builds a scrolling column of cards beside the page preview, at widths of 4 to 6. The members set
// here are used without a null test by most of the later methods, so the screen has to exist
// before a build starts.
void ExportStep::preview_screen(QVBoxLayout* layout) {
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    layout->addLayout(row, 1);

    auto* left_content = new QWidget;
    auto* left = new QVBoxLayout(left_content);
    auto* left_scroll = new QScrollArea;
    left_scroll->setWidgetResizable(true);
    left_scroll->setFrameShape(QFrame::NoFrame);
    left_scroll->setWidget(left_content);
    workspace::scroll_page_on_wheel(left_scroll);
    row->addWidget(left_scroll, 4);
    left->addWidget(text(QStringLiteral("Your edition is ready"), QStringLiteral("screenTitle")));

    auto* paperback = new FormatCard(QStringLiteral("Paperback"));
    summary = text(QStringLiteral("Build an edition preview to review its pages."));
    paperback->body->addWidget(summary);
    pdf_button = button(PDF_CAPTION, [this] { export_sample(); }, paperback->body);
    pdf_button->setProperty("primary", true);
    pdf_button->setEnabled(false);
    full_button = button(QStringLiteral("Preview Complete Interior"), [this] { preview_full(); }, paperback->body);
    left->addWidget(paperback);

    auto* ebook = new FormatCard(QStringLiteral("Ebook"), QStringLiteral("Reflowable EPUB from this edition."));
    cover_state = text(QStringLiteral("No cover selected · an ebook cover is optional."), QStringLiteral("muted"));
    ebook->body->addWidget(cover_state);
    epub_button = button(QStringLiteral("Export EPUB…"), [this] { export_epub(); }, ebook->body);
    left->addWidget(ebook);

    // The button handlers keep this reference, so the book review step must exist before the
    // screen is built and outlive its buttons.
    BookReviewStep& review = *steps_.book_review;
    auto* page_review = new FormatCard(QStringLiteral("Page Review"));
    locations = new QComboBox;
    locations->setAccessibleName(QStringLiteral("Source paragraph on this page"));
    locations->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    locations->setMinimumContentsLength(8);
    page_review->body->addWidget(locations);
    flag_button = button(QStringLiteral("Flag Location"), [&review] { review.add_flag(); }, page_review->body);
    // The handler reads `advanced` when clicked, by which time the widget created below has been
    // assigned.
    QPushButton* more = button(QStringLiteral("Advanced Review Tools ▸"), [this] { advanced->setVisible(!advanced->isVisible()); },
                               page_review->body);
    more->setProperty("tertiary", true);
    advanced = new QWidget;
    auto* tools = new QVBoxLayout(advanced);
    tools->setContentsMargins(0, 0, 0, 0);
    button(QStringLiteral("Indent Paragraph"), [&review] { review.override_indent(true); }, tools);
    button(QStringLiteral("Restore Paragraph Default"), [&review] { review.override_indent(std::nullopt); }, tools);
    button(QStringLiteral("Swap Running Heads"), [&review] { review.swap_heads(); }, tools);
    advanced->hide();
    page_review->body->addWidget(advanced);
    flags = new QListWidget;
    flags->setMaximumHeight(90);
    page_review->body->addWidget(flags);
    button(QStringLiteral("Resolve / Reopen Flag"), [&review] { review.resolve_flag(); }, page_review->body);
    left->addWidget(page_review);
    left->addStretch();

    auto* preview = new FormatCard(QStringLiteral("Book preview"));
    note = text(QStringLiteral("Actual edition pages"), QStringLiteral("muted"));
    preview->body->addWidget(note);
    auto* paging = new QHBoxLayout;
    QPushButton* previous = button(QStringLiteral("‹"), [this] { change_page(-1); }, paging);
    previous->setAccessibleName(QStringLiteral("Previous page"));
    page_label = text(QString());
    page_label->setAlignment(Qt::AlignCenter);
    paging->addWidget(page_label, 1);
    QPushButton* next = button(QStringLiteral("›"), [this] { change_page(1); }, paging);
    next->setAccessibleName(QStringLiteral("Next page"));
    preview->body->addLayout(paging);
    canvas = new PageCanvas;
    scroll = new QScrollArea;
    scroll->setAlignment(Qt::AlignCenter);
    scroll->setWidget(canvas);
    // The page is fitted to the room the column gives it, so its own size must not ask for more.
    scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    scroll->setMinimumHeight(320);
    preview_background(scroll);
    // The viewport, not the scroll area: the area's own resize arrives before its viewport has
    // taken the new size, and a page fitted then is fitted to the old room.
    on_resize(scroll->viewport(), [this] {
        if (fit->isChecked()) fit_page();
    });
    preview->body->addWidget(scroll, 1);
    auto* zoom_row = new QHBoxLayout;
    fit = new QCheckBox(QStringLiteral("Fit Page"));
    fit->setChecked(true);
    // fit_page does nothing when the box is unticked, so turning it off leaves the page at its
    // present zoom.
    QObject::connect(fit, &QCheckBox::toggled, fit, [this](bool) { fit_page(); });
    zoom = new QSpinBox;
    // The lower end of 1% matches the smallest zoom of 0.01 that fit_page sets.
    zoom->setRange(1, 200);
    zoom->setSuffix(QStringLiteral("%"));
    zoom->setValue(100);
    zoom->setMaximumWidth(90);
    QObject::connect(zoom, &QSpinBox::valueChanged, zoom, [this](int value) { zoom_changed(value); });
    zoom_row->addWidget(fit);
    zoom_row->addWidget(zoom);
    zoom_row->addStretch();
    preview->body->addLayout(zoom_row);
    row->addWidget(preview, 6);
}

// Starts a build and returns; the pages are laid out step by step afterwards. Does nothing while a
// builder or exporter is at work or when there is no book. The choices reach the stored edition in
// finish_preview, so a build that does not finish leaves the record alone.
void ExportStep::build_preview(const Json& edition, bool full, bool review_only, bool advance) {
    (void)full;  // every build lays out the complete interior
    EditionJobs& jobs = host_.edition_jobs();
    if (jobs.builder || jobs.exporter || !host_.book()) return;
    pending_edition_ = edition;
    // Decides where finish_preview leads: 6 for a review, 5 for export, or the tab now in front
    // when `advance` is false. An edition added from tab 4 therefore leaves the user on tab 4.
    preview_destination_ = advance ? (review_only ? 6 : 5) : host_.tabs()->currentIndex();
    try {
        auto run = std::make_shared<LayoutRun>();
        // The jobs are set only after layout and generator exist, so an exception here leaves the
        // earlier job state and the shown preview in place.
        run->layout = std::make_shared<publishing::PrintLayout>(*host_.book(), pending_edition_, host_.resources());
        run->pages = run->layout->build();
        jobs.rendering = run->layout;
        // The stepper's function holds the run, which keeps layout and generator alive until the
        // stepper is dropped.
        jobs.builder = std::make_unique<publishing::Stepper>([run] { return run->pages.next(); });
    } catch (const std::exception& failure) {
        host_.error(error_text(failure));
        return;
    }
    // The canvas has a plain pointer to the layout, so it lets go before shown_ gives up its
    // share.
    canvas->rendering = nullptr;
    shown_.reset();
    canvas->update();
    pdf_button->setEnabled(false);
    host_.set_status(QStringLiteral("Building the complete interior…"));
    // Tab 5 stays closed until finish_preview opens it again, since there is no layout to show
    // meanwhile.
    host_.tabs()->setTabEnabled(5, false);
    host_.start_poll();
}

// Expects the layout in jobs.rendering to be complete. Order matters: the record is updated first,
// then the layout and the shared edition id follow it, and last the widgets that read them.
void ExportStep::finish_preview() {
    EditionJobs& jobs = host_.edition_jobs();
    const std::shared_ptr<publishing::PrintLayout> layout = jobs.rendering;
    const std::optional<publishing::Book>& book = host_.book();
    // Found by id, because the list may have changed during the build. If the edition is gone,
    // nothing is stored or shown.
    Json* stored = steps_.edition(json_text(pending_edition_, "id"));
    if (!layout || !book || !stored) return;
    for (const char* key : {"formattingActions", "setup", "frontMatter", "backMatter", "matterSections"}) {
        const Json& value = json_member(pending_edition_, key, null_json());
        (*stored)[key] = value.is_null() ? Json::array() : value;
    }
    const Json& decisions = json_member(pending_edition_, "reviewDecisions", null_json());
    (*stored)["reviewDecisions"] = decisions.is_null() ? Json::object() : decisions;
    (*stored)["sourceRevision"] = to_std(book->source_revision);
    (*stored)["status"] = "preview_ready";
    (*stored)["updatedAt"] = to_std(now());
    // Paragraphs may have been deleted since the flags and overrides were made. A flag needs its
    // element, while an override may have none.
    const QSet<QString> live = live_element_ids(*book);
    if (stored->contains("reviewFlags")) mark_orphans((*stored)["reviewFlags"], live, true);
    if (stored->contains("overrides")) mark_orphans((*stored)["overrides"], live, false);

    // From here on current_edition returns this edition, which refresh_export_state below relies
    // on.
    jobs.edition_id = json_text(*stored, "id");
    // Gives the layout the stored edition, including the status and orphan marks just written, in
    // place of the copy it was built from.
    layout->set_edition(*stored);
    shown_ = layout;
    // A plain pointer; shown_ was set just before and keeps the layout alive for the canvas.
    canvas->rendering = layout.get();
    canvas->page = 0;
    refresh_export_state();

    QTabWidget* tabs = host_.tabs();
    const int destination = preview_destination_;
    // Covers the review and the builds that stay on their tab. Both get the layout into the book
    // review and open tabs 5 and 6, but only destination 6 moves there and marks steps 1 to 4 as
    // completed.
    if (destination != 5) {
        steps_.book_review->show_layout(layout);
        host_.persist();
        steps_.editions->refresh_editions();
        tabs->setTabEnabled(6, true);
        tabs->setTabEnabled(5, true);
        if (destination == 6) {
            tabs->setCurrentIndex(6);
            for (int step = 1; step <= 4; ++step) host_.completed_steps().insert(step);
            host_.set_status(QStringLiteral(
                "Complete book review ready. Turn through the facing pages, then continue to Export."));
            BookReviewStep* review = steps_.book_review.get();
            // Deferred to the next turn of the event loop, so the tab just opened can take its
            // size before the spread is fitted to it. The host's widget is the context, so the
            // call is dropped if that widget is destroyed first.
            QTimer::singleShot(0, host_.widget(), [review, this] {
                if (host_.retired()) return;
                review->fit_spread();
                review->show_review_cover();
            });
        } else {
            host_.set_status(QStringLiteral("Edition added. Choose Review Book when you are ready to continue."));
        }
        host_.update_workflow();
        return;
    }
    // The caption is restored before the later refresh_export_state, which leaves the button
    // disabled under any other text.
    pdf_button->setText(PDF_CAPTION);
    pdf_button->setEnabled(true);
    host_.persist();
    steps_.editions->refresh_editions();
    tabs->setTabEnabled(5, true);
    tabs->setCurrentIndex(5);
    host_.set_status(QStringLiteral("Complete interior ready.") +
                     QStringLiteral(" Save the Evrelle document to retain editions, flags, and overrides."));
    const auto [visible, tooltip] =
        preview_note(json_text(json_member(*stored, "setup", null_json()), "trim"), layout->warnings());
    note->setText(visible);
    note->setToolTip(tooltip);
    // The zoom is set before the page is drawn; with Fit Page unticked the user's own zoom stays.
    if (fit->isChecked()) fit_page();
    refresh_page();
    for (int step = 1; step <= 4; ++step) host_.completed_steps().insert(step);
    refresh_export_state();
    host_.update_workflow();
}

// Describes the edition whose preview was finished last, not the one selected in the list. Without
// such an edition or a book, the old texts and button states remain.
void ExportStep::refresh_export_state() {
    const Json* edition = steps_.editions->current_edition();
    if (!edition || !host_.book()) return;
    const Json& setup = json_member(*edition, "setup", null_json());
    // After clear() or during a build there is no shown layout, and the count falls to 0.
    const int pages = shown_layout() ? int(shown_layout()->pages().size()) : 0;
    summary->setText(QStringList{json_text(setup, "title"),
                                 publishing::trim_label(json_text(setup, "trim")) + QStringLiteral(" inches · ") +
                                     json_text(setup, "font"),
                                 QStringLiteral("Complete interior · ") + counted(pages, "page", "pages"),
                                 QStringLiteral("✓ Manuscript reviewed"), QStringLiteral("✓ Layout generated")}
                         .join(QLatin1Char('\n')));
    full_button->setEnabled(true);
    epub_button->setEnabled(true);
    pdf_button->setEnabled(shown_layout() && pdf_button->text() == PDF_CAPTION && !host_.edition_jobs().exporter);
}

// Builds the stored edition as it stands; unlike update_selected_setup, it does not bring in the
// working choices.
void ExportStep::preview_full() {
    const Json* edition = steps_.editions->selected_edition();
    if (edition && host_.book()) build_preview(*edition);
}

// Needs a settled review and otherwise sends the user back to step 1. The finished build opens the
// book review, not the export tab.
void ExportStep::preview_selected() {
    if (!host_.book() || !host_.review_ready()) {
        host_.set_status(QStringLiteral("Rerun preflight and resolve blocking items before updating an edition."));
        host_.navigate_step(1);
        return;
    }
    if (const Json* edition = steps_.editions->selected_edition()) build_preview(*edition, true, true);
}

// Returns true when the export may go on, that is, when the manuscript is not stale. Otherwise it
// sets the status, moves to tab 1 and returns false, so callers simply stop.
bool ExportStep::stale_check() {
    const std::optional<publishing::Book>& book = host_.book();
    bool stale = !book;
    if (!stale) {
        try {
            stale = manuscript_revision(host_.session()) != book->source_revision;
        } catch (const std::exception&) {
            // A revision that cannot be computed counts as changed, which stops the export.
            stale = true;
        }
    }
    if (!stale) return true;
    host_.set_status(QStringLiteral("Manuscript changed. Run manuscript review again before exporting."));
    host_.tabs()->setCurrentIndex(1);
    host_.update_workflow();
    return false;
}

// Writes the whole shown interior, in steps like the build. A cancelled dialog or a stale
// manuscript ends it before any job is set.
void ExportStep::export_sample() {
    EditionJobs& jobs = host_.edition_jobs();
    if (jobs.exporter || jobs.builder || !shown_ || !host_.book()) return;
    const std::optional<QString> chosen = host_.prompts().save_file_name(
        host_.widget(), QStringLiteral("Save Complete Interior PDF"),
        export_suggestion(host_.session(), steps_.editions->current_edition(), QStringLiteral(".pdf")),
        QStringLiteral("PDF files (*.pdf)"));
    if (!chosen || chosen->isEmpty()) return;
    if (!stale_check()) return;
    auto run = std::make_shared<PdfRun>();
    // Shares the layout, so the pages outlast a clear() or a new preview during the export.
    run->layout = shown_;
    jobs.pdf_file = with_suffix(*chosen, QStringLiteral(".pdf"));
    run->pages = publishing::pdf_pages(*shown_, jobs.pdf_file);
    jobs.pdf_notice = publishing::has_links(*host_.book()) ? QStringLiteral("Links show as plain text in the print edition.")
                                                          : QString();
    jobs.exporter = std::make_unique<publishing::Stepper>([run] { return run->pages.next(); });
    pdf_button->setEnabled(false);
    host_.set_status(QStringLiteral("Saving the complete interior…"));
    host_.start_poll();
}

// Syncs the selected edition first, then writes the EPUB through the session's io workers. It
// needs no print layout, but does not start beside a running build, PDF export or other EPUB.
void ExportStep::export_epub() {
    const Json* edition = steps_.editions->ensure_initial_edition();
    EditionJobs& jobs = host_.edition_jobs();
    const std::optional<publishing::Book>& book = host_.book();
    if (!edition || !book || jobs.builder || jobs.exporter || jobs.epub_future) return;
    try {
        // The sync stamps the book's revision only when the review is settled, so an edition that
        // still differs has not been brought up to date.
        if (json_text(*edition, "sourceRevision") != book->source_revision)
            throw Error("Update this edition before exporting.");
        // Taken before the dialog opens, so the export uses the edition as it was when the button
        // was pressed.
        const Json copy = *edition;
        const std::optional<QString> chosen = host_.prompts().save_file_name(
            host_.widget(), QStringLiteral("Export Reflowable EPUB"),
            export_suggestion(host_.session(), edition, QStringLiteral(".epub")), QStringLiteral("EPUB files (*.epub)"));
        if (!chosen || chosen->isEmpty()) return;
        if (!stale_check()) return;
        // Shared by the jobs and the task: setting it from the jobs' side is seen by the writer's
        // cancel callback, and it lives until both have let go.
        auto cancel = std::make_shared<std::atomic<bool>>(false);
        jobs.epub_cancel = cancel;

        // The book-details pages Publish keeps for this manuscript, from its draft when the
        // wizard was not opened in this session.
        shell::MainWindow& main = host_.session().window();
        const publish::PublishHooks& hooks = main.registry().get<publish::PublishHooks>();
        // Gives null when the hook is not installed, which the tests below treat like empty
        // details.
        const auto details = [&] {
            return hooks._publish_book_details ? hooks._publish_book_details(main) : Json();
        };
        if (Json held = details(); held.is_null() || held.empty()) {
            const Json draft = hooks._publication_draft ? hooks._publication_draft(main) : Json::object();
            if (draft.is_object() && draft.contains("bookDetails") && hooks._apply_draft_to_window)
                hooks._apply_draft_to_window(main, draft);
        }
        std::optional<std::vector<publishing::Section>> matter;
        // Asked again, since applying the draft may have filled the details in. If there still are
        // none, `matter` stays unset, which the writer can tell apart from an empty list of
        // sections.
        if (Json held = details(); !held.is_null() && !held.empty() && hooks.sections) matter = hooks.sections(main);

        jobs.epub_notice = publishing::epub_links_notice(*book);
        jobs.epub_file = with_suffix(*chosen, QStringLiteral(".epub"));
        // Everything the task uses is captured by value, so later edits to the book, the edition
        // or the resources do not reach a running export.
        jobs.epub_future = host_.session().io().submit(
            [book = *book, copy, filename = jobs.epub_file, resources = host_.resources(),
             cancel, matter] {
                publishing::write_epub(book, copy, filename, resources, [cancel] { return cancel->load(); }, matter);
            });
        host_.set_status(QStringLiteral("Saving the reflowable EPUB…"));
        host_.start_poll();
    } catch (const std::exception& failure) {
        host_.error(error_text(failure));
    }
}

// Redraws the current page and refills the list of its paragraphs and the flags. Without a layout
// or pages the old content stays.
void ExportStep::refresh_page() {
    const publishing::PrintLayout* layout = shown_layout();
    if (!layout) return;
    const std::vector<publishing::PrintPage>& pages = layout->pages();
    if (pages.empty()) return;
    // Keeps the index inside the layout: index 12 in a layout of 10 pages becomes 9.
    canvas->page = std::clamp(canvas->page, 0, int(pages.size()) - 1);
    const publishing::PrintPage& page = pages[size_t(canvas->page)];
    QString caption = QStringLiteral("Page %1 of %2").arg(page.logical_number).arg(pages.size());
    if (!page.show_folio()) caption += QStringLiteral(" · folio hidden");
    page_label->setText(caption);

    locations->clear();
    std::set<QString> listed;
    const std::optional<publishing::Book>& book = host_.book();
    for (const publishing::PlacedText& row : page.rows) {
        // A paragraph is often placed as several rows; the set lets its id through once, so it is
        // listed by its first row on the page.
        if (row.element_id.isEmpty() || !listed.insert(row.element_id).second) continue;
        QString content = row.layout ? row.layout->text() : QString();
        QString kind = row.kind;
        if ((row.kind == QLatin1String("DropCap") || row.kind == QLatin1String("DropCapQuote")) && book) {
            // The row holds only the initial; the location is its paragraph.
            for (const publishing::Section& section : book->sections)
                for (const publishing::Element& element : section.elements)
                    if (element.id == row.element_id) {
                        content = element.text;
                        kind = element.kind;
                    }
        }
        // The entry shows at most 85 characters but carries the element's id and kind as its data.
        locations->addItem(content.left(85), QStringList{row.element_id, kind});
    }
    canvas->refresh();

    flags->clear();
    if (const Json* edition = steps_.editions->current_edition()) {
        const Json& all = json_member(*edition, "reviewFlags", null_json());
        if (all.is_array())
            for (const Json& flag : all) {
                // Only a stored boolean true counts; a missing or other value leaves the flag open
                // and its source present.
                const Json& resolved = json_member(flag, "resolved", null_json());
                const Json& orphaned = json_member(flag, "orphaned", null_json());
                QString line = resolved.is_boolean() && resolved.get<bool>() ? QStringLiteral("Resolved") : QStringLiteral("Open");
                if (orphaned.is_boolean() && orphaned.get<bool>()) line += QStringLiteral(" · source missing");
                // The page number is the one stored with the flag, which may not match the present
                // layout; 0 stands in when it is not a number.
                const Json& number = json_member(flag, "page", null_json());
                line += QStringLiteral(" · page %1 when flagged · ").arg(number.is_number() ? number.get<long long>() : 0) +
                        json_text(flag, "note");
                flags->addItem(line);
            }
    }
}

void ExportStep::change_page(int delta) {
    const publishing::PrintLayout* layout = shown_layout();
    if (!layout || layout->pages().empty()) return;
    // Stops at both ends: going back from page index 0 stays at 0.
    canvas->page = std::clamp(canvas->page + delta, 0, int(layout->pages().size()) - 1);
    refresh_page();
}

// A zoom set by hand ends Fit Page, so that the next resize does not override it. The value is a
// percentage: 150 gives a zoom of 1.5.
void ExportStep::zoom_changed(int value) {
    {
        const QSignalBlocker blocker(fit);
        fit->setChecked(false);
    }
    canvas->zoom = value / 100.0;
    canvas->refresh();
}

void ExportStep::fit_page() {
    const publishing::PrintLayout* layout = shown_layout();
    if (!layout || !fit->isChecked()) return;
    const QSize viewport = scroll->viewport()->size();
    // The tighter direction decides, with 16 pixels left free in each. A 616 × 816 viewport and a
    // 400 × 800 page give 1.5 and 1.0, so the zoom is 1.0. The floor of 0.01 keeps it positive in
    // a tiny viewport.
    canvas->zoom = std::max(0.01, std::min((viewport.width() - 16) / layout->width(),
                                           (viewport.height() - 16) / layout->height()));
    // Without the blocker the spin box would call zoom_changed, which unticks Fit Page.
    const QSignalBlocker blocker(zoom);
    zoom->setValue(int(std::lround(canvas->zoom * 100)));
    canvas->refresh();
}

void ExportStep::set_cover_state(const QString& text) { cover_state->setText(text); }

void ExportStep::sync_pdf_button() {
    // May be called before the screen exists. Unlike refresh_export_state it looks at neither
    // edition nor caption.
    if (pdf_button) pdf_button->setEnabled(shown_layout() && !host_.edition_jobs().exporter);
}

void ExportStep::clear() {
    // No canvas means the screen was not built, so there is nothing to clear. Otherwise the canvas
    // gives up its plain pointer before the layout's share is released.
    if (!canvas) return;
    canvas->rendering = nullptr;
    shown_.reset();
    canvas->update();
    pdf_button->setEnabled(false);
}

}  // namespace evrelle::format_workspace
