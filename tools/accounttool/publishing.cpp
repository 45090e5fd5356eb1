/*
 * Carries out the publishing commands: each action splits its own arguments, checks their number
 * and hands them to the publish functions. Files and JSON options are read here and turned into
 * values first, so a bad one throws before the publish function starts. Bad arguments throw
 * UsageError and an unreadable file throws Error, which the tool reports differently. The result
 * is one Json value, a plain text for some actions and an object for others.
 */
#include "publishing.h"

#include "accounts/account_client.h"
#include "arguments.h"
#include "calls.h"
#include "common/atomic_file.h"
#include "common/digest.h"
#include "common/error.h"
#include "common/file_error.h"
#include "common/json_value_error.h"
#include "common/storage/zip.h"
#include "publish/client/failure_reason.h"
#include "publish/client/publishing_client.h"

#include <QFile>
#include <cerrno>
#include <cstdio>

using namespace evrelle;
using namespace evrelle::accounts;

namespace accounttool {

namespace {

QByteArray read_file(const QString& path) {
    QFile file(path);
    // An Error, not a UsageError: the tool then prints the system's message without the usage
    // text.
    if (!file.open(QIODevice::ReadOnly)) throw Error(QStringLiteral("Could not read %1: %2").arg(path, file.errorString()));
    return file.readAll();
}

Json json_file(const QString& path) {
    const std::optional<Json> value = parse_json(read_file(path));
    // Valid JSON of another kind, such as a list, is refused as well.
    if (!value || !value->is_object()) throw UsageError{path + QStringLiteral(" is not a JSON object")};
    return *value;
}

// An option holding one JSON value; null when absent.
Json json_option(const Options& options, const QString& name) {
    // The caller therefore cannot tell an absent option from one given as null.
    if (!options.values.contains(name)) return nullptr;
    const std::optional<Json> value = parse_json(options.values[name].toStdString());
    if (!value) throw UsageError{name + QStringLiteral(" is not JSON")};
    return *value;
}

// The manifest inside a reading edition.
Json manifest_of(const QByteArray& package) {
    const evrelle::zip::Archive archive = evrelle::zip::Archive::open_memory(package);
    for (const evrelle::zip::Entry& entry : archive.entries()) {
        // The whole entry name is compared, so a manifest.json inside a folder of the archive does
        // not match.
        if (entry.name != "manifest.json") continue;
        const std::optional<Json> manifest = parse_json(archive.read(entry), 32);
        // An entry that does not parse, or is not an object, is passed over, and the search ends
        // in the error below if no other fits.
        if (manifest && manifest->is_object()) return *manifest;
    }
    throw UsageError{QStringLiteral("the package holds no readable manifest.json")};
}

// An error of each kind the failure texts tell apart, as the program's own code raises it.
QString reason(const Options& options) {
    // The caller has already checked for one or two positional arguments, so index 0 exists.
    // value(1) gives an empty text when TEXT is left out.
    const QString kind = options.positional[0];
    const QString text = options.positional.value(1);
    const QString operation = options.values.value(QStringLiteral("--operation"), QStringLiteral("prepare this publication"));
    const bool saved = options.flags.contains(QStringLiteral("--saved"));
    // Binds the operation and the saved flag once, so the cases below differ only in the error
    // they build.
    const auto explain = [&](const std::exception& error) { return publish::publishing_failure_reason(error, operation, saved); };
    // The first four kinds share one class and differ only in the errno code, so the code is what
    // tells them apart. EIO serves as a system error outside the three kinds that have a name of
    // their own.
    if (kind == u"permission") return explain(FileError(text, EACCES));
    if (kind == u"nospace") return explain(FileError(text, ENOSPC));
    if (kind == u"missing") return explain(FileError(text, ENOENT));
    if (kind == u"os") return explain(FileError(text, EIO));
    if (kind == u"type") return explain(JsonValueError(text));
    if (kind == u"other") return explain(Error(text));
    throw UsageError{QStringLiteral("KIND must be permission, nospace, missing, os, type or other")};
}

}  // namespace

Json publishing(const QStringList& arguments) {
    if (arguments.isEmpty()) throw UsageError{QStringLiteral("publishing needs an action")};
    const QString action = arguments[0];
    // Without the action, positional[0] is the first argument after it in all the blocks below.
    const QStringList rest = arguments.mid(1);
    if (action == u"reason") {
        const Options options = split(rest, {QStringLiteral("--saved")}, {QStringLiteral("--operation")});
        expect_count(options, 1, 2);
        return reason(options).toStdString();
    }
    if (action == u"fingerprint") {
        const Options options = split(rest, {}, {});
        expect_count(options, 1, 1);
        return publish::draft_fingerprint(json_file(options.positional[0])).toStdString();
    }
    if (action == u"url") {
        const Options options = split(rest, {}, {});
        expect_count(options, 2, 2);
        return publish::publication_url(account_client(), options.positional[0], options.positional[1]).toStdString();
    }
    if (action == u"load-draft") {
        const Options options = split(rest, {}, {});
        expect_count(options, 1, 1);
        EvrelleAccountClient client = account_client();
        return publish::load_draft(client, options.positional[0]);
    }
    if (action == u"save-draft") {
        const Options options = split(rest, {}, {QStringLiteral("--revision"), QStringLiteral("--version"),
                                                 QStringLiteral("--cover"), QStringLiteral("--account")});
        expect_count(options, 2, 2);
        std::optional<QByteArray> cover;
        // Read before the client is created, so a missing picture stops the command early. Without
        // --cover the optional stays empty, which differs from an empty file.
        if (options.values.contains(QStringLiteral("--cover"))) cover = read_file(options.values[QStringLiteral("--cover")]);
        std::optional<QString> account;
        if (options.values.contains(QStringLiteral("--account"))) account = options.values[QStringLiteral("--account")];
        EvrelleAccountClient client = account_client();
        // The draft, revision and version are parsed while the arguments are evaluated, so a
        // malformed one throws before save_draft is entered.
        return publish::save_draft(client, options.positional[0], json_file(options.positional[1]),
                                   json_option(options, QStringLiteral("--revision")),
                                   json_option(options, QStringLiteral("--version")), cover, account);
    }
    if (action == u"load-cover") {
        const Options options = split(rest, {}, {});
        expect_count(options, 3, 3);
        EvrelleAccountClient client = account_client();
        const QByteArray cover = publish::load_cover(client, options.positional[0], options.positional[1]);
        // Written after the cover has loaded, so a failed load leaves the output file untouched.
        write_file_atomically(options.positional[2], cover);
        // The hash is computed from the bytes received and not copied from the CHECKSUM argument,
        // so the two can be compared.
        return Json{{"checksum", sha256_hex(cover).toStdString()}, {"size", cover.size()}};
    }
    if (action == u"publish") {
        const Options options = split(rest, {QStringLiteral("--cancel")},
                                      {QStringLiteral("--operation"), QStringLiteral("--revision"),
                                       QStringLiteral("--base-version"), QStringLiteral("--base-number")});
        expect_count(options, 2, 2);
        // These two are options in form but required, and split cannot enforce that. The test
        // comes before the package is read.
        if (!options.values.contains(QStringLiteral("--operation")) || !options.values.contains(QStringLiteral("--revision"))) {
            throw UsageError{QStringLiteral("publish needs --operation and --revision")};
        }
        const QByteArray package = read_file(options.positional[1]);
        const Json manifest = manifest_of(package);
        // The ID typed must match the one in the package's manifest, so a package cannot go out
        // under another publication's ID. The test runs before a client exists.
        if (json_text(manifest, "publicationId") != options.positional[0]) {
            throw UsageError{QStringLiteral("the package belongs to publication ") + json_text(manifest, "publicationId")};
        }
        // Starts as true because toLongLong sets it only when --base-number is given; the default
        // of 0 must pass the test below.
        bool ok = true;
        const qint64 base_number = options.values.contains(QStringLiteral("--base-number"))
                                       ? options.values[QStringLiteral("--base-number")].toLongLong(&ok)
                                       : 0;
        if (!ok) throw UsageError{QStringLiteral("--base-number must be a whole number")};
        EvrelleAccountClient client = account_client();
        // Taken from profile() and not from the cached profile. If the answer has no account, the
        // lookup goes on with null.
        const QString account_id = json_text(json_member(client.profile(), "account", null_json()), "accountId");
        // Copied into the callback below, which gives the same answer each time it is asked: with
        // --cancel it says yes from the first time on.
        const bool cancel = options.flags.contains(QStringLiteral("--cancel"));
        // The stage names go to stderr, which leaves stdout with the single JSON line of the
        // result.
        return publish::publish(
            client, account_id, package, manifest, Json::object(), options.values[QStringLiteral("--operation")],
            json_option(options, QStringLiteral("--revision")), json_option(options, QStringLiteral("--base-version")), base_number,
            [](const QString& stage) { std::fprintf(stderr, "%s\n", qPrintable(stage)); }, [cancel] { return cancel; });
    }
    throw UsageError{QStringLiteral("unknown publishing action ") + action};
}

}  // namespace accounttool
