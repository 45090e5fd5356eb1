/*
 * Connects the main window with the template store in both directions: a gallery choice becomes a
 * new project record, and the current project becomes a user template. Both commands run a modal
 * dialog through the window's prompts and do nothing further unless it is accepted. They use
 * window.location() as the folder for user templates, so what one command saves is listed the next
 * time the other opens its gallery.
 */
#include "workspace/template_commands.h"

#include "common/error.h"
#include "model/mapping/record_snapshot.h"
#include "shell/form_dialog.h"
#include "shell/main_window.h"
#include "workspace/template_gallery.h"
#include "templates/document_templates.h"
#include "templates/user_templates.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>

namespace evrelle::workspace {

std::optional<shell::NewDocument> choose_document(shell::MainWindow& window) {
    TemplateGallery gallery(window.location(), &window);
    if (window.prompts().run(gallery) != QDialog::Accepted) return std::nullopt;
    // An accepted gallery can still have no current card, which ends like a cancel: the caller
    // gets no document.
    const std::optional<TemplateChoice> chosen = gallery.selected_template();
    if (!chosen) return std::nullopt;
    // The id alone does not say where to look, so is_user_template picks the source. An exception
    // from either call passes on to the caller.
    model::ProjectRecord project = chosen->is_user_template
                                       ? templates::create_user_document(window.location(), chosen->id)
                                       : templates::create_document(chosen->id);
    return shell::NewDocument{std::move(project), chosen->has_content};
}

void save_as_template(shell::MainWindow& window) {
    shell::FormDialog dialog(QStringLiteral("Save as Template"), &window);
    auto* name = new QLineEdit(&dialog);
    name->setMaxLength(templates::MAX_TEMPLATE_NAME);
    name->setPlaceholderText(QStringLiteral("My Template"));
    // The project's title is offered as the name, except when it is blank or exactly "Untitled";
    // then the field stays empty and shows its placeholder. The line edit cuts a title longer than
    // MAX_TEMPLATE_NAME.
    const QString title = json_text(window.project().manifest, "title").trimmed();
    if (!title.isEmpty() && title != QLatin1String("Untitled")) name->setText(title);
    auto* description = new QLineEdit(&dialog);
    description->setMaxLength(templates::MAX_TEMPLATE_DESCRIPTION);
    description->setPlaceholderText(QStringLiteral("Optional description"));
    auto* keep = new QCheckBox(QStringLiteral("Keep the current text and starter content"), &dialog);
    keep->setChecked(true);
    keep->setToolTip(QStringLiteral(
        "When unchecked, Evrelle keeps the document/page settings and styles but starts new documents blank."));
    dialog.form->addRow(QStringLiteral("Template name:"), name);
    dialog.form->addRow(QStringLiteral("Description:"), description);
    dialog.form->addRow(keep);
    dialog.prepare();
    if (window.prompts().run(dialog) != QDialog::Accepted) return;

    // Trimming comes before the test, so a name of spaces counts as empty, while "  Letter " is
    // saved as "Letter". The form is already closed by now: after the warning nothing is saved and
    // the command has to be started again.
    const QString chosen = name->text().trimmed();
    if (chosen.isEmpty()) {
        window.prompts().message(&window, {QMessageBox::Warning, QStringLiteral("Save as Template"),
                                           QStringLiteral("Enter a name for the template."), {}, {}, QMessageBox::Ok,
                                           QMessageBox::Ok});
        return;
    }
    // The snapshot is taken inside the try as well, so a std::exception from it is reported in the
    // same way as a failed save.
    try {
        templates::save_user_template(window.location(), window.snapshot().record(), chosen, description->text(),
                                      keep->isChecked());
    } catch (const std::exception& error) {
        window.prompts().message(&window, {QMessageBox::Critical, QStringLiteral("Template not saved"),
                                           QStringLiteral("Evrelle could not save this template.\n\n") + error_text(error),
                                           {}, {}, QMessageBox::Ok, QMessageBox::Ok});
        // Leaves here so that the success message below follows only a completed save.
        return;
    }
    window.prompts().message(&window, {QMessageBox::Information, QStringLiteral("Template saved"),
                                       chosen + QStringLiteral(" is now available under New Document → My Templates."),
                                       {}, {}, QMessageBox::Ok, QMessageBox::Ok});
}

}  // namespace evrelle::workspace
