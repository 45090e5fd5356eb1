#pragma once
// The account dialog in a real main window, against a real evrelle-service of the test build:
// a per-test data folder and settings store, scripted prompts that drive the terms review and the
// dialog, and a recording of every account change the windows were told about.

#include "accounts/account_client.h"
#include "accounts/ui/account_dialog.h"
#include "accounts/ui/accounts_plugins.h"
#include "common/json.h"
#include "common/paths.h"
#include "shell/author_hub_hooks.h"
#include "support/service/test_service.h"
#include "support/window/window_test.h"

#include <QByteArray>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <vector>

namespace evrelle::testing {

class AccountDialogTest : public test_support::WindowTest<> {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // The vault and the local service's settings go to a data folder of this test's own.
        had_data_home_ = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        data_home_ = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", data_root_.path().toUtf8());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_.path());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_.path());
        accounts::install(registry);
        registry.edit<shell::AuthorHubHooks>().refresh_author_access = [this](shell::MainWindow&,
                                                                             const std::optional<Json>& profile) {
            told.push_back(profile);
        };
    }

    void TearDown() override {
        WindowTest::TearDown();
        if (had_data_home_) qputenv("XDG_DATA_HOME", data_home_);
        else qunsetenv("XDG_DATA_HOME");
    }

    static QString app_folder() { return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation); }

    // The service for this test, started on first use; `verify_at_sign_up` as scripts/run starts it.
    TestService& service(bool verify_at_sign_up = true) {
        if (!service_) {
            service_ = std::make_unique<TestService>(TestServiceOptions{verify_at_sign_up});
            EXPECT_TRUE(service_->running());
            QDir().mkpath(app_folder() + QStringLiteral("/service"));
            QFile settings(app_folder() + QStringLiteral("/service/accounts.json"));
            EXPECT_TRUE(settings.open(QIODevice::WriteOnly));
            settings.write(QByteArray::fromStdString(service_->accounts_config().dump()));
        }
        return *service_;
    }

    // An account signed in on this computer as a stored login, with the terms accepted unless asked.
    void stored_login(const QString& email, bool accept_terms = true, bool consent = true) {
        accounts::EvrelleAccountClient client = accounts::account_client();
        client.sign_in(email, QStringLiteral("Stored-pass-1"), true);
        if (accept_terms) client.accept_terms();
        set_consent(consent);
        service().reset();
    }

    static bool consent() {
        return QSettings(QStringLiteral("Evrelle"), QStringLiteral("AccountConsent"))
            .value(QStringLiteral("terms/evrelle-terms-v1"))
            .toBool();
    }
    static void set_consent(bool on) {
        QSettings settings(QStringLiteral("Evrelle"), QStringLiteral("AccountConsent"));
        if (on) settings.setValue(QStringLiteral("terms/evrelle-terms-v1"), true);
        else settings.remove(QStringLiteral("terms/evrelle-terms-v1"));
    }

    // The vault files of the login and its profile cache that exist now.
    QStringList vault_files() const {
        return QDir(app_folder() + QStringLiteral("/accounts")).entryList({QStringLiteral("*.dat")}, QDir::Files);
    }

    // "METHOD target-without-query" of each request the service saw since the last call.
    std::vector<std::string> take_requests() {
        std::vector<std::string> seen;
        for (const Json& request : service().requests()) {
            std::string target = request["target"].get<std::string>();
            target = target.substr(0, target.find('?'));
            seen.push_back(request["method"].get<std::string>() + " " + target);
        }
        service().reset();
        return seen;
    }

    // The terms review: agreed to, or declined.
    void terms(bool agree) {
        prompts->steps[QStringLiteral("Review Evrelle Terms of Service")] = [this, agree](QDialog& dialog) {
            ++reviews;
            auto* box = dialog.findChild<QCheckBox*>();
            if (!agree) return int(QDialog::Rejected);
            box->setChecked(true);
            return int(QDialog::Accepted);
        };
    }
    // The account dialog, run by `script`; the result is the dialog's own.
    void account(std::function<void(accounts::AccountDialog&)> script) {
        prompts->steps[QStringLiteral("Your Evrelle account")] = [this, script](QDialog& shown) {
            ++dialogs;
            auto& dialog = dynamic_cast<accounts::AccountDialog&>(shown);
            script(dialog);
            return dialog.result();
        };
    }
    // Lets the pending request end and its result apply.
    static void settle(accounts::AccountDialog& dialog) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.pending(); }, 20000));
    }
    static void click(QPushButton* button) { button->click(); }

    std::optional<Json> open(bool return_authenticated = false) {
        shell::MainWindow& window = windows.empty() ? make_window() : *windows.front();
        return accounts::show_account(window, resource_root(), return_authenticated);
    }

    QTemporaryDir data_root_;
    QByteArray data_home_;
    bool had_data_home_ = false;
    QTemporaryDir settings_;
    std::unique_ptr<TestService> service_;
    std::vector<std::optional<Json>> told;
    int reviews = 0;
    int dialogs = 0;
};

}  // namespace evrelle::testing
