// accounttool: the account client from the command line. Each command prints one JSON line and
// exits 0; an account failure or a value the program refuses prints {"error", "status", "retryAfter"}
// and exits 1; anything else (wrong arguments, a file error) prints text on stderr and exits 2.
#include "arguments.h"
#include "calls.h"
#include "publishing.h"

#include "accounts/account_client.h"
#include "accounts/account_error.h"
#include "accounts/reliability.h"
#include "author_hub/catalog.h"
#include "author_hub/preferences.h"
#include "common/json_writer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMap>
#include <QSet>
#include <QStringList>

#include <cmath>
#include <cstdio>

using namespace evrelle;
using namespace evrelle::accounts;

namespace {

// Printed whole on stderr when the command is missing, and again after the text of a UsageError.
// Other exceptions print their message alone, since their cause is not the way the command was
// typed.
const char* const USAGE =
    "usage: accounttool [--root DIR] COMMAND …\n"
    "  sign-in EMAIL PASSWORD [--create]\n"
    "  sign-out | token | profile | cached-profile\n"
    "  reset-password EMAIL\n"
    "  json PATH [--data JSON] [--form] [--auth] [--cap N] [--timeout S]\n"
    "  retry-after VALUE [--now ISO-8601]\n"
    "  retry-delay FAILURES [SECONDS]\n"
    "  failure-state STATUS|none|local\n"
    "  catalog register LOCATION PROJECT_ID TITLE [--path P] [--collection C] [--first-step]\n"
    "  catalog entries LOCATION [--collection C]\n"
    "  catalog owns LOCATION PROJECT_ID [--collection C]\n"
    "  preferences show | sync\n"
    "  preferences save-profile [--name T] [--bio T] [--website T] [--avatar-data T]\n"
    "  publishing url ID ACTION | fingerprint DRAFT.json | load-draft ID\n"
    "  publishing save-draft ID DRAFT.json [--revision JSON] [--version JSON] [--cover FILE.png] [--account ID]\n"
    "  publishing load-cover ID CHECKSUM OUT.png\n"
    "  publishing publish ID PACKAGE.pmr --operation UUID --revision JSON [--base-version JSON]\n"
    "                     [--base-number N] [--cancel]   (--cancel: the author asked to cancel)\n"
    "  publishing reason KIND [TEXT] [--operation TEXT] [--saved]\n"
    "                     KIND: permission, nospace, missing, os, type, other\n"
    "  call NAME [ARG…]   a request of the client, or money, product, support_amount,\n"
    "                     revenue_breakdown; each ARG one JSON value, null for none\n"
    "  --root DIR: the installation root the pricing catalog is read under\n";

using accounttool::expect_count;
using accounttool::Options;
using accounttool::split;
using accounttool::UsageError;

// Whole seconds become JSON integers, so 30.0 prints as 30 while 1.5 stays 1.5. The finite test
// comes first because a cast of infinity to int64 is undefined. The 9e15 bound lies just under
// 2^53, up to which a double holds each whole number exactly, and well inside the int64 range;
// larger values stay doubles.
Json seconds_value(double seconds) {
    if (std::isfinite(seconds) && seconds == std::floor(seconds) && std::fabs(seconds) < 9e15) return Json(std::int64_t(seconds));
    return Json(seconds);
}

// No delay prints as null, which keeps it apart from a delay of 0 seconds.
Json optional_seconds(const std::optional<double>& seconds) { return seconds ? seconds_value(*seconds) : Json(nullptr); }

template <typename J>
void print(const J& value) {
    // Value and newline go out in one write, and the flush hands the line over at once even when
    // stdout is a pipe and therefore fully buffered.
    std::fputs((write_json(value, JsonStyle::ordinary()) + "\n").c_str(), stdout);
    std::fflush(stdout);
}

double number_of(const QString& text, const QString& what) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value)) throw UsageError{what + QStringLiteral(" must be a number")};
    return value;
}

// The signed-in account as the cached profile knows it (no request), or none when signed out.
Json cached_account(EvrelleAccountClient& client) {
    const std::optional<Json> cached = client.cached_profile();
    // The tests run left to right: there must be a cache, then it must be an object, and only then
    // is its account looked up. A missing account reads as null here and fails is_object, so the
    // return below can index a key that is sure to exist. The empty object stands for signed out.
    if (!cached || !cached->is_object() || !json_member(*cached, "account", null_json()).is_object()) return Json::object();
    return (*cached)["account"];
}

// The hub's catalog and author preferences, in their own key order.
std::optional<OrderedJson> run_hub(const QString& command, const QStringList& arguments) {
    namespace catalog = author_hub::catalog;
    namespace preferences = author_hub::preferences;
    if (command == u"catalog") {
        if (arguments.isEmpty()) throw UsageError{QStringLiteral("catalog needs register, entries or owns")};
        const QString action = arguments[0];
        // mid(1) drops the action, so the counts below apply to what follows it. The option sets
        // are shared by all three actions; register is the one that reads --path and --first-step.
        const Options options = split(arguments.mid(1), {QStringLiteral("--first-step")},
                                      {QStringLiteral("--path"), QStringLiteral("--collection")});
        const QString collection = options.values.value(QStringLiteral("--collection"), QString::fromLatin1(catalog::FORMAT_PROJECTS));
        if (action == u"register") {
            expect_count(options, 3, 3);
            // Without --path, QMap::value hands over a null QString.
            catalog::register_project(options.positional[0], options.positional[1], options.positional[2],
                                      options.values.value(QStringLiteral("--path")), collection,
                                      options.flags.contains(QStringLiteral("--first-step")));
            return OrderedJson::object();
        }
        if (action == u"entries") {
            expect_count(options, 1, 1);
            OrderedJson listed = OrderedJson::array();
            for (const Json& record : catalog::entries(options.positional[0], collection)) listed.push_back(to_ordered(record));
            return listed;
        }
        if (action == u"owns") {
            expect_count(options, 2, 2);
            // The answer is a bare true or false, not an object.
            return OrderedJson(catalog::owns(options.positional[0], options.positional[1], collection));
        }
        throw UsageError{QStringLiteral("unknown catalog action ") + action};
    }
    if (command == u"preferences") {
        if (arguments.isEmpty()) throw UsageError{QStringLiteral("preferences needs show, save-profile or sync")};
        const QString action = arguments[0];
        const QStringList fields = {QStringLiteral("--name"), QStringLiteral("--bio"), QStringLiteral("--website"),
                                    QStringLiteral("--avatar-data")};
        // Each of the three actions parses the same four options, but save-profile alone reads
        // them.
        const Options options = split(arguments.mid(1), {}, QSet<QString>(fields.begin(), fields.end()));
        expect_count(options, 0, 0);
        EvrelleAccountClient client = account_client();
        // Read once from the cache, so the steps of one action all work for the same account. It
        // is an empty object when nobody is signed in.
        const Json account = cached_account(client);
        if (action == u"show") return preferences::load(account);
        if (action == u"save-profile") {
            Json edit = Json::object();
            // Paired with `fields` by index: --avatar-data at 3 becomes avatarData. A new option
            // has to go into both lists at the same position.
            const char* keys[] = {"name", "bio", "website", "avatarData"};
            for (qsizetype i = 0; i < fields.size(); ++i) {
                // An option that was not typed leaves its key out of the edit, whereas --name ""
                // puts in an empty text. That is how a field left alone differs from one that is
                // emptied.
                if (options.values.contains(fields[i])) edit[keys[i]] = to_std(options.values[fields[i]]);
            }
            preferences::save_profile(account, edit);
            return preferences::load(account);
        }
        if (action == u"sync") {
            OrderedJson result = OrderedJson::object();
            // The sync has to come before the load below, so that `pending` tells the state after
            // the attempt and not the one before it.
            result["profile"] = to_ordered(preferences::sync_profile(account, client));
            const Json stored = to_sorted(preferences::load(account));
            // A stored record without the key counts as not pending.
            result["pending"] = stored.value("profilePending", false);
            return result;
        }
        throw UsageError{QStringLiteral("unknown preferences action ") + action};
    }
    // Not a hub command: the empty optional lets run() try the remaining commands. An unknown
    // action of a known command throws above instead of getting here.
    return std::nullopt;
}

Json run_command(const QString& command, const QStringList& arguments);

// Picks the handler by the command's name: call first, then the hub commands, then publishing, and
// run_command for the rest, which also refuses unknown names. Results of type Json are converted
// so that main prints one type. `root` reaches call alone; the other commands take no notice of
// it.
OrderedJson run(const QString& root, const QString& command, const QStringList& arguments) {
    if (command == u"call") {
        if (arguments.isEmpty()) throw UsageError{QStringLiteral("call needs the name of an operation")};
        return accounttool::call(root, arguments.first(), arguments.mid(1));
    }
    if (std::optional<OrderedJson> answer = run_hub(command, arguments)) return *answer;
    if (command == u"publishing") return to_ordered(accounttool::publishing(arguments));
    return to_ordered(run_command(command, arguments));
}

// Commands with arguments of their own each split them in their own block. Those that take none
// share the single split further down.
Json run_command(const QString& command, const QStringList& arguments) {
    if (command == u"retry-after") {
        const Options options = split(arguments, {}, {QStringLiteral("--now")});
        expect_count(options, 1, 1);
        std::optional<QDateTime> now;
        if (options.values.contains(QStringLiteral("--now"))) {
            now = QDateTime::fromString(options.values[QStringLiteral("--now")], Qt::ISODateWithMs);
            // fromString reports a bad text by returning an invalid time, not by throwing, so it
            // has to be tested here. Without --now the optional stays empty.
            if (!now->isValid()) throw UsageError{QStringLiteral("--now must be an ISO-8601 time")};
        }
        return optional_seconds(retry_after(options.positional[0], now));
    }
    if (command == u"retry-delay") {
        const Options options = split(arguments, {}, {});
        expect_count(options, 1, 2);
        bool ok = false;
        // toInt refuses fractions and values beyond an int, so 2.5 and 3000000000 both end in the
        // usage error.
        const int failures = options.positional[0].toInt(&ok);
        if (!ok) throw UsageError{QStringLiteral("FAILURES must be a whole number")};
        // Stays empty when SECONDS is left out, which is different from giving 0.
        std::optional<double> server;
        if (options.positional.size() == 2) server = number_of(options.positional[1], QStringLiteral("SECONDS"));
        return seconds_value(retry_delay(failures, server));
    }
    if (command == u"failure-state") {
        const Options options = split(arguments, {}, {});
        expect_count(options, 1, 1);
        // The two words are tested before the number, as toInt would refuse them. `local` builds a
        // ValueError, `none` an AccountError without a status, and 404 an AccountError with status
        // 404; failure_state then names the state of that error.
        const QString& kind = options.positional[0];
        if (kind == u"local") return to_std(failure_state(ValueError(QStringLiteral("refused"))));
        if (kind == u"none") return to_std(failure_state(AccountError(QStringLiteral("failed"))));
        bool ok = false;
        const int status = kind.toInt(&ok);
        if (!ok) throw UsageError{QStringLiteral("STATUS must be a number, none or local")};
        return to_std(failure_state(AccountError(QStringLiteral("failed"), status)));
    }

    if (command == u"sign-in") {
        const Options options = split(arguments, {QStringLiteral("--create")}, {});
        expect_count(options, 2, 2);
        EvrelleAccountClient client = account_client();
        return client.sign_in(options.positional[0], options.positional[1], options.flags.contains(QStringLiteral("--create")));
    }
    if (command == u"reset-password") {
        const Options options = split(arguments, {}, {});
        expect_count(options, 1, 1);
        account_client().reset_password(options.positional[0]);
        return Json::object();
    }
    if (command == u"json") {
        const Options options = split(arguments, {QStringLiteral("--form"), QStringLiteral("--auth")},
                                      {QStringLiteral("--data"), QStringLiteral("--cap"), QStringLiteral("--timeout")});
        expect_count(options, 1, 1);
        std::optional<OrderedJson> data;
        if (options.values.contains(QStringLiteral("--data"))) {
            // Parsed into the ordered type, which keeps the members in the order they were typed.
            // An empty optional means that --data was not given.
            data = parse_ordered_json(to_std(options.values[QStringLiteral("--data")]));
            if (!data) throw UsageError{QStringLiteral("--data is not JSON")};
        }
        qint64 cap = DEFAULT_RESPONSE_CAP;
        if (options.values.contains(QStringLiteral("--cap"))) {
            bool ok = false;
            cap = options.values[QStringLiteral("--cap")].toLongLong(&ok);
            // 0 is accepted; negative numbers, fractions and numbers too large for 64 bits are
            // refused.
            if (!ok || cap < 0) throw UsageError{QStringLiteral("--cap must be a whole number of bytes")};
        }
        const double timeout = options.values.contains(QStringLiteral("--timeout"))
                                   ? number_of(options.values[QStringLiteral("--timeout")], QStringLiteral("--timeout"))
                                   : DEFAULT_TIMEOUT_SECONDS;
        // Data, cap and timeout have been checked by now, so a mistyped option ends the command
        // before a client exists.
        EvrelleAccountClient client = account_client();
        // Without --auth the token is a null QString, and _token() is not called at all.
        const QString token = options.flags.contains(QStringLiteral("--auth")) ? client._token() : QString();
        // PATH is joined to the endpoint by plain concatenation, with no slash put in between.
        return client._json(client.endpoint + options.positional[0], data, token, options.flags.contains(QStringLiteral("--form")),
                            timeout, cap);
    }
    // This runs before the name is looked at, so an unknown command with an extra argument reports
    // the wrong number of arguments, not the unknown command.
    const Options options = split(arguments, {}, {});
    expect_count(options, 0, 0);
    if (command == u"sign-out") {
        account_client().sign_out();
        return Json::object();
    }
    if (command == u"token") {
        // Proves an exchange works; a token is never printed.
        account_client()._token();
        // Reached when _token() did not throw; a failed exchange leaves as an exception and main
        // reports it.
        return Json::object();
    }
    if (command == u"profile") return account_client().profile();
    if (command == u"cached-profile") {
        const std::optional<Json> cached = account_client().cached_profile();
        return cached ? *cached : Json(nullptr);
    }
    throw UsageError{QStringLiteral("unknown command ") + command};
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The program's own names, so the tool uses the author's settings and vault.
    QCoreApplication::setApplicationName(QStringLiteral("Pagora"));
    QCoreApplication::setOrganizationName(QStringLiteral("Pagora"));
    QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.isEmpty()) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    QString root;
    if (arguments.first() == u"--root") {
        // --root needs its directory and a command after it, three arguments in all. `--root DIR`
        // alone has two and gets the usage text. The check also guarantees that takeFirst below
        // finds a command. --root is recognised in first place only; further on it belongs to the
        // command's own arguments.
        if (arguments.size() < 3) {
            std::fputs(USAGE, stderr);
            return 2;
        }
        arguments.removeFirst();
        root = arguments.takeFirst();
    }
    const QString command = arguments.takeFirst();
    try {
        // run() finishes before anything is printed, so a command that throws leaves no half
        // answer on stdout ahead of the failure line.
        print(run(root, command, arguments));
        return 0;
    } catch (const ValueError& error) {
        // Refused before anything was sent: reported like the service's refusals, without status.
        OrderedJson failure = OrderedJson::object();
        failure["error"] = to_std(error.message());
        // Both keys are written as null so that readers find the same three keys as in an account
        // failure.
        failure["status"] = nullptr;
        failure["retryAfter"] = nullptr;
        print(failure);
        return 1;
    } catch (const AccountError& error) {
        OrderedJson failure = OrderedJson::object();
        failure["error"] = to_std(error.message());
        // Null when the error carries no status.
        failure["status"] = error.status ? OrderedJson(*error.status) : OrderedJson(nullptr);
        failure["retryAfter"] = to_ordered(optional_seconds(error.retry_after));
        // Unlike the three keys above, this one is left out when the error has no operation state.
        if (error.operation_state) failure["operationState"] = to_std(*error.operation_state);
        print(failure);
        return 1;
    } catch (const UsageError& error) {
        // UsageError has no base class, so the std::exception handler below would not catch it.
        std::fprintf(stderr, "accounttool: %s\n%s", qPrintable(error.text), USAGE);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "accounttool: %s\n", qPrintable(error_text(error)));
    }
    // Both handlers that write to stderr fall through to here.
    return 2;
}
