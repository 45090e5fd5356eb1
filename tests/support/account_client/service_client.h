#pragma once
// A client of a real evrelle-service of the test build, built by the program's own factory: the
// service's settings lie where scripts/run writes them, in a data folder of the test's own.

#include "accounts/account_client.h"
#include "accounts/account_error.h"

#include "support/service/data_folder.h"
#include "support/service/test_service.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>

namespace evrelle::testing {

class ServiceClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service_.running());
        write_settings(service_.accounts_config());
    }

    void write_settings(const Json& config) {
        QDir().mkpath(data_.app_folder() + QStringLiteral("/service"));
        write_bytes(data_.app_folder() + QStringLiteral("/service/accounts.json"), QByteArray::fromStdString(config.dump()));
    }

    accounts::EvrelleAccountClient client() { return accounts::account_client(); }

    // Creates and signs in ann@example.com through the factory's client and forgets the requests
    // that took; gives the account id.
    QString sign_up_author() {
        accounts::EvrelleAccountClient session = client();
        const Json profile = session.sign_in(QStringLiteral("ann@example.com"), QStringLiteral("correct horse"), true);
        take_requests();
        return json_text(profile["account"], "accountId");
    }

    // Verifies the signed-in author's address with the code the service mailed.
    void verify_author_email() {
        client().send_verification();
        const ServiceAnswer answer =
            service_.identity(QStringLiteral("update"), Json{{"oobCode", service_.outbox_code(QStringLiteral("ann@example.com")).toStdString()}});
        ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
        take_requests();
    }

    // The requests the service saw since the last call, oldest first.
    Json take_requests() {
        Json seen = service_.requests();
        service_.reset();
        return seen.is_array() ? seen : Json::array();
    }

public:
    // The failure of `action` as the author would see it, with its status and wait.
    struct Failure {
        QString message;
        std::optional<int> status;
        std::optional<double> retry_after;
        bool operator==(const Failure&) const = default;
    };
    static Failure failure_of(const std::function<void()>& action) {
        try {
            action();
        } catch (const accounts::AccountError& error) {
            return {error.message(), error.status, error.retry_after};
        }
        return {QStringLiteral("(no error)"), std::nullopt, std::nullopt};
    }

protected:
    ScopedDataFolder data_;
    TestService service_;
};

inline void PrintTo(const ServiceClientTest::Failure& failure, std::ostream* out) {
    *out << '"' << failure.message.toStdString() << "\" status "
         << (failure.status ? std::to_string(*failure.status) : "none") << " retry "
         << (failure.retry_after ? std::to_string(*failure.retry_after) : "none");
}

}  // namespace evrelle::testing
