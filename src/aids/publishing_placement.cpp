/*
 * Turns publishing findings into notes, tracked cursors and highlights on the active pane. A
 * finding passes through placeable_notes, which checks its range and text against the document,
 * and the survivors are stored in the session's PublishingFindings together with the document
 * revision. That revision later tells keep_findings whether it may drop entries in place or must
 * place the remaining ones afresh. Both paths end by setting the highlight layer and refreshing
 * the notes, so the three views of a finding stay in step.
 */
#include "aids/publishing_placement.h"

#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "editor/overlay_view.h"

#include <QTextCursor>
#include <QTextDocument>

namespace evrelle::aids {

namespace {

// Quality findings are headed by the first line of their context. For the rest a
// violence_reference tag wins over the category, which otherwise has its underscores turned into
// spaces: "strong_language" becomes "Possible strong language".
QString heading_of(const Json& finding) {
    const QString category = json_text(finding, "category");
    if (category == QLatin1String("quality")) return json_text(finding, "context").section(QLatin1Char('\n'), 0, 0);
    const Json& tags = json_member(finding, "tags", null_json());
    if (tags.is_array())
        for (const Json& tag : tags)
            if (tag.is_string() && tag.get<std::string>() == "violence_reference")
                return QStringLiteral(u"Violence reference \u00B7 no depicted act");
    return QStringLiteral("Possible ") + QString(category).replace(QLatin1Char('_'), QLatin1Char(' '));
}

QAbstractTextDocumentLayout::Selection highlight_over(const QTextCursor& passage) {
    QAbstractTextDocumentLayout::Selection highlight;
    highlight.cursor = passage;
    highlight.format.setBackground(QColor(225, 169, 55, 95));
    return highlight;
}

void show_highlights(shell::DocumentSession& session, const editor::Selections& highlights) {
    if (editor::OverlayLayers* layers = session.editor()->overlay_view().overlays())
        layers->set(QStringLiteral("publishing_check"), highlights);
}

}  // namespace

QString findings_text(const QTextDocument& document) {
    // Positions index the raw text one to one; table and frame boundaries end paragraphs too.
    QString text = document.toRawText();
    // Each separator is swapped for exactly one character, so the length and all offsets stay as
    // they were.
    for (QChar& c : text)
        if (c == QChar(0x2029) || c == QChar(0x2028) || c == QChar(0xFDD0) || c == QChar(0xFDD1)) c = QLatin1Char('\n');
    return text;
}

Json publishing_note(const Json& finding) {
    Json note = finding;
    note["type"] = "publishing_check";
    note["text"] = to_std(heading_of(finding) + QStringLiteral("\nMatched: \"") + json_text(finding, "matchedText") +
                          QStringLiteral("\"\nClick to review passage."));
    return note;
}

Json placeable_notes(const QTextDocument& document, const Json& findings) {
    Json notes = Json::array();
    if (!findings.is_array()) return notes;
    // characterCount() includes the final paragraph separator: a document holding "abc" counts 4,
    // so an end of 3 is accepted and 4 is not. Empty ranges fail the same test.
    const qint64 count = document.characterCount();
    const QString text = findings_text(document);
    for (const Json& finding : findings) {
        if (!finding.is_object()) continue;
        const Json& start = json_member(finding, "start", null_json());
        const Json& end = json_member(finding, "end", null_json());
        if (!start.is_number_integer() || !end.is_number_integer()) continue;
        const qint64 from = start.get<qint64>(), to = end.get<qint64>();
        if (from < 0 || from >= to || to >= count) continue;
        // Being in range isn't enough: after an edit earlier in the text the same offsets may
        // cover other words, and then the finding is dropped.
        if (QStringView(text).mid(from, to - from) != json_text(finding, "matchedText")) continue;
        notes.push_back(publishing_note(finding));
    }
    return notes;
}

void replace_findings(shell::MainWindow& window, const Json& findings, bool defer_notes) {
    shell::DocumentSession* session = window.active_session();
    if (!session || !session->editor()) return;
    QTextDocument& document = *session->editor()->core().document();
    shell::clear_findings(*session);
    shell::PublishingFindings& placed = session->publishing();
    placed.deferred = defer_notes;
    // Stored with the notes as the mark of the text they were checked against.
    placed.revision = document.revision();
    placed.notes = placeable_notes(document, findings);
    editor::Selections highlights;
    for (const Json& note : placed.notes) {
        QTextCursor passage(&document);
        passage.setPosition(int(note["start"].get<qint64>()));
        passage.setPosition(int(note["end"].get<qint64>()), QTextCursor::KeepAnchor);
        // The cursor moves with later edits, while the note's start and end keep their old
        // numbers. Notes sharing an id would share one cursor.
        placed.cursors[json_text(note, "id")] = passage;
        highlights.push_back(highlight_over(passage));
    }
    show_highlights(*session, highlights);
    window.refresh_notes();
}

void keep_findings(shell::MainWindow& window, const std::function<bool(const Json& note)>& keep) {
    shell::DocumentSession* session = window.active_session();
    if (!session || !session->editor()) return;
    shell::PublishingFindings& placed = session->publishing();
    // Equal sizes show that each note has a cursor of its own; with duplicate ids there are fewer
    // cursors than notes, and the slower path is taken.
    const bool unchanged = placed.revision == session->editor()->core().document()->revision() &&
                           placed.notes.is_array() && placed.notes.size() == placed.cursors.size();
    if (!unchanged) {
        // The kept notes are copied out before replace_findings clears the stored ones. They are
        // checked again at their original offsets, so a finding whose text has shifted is lost
        // even if `keep` admits it.
        Json kept = Json::array();
        for (const Json& note : placed.notes)
            if (keep(note)) kept.push_back(note);
        replace_findings(window, kept, false);
        return;
    }
    // The text is as it was when they were placed, so the ones that stay still fit where they are:
    // only the dropped ones lose their passages.
    std::erase_if(placed.notes.get_ref<Json::array_t&>(), [&](const Json& note) {
        if (keep(note)) return false;
        // The cursor goes together with its note, so the sizes stay equal for the next call and
        // the lookup by id below finds each remaining one.
        placed.cursors.erase(json_text(note, "id"));
        return true;
    });
    placed.deferred = false;
    editor::Selections highlights;
    highlights.reserve(qsizetype(placed.notes.size()));
    for (const Json& note : placed.notes) highlights.push_back(highlight_over(placed.cursors.at(json_text(note, "id"))));
    show_highlights(*session, highlights);
    window.refresh_notes();
}

}  // namespace evrelle::aids
