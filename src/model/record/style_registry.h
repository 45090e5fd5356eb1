#pragma once

// Paragraph styles as plain data: the nine built-ins, style ids, complete definitions and the
// registry of a manuscript's settings. Nothing is cached: every call rebuilds its answer from the
// settings, so callers may call freely and never see a stale definition.

#include "common/json.h"

#include <QString>
#include <array>
#include <optional>
#include <vector>

namespace evrelle::model::styles {

inline constexpr std::array<const char*, 9> IDS{"normal",   "noSpacing", "heading1", "heading2", "heading3",
                                                "heading4", "heading5",  "heading6", "code"};
inline constexpr std::array<const char*, 9> NAMES{"Normal",    "No Spacing", "Heading 1", "Heading 2", "Heading 3",
                                                  "Heading 4", "Heading 5",  "Heading 6", "Code"};
// The built-in style of code: the monospace face, spaces as typed, left aligned, single spaced and
// kept on one page. Later subsystems (the Format editions, the Word reader) find code by this id.
inline constexpr const char* CODE_STYLE_ID = "code";
inline constexpr const char* CODE_STYLE_NAME = "Code";
// A run's character style is stored under this key; Code (the paragraph style's id, "code") is the
// one there is. Runs of older packages have no such key and are plain text.
inline constexpr const char* CHARACTER_STYLE_KEY = "characterStyle";
inline constexpr const char* CODE_CHARACTER_STYLE_NAME = "Code";
inline bool has_code_style(const Json& run) {
    return run.is_object() && json_member(run, CHARACTER_STYLE_KEY, null_json()) == Json(CODE_STYLE_ID);
}
// Code by its style or by its face: text set in the code face by hand is code too.
bool is_code_run(const Json& run);
inline constexpr std::array<const char*, 9> CHAR_KEYS{"font", "size",  "bold",  "italic",   "underline",
                                                      "strike", "vertical", "color", "highlight"};

// The style id a value names: a built-in display name (exact case) gives its id, null or ""
// gives "normal", any other value its text unchanged.
QString identity(const Json& value);
bool is_builtin(const Json& value);
// The style id of a block record: its paragraph's `styleId`, else its `style`, else "normal".
QString block_identity(const Json& block);
// The outline level a built-in style gives (1 to 6 for the headings), 0 for any other id.
int builtin_outline_level(const QString& id);

// The id a name, id or display name resolves to in `settings`: built-in names and ids, stored
// ids, then stored display names under full case folding (first in stored order).
QString resolve_identity(const Json& value, const Json& settings);

// A possibly partial definition completed under `id` (a deep copy: the result shares nothing).
Json normalized_spec(const Json& id, const Json& spec, const Json& settings);

// The built-in definition of `id` made from the settings' font and size (Normal's for other ids).
Json defaults(const QString& id, const Json& settings);

// The complete definition a name, id or display name resolves to; Normal's when nothing matches.
Json definition(const Json& name, const Json& settings);
// Its `outlineLevel` alone, without building the rest: callers that read only the level run once
// per paragraph.
Json outline_level(const Json& name, const Json& settings);

// The document's registry: the built-ins overlaid by their stored entries, then every stored
// custom entry that is a record, completed under its id.
Json registry(const Json& settings);

// The registry in the order style lists show it: built-ins in their order, then custom styles by
// case-folded display name (equal names in registry order).
std::vector<Json> style_entries(const Json& settings);

// The trimmed style name, or Error when it is empty, longer than 80 code points, or the display
// name of another style (compared under full case folding; the style `excluding` is skipped).
QString validate_name(const Json& settings, const QString& name, const std::optional<QString>& excluding = std::nullopt);

// Merges the incoming definitions that pasted block records reference into the registry of the
// settings and points the records at their targets: an identical definition is shared, a
// conflicting one becomes one new custom style per incoming id. Returns the merged registry.
Json pasted_registry(const Json& settings, Json& blocks, const Json& incoming);

}  // namespace evrelle::model::styles
