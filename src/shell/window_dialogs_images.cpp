// Inserting a picture file into the active manuscript.
#include "common/error.h"
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "shell/main_window.h"
#include "shell/window_dialogs.h"
#include "editor/core/image_commands.h"


namespace evrelle::shell {

namespace {
// Qt separates the filters by ";;" and offers the first one initially. The text is converted as
// Latin-1, so it must stay within that set.
constexpr const char* IMAGE_FILTER =
    "Images (*.png *.jpg *.jpeg *.webp);;PNG Images (*.png);;JPEG Images (*.jpg *.jpeg);;WebP Images (*.webp)";
}  // namespace

// Without an editor, on a read-only manuscript or after a cancelled file choice, it returns
// silently; only a failed insertion shows a message.
void WindowDialogs::insert_image() {
    editor::PagedEditor* active = window_.editor();
    if (!active || active->core().read_only()) return;
    const std::optional<QString> path =
        window_.prompts().open_file_name(&window_, QStringLiteral("Insert Image"), QString::fromLatin1(IMAGE_FILTER));
    if (!path) return;
    try {
        active->core().images().insert_image(*path);
        // Typing can go on at once after the file dialog. An exception skips this line.
        active->setFocus();
    } catch (const std::exception& error) {
        window_.prompts().message(&window_, {QMessageBox::Warning, QStringLiteral("Insert Image"),
                                 QStringLiteral("Evrelle could not insert that image.\n\n") + error_text(error),
                                 {}, {}, QMessageBox::Ok, QMessageBox::Ok});
    }
}

}  // namespace evrelle::shell
