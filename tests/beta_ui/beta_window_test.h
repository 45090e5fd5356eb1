#pragma once
// Windows with the hub and the beta pages installed, whose account factory finds a real service
// of the test build, and a signed-in window with its reader controller over a journal in its data
// folder.
#include "author_hub/hub/hub_plugins.h"
#include "author_hub/hub/hub_window.h"
#include "beta/ui/dashboard_page.h"
#include "reader_integration/ui/reader_controller.h"
#include "shell/main_window.h"
#include "support/service/data_folder.h"
#include "support/service/test_service.h"
#include "support/window/window_test.h"
#include "workspace/workspace_plugins.h"

#include <QDir>
#include <QPromise>

namespace evrelle::beta::window_testing {

inline Json ready_profile(bool verified = true) {
    return Json{{"account",
                 {{"accountId", "acct-1"},
                  {"emailVerified", verified},
                  {"termsAcceptance", {{"acceptedAt", "2026-01-02T03:04:05+00:00"}}}}}};
}

template <class T>
QFuture<T> ready(T value) {
    QPromise<T> promise;
    promise.start();
    promise.addResult(std::move(value));
    promise.finish();
    return promise.future();
}

class BetaWindowTest : public test_support::WindowTest<test_support::ScriptedPrompts> {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_TRUE(service.running());
        QDir().mkpath(data_folder.app_folder() + QStringLiteral("/service"));
        evrelle::testing::write_bytes(data_folder.app_folder() + QStringLiteral("/service/accounts.json"),
                                      QByteArray::fromStdString(service.accounts_config().dump()));
        workspace::install(registry);
        author_hub::install(registry);
        install(registry);
    }

    // A window whose account is signed in (verified or not), with its reader controller, whose
    // timer is stopped.
    shell::MainWindow& signed_in_window(bool verified = true) {
        shell::MainWindow& made = make_window();
        window = &made;
        author_hub::refresh_author_access(made, ready_profile(verified));
        auto controller = std::make_unique<reader::ReaderController>(
            made, std::make_unique<reader::ReaderStore>(QDir(data()).filePath(QStringLiteral("reader"))));
        controller->timer().stop();
        store = &controller->store();
        made.set_reader_controller(std::move(controller));
        return made;
    }

    shell::MainWindow* window = nullptr;
    const reader::ReaderStore* store = nullptr;
    evrelle::testing::ScopedDataFolder data_folder;
    evrelle::testing::TestService service{evrelle::testing::TestServiceOptions{true, 60, {}}};
};

}  // namespace evrelle::beta::window_testing
