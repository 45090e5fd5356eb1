#pragma once

// The author's own templates: native packages in the "templates" folder of the application data
// folder, marked by a `userTemplate` manifest entry. A template is never opened as a working
// file; every document made from it gets an identity of its own first.

#include "model/record/project.h"

#include <QString>
#include <vector>

namespace evrelle::workspace::templates {

inline constexpr const char* USER_TEMPLATE_CATEGORY = "MY TEMPLATES";
inline constexpr const char* USER_TEMPLATE_PREFIX = "user:";
inline constexpr int MAX_TEMPLATE_NAME = 100;
inline constexpr int MAX_TEMPLATE_DESCRIPTION = 280;

struct UserTemplate {
    // USER_TEMPLATE_PREFIX followed by the template's UUID.
    QString id;
    QString name;
    QString description;
    // The package file.
    QString path;
    QString category = QString::fromLatin1(USER_TEMPLATE_CATEGORY);
    QString notice;
    bool is_user_template = true;
    // True when the template holds at least one block.
    bool has_content = false;
};

// The templates folder of `location`, made with its parents when missing. Throws Error when it
// cannot be made.
QString template_directory(const QString& location);

// Saves a copy of `project` as a new template and leaves `project` as it was. The name and
// description are whitespace-normalised and checked before anything is written. The copy loses
// what belongs to the manuscript's working life (notes, snapshots, goals, editing copies, import
// source) and any book or edition identity, and gets a new identity; without content it keeps no
// blocks and only the pictures its master pages use. Throws Error.
UserTemplate save_user_template(const QString& location, const model::ProjectRecord& project, const QString& name,
                                const QString& description = {}, bool include_content = true);

// The valid templates of the folder, sorted by case-folded name. Never fails: a file that does not
// load or carries no valid template entry is left out.
std::vector<UserTemplate> list_user_templates(const QString& location);

// A new, unsaved document from the template with that id. Throws Error "Unknown user template"
// for an id without the prefix, an invalid-identifier Error when the rest is no UUID (any spelling
// of a UUID names the file of its lower-case hyphenated form), and the package reader's Error when
// the file is missing or damaged.
model::ProjectRecord create_user_document(const QString& location, const QString& template_id);

}  // namespace evrelle::workspace::templates
