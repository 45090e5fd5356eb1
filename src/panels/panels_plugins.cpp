#include "panels/panels_plugins.h"

#include "editor/attachments.h"
#include "panels/page_rulers.h"
#include "panels/table_controls.h"

namespace evrelle::panels {

void install(Registry& registry) {
    editor::Attachments& attachments = registry.edit<editor::Attachments>();
    attachments.ruler = [](editor::PagedEditor& editor) -> QWidget* { return new PageRuler(editor); };
    attachments.vertical_ruler = [](editor::PagedEditor& editor) -> QWidget* { return new VerticalPageRuler(editor); };
    attachments.tables = [](editor::PagedEditor& editor) -> editor::TableCommands* { return new TableControls(editor); };
}

}  // namespace evrelle::panels
