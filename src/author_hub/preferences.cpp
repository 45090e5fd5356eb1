/*
 * Keeps each account's preferences and author profile in a JSON file of its own and decides which
 * profile, name and picture to show. Reads go through read_object, which turns a failure into an
 * empty object, while writes merge into the stored object under the file's lock. An edited profile
 * is stored together with a profilePending flag, and while that flag is set author_profile prefers
 * the local copy; the name and the avatar follow, since both start from author_profile.
 * sync_profile uploads the pending copy and then settles the flag.
 */
#include "author_hub/preferences.h"

#include "accounts/account_client.h"
#include "author_hub/file_locks.h"
#include "author_hub/records.h"
#include "common/atomic_file.h"
#include "common/digest.h"
#include "common/images/pictures.h"
#include "common/json_writer.h"
#include "common/private_files.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QStandardPaths>
#include <array>

namespace evrelle::author_hub::preferences {

namespace {

// The fields save_profile writes; anything else in the profile it is given is dropped. A new
// profile field has to be added here, and to empty_profile if readers rely on finding it.
constexpr std::array<const char*, 4> PROFILE_KEYS = {"name", "bio", "website", "avatarData"};
// An avatar file the author chose long ago; anything bigger is no portrait.
constexpr qint64 MAX_AVATAR_FILE_BYTES = 64 * 1024 * 1024;

QString preferences_path(const Json& account) { return directory(account) + QLatin1Char('/') + QLatin1String(FILE_NAME); }

OrderedJson read_object(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return OrderedJson::object();
    const QByteArray bytes = file.readAll();
    std::optional<OrderedJson> parsed = parse_ordered_json(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    if (!parsed || !parsed->is_object()) return OrderedJson::object();
    parsed->erase("background");
    return *parsed;
}

// The caller holds the file's lock.
void merge_and_write(const Json& account, const OrderedJson& changes) {
    const QString folder = directory(account);
    if (!make_private_folder(folder)) throw Error(os_error(QStringLiteral("Could not create the folder"), folder));
    const QString path = preferences_path(account);
    // Read under the lock rather than passed in by the caller, so keys that an earlier holder of
    // the lock wrote are kept.
    OrderedJson merged = read_object(path);
    // The merge is shallow: a nested object such as authorProfile is replaced whole, not field by
    // field. With a=1, b=2 stored and b=3 in the changes, the file gets a=1, b=3.
    for (const auto& [key, value] : changes.items()) merged[key] = value;
    // read_object already took this key out of the stored object; erasing it again covers one that
    // arrives with the changes.
    merged.erase("background");
    const JsonStyle style{false, ", ", ": ", false, -1, false, true};
    write_file_atomically(path, QByteArray::fromStdString(write_json(merged, style)));
}

// Also the guard for sync_profile, which reads authorProfile from the stored object and
// dereferences the local profile without further checks once this has returned true.
bool pending_profile(const OrderedJson& stored) {
    // A flag without a profile (never written by the program) has nothing to upload.
    const auto flag = stored.find("profilePending");
    const auto profile = stored.find("authorProfile");
    return flag != stored.end() && flag->is_boolean() && flag->get<bool>() && profile != stored.end() &&
           profile->is_object();
}

std::optional<Json> object_member(const Json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_object()) return std::nullopt;
    return *found;
}

std::optional<Json> local_profile(const OrderedJson& stored) {
    const auto found = stored.find("authorProfile");
    if (found == stored.end() || !found->is_object()) return std::nullopt;
    return to_sorted(*found);
}

Json empty_profile() { return Json{{"avatarData", ""}, {"bio", ""}, {"name", ""}, {"website", ""}}; }

// Only a boolean false counts. A missing key, null or 0 gives false here, so an account without
// signedIn is not treated as signed out.
bool is_false(const Json& object, const char* key) {
    const auto found = object.is_object() ? object.find(key) : object.end();
    return object.is_object() && found != object.end() && found->is_boolean() && !found->get<bool>();
}

QString nonblank_text(const Json& object, const char* key) {
    if (!object.is_object()) return {};
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return {};
    return json_text(*found).trimmed();
}

// Halves rounding down, where plain division rounds towards zero: -51 gives -26, not -25. circular
// passes zero or negative values when the scaled picture overhangs the circle's square.
int floor_half(int value) { return value >= 0 ? value / 2 : -((-value + 1) / 2); }

QImage circular(const QImage& source, int size) {
    QImage result(size, size, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    // Expanding makes the picture cover the whole square, with the longer side overhanging. A 400
    // by 200 source at size 100 becomes 200 by 100 and is drawn at x = -50, y = 0, so the middle
    // part shows.
    const QImage scaled = source.scaled(size, size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(0, 0, size, size);
    painter.setClipPath(circle);
    painter.drawImage(floor_half(size - scaled.width()), floor_half(size - scaled.height()), scaled);
    painter.end();
    return result;
}

}  // namespace

QString directory(const Json& account) {
    // Trimming only decides whether a value counts as blank, in which case the next identity is
    // tried; the trimmed text itself is not what gets hashed.
    QString identity = nonblank_text(account, "accountId").isEmpty() ? QString() : json_text(account, "accountId");
    if (identity.isEmpty() && !nonblank_text(account, "email").isEmpty()) identity = json_text(account, "email");
    if (identity.isEmpty()) identity = QStringLiteral("signed-out");
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    // The hash gives a fixed-length name of hex digits, so a slash or other special character in
    // an id or email cannot change the path.
    return base + QStringLiteral("/author-preferences/") + QString::fromLatin1(sha256_hex(identity.toUtf8()));
}

OrderedJson load(const Json& account) { return read_object(preferences_path(account)); }

void save(const Json& account, const OrderedJson& changes) {
    // Held until the function returns, which makes the read, merge and replacement one step for
    // everyone who takes this lock.
    const auto lock = lock_file(preferences_path(account));
    merge_and_write(account, changes);
}

Json author_profile(const Json& account) {
    const OrderedJson stored = load(account);
    const std::optional<Json> local = local_profile(stored);
    const std::optional<Json> remote = object_member(account, "authorProfile");
    // While an edit waits for upload the service still has the older profile, and preferring that
    // would make the edit seem lost.
    const bool local_first = exactly_true(to_sorted(stored), "profilePending") || exactly_true(account, "offline");
    if (local_first) return local ? *local : remote ? *remote : empty_profile();
    return remote ? *remote : local ? *local : empty_profile();
}

QString dashboard_name(const Json& account, const Json& publications) {
    const Json profile = author_profile(account);
    for (const QString& name : {nonblank_text(profile, "name"), nonblank_text(account, "displayName"), nonblank_text(account, "name")}) {
        if (!name.isEmpty()) return name;
    }
    // Without a name in the profile or account, the publications decide, but only when they agree.
    // Two records by "Ann" give "Ann"; one by "Ann" and one by "Bo" give an empty name. The
    // comparison is case sensitive.
    QStringList names;
    if (publications.is_array()) {
        for (const Json& record : publications) {
            if (!record.is_object() || !record.contains("author")) continue;
            const Json& author = record["author"];
            const QString name = author.is_object() ? nonblank_text(author, "name")
                                 : author.is_string() ? json_text(author).trimmed() : QString();
            if (!name.isEmpty() && !names.contains(name)) names.append(name);
        }
    }
    return names.size() == 1 ? names.first() : QString();
}

QImage avatar_pixmap(const Json& account, int size) {
    if (size <= 0 || json_text(account, "accountId").isEmpty() || is_false(account, "signedIn")) return {};
    const Json profile = author_profile(account);
    QImage source;
    // The key's presence selects the source: an empty avatarData means no picture and does not
    // fall back to the avatar file path.
    if (profile.is_object() && profile.contains("avatarData")) {
        const QString data = json_text(profile["avatarData"]);
        if (data.isEmpty()) return {};
        // The picture is stored as a data URL, so the Base64 text starts after the first comma.
        // Text without a comma, or with malformed Base64, gives a null image.
        const qsizetype comma = data.indexOf(QLatin1Char(','));
        if (comma < 0) return {};
        const auto bytes = QByteArray::fromBase64Encoding(data.mid(comma + 1).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!bytes || bytes.decoded.isEmpty()) return {};
        source = pictures::decode_service_picture(*bytes, size).image;
    } else {
        const QString path = json_text(to_sorted(load(account)), "avatar");
        if (path.isEmpty()) return {};
        const pictures::FileRules rules{MAX_AVATAR_FILE_BYTES, {"png", "jpeg", "webp", "bmp"}, size};
        source = pictures::decode_file(path, rules).image;
    }
    if (source.isNull()) return {};
    return circular(source, size);
}

void save_profile(const Json& account, const Json& profile) {
    const Json shown = author_profile(account);
    OrderedJson edited = OrderedJson::object();
    for (const char* key : PROFILE_KEYS) {
        const bool given = profile.is_object() && profile.contains(key);
        // Missing fields are filled from the profile on show, which may be the service's, so the
        // stored copy is complete and can replace the whole authorProfile object.
        const Json& value = given ? profile[key] : json_member(shown, key, null_json());
        edited[key] = json_text_or(value, QString()).toStdString();
    }
    OrderedJson changes = OrderedJson::object();
    changes["authorProfile"] = edited;
    // Saved in the same write as the profile, so the file never holds the new edit without its
    // flag.
    changes["profilePending"] = true;
    save(account, changes);
}

Json sync_profile(const Json& account, accounts::EvrelleAccountClient& client) {
    const OrderedJson stored = load(account);
    const std::optional<Json> local = local_profile(stored);
    if (!pending_profile(stored)) {
        if (const auto remote = object_member(account, "authorProfile")) return *remote;
        return local ? *local : empty_profile();
    }
    const OrderedJson sent = stored["authorProfile"];
    try {
        const QString token = client._token();
        client._json(client.endpoint + QLatin1String(PROFILE_PATH), sent, token);
        // Taken after the upload, so saves are not held up by the network. The file must therefore
        // be loaded again, and merge_and_write is called directly because save would take the same
        // lock a second time. Comparing sorted copies ignores differences in key order.
        const auto lock = lock_file(preferences_path(account));
        const OrderedJson now = load(account);
        const auto current = now.find("authorProfile");
        // An edit saved during the upload stays pending for the next sync.
        if (current != now.end() && to_sorted(*current) == to_sorted(sent)) merge_and_write(account, OrderedJson{{"profilePending", false}});
        return to_sorted(sent);
    } catch (const std::exception&) {
        // An upload that throws leaves the flag set, so the next call sends the profile again.
        return *local;
    }
}

}  // namespace evrelle::author_hub::preferences
