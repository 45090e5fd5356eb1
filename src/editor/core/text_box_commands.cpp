// Text-box anchors in the manuscript: finding, selecting, inserting, moving, stacking, deleting,
// and writing an on-page edit back.
#include "editor/core/text_box_commands.h"

#include "common/fonts/fonts.h"
#include "common/ids.h"
#include "common/json_writer.h"
#include "editor/core/document_state.h"
#include "editor/core/editing_core.h"
#include "editor/core/image_commands.h"
#include "layout/book_layout.h"
#include "model/mapping/block_steps.h"
#include "model/mapping/document_format.h"

#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <cmath>

namespace evrelle::editor {

namespace {

// The parts of a record an on-page edit may change. `edit_changed` compares just these and
// `write_text_box_edit` copies just these, so position, size, stacking order and links survive a
// text edit.
const char* const BOX_STATE_KEYS[] = {"text", "html", "paragraphStyles", "styles"};

bool wraps(const Json& box) {
    const QString mode = TextBoxCommands::text_box_layout_mode(box);
    return mode == QLatin1String("square") || mode == QLatin1String("topbottom");
}

// An absent key counts as empty: no text, no map.
Json state_value(const Json& state, const char* key) {
    // A null value is treated like an absent one, so a baseline without "styles" equals a state
    // whose "styles" is an empty map.
    const Json& value = json_member(state, key, null_json());
    if (!value.is_null()) return value;
    return std::string_view(key) == "text" || std::string_view(key) == "html" ? Json("") : Json::object();
}

}  // namespace

// ---- finding boxes ----

std::vector<TextBoxFragment> TextBoxCommands::all_text_box_fragments() {
    std::vector<TextBoxFragment> boxes;
    // Images and text boxes share one object list, so the kind has to be checked before a record
    // is taken as a box.
    for (const FloatingObject& object : core_.images().object_fragments())
        if (object.kind == FloatingObject::Kind::text_box) boxes.push_back({object.position, object.record});
    return boxes;
}

TextBoxFragment TextBoxCommands::text_box_fragment_at_position(int position) {
    for (const FloatingObject& object : core_.images().object_fragments())
        if (object.kind == FloatingObject::Kind::text_box && object.position == position)
            return {object.position, object.record};
    // The default fragment has position -1, which `valid` reports as no box found.
    return {};
}

// ---- selection ----

TextBoxFragment TextBoxCommands::selected_text_box() {
    if (!selected_position_) return {};
    // The selection is a stored position, not a handle to the box, so each call looks it up again.
    // Callers must check `valid` on the result even when a position was selected.
    TextBoxFragment box = text_box_fragment_at_position(*selected_position_);
    if (!box.valid()) selected_position_.reset();
    return box;
}

// Takes the position unchecked; `selected_text_box` is what finds out whether a box is there.
// Clearing the text selection leaves the caret where it is.
void TextBoxCommands::select(int position) {
    selected_position_ = position;
    core_.images().clear_selection();
    QTextCursor& cursor = core_.cursor();
    if (cursor.hasSelection()) cursor.clearSelection();
}

// The record lives as JSON text in a property of the anchor character's format, so changing a box
// means reformatting that one character. The document's text and positions stay the same.
bool TextBoxCommands::set_text_box_data(int position, const Json& box) {
    const QTextCharFormat format = model::char_format_at(*core_.document(), position);
    const std::optional<Json> before = model::text_box_data(format);
    if (!before) return false;
    // `setCharFormat` replaces the whole format, so the new one starts as a copy to keep the
    // anchor's other properties.
    QTextCharFormat changed = format;
    changed.setProperty(model::slot::TEXT_BOX_DATA, QString::fromUtf8(encoded(box)));
    QTextCursor anchor(core_.document());
    anchor.setPosition(position);
    anchor.setPosition(position + 1, QTextCursor::KeepAnchor);
    anchor.setCharFormat(changed);
    // Needs the record from before the change as well, which is why it was read first.
    stale(position, *before, box);
    return true;
}

// Looks at both records because leaving a wrapping mode matters as much as entering one: a box
// going from "square" to "front" gives its space back to the body text, though the new record
// alone no longer wraps.
void TextBoxCommands::stale(int position, const Json& before, const Json& after) {
    core_.images().invalidate_objects();
    // Only a box that body text flows around can change the pages; any other box is read again by
    // the output alone, so moving it never repaginates.
    if (wraps(before) || wraps(after)) {
        // The geometry held for this position has to go before the refresh, which would otherwise
        // lay out the pages around the old frame.
        core_.images().invalidate_image_geometry(position);
        core_.page_layout().refresh();
    } else {
        core_.page_layout().objects_changed();
    }
}

double TextBoxCommands::text_box_number(const Json& box, const char* key, double fallback) {
    const std::optional<double> value = json_number(json_member(box, key, null_json()));
    return value && std::isfinite(*value) ? *value : fallback;
}

bool TextBoxCommands::text_box_locked(const Json& box) { return json_member(box, "locked", null_json()) == Json(true); }

int TextBoxCommands::text_box_z(const Json& box) {
    // Clamped first: a double beyond int's range has no int value.
    return int(std::trunc(std::clamp(text_box_number(box, "z", 0), -1e9, 1e9)));
}

QString TextBoxCommands::text_box_layout_mode(const Json& box) {
    const QString mode = json_text(box, "layout", {});
    for (const char* known : {"front", "behind", "square", "topbottom"})
        if (mode == QLatin1String(known)) return mode;
    return QStringLiteral("front");
}

// ---- commands ----

bool TextBoxCommands::insert_text_box(int page, const QPointF& point) {
    // Ends the typing group first, so undoing the box does not take the words typed before it
    // along.
    core_.end_typing_undo_group();
    if (core_.read_only()) return false;
    layout::BookLayout& pages = core_.page_layout();
    const Json& settings = core_.project().settings;
    // On a page 400 wide, a click at x 300 puts the box at 400 - 288 = 112; on a page 200 wide the
    // upper limit is -88, so x becomes 0.
    const Json box{
        {"id", to_std(uid())},
        {"text", ""},
        {"page", std::max(0, page)},
        // On a page smaller than the box the lower limit wins.
        {"x", std::max(0.0, std::min(point.x(), pages.width() - NEW_WIDTH))},
        {"y", std::max(0.0, std::min(point.y(), pages.height() - NEW_HEIGHT))},
        {"width", NEW_WIDTH},
        {"height", NEW_HEIGHT},
        {"z", 0},
        {"layout", "front"},
        {"font", to_std(json_text(settings, "font", fonts::DEFAULT_FONT))},
        {"fontSize", manuscript_font_size(settings)},
        {"linkTo", nullptr},
        {"linkFrom", nullptr},
    };
    QTextCursor& cursor = core_.cursor();
    cursor.beginEditBlock();
    // The whole box is one anchor character whose format carries the record. `insertText` also
    // removes a text selection, within the same edit block.
    cursor.insertText(QString(QChar(model::TEXT_BOX_CHARACTER)), model::steps::text_box_format(Json{{"textBox", box}}));
    cursor.endEditBlock();
    // The cursor stands behind the inserted anchor, so the box itself is one position back.
    select(cursor.position() - 1);
    core_.cursor_updated();
    return true;
}

bool TextBoxCommands::change_selected_text_box_z(int delta) {
    if (core_.read_only()) return false;
    const TextBoxFragment box = selected_text_box();
    if (!box.valid()) return false;
    core_.end_typing_undo_group();
    Json record = box.record;
    // Adds to the order as read by `text_box_z`, so a fractional or missing value is stored as a
    // whole number from here on.
    record["z"] = text_box_z(record) + delta;
    rewrite(box.position, record);
    return true;
}

// For commands that change a record once. A border drag calls `set_text_box_data` directly
// instead, since its edit block is already open from `begin_move`.
void TextBoxCommands::rewrite(int position, const Json& record) {
    QTextCursor block(core_.document());
    block.beginEditBlock();
    set_text_box_data(position, record);
    block.endEditBlock();
    core_.cursor_updated(false);
}

bool TextBoxCommands::delete_selected_text_box() {
    if (core_.read_only()) return false;
    const TextBoxFragment box = selected_text_box();
    if (!box.valid()) return false;
    core_.end_typing_undo_group();
    QTextCursor cursor(core_.document());
    cursor.setPosition(box.position);
    cursor.setPosition(box.position + 1, QTextCursor::KeepAnchor);
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    cursor.endEditBlock();
    // The stored position now belongs to whatever followed the anchor.
    selected_position_.reset();
    core_.cursor_updated(false);
    return true;
}

int TextBoxCommands::convert_text_boxes_to_paragraphs(const std::optional<QString>& block_id) {
    if (core_.read_only()) return 0;
    std::vector<TextBoxFragment> boxes = all_text_box_fragments();
    if (block_id)
        std::erase_if(boxes, [&](const TextBoxFragment& box) {
            // A box belongs to the paragraph that holds its anchor character, wherever on the page
            // it is drawn.
            return core_.document()->findBlock(box.position).blockFormat().stringProperty(model::slot::BLOCK_ID) != *block_id;
        });
    if (boxes.empty()) return 0;
    core_.end_typing_undo_group();
    // From the last box back, so the positions of those before stay where they were.
    std::sort(boxes.begin(), boxes.end(), [](const TextBoxFragment& a, const TextBoxFragment& b) { return a.position > b.position; });
    QTextDocument& document = *core_.document();
    // The new paragraphs are built from the record's plain "text" with the manuscript's own
    // character format; formatting kept in "html" or the style maps does not come along.
    const QTextCharFormat characters = manuscript_char_format(core_.project().settings);
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    for (const TextBoxFragment& box : boxes) {
        QStringList paragraphs;
        // Each line of the box becomes a paragraph and blank lines are dropped: "One\n\nTwo" gives
        // two. A line separator would break the line inside a paragraph, so it turns into a space.
        for (QString line : json_text(box.record, "text").split(QRegularExpression(QStringLiteral("[\\n\\x{2029}]")))) {
            line.remove(QChar(QChar::ObjectReplacementCharacter));
            line.replace(QChar(QChar::LineSeparator), QLatin1Char(' '));
            if (!line.trimmed().isEmpty()) paragraphs << line;
        }
        cursor.setPosition(box.position);
        cursor.setPosition(box.position + 1, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        const QTextBlock holder = cursor.block();
        // A box without readable text just disappears, yet it still counts in the returned number.
        if (paragraphs.isEmpty()) continue;
        if (holder.text().trimmed().isEmpty()) {
            // The box stood alone: its first paragraph takes the empty paragraph's place.
            cursor.setPosition(holder.position());
            cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
            cursor.setBlockFormat(fresh_block_format(QStringLiteral("paragraph")));
            cursor.insertText(paragraphs.takeFirst(), characters);
        } else {
            // A block's length includes its closing separator, so this is the end of its text:
            // "abc" starting at 10 has length 4 and ends at 13. When a paragraph with text holds
            // two boxes, the later box's paragraphs go in first and the earlier one's then land
            // before them, which keeps their order.
            cursor.setPosition(holder.position() + holder.length() - 1);
        }
        // `takeFirst` has already removed a paragraph that went into the empty holder, so only the
        // rest get blocks of their own.
        for (const QString& paragraph : paragraphs) {
            cursor.insertBlock(fresh_block_format(QStringLiteral("paragraph")), characters);
            cursor.insertText(paragraph, characters);
        }
    }
    cursor.endEditBlock();
    selected_position_.reset();
    core_.cursor_updated(false);
    return int(boxes.size());
}

bool TextBoxCommands::edit_changed(const Json& baseline, const Json& state) {
    for (const char* key : BOX_STATE_KEYS)
        if (state_value(baseline, key) != state_value(state, key)) return true;
    return false;
}

bool TextBoxCommands::write_text_box_edit(const Json& baseline, const Json& state) {
    const TextBoxFragment box = selected_text_box();
    // Tested before the typing group ends, so closing an edit that changed nothing leaves the undo
    // history alone.
    if (!box.valid() || core_.read_only() || !edit_changed(baseline, state)) return false;
    core_.end_typing_undo_group();
    Json record = box.record;
    // Writes all four keys, the unchanged ones too; one missing from the state is stored as its
    // empty value.
    for (const char* key : BOX_STATE_KEYS) record[key] = state_value(state, key);
    rewrite(box.position, record);
    return true;
}

// ---- border drag ----

bool TextBoxCommands::begin_move() {
    // A drag already under way is refused, since a second `beginEditBlock` would not be matched by
    // the single `endEditBlock` in `finish_move`.
    if (core_.read_only() || moving_) return false;
    const TextBoxFragment box = selected_text_box();
    if (!box.valid() || text_box_locked(box.record)) return false;
    core_.end_typing_undo_group();
    // Kept apart from the selection, so the drag stays with its own anchor. Rewriting a record
    // moves no text, so the position holds for the whole drag.
    moving_ = box.position;
    // The whole drag is one undo step.
    core_.cursor().beginEditBlock();
    return true;
}

// May run many times between `begin_move` and `finish_move`; each call starts from the record as
// the last one left it.
void TextBoxCommands::update_move(int page, const QPointF& top_left) {
    if (!moving_) return;
    const TextBoxFragment box = text_box_fragment_at_position(*moving_);
    if (!box.valid()) return;
    layout::BookLayout& pages = core_.page_layout();
    Json record = box.record;
    // With 3 pages, a request for page 7 gives 2; with no pages yet it gives 0.
    record["page"] = std::clamp(page, 0, std::max(0, pages.pages() - 1));
    // The limits hold the unrotated frame; a rotated box's corners may reach past the edge.
    record["x"] = std::max(0.0, std::min(top_left.x(), pages.width() - text_box_number(record, "width", NEW_WIDTH)));
    record["y"] = std::max(0.0, std::min(top_left.y(), pages.height() - text_box_number(record, "height", NEW_HEIGHT)));
    set_text_box_data(*moving_, record);
}

// Has to follow every successful `begin_move`: until then the edit block stays open and later
// edits would fall into the drag's undo step.
void TextBoxCommands::finish_move() {
    if (!moving_) return;
    core_.cursor().endEditBlock();
    moving_.reset();
    core_.cursor_updated(false);
}

void TextBoxCommands::reset() {
    // The view ends a drag before it installs a project; the document is new here.
    moving_.reset();
    selected_position_.reset();
    open_box_ = nullptr;
}

}  // namespace evrelle::editor
