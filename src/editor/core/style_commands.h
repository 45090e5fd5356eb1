#pragma once

#include "common/json.h"

#include <QString>
#include <memory>
#include <optional>

namespace evrelle::model {
class StyleLibrary;
}
namespace evrelle::model::styles {
class StyleEditor;
}

namespace evrelle::editor {

class EditingCore;

// The paragraph-style commands on the manuscript: the model's style operations with this core as
// their editor. Each is one undo step; a read-only core ignores them. Name and library errors are
// raised as Error before anything changes, for the dialog that called to show.
class StyleCommands {
public:
    explicit StyleCommands(EditingCore& core);
    ~StyleCommands();

    // This core as the editor the model's style operations work on (Enter after a heading, paste,
    // the Apply Style menu).
    model::styles::StyleEditor& editor();

    void apply(const QString& name);
    void change_definition(const QString& ident, const Json& spec);
    void update_to_selection();
    Json selection_definition();
    std::optional<QString> create_from_selection(const QString& name, model::StyleLibrary* library = nullptr);
    std::optional<QString> duplicate(const QString& ident, const QString& name, model::StyleLibrary* library = nullptr);
    void apply_saved(const Json& spec);
    void rename(const QString& ident, const QString& name);
    void delete_style(const QString& ident);

    // Copies a changed document registry into the project's settings; every contents change runs it.
    void sync_registry();
    // A new project is installed: the next synchronisation copies whatever the document holds.
    void forget_registry_key();

private:
    class CoreEditor;
    std::unique_ptr<CoreEditor> editor_;
};

}  // namespace evrelle::editor
