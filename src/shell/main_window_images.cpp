// Inserting a picture file into the active manuscript.
#include "common/error.h"
#include "editor/paged_editor.h"
#include "shell/main_window.h"
#include "editor/core/image_commands.h"


namespace evrelle::shell {

namespace {
constexpr const char* IMAGE_FILTER =
    "Images (*.png *.jpg *.jpeg *.webp);;PNG Images (*.png);;JPEG Images (*.jpg *.jpeg);;WebP Images (*.webp)";
}  // namespace

void MainWindow::insert_image() {
    editor::PagedEditor* active = editor();
    // With no editor, or a read-only one, the command ends before the dialog opens, so no file is
    // picked that could not be inserted.
    if (!active || active->read_only()) return;
    const std::optional<QString> path =
        prompts().open_file_name(this, QStringLiteral("Insert Image"), QString::fromLatin1(IMAGE_FILTER));
    if (!path) return;
    try {
        // Focus returns to the page only after a successful insertion; anything derived from
        // std::exception skips that step and ends in the warning below, with the error's own text.
        active->core().images().insert_image(*path);
        active->setFocus();
    } catch (const std::exception& error) {
        prompts().message(this, {QMessageBox::Warning, QStringLiteral("Insert Image"),
                                 QStringLiteral("Evrelle could not insert that image.\n\n") + error_text(error),
                                 {}, {}, QMessageBox::Ok, QMessageBox::Ok});
    }
}

}  // namespace evrelle::shell
