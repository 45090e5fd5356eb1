/*
 * Resolves paragraph styles to complete JSON definitions and writes them into the paragraphs of a
 * document. `apply_style` and `apply_first_styling` both go through `apply_block`, which sets the
 * paragraph format, then each run of text, then the block's own character format.
 * `pasted_registry` works on JSON alone, merging incoming definitions and redirecting the pasted
 * blocks to them. No function here opens an edit block, so a caller that wants a single undo step
 * has to open one around the call.
 */
#include "editor/core/styles.h"

#include "common/fonts/fonts.h"
#include "common/ids.h"
#include "model/mapping/block_steps.h"
#include "model/mapping/document.h"
#include "model/mapping/document_format.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <array>
#include <cmath>

namespace evrelle::editor {

namespace slot = model::slot;

namespace {

// Paired by index with `BUILTIN_NAMES`, so both arrays must keep the same order.
constexpr std::array<const char*, 5> BUILTIN_IDS{"normal", "noSpacing", "heading1", "heading2", "heading3"};
constexpr std::array<const char*, 5> BUILTIN_NAMES{"Normal", "No Spacing", "Heading 1", "Heading 2", "Heading 3"};
// `character_values` fills exactly these keys and `apply_block` compares runs by them, so a key
// added here has to be added there too.
constexpr std::array<const char*, 9> CHAR_KEYS{"font", "size", "bold", "italic", "underline",
                                               "strike", "vertical", "color", "highlight"};

bool is_builtin(const QString& id) {
    for (const char* builtin : BUILTIN_IDS)
        if (id == QLatin1String(builtin)) return true;
    return false;
}

// A definition completed under `id`, the way a stored definition under that id would be.
Json completed(const QString& id, const Json& spec, const Json& settings) {
    // The copy's "styles" holds this one entry alone, so the caller's settings stay untouched and
    // no other stored style takes part.
    Json scratch = settings;
    scratch["styles"] = Json{{to_std(id), spec}};
    return model::steps::style_definition(json_string(id), scratch);
}

// Object fragments (images, text boxes, drop-cap pictures) are never restyled.
bool is_object(const QTextCharFormat& format) {
    return format.isImageFormat() || format.objectType() != 0 || format.hasProperty(slot::TEXT_BOX_DATA) ||
           format.hasProperty(slot::DROP_CAP_RENDER);
}

// Character values with the nulls left out: `char_format` reads an absent key as "none".
Json run_values(const Json& values) {
    Json run = Json::object();
    for (const char* key : CHAR_KEYS)
        if (const Json& value = json_member(values, key, null_json()); !value.is_null()) run[key] = value;
    return run;
}

// The stored style id wins; the paragraph-style property is read only when that id is empty.
QString block_identity(const QTextBlock& block) {
    const QTextBlockFormat format = block.blockFormat();
    const QString id = format.stringProperty(slot::STYLE_ID);
    if (!id.isEmpty()) return model::steps::style_identity(json_string(id));
    return model::steps::style_identity(json_string(format.stringProperty(slot::PARAGRAPH_STYLE)));
}

// With `first_styling` the paragraph takes the style as if it had none before: no inline value
// survives and only its own page break stays.
void apply_block(QTextDocument& document, const Json& settings, const QTextBlock& block, const Json& spec,
                 const Json& previous, bool first_styling = false) {
    QTextCursor cursor(block);
    const QTextBlockFormat current = block.blockFormat();
    // A copy of the style's paragraph values, overlaid with what belongs to this paragraph: its
    // header and footer suppression comes from the block, whatever the style says.
    Json paragraph = json_member(spec, "paragraph", null_json()).is_object() ? spec["paragraph"] : Json::object();
    paragraph["suppressHeader"] = current.boolProperty(slot::SUPPRESS_HEADER);
    paragraph["suppressFooter"] = current.boolProperty(slot::SUPPRESS_FOOTER);
    const Json& level = json_member(spec, "outlineLevel", null_json());
    // A style without a numeric outline level passes 0 explicitly instead of leaving the key out.
    paragraph["outlineLevel"] = level.is_number() ? level : Json(0);
    if (first_styling) paragraph["pageBreakBefore"] = current.pageBreakPolicy() != QTextFormat::PageBreak_Auto;
    QString kind = current.stringProperty(slot::BLOCK_KIND);
    if (kind.isEmpty()) kind = QStringLiteral("paragraph");
    // The block's own id and kind are passed back in, so restyling changes neither. Being a merge,
    // it leaves properties absent from the new format as they were.
    cursor.mergeBlockFormat(model::block_format(
        Json{{"id", to_std(current.stringProperty(slot::BLOCK_ID))}, {"type", to_std(kind)}, {"paragraph", paragraph}}));

    struct Piece {
        int position, length;
        Json values;
        QTextCharFormat format;
    };
    // Runs are collected before any of them is formatted, because a format change can split or
    // join fragments under the iterator.
    std::vector<Piece> pieces;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid() || is_object(fragment.charFormat())) continue;
        pieces.push_back({fragment.position(), fragment.length(), character_values(fragment.charFormat()),
                          fragment.charFormat()});
    }
    // A value survives only where it varies inside the paragraph and differs from the old style.
    std::vector<const char*> inline_keys;
    // Lists the keys whose value is not the same in all runs. A value shared by the whole
    // paragraph is not listed, so the new style replaces it even where it differed from the old
    // style. With no runs the inner loop never starts and `front()` is not reached.
    for (const char* key : CHAR_KEYS)
        for (const Piece& piece : pieces)
            if (!first_styling && piece.values[key] != pieces.front().values[key]) {
                inline_keys.push_back(key);
                // Leaves the loop over the runs, so a key is listed once.
                break;
            }
    for (const Piece& piece : pieces) {
        // Starts from the new style and puts back the inline values. With an old size of 12, a new
        // size of 14 and runs of 12, 18 and 12, the outer runs equal the old style and become 14,
        // while the middle one stays 18.
        Json values = Json::object();
        for (const char* key : CHAR_KEYS) values[key] = json_member(spec, key, null_json());
        for (const char* key : inline_keys)
            if (piece.values[key] != json_member(previous, key, null_json())) values[key] = piece.values[key];
        // Built on the run's own format, so properties outside these keys survive. Colours and
        // sizes are cleared first: `run_values` drops nulls, so a merge alone could not remove a
        // colour, and an old pixel size could stay beside a new point size.
        QTextCharFormat format = piece.format;
        for (int property : {int(QTextFormat::ForegroundBrush), int(QTextFormat::BackgroundBrush),
                             int(QTextFormat::FontPointSize), int(QTextFormat::FontPixelSize)})
            format.clearProperty(property);
        format.merge(model::char_format(run_values(values)));
        // The stored positions hold throughout, since formatting changes no text.
        QTextCursor span(&document);
        span.setPosition(piece.position);
        span.setPosition(piece.position + piece.length, QTextCursor::KeepAnchor);
        span.setCharFormat(format);
    }
    // Takes the style alone, without inline values. In an empty paragraph this is the only
    // character format set.
    model::set_block_char_format(cursor, model::char_format(run_values(spec)));
    (void)settings;
}

}  // namespace

QString builtin_display_name(const QString& id) {
    for (size_t i = 0; i < BUILTIN_IDS.size(); ++i)
        if (id == QLatin1String(BUILTIN_IDS[i])) return QLatin1String(BUILTIN_NAMES[i]);
    return {};
}

// The built-in styles are present even when the settings store none. Stored entries under their
// ids are skipped in the loop, having been resolved against the same settings above; entries that
// are not objects are dropped.
Json style_registry(const Json& settings) {
    Json registry = Json::object();
    for (const char* id : BUILTIN_IDS) registry[id] = model::steps::style_definition(Json(id), settings);
    const Json& stored = json_member(settings, "styles", null_json());
    if (stored.is_object())
        for (const auto& [key, value] : stored.items())
            if (!is_builtin(to_qstring(key)) && value.is_object())
                registry[key] = completed(to_qstring(key), value, settings);
    return registry;
}

Json character_values(const QTextCharFormat& format) {
    Json values = Json::object();
    // Only the first family of the list is kept.
    const QStringList families = format.fontFamilies().toStringList();
    values["font"] = to_std(families.isEmpty() ? fonts::DEFAULT_FONT : families.front());
    // A non-zero pixel size takes precedence and is converted to points; without it the point size
    // counts, and 12 stands in when that is zero.
    const double pixels = format.doubleProperty(QTextFormat::FontPixelSize);
    if (format.hasProperty(QTextFormat::FontPixelSize) && pixels != 0)
        values["size"] = model::pixels_to_points(pixels);
    else
        values["size"] = format.fontPointSize() != 0 ? format.fontPointSize() : 12.0;
    // A weight of 600 therefore reads as not bold.
    values["bold"] = format.fontWeight() >= 700;
    values["italic"] = format.fontItalic();
    values["underline"] = format.fontUnderline();
    values["strike"] = format.fontStrikeOut();
    switch (format.verticalAlignment()) {
    case QTextCharFormat::AlignSubScript: values["vertical"] = "subscript"; break;
    case QTextCharFormat::AlignSuperScript: values["vertical"] = "superscript"; break;
    default: values["vertical"] = nullptr;
    }
    // Tests the property, not the brush: an unset brush still reports black, which would pass for
    // a chosen colour. `name()` gives #rrggbb, without the alpha value.
    values["color"] = format.hasProperty(QTextFormat::ForegroundBrush)
                          ? Json(to_std(format.foreground().color().name()))
                          : Json(nullptr);
    values["highlight"] = format.hasProperty(QTextFormat::BackgroundBrush)
                              ? Json(to_std(format.background().color().name()))
                              : Json(nullptr);
    return values;
}

void apply_style(QTextDocument& document, const Json& settings, QTextCursor& cursor, const QString& name) {
    const Json spec = model::steps::style_definition(json_string(name), settings);
    std::vector<QTextBlock> blocks;
    // The paragraph holding the selection's end is included, even when the selection stops at its
    // very start.
    const QTextBlock last = document.findBlock(cursor.selectionEnd());
    for (QTextBlock block = document.findBlock(cursor.selectionStart()); block.isValid(); block = block.next()) {
        blocks.push_back(block);
        if (block == last) break;
    }
    for (const QTextBlock& block : blocks) {
        // Resolved per paragraph and before it is restyled, since a selection may span several
        // styles and `apply_block` needs the old one to tell inline values apart.
        const Json previous = model::steps::style_definition(json_string(block_identity(block)), settings);
        apply_block(document, settings, block, spec, previous);
    }
    // Without a selection the caret takes the style's character format too, so text typed next
    // follows it.
    if (!cursor.hasSelection()) cursor.setCharFormat(model::char_format(run_values(spec)));
}

Json complete_definition(const QString& id, const Json& spec, const Json& settings) {
    return completed(id, spec, settings);
}

void apply_first_styling(QTextDocument& document, const Json& settings, const std::vector<QTextBlock>& blocks,
                         const Json& spec) {
    // A null previous style is enough here: with `first_styling` no inline key is collected, so it
    // is never read.
    for (const QTextBlock& block : blocks) apply_block(document, settings, block, spec, null_json(), true);
}

// Returns the merged registry and rewrites the style references of `blocks` in place; storing the
// registry is left to the caller. If `blocks` is not an array or `incoming` not an object, the
// registry comes back without additions.
Json pasted_registry(const Json& settings, Json& blocks, const Json& incoming) {
    Json registry = style_registry(settings);
    // Maps each incoming reference to the id chosen for it, so paragraphs sharing a conflicting
    // style end up with one new style, not one each.
    std::map<std::string, std::string> targets;
    if (!blocks.is_array() || !incoming.is_object()) return registry;
    for (Json& block : blocks) {
        if (!block.is_object() || !block.contains("paragraph") || !block["paragraph"].is_object()) continue;
        Json& paragraph = block["paragraph"];
        const Json& style_id = json_member(paragraph, "styleId", null_json());
        const std::string reference =
            to_std(model::steps::style_identity(!style_id.is_null() ? style_id : json_member(paragraph, "style", null_json())));
        // A reference without an incoming definition leaves the paragraph as it is.
        if (!incoming.contains(reference)) continue;
        std::string target;
        if (const auto met = targets.find(reference); met != targets.end()) {
            target = met->second;
        } else {
            // Completed before the comparison, so values left out of the incoming definition do
            // not count as a conflict merely for being absent.
            Json definition = completed(to_qstring(reference), incoming[reference], settings);
            target = reference;
            if (registry.contains(reference) && registry[reference] != definition) {
                // A conflicting definition becomes a new custom style under the same display name.
                target = "custom-" + to_std(uid());
                // Completed again because a definition is resolved for a given id. If an incoming
                // "heading1" differs from the registry's, it is stored under the new custom id and
                // the existing "heading1" stays as it was.
                definition = completed(to_qstring(target), definition, settings);
            }
            registry[target] = definition;
            targets[reference] = target;
        }
        // Id and display name are set together, so both point to the same registry entry.
        paragraph["styleId"] = target;
        paragraph["style"] = registry[target]["displayName"];
    }
    return registry;
}

}  // namespace evrelle::editor
