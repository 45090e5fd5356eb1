/*
 * Turns the command line into ServiceOptions, or into one sentence that says why it was refused.
 * Arguments are read from left to right: three flags stand alone, the other names take the next
 * argument as their value, and the first mistake ends the parse. Rules that span several options
 * wait until after the loop, so the order of the arguments does not matter to them. Two kinds of
 * run pass: a server with certificate, key and API key, and an admin grant, which needs none of
 * these.
 */
#include "service/options.h"

namespace evrelle::service {

// Fixed when the program is built. parse_options asks it so that a build without the faults
// refuses the test options instead of ignoring them.
bool test_faults_available() {
#ifdef EVRELLE_TEST_FAULTS
    return true;
#else
    return false;
#endif
}

// The caller must check which alternative it got; a QString is the refusal. An option given twice
// keeps its last value, except --proxy-from, which collects.
std::variant<ServiceOptions, QString> parse_options(const QStringList& arguments) {
    ServiceOptions options;
    bool have_api_key = false;
    for (qsizetype index = 0; index < arguments.size(); ++index) {
        const QString& name = arguments[index];
        if (name == QLatin1String("--verify-at-sign-up")) {
            options.verify_at_sign_up = true;
            continue;
        }
        if (name == QLatin1String("--rotate-signing-key")) {
            options.rotate_signing_key = true;
            continue;
        }
        if (name == QLatin1String("--test-faults")) {
            if (!test_faults_available()) return QStringLiteral("--test-faults exists only in the test build");
            options.test_faults = true;
            continue;
        }
        // A name added here needs its own branch below: the last `else` stores the value as
        // grant_admin, so a listed name without a branch would end up there.
        static const QStringList WITH_VALUE{QStringLiteral("--data"), QStringLiteral("--cert"), QStringLiteral("--key"),
                                            QStringLiteral("--api-key"), QStringLiteral("--listen"), QStringLiteral("--port"),
                                            QStringLiteral("--refresh-reuse-seconds"), QStringLiteral("--report-daily-limit"),
                                            QStringLiteral("--grant-admin"), QStringLiteral("--database"),
                                            QStringLiteral("--max-connections"), QStringLiteral("--idle-seconds"),
                                            QStringLiteral("--request-seconds"), QStringLiteral("--max-body-bytes-in-flight"),
                                            QStringLiteral("--proxy-from"), QStringLiteral("--test-max-try-delay"),
                                            QStringLiteral("--database-connect-seconds"),
                                            QStringLiteral("--database-statement-seconds"), QStringLiteral("--io-threads")};
        if (!WITH_VALUE.contains(name)) return QStringLiteral("unknown argument %1").arg(name);
        // Tested before the value is taken, so the refusal names the build even when the value is
        // missing as well.
        if (name == QLatin1String("--test-max-try-delay") && !test_faults_available())
            return QStringLiteral("--test-max-try-delay exists only in the test build");
        if (index + 1 >= arguments.size()) return QStringLiteral("%1 needs a value").arg(name);
        // Steps over the value too, so the loop goes on at the next name.
        const QString value = arguments[++index];
        // The conversions give 0 for a text that is no number, and some options accept 0; this
        // flag tells "0" from "abc".
        bool number_ok = false;
        if (name == QLatin1String("--data")) {
            options.data_dir = value;
        } else if (name == QLatin1String("--database")) {
            // An empty value fails here as well, so an empty `database` after the loop means the
            // option was not given.
            if (!value.startsWith(QLatin1String("postgresql://")) && !value.startsWith(QLatin1String("postgres://")))
                return QStringLiteral("--database needs a postgresql:// connection URI");
            options.database = value;
        } else if (name == QLatin1String("--cert")) {
            options.certificate_path = value;
        } else if (name == QLatin1String("--key")) {
            options.key_path = value;
        } else if (name == QLatin1String("--api-key")) {
            options.api_key = value.toUtf8();
            have_api_key = true;
        } else if (name == QLatin1String("--listen")) {
            if (!options.listen.setAddress(value)) return QStringLiteral("--listen needs an IP address, not %1").arg(value);
        } else if (name == QLatin1String("--port")) {
            // Checked as uint before it is narrowed, since 65536 as a quint16 would become 0. Port
            // 0 itself is accepted, and port_given tells a port from the command line apart from
            // the default.
            const uint port = value.toUInt(&number_ok);
            if (!number_ok || port > 65535) return QStringLiteral("--port needs a number from 0 to 65535");
            options.port = quint16(port);
            options.port_given = true;
        } else if (name == QLatin1String("--refresh-reuse-seconds")) {
            options.refresh_reuse_seconds = value.toInt(&number_ok);
            if (!number_ok || options.refresh_reuse_seconds < 0) {
                return QStringLiteral("--refresh-reuse-seconds needs a number of seconds");
            }
        } else if (name == QLatin1String("--test-max-try-delay")) {
            options.max_try_delay_seconds = value.toInt(&number_ok);
            if (!number_ok || options.max_try_delay_seconds < 1) return QStringLiteral("%1 needs a number from 1").arg(name);
        } else if (name == QLatin1String("--database-connect-seconds") || name == QLatin1String("--database-statement-seconds")) {
            // Both options share one range; the conditional below chooses the field that the
            // assignment writes to.
            const int number = value.toInt(&number_ok);
            if (!number_ok || number < 1 || number > 3600) return QStringLiteral("%1 needs a number from 1 to 3600").arg(name);
            (name == QLatin1String("--database-connect-seconds") ? options.database_connect_seconds
                                                                 : options.database_statement_seconds) = number;
        } else if (name == QLatin1String("--max-connections") || name == QLatin1String("--idle-seconds") ||
                   name == QLatin1String("--request-seconds")) {
            // The only upper bound is that of int: 3000000000 fails the conversion, while 0
            // converts and fails the lower limit.
            const int number = value.toInt(&number_ok);
            if (!number_ok || number < 1) return QStringLiteral("%1 needs a number from 1").arg(name);
            (name == QLatin1String("--max-connections") ? options.max_connections
             : name == QLatin1String("--idle-seconds")  ? options.idle_seconds
                                                        : options.request_seconds) = number;
        } else if (name == QLatin1String("--io-threads")) {
            options.io_threads = value.toInt(&number_ok);
            if (!number_ok || options.io_threads < 1 || options.io_threads > 64) {
                return QStringLiteral("--io-threads needs a number from 1 to 64");
            }
        } else if (name == QLatin1String("--max-body-bytes-in-flight")) {
            // Read as 64 bits, so a limit above the range of int, such as 4294967296, is accepted.
            options.max_body_bytes_in_flight = value.toLongLong(&number_ok);
            if (!number_ok || options.max_body_bytes_in_flight < 1) return QStringLiteral("%1 needs a number of bytes").arg(name);
        } else if (name == QLatin1String("--proxy-from")) {
            QString wrong;
            const std::optional<QList<Subnet>> subnets = parse_subnets(value, &wrong);
            if (!subnets) return QStringLiteral("--proxy-from needs addresses or prefixes such as 10.0.0.0/8, not \"%1\"").arg(wrong);
            // One value can name several subnets, and a repeated option adds its own to those
            // already collected.
            options.proxy_from += *subnets;
        } else if (name == QLatin1String("--report-daily-limit")) {
            options.report_daily_limit = value.toInt(&number_ok);
            if (!number_ok || options.report_daily_limit < 0) return QStringLiteral("--report-daily-limit needs a number of reports");
        } else {
            options.grant_admin = value;
        }
    }
    if (options.data_dir.isEmpty()) return QStringLiteral("--data is required");
    // An admin grant returns from this block, before the certificate, key and API key are asked
    // for.
    if (!options.grant_admin.isEmpty()) {
        // Counting shows that nothing else was given: --data and --grant-admin with their values
        // make 4 arguments, --database with its value makes 6. With --port 443 added the count is
        // 6 without a database or 8 with one, and both are refused.
        if (arguments.size() != (options.database.isEmpty() ? 4 : 6))
            return QStringLiteral("--grant-admin takes only --data and --database besides");
        return options;
    }
    if (options.certificate_path.isEmpty() || options.key_path.isEmpty()) return QStringLiteral("--cert and --key are required");
    // The flag catches a missing option, and the second test one that was given with an empty
    // value.
    if (!have_api_key || options.api_key.isEmpty()) return QStringLiteral("--api-key is required");
    return options;
}

}  // namespace evrelle::service
