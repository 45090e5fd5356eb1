#pragma once

#include "common/json.h"

#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QString>
#include <array>
#include <functional>
#include <optional>
#include <vector>

class QTextDocument;

namespace evrelle::editor {

class EditingCore;

// The keys of a format state record, in the order callers show them.
inline constexpr std::array<const char*, 13> STATE_KEYS{"font",     "size",   "bold",  "italic",    "underline", "strike",
                                                        "vertical", "color",  "highlight", "code",  "style",     "alignment",
                                                        "list"};

// Direct character and paragraph formatting of the manuscript: the character commands, font size
// and indent steps, alignment. Each ends the typing undo group, is one undo step and does nothing
// while the core is read-only. The text-box variants below work on any document and cursor; while a
// box is open on the page, the commands and the state use them on the box's own.
class FormattingCommands {
public:
    explicit FormattingCommands(EditingCore& core) : core_(core) {}

    // "bold", "italic", "underline", "strike", "subscript", "superscript", "color", "highlight",
    // "clear", "size" (points, used unchanged), "font", "code" (the Code character style, off
    // when the whole selection has it); other names change nothing. The other toggles are decided
    // from the caret's current character format alone.
    void format_text(const QString& name, const Json& value = null_json());
    // Resizes every non-object run of the selection to `points`, keeping its other properties;
    // false without a selection.
    bool set_selected_font_size(double points);
    // Steps the caret run's size by `delta` points, clamped to 6..72.
    void change_size(double delta);
    // Steps the left margin of the touched paragraphs by `delta` × 48 px, within 0 .. body width − 96.
    void change_indent(int delta);
    // Sets the alignment of the touched paragraphs; scene breaks stay centred.
    void align(Qt::Alignment alignment);
    std::vector<QTextBlock> selected_blocks() const;

    // The formatting of the selection (else of the caret): each key of STATE_KEYS holds the value
    // all touched text or paragraphs agree on, or "mixed". Cached until the document, the cursor or
    // the caret's format changes; callers read the record and never change it.
    const Json& state();
    // The same record for any document and cursor, uncached; `caret_style_only` gives `style` from
    // the caret's paragraph alone, as an open text box shows it.
    static Json selection_state(const QTextDocument& document, const QTextCursor& cursor, bool caret_style_only);

    // ---- an open text box: point sizes clamped to 6..72, "clear" to an empty format, any font
    // family, the indent taken from the caret paragraph. The caller hands the cursor back. ----
    static void format_box_text(QTextCursor& cursor, const QString& name, const Json& value = null_json());
    // `default_points` is the project's font size, used when the caret run has no size.
    static void change_box_size(QTextCursor& cursor, double delta, double default_points = 12);
    static void change_box_indent(QTextCursor& cursor, int delta);
    static void align_box(QTextCursor& cursor, Qt::Alignment alignment);

private:
    // While a box is open on the page, its own document and cursor take the command; true then.
    bool on_open_box(const std::function<void(QTextCursor&)>& command);
    void toggle_code(QTextCursor& cursor);

    EditingCore& core_;
    std::optional<Json> state_key_;
    Json state_;
};

}  // namespace evrelle::editor
