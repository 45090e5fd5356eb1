#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <variant>

namespace evrelle::service {

struct ServiceOptions {
    QString data_dir;
    QString certificate_path;
    QString key_path;
    QByteArray api_key;
    QHostAddress listen{QHostAddress::LocalHost};
    quint16 port = 0;
    int refresh_reuse_seconds = 60;
    bool verify_at_sign_up = false;
    bool test_faults = false;
    int report_daily_limit = 50;
    // Set for "--data DIR --grant-admin EMAIL": grant and exit instead of serving.
    QString grant_admin;
};

// Whether this build accepts --test-faults (only the test build does).
bool test_faults_available();

// The command line without the program's name; a refusal is one line naming the fault.
std::variant<ServiceOptions, QString> parse_options(const QStringList& arguments);

inline constexpr const char* USAGE =
    "usage: evrelle-service --data DIR --cert PEM --key PEM --api-key KEY [--listen ADDR] [--port N]\n"
    "                       [--refresh-reuse-seconds N] [--report-daily-limit N]\n"
    "                       [--verify-at-sign-up] [--test-faults]\n"
    "       evrelle-service --data DIR --grant-admin EMAIL\n";

}  // namespace evrelle::service
