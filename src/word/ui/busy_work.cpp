#include "word/ui/busy_work.h"

#include "shell/command_registry.h"
#include "shell/main_window.h"

#include <QProgressDialog>
#include <QTimer>
#include <memory>

namespace evrelle::word {

void wait_busy(shell::MainWindow& window, const QString& title, const QString& label, const std::function<bool()>& finished) {
    auto dialog = std::make_unique<QProgressDialog>(&window);
    dialog->setLabelText(label);
    dialog->setWindowTitle(title);
    dialog->setCancelButton(nullptr);
    dialog->setRange(0, 0);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setMinimumDuration(0);
    auto* timer = new QTimer(dialog.get());
    timer->setInterval(30);
    QObject::connect(timer, &QTimer::timeout, dialog.get(),
                     shell::guarded(QStringLiteral("Working"), [&finished, &dialog] {
                         if (finished()) dialog->accept();
                     }));
    timer->start();
    window.prompts().run(*dialog);
    timer->stop();
}

}  // namespace evrelle::word
