// The Insights page's "Open in Rudiz": the manuscript at the chapter's block, with that chapter's
// reading figures docked beside it.
#include "author_hub/hub/hub_actions.h"
#include "author_hub/hub/hub_window.h"
#include "author_hub/insights_cells.h"
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "shell/document_session.h"
#include "shell/main_window.h"

#include <QDockWidget>
#include <QLabel>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

namespace evrelle::author_hub {

namespace {

// Milliseconds a refusal stays in the status bar: 7 seconds.
constexpr int STATUS_MS = 7000;

// The payload's figures of one chapter of one edition, or null.
Json chapter_figures(const Json& payload, const QString& edition_id, const QString& chapter_id) {
    // Each level falls back to null when absent, so a payload without behavior or chapters ends at
    // the array check with a null result.
    const Json& behavior = json_member(payload, "behavior", null_json());
    const Json& chapters = behavior.is_object() ? json_member(behavior, "chapters", null_json()) : null_json();
    if (!chapters.is_array()) return nullptr;
    for (const Json& chapter : chapters) {
        // Both ids must match, since one chapter can appear in several editions with different
        // figures. The first match is returned as a copy, so it does not depend on the payload
        // staying alive.
        if (chapter.is_object() && json_text(chapter, "editionId") == edition_id &&
            json_text(chapter, "chapterId") == chapter_id) {
            return chapter;
        }
    }
    return nullptr;
}

// Builds the panel as a child of the window but neither places nor shows it; the caller does both
// and keeps the pointer for clear_insights_context().
QDockWidget* figures_panel(shell::MainWindow& window, const Json& chapter) {
    auto* dock = new QDockWidget(QStringLiteral("Chapter Insights · saved reading edition"), &window);
    dock->setObjectName(QStringLiteral("ChapterInsightsDock"));
    auto* body = new QWidget(dock);
    auto* column = new QVBoxLayout(body);
    // A figure missing from the chapter reaches insights_cell() as null, so its line still
    // appears.
    const auto value = [&chapter](const char* key) { return json_member(chapter, key, null_json()); };
    const QString title = json_text(chapter, "title");
    const QStringList lines = {
        title.isEmpty() ? QStringLiteral("Chapter") : title,
        QStringLiteral("Readers entering: ") + insights_cell(value("readersEntering")),
        QStringLiteral("Readers completing: ") + insights_cell(value("readersCompleting")),
        QStringLiteral("Retention: ") + insights_cell(value("retention"), true),
        QStringLiteral("Active reading: ") + insights_cell(value("averageActiveSeconds"), false, true),
        QStringLiteral("Rereads: ") + insights_cell(value("rereads")),
        QStringLiteral("Sessions ending here: ") + insights_cell(value("stops")),
        QStringLiteral("The current manuscript may have changed since this reading edition."),
    };
    for (const QString& line : lines) {
        auto* label = new QLabel(line, body);
        // The chapter title is the author's own text. As plain text, a title such as "<b>One</b>"
        // shows its characters instead of being read as markup.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setToolTip(QString::fromUtf8(PACE_EXPLANATION));
        column->addWidget(label);
    }
    column->addStretch(1);
    dock->setWidget(body);
    return dock;
}

}  // namespace

void clear_insights_context(shell::MainWindow& window) {
    WindowBridge* held = bridge(window);
    if (!held || !held->insights_dock) return;
    // Hidden at once, because deleteLater() acts only when control returns to the event loop. The
    // stored pointer is then cleared so that a new panel can take its place.
    held->insights_dock->hide();
    held->insights_dock->deleteLater();
    held->insights_dock.clear();
}

void author_hub_open_insights_location(shell::MainWindow& window, const ProjectPtr& record, const QString& edition_id,
                                       const QString& chapter_id) {
    WindowBridge* held = bridge(window);
    if (!held || !record) return;
    // The answer is not used, because the project expected here may differ from the record's own
    // id. The manifest check below decides.
    author_hub_open_in_write(window, record);
    const QString extra_id = json_text(to_sorted(record->extra), "projectId");
    // An id in the record's extra data takes precedence. With a record id of "a" and an extra
    // `projectId` of "b", the open manuscript must be "b".
    const QString expected = extra_id.isEmpty() ? record->project_id : extra_id;
    shell::DocumentSession* session = window.active_session();
    if (!session || json_text(session->project().manifest, "projectId") != expected) {
        window.statusBar()->showMessage(QStringLiteral("Link this manuscript in My Books before navigating to Insights."),
                                        STATUS_MS);
        return;
    }
    editor::PagedEditor& editor = *session->editor();
    QTextDocument& document = *editor.core().document();
    QTextBlock chapter;
    // Only this exact block: no guessing across changed editions.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (shell::block_id(block) == chapter_id) {
            chapter = block;
            break;
        }
    }
    if (!chapter.isValid()) {
        window.statusBar()->showMessage(
            QStringLiteral("This chapter mapping is unavailable in the current manuscript. The saved edition is kept separate."),
            STATUS_MS);
        return;
    }
    editor.core().set_cursor(QTextCursor(chapter));
    editor.core().cursor_updated();
    editor.viewport()->update();
    // Done only once the chapter is found, so a refusal above leaves the earlier panel standing.
    // It comes before the figures are looked up, so a chapter without any does not keep another
    // chapter's numbers beside it.
    clear_insights_context(window);

    const HubPage& insights = held->hub->page(AuthorHub::PAGE_INSIGHTS);
    const Json figures = chapter_figures(insights.data ? insights.data() : Json(), edition_id, chapter_id);
    // Without figures the cursor has still moved to the chapter; only the panel is left out.
    if (figures.is_null()) return;
    held->insights_dock = figures_panel(window, figures);
    window.addDockWidget(Qt::RightDockWidgetArea, held->insights_dock);
    held->insights_dock->show();
}

}  // namespace evrelle::author_hub
