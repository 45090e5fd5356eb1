/*
 * Turns style commands into paragraph and character format changes on an editor's document. The
 * registry is written into the document beside those changes and copied into the settings
 * afterwards, so during a command the settings still describe the old styles. apply_block() does
 * the formatting and compares what a paragraph has with its old definition to decide what
 * survives. Redefining, renaming and duplicating all end in change_definition(), which restyles
 * the paragraphs concerned.
 */
#include "model/styles/style_operations.h"

#include "common/error.h"
#include "common/ids.h"
#include "model/mapping/document.h"
#include "model/mapping/document_format.h"
#include "model/mapping/layout_suspension.h"
#include "model/mapping/style_document.h"
#include "model/record/style_registry.h"
#include "model/storage/style_library.h"
#include "model/styles/style_editor.h"

#include <QTextCursor>
#include <QTextDocument>
#include <vector>

namespace evrelle::model::styles {

namespace {

// Ends the typing group, so a style change never joins the typed text's undo step, and repairs
// paragraph ids before paragraphs are told apart by them.
void prepare_edit(StyleEditor& editor) {
    editor.end_typing_undo_group();
    normalize_ids(editor.document());
}

// One edit block, so a restyle of the whole book is one undo step and is laid out once, with the
// page layout off while it runs; both are restored on every path, also when an error escapes.
const Json& member_or_null(const Json& object, const char* key) { return json_member(object, key, null_json()); }

// The value an old definition gives a paragraph key it lacks.
Json old_paragraph_value(const Json& previous, const std::string& key) {
    const Json& values = member_or_null(previous, "paragraph");
    if (values.is_object() && values.contains(key)) return values[key];
    // A paragraph whose keepNext is false then matches an old style that never mentioned the key;
    // compared with null it would look like an override.
    if (key == "keepNext" || key == "keepTogether") return false;
    return nullptr;
}

// A copy of one text fragment's place and format, taken before anything is restyled. Setting
// formats can split or join fragments, so the loops that change them walk these copies; the
// positions hold because the text itself does not change.
struct Piece {
    int position, length;
    Json values;
    QTextCharFormat format;
};

std::vector<Piece> text_pieces(const QTextBlock& block, bool skip_empty = false) {
    std::vector<Piece> pieces;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        // Embedded objects are passed over, so they neither get a style's character format nor
        // count when values are compared.
        if (!fragment.isValid() || is_object_fragment(fragment.charFormat())) continue;
        if (skip_empty && fragment.length() == 0) continue;
        pieces.push_back({fragment.position(), fragment.length(), character(fragment.charFormat()), fragment.charFormat()});
    }
    return pieces;
}

// Each character key takes the value all records agree on, else the base's value.
void overlay_agreed(Json& target, const std::vector<Json>& records) {
    if (records.empty()) return;
    // Keys are decided one at a time: where the records hold 12 and 12 the target takes 12, where
    // they hold 12 and 14 it keeps its own value.
    for (const char* key : CHAR_KEYS) {
        const Json& first = records.front()[key];
        bool agreed = true;
        for (const Json& record : records) agreed = agreed && record[key] == first;
        if (agreed) target[key] = first;
    }
}

// The character values a whole paragraph agrees on, the base's where it does not.
Json block_character_values(const QTextBlock& block, const Json& base) {
    Json values = base;
    std::vector<Json> records;
    for (const Piece& piece : text_pieces(block, true)) records.push_back(piece.values);
    overlay_agreed(values, records);
    return values;
}

// Keys present in `values` replace those of the definition and its other keys stay. A paragraph
// member that is missing or no map becomes an empty map first.
void overlay_paragraph(Json& definition, const Json& values) {
    Json& paragraph = definition["paragraph"];
    if (!paragraph.is_object()) paragraph = Json::object();
    for (const auto& [key, value] : values.items()) paragraph[key] = value;
}

// Looks the style up in the settings, not in the document's registry. Inside a command that is the
// definition from before the change, since sync_registry() runs only after the paragraphs are
// done.
Json previous_definition(const QTextBlock& block, const Json& settings) {
    return definition(json_string(block_identity(block)), settings);
}

}  // namespace

void apply_block(StyleEditor& editor, const QTextBlock& block, const Json& spec, const Json& previous, Restyle mode) {
    QTextCursor cursor(block);
    const QTextBlockFormat current = block.blockFormat();

    const Json& style_paragraph = member_or_null(spec, "paragraph");
    Json values = style_paragraph.is_object() ? style_paragraph : Json::object();
    if (mode == Restyle::keep_overrides) {
        // If the old style says 10 and the paragraph has 15, the 15 stays; if the paragraph has 10
        // too, it follows the new style to 12.
        const Json own = paragraph(current);
        for (const auto& [key, actual] : own.items())
            if (actual != old_paragraph_value(previous, key)) values[key] = actual;
    }
    // Set after the overrides so that they win in every mode: header and footer suppression belong
    // to the paragraph, whatever the style says, and the outline level comes from the style, 0
    // when it gives no number.
    values["suppressHeader"] = current.boolProperty(slot::SUPPRESS_HEADER);
    values["suppressFooter"] = current.boolProperty(slot::SUPPRESS_FOOTER);
    const Json& level = member_or_null(spec, "outlineLevel");
    values["outlineLevel"] = level.is_number() ? level : Json(0);
    // A style can add a page break before a paragraph, and a first styling keeps the paragraph's own.
    if (mode == Restyle::first) values["pageBreakBefore"] = current.pageBreakPolicy() != QTextFormat::PageBreak_Auto;

    QString kind = current.stringProperty(slot::BLOCK_KIND);
    if (kind.isEmpty()) kind = QStringLiteral("paragraph");
    // The block's present id and kind are passed back in, so the paragraph keeps its identity.
    // Being a merge, it leaves properties alone that the new format does not set.
    cursor.mergeBlockFormat(block_format(
        Json{{"id", to_std(current.stringProperty(slot::BLOCK_ID))}, {"type", to_std(kind)}, {"paragraph", values}}));

    const std::vector<Piece> pieces = text_pieces(block);
    std::vector<const char*> inline_keys;
    // Lists the keys that vary between runs. If one run has B and the others A, and the old style
    // says A, that run keeps B; if all have B the key is not listed and they take the new style's
    // value. Without pieces the inner loop never runs, so front() is not called on an empty list.
    if (mode == Restyle::application) {
        for (const char* key : CHAR_KEYS)
            for (const Piece& piece : pieces)
                if (piece.values[key] != pieces.front().values[key]) {
                    inline_keys.push_back(key);
                    break;
                }
    } else if (mode == Restyle::keep_overrides) {
        // Every key is a candidate here, and the comparison with the old style below decides run
        // by run. For Restyle::first the list stays empty and the runs take the style's values
        // alone.
        inline_keys.assign(CHAR_KEYS.begin(), CHAR_KEYS.end());
    }
    QTextDocument& document = editor.document();
    for (const Piece& piece : pieces) {
        Json run = Json::object();
        for (const char* key : CHAR_KEYS) run[key] = member_or_null(spec, key);
        for (const char* key : inline_keys)
            if (piece.values[key] != member_or_null(previous, key)) run[key] = piece.values[key];
        // Starting from the run's own format keeps properties that the style does not govern.
        QTextCharFormat format = piece.format;
        // A merge can add or replace properties but not remove them. Without this, a colour,
        // background or size from the old style would remain wherever the new one sets none, and a
        // pixel size could stand beside a new point size.
        for (int property : {int(QTextFormat::ForegroundBrush), int(QTextFormat::BackgroundBrush),
                             int(QTextFormat::FontPointSize), int(QTextFormat::FontPixelSize)})
            format.clearProperty(property);
        format.merge(char_format(run));
        QTextCursor span(&document);
        span.setPosition(piece.position);
        span.setPosition(piece.position + piece.length, QTextCursor::KeepAnchor);
        // This replaces the run's whole format; merging it into the text would leave the cleared
        // properties in place.
        span.setCharFormat(format);
    }
    // An empty paragraph has no pieces to carry the style, so the block's own character format
    // takes it as well.
    set_block_char_format(cursor, char_format(spec));
}

void apply(StyleEditor& editor, const Json& name) {
    if (auto box = editor.text_box_context()) return styles::apply(*box, name);
    if (editor.read_only()) return;
    prepare_edit(editor);
    const Json& settings = editor.settings();
    const Json spec = definition(name, settings);
    {
        BulkEdit frame(editor.document());
        const std::vector<QTextBlock> blocks = editor.selected_blocks();
        for (const QTextBlock& block : blocks)
            apply_block(editor, block, spec, previous_definition(block, settings), Restyle::application);
    }
    // Typing continues in the style.
    if (!editor.cursor().hasSelection()) editor.cursor().setCharFormat(char_format(spec));
    editor.cursor_updated();
    editor.focus();
}

void change_definition(StyleEditor& editor, const Json& ident, const Json& spec) {
    if (auto box = editor.text_box_context()) return change_definition(*box, ident, spec);
    if (editor.read_only()) return;
    prepare_edit(editor);
    const Json& settings = editor.settings();
    const QString id = resolve_identity(ident, settings);
    // Read before the registry changes: this is the baseline against which each paragraph's own
    // formatting is recognised.
    const Json old = definition(json_string(id), settings);
    const Json fresh = normalized_spec(json_string(id), spec, settings);
    Json changed = registry(settings);
    changed[to_std(id)] = fresh;
    {
        BulkEdit frame(editor.document());
        // Written also when the definition is unchanged, so a style that had no entry of its own
        // still gets one; only the restyling depends on a difference.
        write_registry(editor, changed);
        if (fresh != old) {
            // The walk finishes before any paragraph is changed, so restyling cannot affect which
            // ones match.
            std::vector<QTextBlock> restyled;
            for (QTextBlock block = editor.document().begin(); block.isValid(); block = block.next())
                if (block_identity(block) == id) restyled.push_back(block);
            for (const QTextBlock& block : restyled) apply_block(editor, block, fresh, old, Restyle::keep_overrides);
        }
    }
    // From here on definition lookups in the settings see the new registry. apply_saved() relies
    // on this when it applies a style it has just embedded.
    sync_registry(editor);
    editor.cursor_updated();
}

void update_to_selection(StyleEditor& editor) {
    if (auto box = editor.text_box_context()) return update_to_selection(*box);
    if (editor.read_only()) return;
    const QTextBlock block = editor.cursor().block();
    const QString id = block_identity(block);
    // Only the caret's paragraph is read, even when a selection spans several. Where its runs
    // disagree on a character value, the style keeps the one it had.
    Json redefined = block_character_values(block, definition(json_string(id), editor.settings()));
    overlay_paragraph(redefined, paragraph(block.blockFormat()));
    change_definition(editor, json_string(id), redefined);
}

Json selection_definition(StyleEditor& editor) {
    if (auto box = editor.text_box_context()) return selection_definition(*box);
    const QTextCursor& cursor = editor.cursor();
    const QTextBlock first = editor.document().findBlock(cursor.selectionStart());
    // The result starts as the first paragraph's style, so create_from_selection() must put in its
    // own id and names afterwards.
    Json result = definition(json_string(block_identity(first)), editor.settings());
    if (cursor.hasSelection()) {
        const int start = cursor.selectionStart();
        const int end = cursor.selectionEnd();
        std::vector<Json> records;
        // The end is exclusive, so a paragraph that starts exactly there is not read. For a
        // selection from 10 to 20, a piece at 5 with length 5 ends at 10 and does not count, while
        // one at 8 with length 5 overlaps and does.
        for (QTextBlock block = first; block.isValid() && (block == first || block.position() < end);
             block = block.next())
            for (const Piece& piece : text_pieces(block))
                if (piece.position < end && piece.position + piece.length > start) records.push_back(piece.values);
        overlay_agreed(result, records);
    } else if (!first.text().isEmpty()) {
        result = block_character_values(first, result);
    } else {
        // With no text to examine, the caret's typing format is what shows how the paragraph will
        // look.
        overlay_agreed(result, {character(cursor.charFormat())});
    }
    // Paragraph values come from the first paragraph alone; later ones influence only the
    // character values.
    overlay_paragraph(result, paragraph(first.blockFormat()));
    return result;
}

std::optional<QString> create_from_selection(StyleEditor& editor, const QString& name, StyleLibrary* library) {
    if (auto box = editor.text_box_context()) return create_from_selection(*box, name, library);
    if (editor.read_only()) return std::nullopt;
    prepare_edit(editor);
    const Json& settings = editor.settings();
    const QString trimmed = validate_name(settings, name);
    const QString id = QStringLiteral("custom-") + uid();
    Json spec = selection_definition(editor);
    spec["id"] = to_std(id);
    spec["displayName"] = to_std(trimmed);
    spec["paragraph"]["style"] = to_std(trimmed);
    spec["paragraph"]["styleId"] = to_std(id);
    spec = normalized_spec(json_string(id), spec, settings);
    Json grown = registry(settings);
    grown[to_std(id)] = spec;
    // Saved before the registry and the paragraphs change: a name clash or a failed write throws
    // here and leaves both as they were.
    if (library) library->save(spec);
    {
        BulkEdit frame(editor.document());
        write_registry(editor, grown);
        const std::vector<QTextBlock> blocks = editor.selected_blocks();
        // The new definition describes the selection as a whole, so each paragraph is compared
        // with its own old style and keeps what set it apart, for example a single run in another
        // size.
        for (const QTextBlock& block : blocks)
            apply_block(editor, block, spec, previous_definition(block, settings), Restyle::keep_overrides);
    }
    sync_registry(editor);
    editor.cursor_updated();
    editor.focus();
    return id;
}

std::optional<QString> duplicate(StyleEditor& editor, const Json& ident, const QString& name, StyleLibrary* library) {
    if (auto box = editor.text_box_context()) return duplicate(*box, ident, name, library);
    if (editor.read_only()) return std::nullopt;
    const Json& settings = editor.settings();
    const QString trimmed = validate_name(settings, name);
    const QString id = QStringLiteral("custom-") + uid();
    Json copy = definition(ident, settings);
    copy["id"] = to_std(id);
    copy["displayName"] = to_std(trimmed);
    copy = normalized_spec(json_string(id), copy, settings);
    if (library) library->save(copy);
    // No paragraph carries the fresh id yet, so this adds the registry entry and restyles nothing.
    change_definition(editor, json_string(id), copy);
    return id;
}

void apply_saved(StyleEditor& editor, const Json& spec) {
    if (editor.read_only()) return;
    if (auto box = editor.text_box_context()) return apply_saved(*box, spec);
    prepare_edit(editor);
    const QString id = identity(member_or_null(spec, "id"));
    // Joins embedding and applying into one undo step, although both calls open an edit of their
    // own inside it.
    BulkEdit frame(editor.document());
    // The document's own copy wins over the library's version of the same id.
    if (!registry(editor.settings()).contains(to_std(id))) change_definition(editor, json_string(id), spec);
    styles::apply(editor, json_string(id));
}

void rename(StyleEditor& editor, const Json& ident, const QString& name) {
    if (auto box = editor.text_box_context()) return rename(*box, ident, name);
    if (editor.read_only()) return;
    const Json& settings = editor.settings();
    const QString id = resolve_identity(ident, settings);
    if (is_builtin(json_string(id))) throw Error("Built-in styles cannot be renamed.");
    const QString trimmed = validate_name(settings, name, id);
    Json renamed = definition(json_string(id), settings);
    // The name is held in the definition and again among its paragraph values; both must change
    // together, and change_definition() carries them to the paragraphs.
    renamed["displayName"] = to_std(trimmed);
    renamed["paragraph"]["style"] = to_std(trimmed);
    renamed["paragraph"]["styleId"] = to_std(id);
    change_definition(editor, json_string(id), renamed);
}

void delete_style(StyleEditor& editor, const Json& ident) {
    if (auto box = editor.text_box_context()) return delete_style(*box, ident);
    if (editor.read_only()) return;
    prepare_edit(editor);
    const Json& settings = editor.settings();
    const QString id = resolve_identity(ident, settings);
    if (is_builtin(json_string(id))) throw Error("Built-in styles cannot be deleted.");
    Json remaining = registry(settings);
    // Without a registry entry there is nothing to remove, so the command ends before it opens an
    // edit block.
    if (!remaining.contains(to_std(id))) return;
    remaining.erase(to_std(id));
    {
        BulkEdit frame(editor.document());
        write_registry(editor, remaining);
        std::vector<QTextBlock> orphans;
        for (QTextBlock block = editor.document().begin(); block.isValid(); block = block.next())
            if (block_identity(block) == id) orphans.push_back(block);
        // The paragraphs keep their look as direct formatting.
        QTextBlockFormat normal;
        normal.setProperty(slot::STYLE_ID, QStringLiteral("normal"));
        normal.setProperty(slot::PARAGRAPH_STYLE, QStringLiteral("Normal"));
        normal.setHeadingLevel(0);
        // The merge touches just these three properties. Spacing, indents and the runs' character
        // formats are not written, which is how the look survives.
        for (const QTextBlock& block : orphans) QTextCursor(block).mergeBlockFormat(normal);
    }
    sync_registry(editor);
    editor.cursor_updated();
    editor.focus();
}

void write_registry(StyleEditor& editor, const Json& registry) { styles::write_registry(editor.document(), registry); }

void sync_registry(StyleEditor& editor) {
    const QString text = registry_text(editor.document());
    std::optional<QString>& key = editor.style_registry_key();
    // A key of none never equals the text, so clearing it forces a copy. Empty text leaves the
    // settings as they are.
    if (text.isEmpty() || text == key) return;
    // Only ever written as a JSON map by this program; anything else is not copied.
    if (std::optional<Json> styles = parse_json(text.toUtf8()); styles && styles->is_object()) {
        Json& settings = editor.settings();
        settings["styles"] = std::move(*styles);
        settings["stylesVersion"] = 2;
    }
    // Set also when the text was not a map, so the same text is not parsed again on the next call.
    key = text;
}

}  // namespace evrelle::model::styles
