#pragma once
// Windows with the hub and the beta pages installed, whose account factory finds a real service
// of the test build, and a signed-in window with its reader controller over a journal in its data
// folder.
#include "author_hub/hub/hub_plugins.h"
#include "author_hub/hub/hub_window.h"
#include "beta/ui/dashboard_page.h"
#include "reader_integration/ui/reader_controller.h"
#include "shell/author_hub_hooks.h"
#include "shell/main_window.h"
#include "support/window/author_profile.h"
#include "support/service_window/service_window_test.h"
#include "workspace/workspace_plugins.h"

#include <QDir>
#include <QPromise>

namespace evrelle::beta::window_testing {

inline Json ready_profile(bool verified = true) { return evrelle::testing::signed_in_profile(verified); }

template <class T>
QFuture<T> ready(T value) {
    QPromise<T> promise;
    promise.start();
    promise.addResult(std::move(value));
    promise.finish();
    return promise.future();
}

class BetaWindowTest : public test_support::ServiceWindowTest {
protected:
    void SetUp() override {
        ServiceWindowTest::SetUp();
        workspace::install(registry);
        author_hub::install(registry);
        install(registry);
    }

    // A window whose account is signed in (verified or not), with its reader controller, whose
    // timer is stopped.
    shell::MainWindow& signed_in_window(bool verified = true) { return signed_in_window(ready_profile(verified)); }
    shell::MainWindow& signed_in_window(const Json& profile) {
        shell::MainWindow& made = make_window();
        window = &made;
        author_hub::refresh_author_access(made, profile);
        auto controller = std::make_unique<reader::ReaderController>(
            made, std::make_unique<reader::ReaderStore>(QDir(data()).filePath(QStringLiteral("reader"))));
        controller->timer().stop();
        store = &controller->store();
        made.set_reader_controller(std::move(controller));
        return made;
    }

    // From now on the account dialog only counts its openings in `account_dialogs`.
    void count_account_dialogs() {
        registry.edit<shell::AccountHooks>().show_account = [this](QWidget&, const QString&, bool) {
            ++account_dialogs;
            return std::optional<Json>();
        };
    }

    reader::ReaderController* reader_controller() const {
        return dynamic_cast<reader::ReaderController*>(window->reader_integration());
    }

    shell::MainWindow* window = nullptr;
    const reader::ReaderStore* store = nullptr;
    int account_dialogs = 0;
};

}  // namespace evrelle::beta::window_testing
