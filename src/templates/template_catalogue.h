#pragma once

// The built-in document templates: their record and the catalogue they are read from. The
// catalogue is data shipped under assets/templates; the table recipes it names stay code.

#include "common/json.h"

#include <QString>
#include <array>
#include <vector>

namespace evrelle::workspace::templates {

// The gallery's tab order.
inline constexpr std::array<const char*, 4> CATEGORIES{"EVERYDAY", "SCHOOL", "BUSINESS", "AUTHOR"};

inline constexpr const char* SUBMISSION_NOTICE =
    "Submission requirements vary. Always check the agent, editor, contest, or publisher's guidelines before "
    "submitting.";

// One built-in starting point. `content` holds entries: paragraph entries {`text`, `style`,
// `paragraph`}, list entries (adding `list_group` and `list_style`), scene breaks (adding `type`)
// and table entries {`table`: recipe}.
struct Template {
    QString id;
    QString name;
    QString category;
    QString description;
    // Entries that replace those of a new document's settings.
    Json settings = Json::object();
    // Partial style definitions by style id.
    Json styles = Json::object();
    Json content = Json::array();
    QString notice;
};

// ---- content entries ----
Json paragraph(const QString& text, const QString& style = QStringLiteral("normal"),
               const Json& overrides = Json::object());
Json heading(const QString& text);
Json bullet(const QString& text, const QString& group = QStringLiteral("bullets"));
Json step(const QString& text);
Json scene_break();

// The catalogue file the program ships.
QString catalogue_path();

// Reads a catalogue file into templates, in its order. Throws Error naming the file when it is
// missing, unreadable or not a catalogue; never anything else.
std::vector<Template> read_catalogue(const QString& path);

// The built-in templates in catalogue order, read from `catalogue_path` once (a failed read is
// tried again at the next call). Throws Error as `read_catalogue`.
const std::vector<Template>& TEMPLATES();

}  // namespace evrelle::workspace::templates
