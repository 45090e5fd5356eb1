// Paragraph-style commands of `pmqtool edit`, and the personal style library.
#include "editor/core/editing_core.h"
#include "pmqtool.h"

#include "common/error.h"
#include "common/json_writer.h"
#include "editor/core/style_commands.h"
#include "editor/paged_editor.h"
#include "model/storage/style_library.h"

namespace evrelle::pmqtool {
namespace {

// Runs paragraph-style edits on an open editor, and a separate library command on a folder of
// saved styles. Edit handlers reach the editor's style commands through styles() and index their
// arguments without checking the size, so the count in each registration has to match the highest
// index used plus one. Definitions on both routes go through spec_of, which throws an Error
// quoting the text if it does not parse, but looks at syntax alone and not at the fields.
Json spec_of(const QString& text) {
    std::optional<Json> spec = parse_json(text.toUtf8());
    if (!spec) throw Error(QStringLiteral("The style definition is not JSON: %1").arg(text));
    return *spec;
}

// The reference points into the context's editor, so it must not be kept beyond it.
editor::StyleCommands& styles(EditContext& context) { return context.editor.core().styles(); }

// A missing id prints as empty text, the same as an empty one.
void print_id(const std::optional<QString>& id) { print(id.value_or(QString()).toUtf8()); }

const RegisterEdit edit_apply{{"apply", "apply NAME", 1, [](EditContext& c, const QStringList& a) {
    styles(c).apply(a[0]);
}}};
const RegisterEdit edit_change{{"change", "change NAME SPEC", 2, [](EditContext& c, const QStringList& a) {
    styles(c).change_definition(a[0], spec_of(a[1]));
}}};
const RegisterEdit edit_update{{"update", "update", 0, [](EditContext& c, const QStringList&) {
    styles(c).update_to_selection();
}}};
// This edit and duplicate are the two that also pass the context's library along and print an id.
const RegisterEdit edit_create{{"create", "create NAME", 1, [](EditContext& c, const QStringList& a) {
    print_id(styles(c).create_from_selection(a[0], c.library));
}}};
const RegisterEdit edit_duplicate{{"duplicate", "duplicate NAME NEWNAME", 2, [](EditContext& c, const QStringList& a) {
    print_id(styles(c).duplicate(a[0], a[1], c.library));
}}};
const RegisterEdit edit_apply_saved{{"apply-saved", "apply-saved SPEC", 1, [](EditContext& c, const QStringList& a) {
    styles(c).apply_saved(spec_of(a[0]));
}}};
const RegisterEdit edit_rename{{"rename", "rename NAME NEWNAME", 2, [](EditContext& c, const QStringList& a) {
    styles(c).rename(a[0], a[1]);
}}};
const RegisterEdit edit_delete{{"delete", "delete NAME", 1, [](EditContext& c, const QStringList& a) {
    styles(c).delete_style(a[0]);
}}};

constexpr const char* LIBRARY_USAGE = "library DIR list|save SPEC|delete ID";

const Register library_command{{"library", LIBRARY_USAGE, [](const QStringList& args) {
    // A first check only, since list needs two arguments and the other actions three. Each branch
    // tests its exact count, so "DIR list extra" or "DIR save" alone falls through to the usage
    // error.
    if (args.size() < 2) usage_error(LIBRARY_USAGE);
    model::StyleLibrary library(args[0]);
    const QString action = args[1];
    if (action == QLatin1String("list") && args.size() == 2) {
        JsonStyle style = JsonStyle::indented(2);
        // Keys keep the order they have in the value from read().
        style.sort_keys = false;
        print(QByteArray::fromStdString(write_json(library.read(), style)));
    } else if (action == QLatin1String("save") && args.size() == 3) {
        library.save(spec_of(args[2]));
    } else if (action == QLatin1String("delete") && args.size() == 3) {
        library.remove(args[2]);
    } else {
        usage_error(LIBRARY_USAGE);
    }
    return 0;
}}};

}  // namespace
}  // namespace evrelle::pmqtool
