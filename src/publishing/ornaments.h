#pragma once
// The ornament catalogue an edition chooses from, and the opening letter of a paragraph with the
// run splitting its drop cap needs.
#include "common/json.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

namespace evrelle::publishing {

struct Ornament {
    const char* id;
    const char* label;
};
// The 23 drawn ornaments, in the order the design choices list them.
extern const std::vector<Ornament> ORNAMENTS;
// Chapter ornaments drawn as text; "None" is no ornament.
extern const QStringList TEXT_ORNAMENTS;
// Scene-break styles; "Whitespace" has no ornament of its own and shows `SCENE_MARK`.
extern const QStringList SCENE_STYLES;
// The mark of a scene break without an ornament, in print and in the EPUB.
inline const QString SCENE_MARK = QStringLiteral("* * *");
// Characters that may stand before a drop-cap initial.
extern const QString OPENING_QUOTES;

bool is_ornament_id(const QString& id);
// The artwork of a drawn ornament, below the installation's assets; nothing for other ids.
std::optional<QString> ornament_path(const QString& id);

// The initial letter (start, end) in code points, or nothing.
std::optional<std::pair<int, int>> opening_span(const QString& text);

// Runs before and from a code-point offset of their joined text; copies keep their other keys,
// and runs with empty text appear in neither list.
std::pair<Json, Json> split_runs(const Json& runs, qint64 end);

}  // namespace evrelle::publishing
