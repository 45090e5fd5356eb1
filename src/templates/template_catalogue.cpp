/*
 * Reads a JSON catalogue into Template records and builds the small JSON entries their content is
 * made of. read_catalogue checks size and syntax, then passes each record to read_template, which
 * resolves presets, checks category and notice, and sends the content items through content_entry.
 * Problems found in the records travel as Damaged and leave read_catalogue as an Error naming the
 * file, so one bad template rejects the whole catalogue. TEMPLATES keeps the first successful
 * result for the rest of the run.
 */
#include "templates/template_catalogue.h"

#include "common/error.h"
#include "common/paths.h"
#include "templates/table_recipes.h"

#include <QFile>
#include <algorithm>
#include <string>

namespace evrelle::workspace::templates {

// The overrides are stored even when empty, so entries built on this one have a `paragraph`
// member.
Json paragraph(const QString& text, const QString& style, const Json& overrides) {
    return {{"text", to_std(text)}, {"style", to_std(style)}, {"paragraph", overrides}};
}

Json heading(const QString& text) { return paragraph(text, QStringLiteral("heading1")); }

Json bullet(const QString& text, const QString& group) {
    Json entry = paragraph(text);
    entry["list_group"] = to_std(group);
    entry["list_style"] = "bullet";
    return entry;
}

// Steps share the one fixed group `directions`; unlike bullets they cannot be split into separate
// groups.
Json step(const QString& text) {
    Json entry = paragraph(text);
    entry["list_group"] = "directions";
    entry["list_style"] = "number";
    return entry;
}

Json scene_break() {
    Json entry = paragraph(QString(), QStringLiteral("scene"));
    entry["type"] = "sceneBreak";
    return entry;
}

QString catalogue_path() { return asset_path(QStringLiteral("templates/catalogue.json")); }

namespace {

// Far above the shipped file; a larger one is not a catalogue and is not read into memory.
constexpr qint64 MAX_CATALOGUE_BYTES = 4 * 1024 * 1024;

// Thrown inside the reader only; `read_catalogue` adds the file name.
struct Damaged {
    // A fragment without a full stop: `fail` in read_catalogue sets it after a colon and ends the
    // sentence.
    QString reason;
};

[[noreturn]] void damaged(const QString& reason) { throw Damaged{reason}; }

// A missing or null member throws when required and gives an empty text otherwise. A member of
// another type throws even when optional, and an empty string passes, so callers check for that
// themselves.
QString text(const Json& object, const char* key, bool required = true) {
    const Json& value = json_member(object, key, null_json());
    if (value.is_string()) return json_text(value);
    if (required || !value.is_null()) damaged(QStringLiteral("\"%1\" must be a text").arg(QLatin1String(key)));
    return {};
}

Json object_member(const Json& object, const char* key) {
    const Json& value = json_member(object, key, null_json());
    if (value.is_null()) return Json::object();
    if (!value.is_object()) damaged(QStringLiteral("\"%1\" must be a record").arg(QLatin1String(key)));
    return value;
}

// A record given inline or by the name of a preset of `presets`.
Json preset_or_record(const Json& entry, const char* key, const Json& presets) {
    const Json& value = json_member(entry, key, null_json());
    // A string is looked up among the presets, so "settings": "plain" takes the catalogue's
    // settings.plain. The preset must itself be a record; a name pointing to another name is
    // refused.
    if (value.is_string()) {
        const Json& preset = json_member(presets, value.get<std::string>(), null_json());
        if (!preset.is_object()) damaged(QStringLiteral("unknown preset \"%1\"").arg(json_text(value)));
        return preset;
    }
    return object_member(entry, key);
}

// The kinds are tried in a fixed order, so an entry with both `table` and `text` becomes a table.
// `paragraph` is checked first and must be a record even for kinds that do not use it.
Json content_entry(const Json& entry) {
    if (!entry.is_object()) damaged(QStringLiteral("a content entry must be a record"));
    const Json overrides = object_member(entry, "paragraph");
    if (entry.contains("table")) {
        std::vector<QString> arguments;
        const Json& given = json_member(entry, "arguments", null_json());
        if (!given.is_null() && !given.is_array()) damaged(QStringLiteral("table arguments must be a list"));
        if (given.is_array())
            for (const Json& argument : given) {
                if (!argument.is_string()) damaged(QStringLiteral("table arguments must be texts"));
                arguments.push_back(json_text(argument));
            }
        const QString name = text(entry, "table");
        auto recipe = table_recipe(name, arguments);
        // Also reached when the name is known but the recipe does not take these arguments.
        if (!recipe) damaged(QStringLiteral("unknown table recipe \"%1\"").arg(name));
        return std::move(*recipe);
    }
    if (entry.contains("heading")) {
        Json made = heading(text(entry, "heading"));
        // heading() takes no overrides, so its empty record is replaced afterwards.
        made["paragraph"] = overrides;
        return made;
    }
    if (entry.contains("bullet")) {
        const QString group = text(entry, "group", false);
        return bullet(text(entry, "bullet"), group.isEmpty() ? QStringLiteral("bullets") : group);
    }
    if (entry.contains("step")) return step(text(entry, "step"));
    // Only the key's presence counts; its value is not read.
    if (entry.contains("sceneBreak")) return scene_break();
    if (entry.contains("text")) {
        const QString style = text(entry, "style", false);
        return paragraph(text(entry, "text"), style.isEmpty() ? QStringLiteral("normal") : style, overrides);
    }
    damaged(QStringLiteral("a content entry of no known kind"));
}

Template read_template(const Json& entry, const Json& catalogue) {
    if (!entry.is_object()) damaged(QStringLiteral("a template must be a record"));
    Template made;
    made.id = text(entry, "id");
    made.name = text(entry, "name");
    made.category = text(entry, "category");
    made.description = text(entry, "description");
    // text() lets empty strings through, so the two members that must not be empty are checked
    // here.
    if (made.id.isEmpty() || made.name.isEmpty()) damaged(QStringLiteral("a template without id or name"));
    if (std::none_of(CATEGORIES.begin(), CATEGORIES.end(),
                     [&](const char* category) { return made.category == QLatin1String(category); }))
        damaged(QStringLiteral("unknown category of \"%1\"").arg(made.id));
    made.settings = preset_or_record(entry, "settings", object_member(catalogue, "settings"));
    made.styles = preset_or_record(entry, "styles", object_member(catalogue, "styles"));
    // Each style must be a record of its own; the values inside `settings` are not checked here.
    for (const auto& [id, style] : made.styles.items())
        if (!style.is_object()) damaged(QStringLiteral("style \"%1\" must be a record").arg(to_qstring(id)));
    const QString notice = text(entry, "notice", false);
    // The catalogue holds the name of the notice, not its wording; any other non-empty name is
    // refused.
    if (notice == QLatin1String("SUBMISSION_NOTICE"))
        made.notice = QString::fromUtf8(SUBMISSION_NOTICE);
    else if (!notice.isEmpty())
        damaged(QStringLiteral("unknown notice \"%1\"").arg(notice));
    const Json& content = json_member(entry, "content", null_json());
    // Missing content is allowed and leaves the template's list empty.
    if (!content.is_null() && !content.is_array()) damaged(QStringLiteral("\"content\" must be a list"));
    if (content.is_array())
        for (const Json& item : content) made.content.push_back(content_entry(item));
    return made;
}

}  // namespace

std::vector<Template> read_catalogue(const QString& path) {
    const auto fail = [&path](const QString& reason) {
        // The two-argument arg() fills both places in one pass, so a "%2" inside the path is not
        // replaced by the reason.
        return Error(QStringLiteral("The template catalogue %1 cannot be used: %2.").arg(path, reason));
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw fail(QStringLiteral("the file is missing or cannot be read"));
    if (file.size() > MAX_CATALOGUE_BYTES) throw fail(QStringLiteral("the file is too large"));
    // The read is bounded too, so memory use stays limited if the file grows after the size check.
    const QByteArray bytes = file.read(MAX_CATALOGUE_BYTES + 1);
    const std::optional<Json> catalogue = parse_json(bytes);
    if (!catalogue || !catalogue->is_object()) throw fail(QStringLiteral("the file is not a JSON record"));
    try {
        if (json_member(*catalogue, "version", null_json()) != Json(1)) damaged(QStringLiteral("unknown version"));
        const Json& entries = json_member(*catalogue, "templates", null_json());
        if (!entries.is_array() || entries.empty()) damaged(QStringLiteral("no templates"));
        std::vector<Template> templates;
        for (const Json& entry : entries) {
            Template made = read_template(entry, *catalogue);
            // Ids must be unique across the whole file, whatever the category.
            for (const Template& earlier : templates)
                if (earlier.id == made.id) damaged(QStringLiteral("template \"%1\" appears twice").arg(made.id));
            templates.push_back(std::move(made));
        }
        return templates;
    } catch (const Damaged& problem) {
        throw fail(problem.reason);
    }
}

const std::vector<Template>& TEMPLATES() {
    // C++ runs this initialiser under a lock, so threads calling together share one read, and the
    // returned reference stays valid until the program exits.
    static const std::vector<Template> catalogue = read_catalogue(catalogue_path());
    return catalogue;
}

}  // namespace evrelle::workspace::templates
