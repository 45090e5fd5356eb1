#pragma once
// A real evrelle-service of the test build for the hub's account work: accounts are verified at
// sign-up, and the program's own factory finds the service through a data folder of the test's own.

#include "accounts/account_client.h"
#include "support/service/data_folder.h"
#include "support/service/test_service.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>

namespace evrelle::testing {

class HubServiceTest : public ::testing::Test {
protected:
    explicit HubServiceTest(bool verified = true) : service_(TestServiceOptions{verified, 60, {}}) {}

    void SetUp() override {
        ASSERT_TRUE(service_.running());
        QDir().mkpath(data_.app_folder() + QStringLiteral("/service"));
        write_bytes(data_.app_folder() + QStringLiteral("/service/accounts.json"),
                    QByteArray::fromStdString(service_.accounts_config().dump()));
    }

    // Signs in (creating the account unless told otherwise) through the program's client; the
    // service's account record.
    Json sign_in(const QString& email, bool create = true) {
        accounts::EvrelleAccountClient client = accounts::account_client();
        client.sign_in(email, QStringLiteral("correct horse"), create);
        return client.profile()["account"];
    }

    // Whether the service saw a request whose target contains `part` since the last reset.
    bool saw_request(const QString& part) {
        const Json seen = service_.requests();
        if (!seen.is_array()) return false;
        for (const Json& request : seen) {
            if (json_text(request, "target").contains(part)) return true;
        }
        return false;
    }

    ScopedDataFolder data_;
    TestService service_;
};

}  // namespace evrelle::testing
