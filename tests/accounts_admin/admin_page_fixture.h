#pragma once
// The administrators' page against a real evrelle-service of the test build: a data folder of the
// test's own holding the administrator's stored login, scripted prompts, and accounts written
// straight into the service's store.

#include "accounts/account_client.h"
#include "accounts/admin/admin_page.h"
#include "common/json.h"
#include "support/prompts/scripted_prompts.h"
#include "support/service/test_service.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTableWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace evrelle::testing {

class AdminPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        had_data_home_ = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        data_home_ = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", data_root_.path().toUtf8());
        ASSERT_TRUE(service.running());
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
        QDir().mkpath(folder + QStringLiteral("/service"));
        QFile settings(folder + QStringLiteral("/service/accounts.json"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(QByteArray::fromStdString(service.accounts_config().dump()));
        settings.close();
        accounts::EvrelleAccountClient client = accounts::account_client();
        admin_id = json_text(client.sign_in(QStringLiteral("admin@example.com"), QStringLiteral("Admin-pass-1"), true)["account"],
                             "accountId");
        ASSERT_EQ(service.grant_admin(QStringLiteral("admin@example.com")), 0);
        page = std::make_unique<accounts::admin::AdminPage>(prompts, [this] { return granted; });
        page->resize(1100, 900);
        service.reset();
    }

    void TearDown() override {
        page.reset();
        if (had_data_home_) qputenv("XDG_DATA_HOME", data_home_);
        else qunsetenv("XDG_DATA_HOME");
    }

    void sql(const std::string& text) const {
        SQLite::Database database(QDir(service.data_dir()).filePath(QStringLiteral("service.sqlite")).toStdString(),
                                  SQLite::OPEN_READWRITE, 10000);
        database.exec(text);
    }

    // Accounts "bulk-0001"… named "Bulk 0001"…, joined one second apart.
    void add_accounts(int count, const char* roles = "[\"USER\",\"READER\"]") const {
        sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count) +
            ") INSERT INTO accounts(id, email, password_hash, email_verified, status, roles, display_name, created_at) "
            "SELECT printf('bulk-%04d', i), printf('bulk%04d@example.com', i), 'x', 1, 'active', '" + roles +
            "', printf('Bulk %04d', i), printf('2024-01-01T00:%02d:%02d+00:00', i / 60, i % 60) FROM n");
    }

    // Lets the pending request, and any chain it starts, end and apply.
    void settle() const { ASSERT_TRUE(QTest::qWaitFor([this] { return !page->pending(); }, 20000)); }

    // The requests the service saw since the last reset whose path starts with `prefix`.
    std::vector<Json> requests(const QString& prefix) {
        std::vector<Json> seen;
        for (const Json& request : service.requests()) {
            if (json_text(request, "target").startsWith(prefix)) seen.push_back(request);
        }
        return seen;
    }

    // Searches for `text` and opens the first row.
    void open_account(const QString& text) {
        page->query->setText(text);
        page->reset_search();
        settle();
        ASSERT_GE(page->results->rowCount(), 1);
        page->select_account(0);
        settle();
        ASSERT_TRUE(page->data.has_value());
    }

    QTemporaryDir data_root_;
    QByteArray data_home_;
    bool had_data_home_ = false;
    TestService service;
    test_support::ScriptedPrompts prompts;
    bool granted = true;
    QString admin_id;
    std::unique_ptr<accounts::admin::AdminPage> page;
};

}  // namespace evrelle::testing
