/*
 * Reads and changes the character and paragraph formats of the manuscript, or of a text box while
 * one is open. Commands try on_open_box first; with no box open they check the read-only flag and
 * work on the core's cursor. Most character commands become a small change merged over each
 * selected part's own format, or over the typing format when nothing is selected; size, code and
 * clear rewrite formats through the same selection walk. In the other direction, selection_state
 * reduces a selection to one value per key or "mixed", state() caches that for the manuscript, and
 * toggle_code reads it to choose its direction.
 */
#include "editor/core/formatting_commands.h"

#include "common/fonts/fonts.h"
#include "editor/core/document_state.h"
#include "editor/core/editing_core.h"
#include "editor/core/list_commands.h"
#include "editor/core/text_box_commands.h"
#include "layout/book_layout.h"
#include "model/mapping/document.h"
#include "model/mapping/document_format.h"
#include "model/mapping/list_model.h"
#include "model/mapping/selected_blocks.h"
#include "model/mapping/style_document.h"
#include "model/record/style_registry.h"

#include <QTextDocument>
#include <QTextFragment>
#include <QTextList>
#include <algorithm>
#include <functional>
#include <optional>
#include <unordered_map>

namespace evrelle::editor {

namespace {

constexpr double INDENT_STEP = 48;    // half an inch
constexpr double MIN_TEXT_WIDTH = 96;  // an inch of text always remains
// Limits in points for sizes reached by stepping, and for any size set in a text box.
constexpr double MIN_SIZE = 6;
constexpr double MAX_SIZE = 72;

// Decides which property holds a font size (pixels in the manuscript, points in a text box) and
// whether a font family is replaced by a supported one.
enum class Place { manuscript, text_box };

// Anything but a non-empty string gives nullopt, which character_change turns into clearing the
// colour.
std::optional<QBrush> colour_brush(const Json& value) {
    const QString text = value.is_string() ? json_text(value) : QString();
    if (text.isEmpty()) return std::nullopt;
    return QBrush(QColor(text));
}

// The change a character command makes, built from the caret's current format; nullopt for names
// that change nothing or are carried out elsewhere.
std::optional<QTextCharFormat> character_change(const QTextCharFormat& current, const QString& name,
                                                const Json& value, Place place) {
    // Starts empty, so merging it later touches only the properties set below.
    QTextCharFormat change;
    if (name == QLatin1String("bold")) {
        // The toggle looks at the caret's format alone, and the one result goes to the whole
        // selection: with the caret in bold text, a half-bold selection becomes entirely normal.
        change.setFontWeight(current.fontWeight() >= QFont::Bold ? QFont::Normal : QFont::Bold);
    } else if (name == QLatin1String("italic")) {
        change.setFontItalic(!current.fontItalic());
    } else if (name == QLatin1String("underline")) {
        change.setFontUnderline(!current.fontUnderline());
    } else if (name == QLatin1String("strike")) {
        change.setFontStrikeOut(!current.fontStrikeOut());
    } else if (name == QLatin1String("subscript") || name == QLatin1String("superscript")) {
        const auto wanted = name == QLatin1String("subscript") ? QTextCharFormat::AlignSubScript
                                                               : QTextCharFormat::AlignSuperScript;
        // Both share one property, so asking for superscript on subscript text switches directly,
        // and asking for the same one again returns to the normal baseline.
        change.setVerticalAlignment(current.verticalAlignment() == wanted ? QTextCharFormat::AlignNormal : wanted);
    } else if (name == QLatin1String("color") || name == QLatin1String("highlight")) {
        const int property = name == QLatin1String("color") ? QTextFormat::ForegroundBrush : QTextFormat::BackgroundBrush;
        // An empty brush property merges as "no brush": the automatic colour.
        if (auto brush = colour_brush(value)) change.setProperty(property, *brush);
        else change.setProperty(property, QBrush());
    } else if (name == QLatin1String("font")) {
        // A text box takes any family; the manuscript only those it can embed and print.
        const QString family = json_text(value);
        // The current font is only a base for working out families and style strategy. Just those
        // two are copied into the change, so merging it leaves size and weight alone.
        QFont font = current.font();
        font.setFamilies({place == Place::manuscript ? fonts::supported_font(family) : family});
        fonts::apply_pdf_font_features(font);
        change.setFontFamilies(font.families());
        change.setFontStyleStrategy(font.styleStrategy());
    } else {
        return std::nullopt;
    }
    return change;
}

// A merge of an empty brush would keep the old one; colours are cleared explicitly.
void clear_empty_brushes(QTextCharFormat& format, const QTextCharFormat& change) {
    // Only a brush that the change itself carries as empty is cleared, so a change to bold, for
    // instance, never removes a colour.
    for (int property : {int(QTextFormat::ForegroundBrush), int(QTextFormat::BackgroundBrush)})
        if (change.hasProperty(property) && change.brushProperty(property).style() == Qt::NoBrush)
            format.clearProperty(property);
}

// Gives every non-object part of the selection `rewrite(its own format)`, in one edit block, then
// selects the range again anchor-first. Object fragments keep their formats: an image or a text-box
// anchor given a text format would turn into plain text, and a resized anchor would open a gap.
bool rewrite_selection(QTextCursor& cursor, const std::function<QTextCharFormat(QTextCharFormat)>& rewrite) {
    // Returning false here lets callers fall back to the caret's typing format.
    if (!cursor.hasSelection()) return false;
    QTextDocument& document = *cursor.document();
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    struct Part {
        int from;
        int to;
        QTextCharFormat format;
    };
    // All parts are collected before the first edit, because changing formats can split or join
    // fragments and would upset the iteration.
    std::vector<Part> parts;
    for (QTextBlock block = document.findBlock(start); block.isValid() && block.position() < end; block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || fragment.length() == 0) continue;
            // Clips the fragment to the selection: with 5 to 12 selected, fragments 0 to 8 and 8
            // to 20 give the parts 5 to 8 and 8 to 12.
            const int from = std::max(start, fragment.position());
            const int to = std::min(end, fragment.position() + fragment.length());
            if (from >= to || model::styles::is_object_fragment(fragment.charFormat())) continue;
            parts.push_back({from, to, rewrite(fragment.charFormat())});
        }
    // A cursor of its own does the edits, and the edit block makes all parts one undo step.
    QTextCursor editing(&document);
    editing.beginEditBlock();
    for (const Part& part : parts) {
        editing.setPosition(part.from);
        editing.setPosition(part.to, QTextCursor::KeepAnchor);
        // This replaces the part's format outright, so `rewrite` must return a complete format,
        // not just the properties that differ.
        editing.setCharFormat(part.format);
    }
    editing.endEditBlock();
    // A selection made backwards comes out forwards, with the caret at its end.
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    // False also when the selection holds nothing but objects. Callers with a caret fallback
    // therefore test hasSelection as well before touching the typing format.
    return !parts.empty();
}

// Writes the size in the unit of its place and removes the other property, so that a format never
// carries two sizes that disagree.
QTextCharFormat sized(QTextCharFormat format, double points, Place place) {
    if (place == Place::manuscript) {
        format.clearProperty(QTextFormat::FontPointSize);
        format.setProperty(QTextFormat::FontPixelSize, model::points_to_pixels(points));
    } else {
        format.clearProperty(QTextFormat::FontPixelSize);
        format.setFontPointSize(points);
    }
    return format;
}

// Without a selection only the format of the text typed next changes.
void resize(QTextCursor& cursor, double points, Place place) {
    if (cursor.hasSelection()) {
        rewrite_selection(cursor, [&](QTextCharFormat format) { return sized(std::move(format), points, place); });
    } else {
        cursor.setCharFormat(sized(cursor.charFormat(), points, place));
    }
}

// The caret run's size in points; 0 when it has none.
double current_size(const QTextCharFormat& format, Place place) {
    const bool pixels = format.hasProperty(QTextFormat::FontPixelSize);
    const bool points = format.hasProperty(QTextFormat::FontPointSize);
    // Pixels count at 96 to the inch and points at 72, so 16 pixels read as 12 points.
    const double from_pixels = pixels ? format.doubleProperty(QTextFormat::FontPixelSize) * 72.0 / 96.0 : 0;
    // When a format has both properties, each place trusts the one that `sized` writes for it:
    // pixels here, points for a text box below.
    if (place == Place::manuscript) return pixels ? from_pixels : (points ? format.fontPointSize() : 0);
    return points ? format.fontPointSize() : from_pixels;
}

// Each selected part merges the change over its own format, so differences the command is not
// about survive, such as italics inside text being made bold.
void merge_change(QTextCursor& cursor, const QTextCharFormat& change) {
    if (cursor.hasSelection()) {
        rewrite_selection(cursor, [&](QTextCharFormat format) {
            format.merge(change);
            clear_empty_brushes(format, change);
            return format;
        });
    } else {
        QTextCharFormat format = cursor.charFormat();
        format.merge(change);
        clear_empty_brushes(format, change);
        cursor.setCharFormat(format);
    }
}

// Merges the alignment alone, leaving margins and other paragraph settings as they were. The
// caller's cursor serves only to find the blocks, so its selection stays.
void align_blocks(QTextCursor& cursor, Qt::Alignment alignment, bool keep_scene_breaks) {
    QTextBlockFormat change;
    change.setAlignment(alignment);
    QTextCursor editing(cursor.document());
    editing.beginEditBlock();
    for (const QTextBlock& block : model::selected_blocks(*cursor.document(), cursor)) {
        if (keep_scene_breaks &&
            block.blockFormat().stringProperty(model::slot::BLOCK_KIND) == QLatin1String("sceneBreak"))
            continue;
        editing.setPosition(block.position());
        editing.mergeBlockFormat(change);
    }
    editing.endEditBlock();
}

// A string standing where a flag, number or name is otherwise expected; readers must compare with
// the exact value they want, as toggle_code does with true.
const Json MIXED = "mixed";

// The single value of `values`, or "mixed" when they disagree.
Json agreed(const std::vector<Json>& values) {
    // Comparing with the first value is enough: 1, 1, 2 stops at the 2 and gives "mixed". No
    // values at all give null.
    for (const Json& value : values)
        if (value != values.front()) return MIXED;
    return values.empty() ? Json(nullptr) : values.front();
}

// A format's character values and whether it is in the Code character style.
Json character_state(const QTextCharFormat& format) {
    Json values = model::styles::character(format);
    values["code"] = model::has_code_style(format);
    return values;
}

Json alignment_value(const QTextBlock& block) {
    // Drops the vertical and absolute flags, which would make equal-looking paragraphs disagree:
    // right (2) with vertical centre (128) reads as 2. No horizontal flag counts as left.
    const int flags = int(block.blockFormat().alignment() & Qt::AlignHorizontal_Mask & ~Qt::AlignAbsolute);
    return flags == 0 ? int(Qt::AlignLeft) : flags;
}

Json list_value(const QTextBlock& block) {
    // Null outside a list is a value like the others, so a selection of listed and plain
    // paragraphs reads as "mixed".
    const QTextList* list = block.textList();
    return list ? Json(to_std(model::lists::kind(list->format()))) : Json(nullptr);
}

}  // namespace

// Character values come from the selected fragments, paragraph values from the selected blocks.
// With `caret_style_only` the style is that of the caret's block alone, even when the selection
// spans several.
Json FormattingCommands::selection_state(const QTextDocument& document, const QTextCursor& cursor,
                                         bool caret_style_only) {
    const std::vector<QTextBlock> blocks = model::selected_blocks(document, cursor);
    // One reading per distinct format: a long selection holds few formats and many fragments.
    std::unordered_map<int, Json> distinct;
    // The map has no useful order, so this keeps the format indexes in order of first appearance.
    std::vector<int> order;
    if (cursor.hasSelection()) {
        const int start = cursor.selectionStart();
        const int end = cursor.selectionEnd();
        for (const QTextBlock& block : blocks)
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                // Fragments that merely touch the selection are left out: with 5 to 12 selected,
                // one ending at 5 or starting at 12 has no say.
                if (!fragment.isValid() || fragment.position() >= end ||
                    fragment.position() + fragment.length() <= start)
                    continue;
                // The insertion succeeds only the first time an index is seen, so the costly
                // reading happens once per format.
                if (distinct.emplace(fragment.charFormatIndex(), Json()).second) {
                    distinct[fragment.charFormatIndex()] = character_state(fragment.charFormat());
                    order.push_back(fragment.charFormatIndex());
                }
            }
    }
    std::vector<Json> characters;
    for (int index : order) characters.push_back(distinct[index]);
    // Reached with a bare caret, and with a selection that holds no fragments, such as empty
    // paragraphs; the typing format then answers, and every key has at least one value.
    if (characters.empty()) characters.push_back(character_state(cursor.charFormat()));

    Json state = Json::object();
    // Compares one key across all the distinct formats, so text may be "mixed" in size and still
    // agree on bold.
    auto agree = [&](const char* key) {
        std::vector<Json> values;
        for (const Json& values_of : characters) values.push_back(values_of[key]);
        state[key] = agreed(values);
    };
    for (const char* key : model::styles::CHAR_KEYS) agree(key);
    agree("code");
    std::vector<Json> styles, alignments, lists;
    for (const QTextBlock& block : blocks) {
        styles.push_back(to_std(model::styles::block_identity(block)));
        alignments.push_back(alignment_value(block));
        lists.push_back(list_value(block));
    }
    state["style"] = caret_style_only ? Json(to_std(model::styles::block_identity(cursor.block()))) : agreed(styles);
    state["alignment"] = agreed(alignments);
    state["list"] = agreed(lists);
    return state;
}

// The command works on a copy of the box's cursor, which is handed back afterwards so that the new
// selection and typing format reach the box.
bool FormattingCommands::on_open_box(const std::function<void(QTextCursor&)>& command) {
    OpenTextBox* box = core_.text_boxes().open_box();
    if (!box) return false;
    if (!core_.read_only()) {
        QTextCursor cursor = box->box_cursor();
        command(cursor);
        box->set_box_cursor(cursor);
    }
    // True even when read-only skipped the command: the box still owns it, and false would send
    // the caller on to the manuscript.
    return true;
}

// The reference is to a member that a later call may overwrite; copy the value to keep it.
const Json& FormattingCommands::state() {
    if (OpenTextBox* box = core_.text_boxes().open_box()) {
        // Without this, closing the box with the manuscript's caret and revision unchanged would
        // match the old key and return the box's values.
        state_key_.reset();
        state_ = selection_state(box->box_document(), box->box_cursor(), true);
        return state_;
    }
    const QTextCursor& cursor = core_.cursor();
    // Format-only edits move the document's revision too; the caret's own values catch a change
    // of the typing format alone.
    Json key = Json::array({core_.document()->revision(), cursor.position(), cursor.anchor()});
    key.push_back(model::styles::character(cursor.charFormat()));
    // An empty key differs from any value, so the first call after a reset computes the state
    // afresh.
    if (state_key_ != key) {
        state_ = selection_state(*core_.document(), cursor, false);
        state_key_ = std::move(key);
    }
    return state_;
}

std::vector<QTextBlock> FormattingCommands::selected_blocks() const {
    return model::selected_blocks(*core_.document(), core_.cursor());
}

// The typing undo group ends before anything else, so the format change cannot become part of the
// typing's undo step.
void FormattingCommands::format_text(const QString& name, const Json& value) {
    core_.end_typing_undo_group();
    if (on_open_box([&](QTextCursor& cursor) { format_box_text(cursor, name, value); })) return;
    if (core_.read_only()) return;
    QTextCursor& cursor = core_.cursor();
    if (name == QLatin1String("size")) {
        const double points = json_number(value).value_or(0);
        if (cursor.hasSelection()) set_selected_font_size(points);
        else resize(cursor, points, Place::manuscript);
    } else if (name == QLatin1String("code")) {
        toggle_code(cursor);
    } else if (name == QLatin1String("clear")) {
        // The style of the caret's paragraph supplies the format for the whole selection.
        const Json spec = model::styles::definition(Json(model::styles::block_identity(cursor.block()).toStdString()),
                                            core_.project().settings);
        const QTextCharFormat style = model::char_format(spec);
        if (!rewrite_selection(cursor, [&](const QTextCharFormat&) { return style; }) && !cursor.hasSelection())
            cursor.setCharFormat(style);
    } else if (auto change = character_change(cursor.charFormat(), name, value, Place::manuscript)) {
        // A block's length includes its separator, so an empty paragraph has length 1. Only the
        // caret's paragraph is tested.
        const bool empty_paragraph = cursor.block().length() <= 1;
        // The outer edit block joins the text change and the paragraph marks below into one undo
        // step; the block inside rewrite_selection nests in it.
        cursor.beginEditBlock();
        merge_change(cursor, *change);
        // An empty paragraph types in the format of its mark.
        if (empty_paragraph) {
            for (const QTextBlock& block : selected_blocks()) {
                QTextCursor mark(block);
                mark.mergeBlockCharFormat(*change);
            }
        }
        cursor.endEditBlock();
    } else {
        // An unknown name changes nothing, so it neither moves the focus nor reports a caret
        // update.
        return;
    }
    emit core_.focusRequested();
    core_.cursor_updated();
}

// Reads state(), which describes the manuscript only while no text box is open; format_text
// guarantees that by trying on_open_box first.
void FormattingCommands::toggle_code(QTextCursor& cursor) {
    // Mixed or plain text becomes code; text that is all code becomes plain again, in the face of
    // its paragraph's style.
    const bool on = state()["code"] != true;
    const Json style = model::styles::definition(Json(model::styles::block_identity(cursor.block()).toStdString()),
                                                 core_.project().settings);
    // Taken from the caret's paragraph and used for every selected part, also those in paragraphs
    // of another style.
    const QString plain_font = json_text(style, "font");
    const auto change = [&](QTextCharFormat format) {
        model::set_code_style(format, on, plain_font);
        return format;
    };
    if (!rewrite_selection(cursor, change) && !cursor.hasSelection()) cursor.setCharFormat(change(cursor.charFormat()));
}

// Does nothing to a bare caret and returns false then. Its caller format_text checks read-only
// before it and reports the caret update after it.
bool FormattingCommands::set_selected_font_size(double points) {
    QTextCursor& cursor = core_.cursor();
    return rewrite_selection(cursor, [&](QTextCharFormat format) { return sized(std::move(format), points, Place::manuscript); });
}

// The new size is worked out once from the caret's run and given to the whole selection: with 10
// and 14 point text selected and the caret in the 14, a step of 1 makes all of it 15.
void FormattingCommands::change_size(double delta) {
    const double project_size = manuscript_font_size(core_.project().settings);
    if (on_open_box([&](QTextCursor& cursor) { change_box_size(cursor, delta, project_size); })) return;
    if (core_.read_only()) return;
    double size = current_size(core_.cursor().charFormat(), Place::manuscript);
    // A run without a size of its own shows at the project's size, so the step starts from there.
    if (size <= 0) size = manuscript_font_size(core_.project().settings);
    format_text(QStringLiteral("size"), std::clamp(size + delta, MIN_SIZE, MAX_SIZE));
}

void FormattingCommands::change_indent(int delta) {
    core_.end_typing_undo_group();
    if (on_open_box([&](QTextCursor& cursor) { change_box_indent(cursor, delta); })) return;
    if (core_.read_only()) return;
    QTextCursor& cursor = core_.cursor();
    // Inside a list the step changes the list level instead.
    if (cursor.block().textList()) {
        core_.lists().indent_list(delta);
        emit core_.focusRequested();
        return;
    }
    // A body 480 wide allows a margin of 384, so a step from 360 stops at 384 instead of 408. The
    // outer maximum keeps the limit from going below zero, which std::clamp could not accept as an
    // upper bound.
    const double limit = std::max(0.0, core_.page_layout().body_width() - MIN_TEXT_WIDTH);
    QTextCursor editing(core_.document());
    editing.beginEditBlock();
    for (const QTextBlock& block : selected_blocks()) {
        // setBlockFormat replaces the whole format, so the change is made on a copy of the block's
        // own to keep alignment, list and the rest. Each paragraph steps from its own margin.
        QTextBlockFormat format = block.blockFormat();
        format.setLeftMargin(std::clamp(format.leftMargin() + delta * INDENT_STEP, 0.0, limit));
        editing.setPosition(block.position());
        editing.setBlockFormat(format);
    }
    editing.endEditBlock();
    core_.cursor_updated();
    emit core_.focusRequested();
}

void FormattingCommands::align(Qt::Alignment alignment) {
    core_.end_typing_undo_group();
    if (on_open_box([&](QTextCursor& cursor) { align_box(cursor, alignment); })) return;
    if (core_.read_only()) return;
    // Scene breaks in the selection keep their own alignment; a text box makes no such exception.
    align_blocks(core_.cursor(), alignment, true);
    emit core_.focusRequested();
}

// Runs on the cursor copy from on_open_box, which has already checked read-only. Names that
// character_change does not know, "code" among them, do nothing in a box.
void FormattingCommands::format_box_text(QTextCursor& cursor, const QString& name, const Json& value) {
    if (name == QLatin1String("size")) {
        // Any request is brought into range: 100 becomes 72, and a value that is not a number
        // becomes 6.
        resize(cursor, std::clamp(json_number(value).value_or(0), MIN_SIZE, MAX_SIZE), Place::text_box);
    } else if (name == QLatin1String("clear")) {
        // Clearing in a box leaves an empty format, where the manuscript takes its paragraph
        // style's.
        if (!rewrite_selection(cursor, [](const QTextCharFormat&) { return QTextCharFormat(); }) && !cursor.hasSelection())
            cursor.setCharFormat(QTextCharFormat());
    } else if (auto change = character_change(cursor.charFormat(), name, value, Place::text_box)) {
        merge_change(cursor, *change);
    }
}

void FormattingCommands::change_box_size(QTextCursor& cursor, double delta, double default_points) {
    double size = current_size(cursor.charFormat(), Place::text_box);
    // The caller passes the manuscript's size, the starting point for box text that has none.
    if (size <= 0) size = default_points;
    format_box_text(cursor, QStringLiteral("size"), std::clamp(size + delta, MIN_SIZE, MAX_SIZE));
}

void FormattingCommands::change_box_indent(QTextCursor& cursor, int delta) {
    QTextBlockFormat format = cursor.blockFormat();
    // Worked out once from the caret's paragraph: from a margin of 24, one step in gives 72 and
    // one step out stops at 0.
    format.setLeftMargin(std::max(0.0, format.leftMargin() + delta * INDENT_STEP));
    merge_into_selected_blocks(cursor, format);
}

void FormattingCommands::align_box(QTextCursor& cursor, Qt::Alignment alignment) {
    align_blocks(cursor, alignment, false);
}

}  // namespace evrelle::editor
