#include "panels/panels_plugins.h"

#include "panels/margin_notes.h"
#include "shell/notes_view.h"

namespace evrelle::panels {

void install(Registry& registry) {
    registry.edit<shell::NotesHooks>().make_notes_list = [](shell::MainWindow& window) -> shell::NotesView* {
        return new MarginNotes(window);
    };
}

}  // namespace evrelle::panels
