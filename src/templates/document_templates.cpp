/*
 * Turns a template into a fresh document record. Settings come first, then the styles are
 * completed from them, and only then are the expanded entries made into blocks, because each
 * block's paragraph and character values are looked up in those finished styles. Validation comes
 * last, so an Error thrown there reaches the caller instead of a half-checked record.
 */
#include "templates/document_templates.h"

#include "common/clock.h"
#include "common/error.h"
#include "common/ids.h"
#include "model/record/style_registry.h"
#include "templates/table_recipes.h"

#include <map>
#include <string>

namespace evrelle::workspace::templates {

model::ProjectRecord create_document(const QString& template_id) {
    if (template_id == QLatin1String(TABLE_FIXTURE_ID)) return build_document(invoice_template());
    for (const Template& candidate : TEMPLATES())
        if (candidate.id == template_id) return build_document(candidate);
    throw Error(QStringLiteral("Unknown document template: ") + template_id);
}

model::ProjectRecord build_document(const Template& source) {
    model::ProjectRecord project = model::new_project(QStringLiteral("document"));
    for (const auto& [key, value] : source.settings.items()) project.settings[key] = value;
    // A blank template is exactly a new document: no styles are written.
    if (source.content.empty()) return project;

    project.settings["styles"] = source.styles;
    // The registry is computed from settings that already hold the template's own styles, so this
    // must follow the line above and come before the definitions are looked up in the loop.
    project.settings["styles"] = model::styles::registry(project.settings);
    project.settings["stylesVersion"] = 2;

    // Read once, so all blocks of the document carry the same creation time.
    const QString stamp = now();
    std::map<std::string, std::string> list_ids;  // group name -> list id, per document
    for (const Json& entry : expand(source.content)) {
        const Json definition = model::styles::definition(json_member(entry, "style", null_json()), project.settings);
        Json block = {{"id", to_std(uid())},
                      {"type", entry.contains("type") ? entry["type"] : Json("paragraph")},
                      {"created", to_std(stamp)}};
        Json paragraph_values = definition["paragraph"];
        // The entry's own values are laid over the style's key by key; keys it doesn't name keep
        // the style's value.
        for (const auto& [key, value] : json_member(entry, "paragraph", null_json()).items())
            paragraph_values[key] = value;
        block["paragraph"] = std::move(paragraph_values);
        if (block["type"] == "sceneBreak") {
            block["runs"] = Json::array();
        } else {
            Json run = Json::object();
            for (const char* key : model::styles::CHAR_KEYS) run[key] = json_member(definition, key, null_json());
            // Text that is missing or not a string becomes an empty run, so the block still
            // carries its character values.
            run["text"] = json_member(entry, "text", null_json()).is_string() ? entry["text"] : Json("");
            block["runs"] = Json::array({std::move(run)});
        }
        for (const char* key : {"tableCell", "tableSpec"})
            if (entry.contains(key)) block[key] = entry[key];
        if (entry.contains("tableCell")) project.manifest["schemaVersion"] = 2;
        if (entry.contains("list_group")) {
            // The map lookup inserts an empty id for a group met for the first time, which is then
            // filled; later entries of the group reuse it and so join the same list.
            std::string& id = list_ids[entry["list_group"].get<std::string>()];
            if (id.empty()) id = to_std(uid());
            block["list"] = {{"id", id}, {"level", 1}, {"style", entry["list_style"]}};
        }
        project.blocks.push_back(std::move(block));
    }
    model::validate(project);
    return project;
}

}  // namespace evrelle::workspace::templates
