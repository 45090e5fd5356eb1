#include "reader_integration/ui/reader_plugins.h"

#include "common/error.h"
#include "common/registry.h"
#include "common/workers.h"
#include "reader_integration/cloud/cloud_delivery.h"
#include "reader_integration/cloud/cloud_purge.h"
#include "reader_integration/reader_service.h"
#include "reader_integration/reader_store.h"
#include "shell/command_registry.h"
#include "shell/main_window.h"
#include "shell/reader_controller.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>
#include <QTimer>

namespace evrelle::reader {

namespace {

const char* const UNAVAILABLE = "Reader unavailable";

// The journal, its service and the delivery scheduler, polled on the interface thread; passes run
// on the one worker "reader-snapshot". Lists no rows until the reader controller takes its place.
class DeliveryController : public shell::PlaceholderReaderController {
public:
    DeliveryController(shell::MainWindow& window, std::unique_ptr<ReaderStore> store)
        : window_(window), store_(std::move(store)), service_(*store_), delivery_(service_),
          worker_(QStringLiteral("reader-snapshot")) {
        delivery_.start();
        timer_.setInterval(READER_POLL_MS);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }
    ~DeliveryController() override { close(); }

    void close() override {
        if (closed_) return;
        closed_ = true;
        timer_.stop();
        worker_.shutdown();
        delivery_.stop();
    }

private:
    void poll() {
        try {
            delivery_.poll(worker_);
        } catch (const std::exception& failure) {
            if (QStatusBar* bar = window_.statusBar()) bar->showMessage(error_text(failure), READER_UNAVAILABLE_STATUS_MS);
        }
    }

    shell::MainWindow& window_;
    std::unique_ptr<ReaderStore> store_;
    ReaderService service_;
    CloudDelivery delivery_;
    WorkerPool worker_;
    QTimer timer_;
    bool closed_ = false;
};

void add_unavailable_menu(shell::MainWindow& window, const QString& error) {
    QMenuBar* bar = window.menuBar();
    auto* menu = new QMenu(QStringLiteral("&Reader"), &window);
    QAction* help = nullptr;
    for (QAction* action : bar->actions())
        if (action->menu() && action->text() == u"&Help") help = action;
    if (help)
        bar->insertMenu(help, menu);
    else
        bar->addMenu(menu);
    window.commands().action(menu, QString::fromLatin1(UNAVAILABLE), [&window, error] {
        QMessageBox box(QMessageBox::Warning, QString::fromLatin1(UNAVAILABLE),
                        QStringLiteral("Reader storage could not be opened. Existing data is retained.\n") + error,
                        QMessageBox::Ok, &window);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    });
    window.statusBar()->showMessage(QStringLiteral("Reader unavailable; manuscript editing remains available."),
                                    READER_UNAVAILABLE_STATUS_MS);
}

}  // namespace

std::unique_ptr<shell::ReaderController> install(shell::MainWindow& window) {
    std::unique_ptr<ReaderStore> store;
    try {
        store = std::make_unique<ReaderStore>(QDir(window.location()).filePath(QStringLiteral("reader")));
    } catch (const std::exception& failure) {
        // Nothing is repaired or replaced: the author's journal stays as it is for a later look.
        add_unavailable_menu(window, error_text(failure));
        return std::make_unique<shell::PlaceholderReaderController>();
    }
    return std::make_unique<DeliveryController>(window, std::move(store));
}

void install(Registry& registry) {
    shell::ReaderHooks& hooks = registry.edit<shell::ReaderHooks>();
    hooks.install = [](shell::MainWindow& window) { return install(window); };
    hooks.purge_local_workflows = [](const QString& location, const QString& account_id, const QString& request_id) {
        reset_reader_workflows(location, account_id, request_id);
    };
}

}  // namespace evrelle::reader
