/*
 * Frames a step's dialog and wires the buttons that leave it. Both Back and "Save && Exit" run the
 * step's capture callback first, so what follows works with the captured input.
 */
#include "publish/check_steps/check_look.h"

#include "publish/draft_store.h"
#include "publish/publish_look.h"
#include "publish/step_base.h"
#include "publish/wizard_steps.h"

#include <QFont>
#include <QPushButton>
#include <QVBoxLayout>

namespace evrelle::publish {

void frame_step_dialog(StepDialog& dialog, const QString& title, QWidget* content) {
    dialog.setWindowTitle(title);
    dialog.setModal(true);
    dialog.setFont(QFont(QStringLiteral("Inter"), 10));
    dialog.setMinimumWidth(400);
    dialog.resize(1120, 850);
    // A dialog with another kind of layout keeps its own margins and stretch.
    if (auto* outer = qobject_cast<QVBoxLayout*>(dialog.layout())) {
        outer->setContentsMargins(24, 22, 24, 20);
        outer->setSpacing(16);
        outer->setStretchFactor(dialog.body(), 1);
    }
    place_step_content(dialog, content);
    dialog.back_button()->setMinimumWidth(100);
    dialog.save_exit_button()->setMinimumWidth(110);
    dialog.cancel_button()->setMinimumWidth(100);
    dialog.continue_button()->setMinimumWidth(110);
    dialog.continue_button()->setIcon(continue_icon());
    // Right-to-left direction puts the icon after the text.
    dialog.continue_button()->setLayoutDirection(Qt::RightToLeft);
}

std::function<void()> connect_back_and_save(StepDialog& dialog, shell::MainWindow& window, const QString& step,
                                            std::function<void()> capture, std::function<void()> back) {
    // The callbacks are copied because the parameters end with this call; the dialog is held by
    // reference.
    QObject::connect(dialog.back_button(), &QPushButton::clicked, &dialog, [&dialog, capture, back] {
        capture();
        back();
        dialog.reject();
    });
    // The returned function refers to the dialog and window, so it must not be called after either
    // is gone.
    std::function<void()> save = [&dialog, &window, step, capture] {
        capture();
        if (_persist_publication_draft(window, step, &dialog)) dialog.reject();
    };
    QObject::connect(dialog.save_exit_button(), &QPushButton::clicked, &dialog, save);
    return save;
}

}  // namespace evrelle::publish
