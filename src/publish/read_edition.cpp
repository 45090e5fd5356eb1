/*
 * Supplies the Read Edition step with its style table, starting settings, content choices and
 * preview pages, and gives publishing its reading stream. Settings are layered: a style's row lies
 * beneath the keys the author saved. The previews, the stream and the refusal check share one
 * source object kept on the window, so a document is read again when it changes rather than at
 * each change of a control. With no open document, each entry point has its own answer: plain
 * text, an error or nothing.
 */
#include "publish/read_edition.h"

#include "common/error.h"
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "publish/book_details.h"
#include "publish/engine/document_reading.h"
#include "publish/manuscript_checks.h"
#include "shell/document_session.h"
#include "shell/main_window.h"

#include <QPointer>
#include <QTextDocument>

namespace evrelle::publish {

namespace {

// The document read for the previews, kept per document revision on the window, so a change of
// the designer's controls only renders the HTML again.
class PreviewSource : public QObject {
public:
    using QObject::QObject;
    ReadingCache reading;
    // A QPointer turns null when its document is destroyed, so a new document at the same address
    // is not taken for the old one.
    QPointer<const QTextDocument> light_document;
    int light_revision = -1;
    Json light_blocks;
};

// Made on first use as a child of the window, which then owns and deletes it. The class declares
// no Q_OBJECT, so the lookup rests on the object name, which no other direct child may use.
PreviewSource& preview_source(shell::MainWindow& window) {
    static const QString name = QStringLiteral("ReadEditionPreviewSource");
    if (auto* source = window.findChild<PreviewSource*>(name, Qt::FindDirectChildrenOnly)) return *source;
    auto* source = new PreviewSource(&window);
    source->setObjectName(name);
    return *source;
}

// A non-null result also means there is an active session; callers rely on this when they use
// `active_session()` without a test.
const QTextDocument* live_document(shell::MainWindow& window) {
    shell::DocumentSession* session = window.active_session();
    return session && session->editor() ? session->editor()->core().document() : nullptr;
}

}  // namespace

// The first row is the fallback for unknown names. Values must be spelled as the step's lists
// spell them, since a value that a list does not hold cannot be selected there.
const std::array<ReadEditionTheme, 6> _READ_EDITION_THEMES{{
    {"Classic", "EB Garamond", "Center", "CHAPTER ONE", true, true, "Large", "Spacious", "None", "* * *",
     "No indent after heading"},
    {"Literary", "Crimson Text", "Center", "One", true, true, "Large", "Spacious", "◆", "◆", "No indent after heading"},
    {"Modern", "Inter", "Left", "Chapter 1", true, true, "Large", "Standard", "—", "—", "No indent after heading"},
    {"Minimal", "Source Serif 4", "Center", "1", true, true, "Medium", "Standard", "None", "Whitespace",
     "No indent after heading"},
    {"Traditional", "Libre Baskerville", "Center", "CHAPTER ONE", true, true, "Large", "Spacious", "* * *", "* * *",
     "Indent like body text"},
    {"Contemporary", "Lora", "Left", "Chapter 1", true, true, "Large", "Compact", "None", "• • •",
     "No indent after heading"},
}};

const std::array<const char*, 13> READ_EDITION_KEYS{
    "theme",     "formatEditionId", "font",    "alignment", "numberStyle",    "showNumber",         "showTitle",
    "titleSize", "spacing",         "ornament", "sceneBreak", "firstParagraph", "sceneFirstParagraph"};

namespace {

// The match is exact and case-sensitive; null lets a caller tell an unknown name from a real
// "Classic".
const ReadEditionTheme* theme_named(const QString& name) {
    for (const ReadEditionTheme& each : _READ_EDITION_THEMES)
        if (name == QString::fromUtf8(each.name)) return &each;
    return nullptr;
}

}  // namespace

// The style row covers eleven of the thirteen keys; the other two are added here. The empty
// edition id is the value of the current-content choice.
Json read_edition_defaults() {
    Json values = theme_values(QStringLiteral("Classic"));
    values["theme"] = "Classic";
    values["formatEditionId"] = "";
    return values;
}

// The result leaves out `theme` and `formatEditionId`, so applying a style does not touch the
// chosen book content.
Json theme_values(const QString& name) {
    const ReadEditionTheme* found = theme_named(name);
    const ReadEditionTheme* theme = found ? found : &_READ_EDITION_THEMES[0];
    return {{"font", theme->font},
            {"alignment", theme->alignment},
            {"numberStyle", theme->number_style},
            {"showNumber", theme->show_number},
            {"showTitle", theme->show_title},
            {"titleSize", theme->title_size},
            {"spacing", theme->spacing},
            {"ornament", theme->ornament},
            {"sceneBreak", theme->scene_break},
            {"firstParagraph", theme->first_paragraph},
            {"sceneFirstParagraph", "No indent"}};
}

// For example, a saved theme "Modern" with font "Lora" gives Modern's "Left" alignment and
// "Standard" spacing, but Lora in place of Inter. A saved value that is not an object counts as
// empty.
Json initial_read_edition(const Json& saved) {
    const Json section = saved.is_object() ? saved : Json::object();
    QString theme = json_text(section, "theme");
    if (!theme_named(theme)) theme = QStringLiteral("Classic");
    Json values = theme_values(theme);
    // `theme` is skipped so that an unknown saved name cannot replace the checked one; the other
    // saved keys stay even when the style falls back to Classic.
    for (const auto& [key, value] : section.items())
        if (key != "theme") values[key] = value;
    values["theme"] = to_std(theme);
    return values;
}

std::vector<ContentChoice> book_content_choices(const Json& manuscript_settings, const QString& saved_id) {
    std::vector<ContentChoice> choices{{QString::fromUtf8(CURRENT_FORMAT_CONTENT), QString()}};
    const Json& editions = json_member(json_member(manuscript_settings, "publishing", null_json()), "editions", null_json());
    if (editions.is_array()) {
        int position = 0;
        for (const Json& edition : editions) {
            // Counted before the type test, so the number is the place in the array: with a
            // non-object second entry, an unlabelled third one is still "Format edition 3".
            ++position;
            if (!edition.is_object()) continue;
            QString label = json_text(edition, "label");
            if (label.isEmpty()) label = QStringLiteral("Format edition %1").arg(position);
            choices.push_back({label, json_text(edition, "id")});
        }
    }
    bool found = false;
    for (const ContentChoice& choice : choices) found = found || choice.value == saved_id;
    // Keeping the lost id as a choice lets the step select it and write it back unchanged until
    // the author picks other content. An empty id matches the first choice and never gets here.
    if (!found) choices.push_back({QString::fromUtf8(UNAVAILABLE_EDITION), saved_id});
    return choices;
}

Json _read_edition_blocks(shell::MainWindow& window) {
    const QTextDocument* document = live_document(window);
    if (!document) return text_blocks(_publish_manuscript_text(window));
    PreviewSource& source = preview_source(window);
    // A different document, a new revision or blocks never filled each force a fresh reading.
    if (source.light_document != document || source.light_revision != document->revision() ||
        source.light_blocks.is_null()) {
        // The blocks are read before the document and revision are noted, so if the reading
        // throws, the old marks stay and the next call tries again.
        source.light_blocks = _read_edition_blocks(*document, window.active_session()->project());
        source.light_document = document;
        source.light_revision = document->revision();
    }
    return source.light_blocks;
}

// `edition` enters only after the cached reading, so different settings can share one reading of
// the document.
ReadStream publication_stream(shell::MainWindow& window, const Json& edition) {
    const QTextDocument* document = live_document(window);
    if (!document) throw Error("Open the manuscript you want to publish.");
    const model::ProjectRecord& project = window.active_session()->project();
    const auto reading = preview_source(window).reading.reading(*document, project);
    return semantic_blocks(*reading, edition, project.settings, book_details::sections(window));
}

std::optional<QString> reading_refusal(shell::MainWindow& window) {
    const QTextDocument* document = live_document(window);
    if (!document) return std::nullopt;
    const auto reading = preview_source(window).reading.reading(*document, window.active_session()->project());
    if (!reading->refusal) return std::nullopt;
    // Line breaks and runs of spaces collapse so that the excerpt fits in one sentence. Up to 60
    // characters are quoted whole; 61 or more become the first 60 and an ellipsis.
    const QString excerpt = reading->refused_text.simplified();
    if (excerpt.isEmpty()) return *reading->refusal;
    return *reading->refusal + QStringLiteral(u" It is at \u201C") +
           (excerpt.size() > 60 ? excerpt.left(60) + QStringLiteral(u"\u2026") : excerpt) + QStringLiteral(u"\u201D.");
}

// The full page needs both an open document and a `publishing` entry in the project settings.
// Everything else gets the light page, which carries no pictures and also works from plain
// manuscript text.
PreviewPage read_edition_designer_preview(shell::MainWindow& window, const Json& settings) {
    const QTextDocument* document = live_document(window);
    if (document && window.active_session()->project().settings.contains("publishing")) {
        const model::ProjectRecord& project = window.active_session()->project();
        const auto reading = preview_source(window).reading.reading(*document, project);
        return designer_full_page(*reading, settings, project.settings, book_details::sections(window));
    }
    return {designer_light_html(_read_edition_blocks(window), settings), {}};
}

QString _read_edition_designer_preview_html(shell::MainWindow& window, const Json& settings) {
    return read_edition_designer_preview(window, settings).inlined();
}

}  // namespace evrelle::publish
