/*
 * Keeps a map of paragraph styles in one JSON file and serves it from memory while the file looks
 * unchanged. Reading takes a stamp of the file and parses and checks the whole text only when that
 * stamp differs from the cached one. Saving and removing read the map, change their copy and write
 * it back whole, so a library that fails its checks is not overwritten by them. A second stamp
 * drives the revision counter, so asking for the revision leaves the read cache alone.
 */
#include "model/storage/style_library.h"

#include "common/atomic_file.h"
#include "common/error.h"
#include "common/json_writer.h"
#include "common/private_files.h"
#include "common/text.h"
#include "model/record/style_registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <filesystem>

namespace evrelle::model {

namespace {

const char* unreadable() { return "My Evrelle Styles could not be read. The saved file was not changed."; }

// The entry must repeat its map key as its id. Both read() and save() apply this test, so an entry
// that save() accepts also passes when it is read back.
bool valid_entry(const std::string& key, const OrderedJson& entry) {
    if (!entry.is_object() || styles::is_builtin(Json(key))) return false;
    const auto id = entry.find("id");
    const auto name = entry.find("displayName");
    const auto paragraph = entry.find("paragraph");
    return id != entry.end() && id->is_string() && id->get<std::string>() == key && name != entry.end() &&
           name->is_string() && paragraph != entry.end() && paragraph->is_object();
}

// Accepts 1 as well as 1.0; the text "1" fails the type test before get() is reached.
bool version_one(const OrderedJson& value) {
    return (value.is_number_integer() || value.is_number_float()) && value.get<double>() == 1.0;
}

}  // namespace

StyleLibrary::StyleLibrary(const std::optional<QString>& folder) {
    const QString directory =
        folder ? *folder : QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    path_ = QDir(directory).filePath(QStringLiteral("styles.json"));
}

// The error_code forms report failure without throwing. A missing file and one whose data cannot
// be queried both give none.
std::optional<StyleLibrary::Stamp> StyleLibrary::stamp() const {
    std::error_code error;
    const std::filesystem::path file(QFile::encodeName(path_).toStdString());
    const auto modified = std::filesystem::last_write_time(file, error);
    if (error) return std::nullopt;
    const auto size = std::filesystem::file_size(file, error);
    if (error) return std::nullopt;
    return Stamp{std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch()).count(),
                 std::int64_t(size)};
}

OrderedJson StyleLibrary::read() {
    if (!QFileInfo::exists(path_)) return OrderedJson::object();
    // Taken before the bytes are read. If the file is replaced meanwhile, the cache carries the
    // older stamp and the next read() parses again; a stamp taken afterwards could pair old
    // content with the new file.
    const std::optional<Stamp> before = stamp();
    if (before && cached_stamp_ && *before == *cached_stamp_) return cached_;

    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Could not read %1: %2").arg(path_, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Error(QStringLiteral("Could not read %1: %2").arg(path_, file.errorString()));

    // The reader refuses text that is not valid UTF-8 and nesting past the bound.
    const std::optional<OrderedJson> parsed = parse_ordered_json(std::string_view(bytes.constData(), bytes.size()));
    if (!parsed || !parsed->is_object()) throw Error(unreadable());
    const OrderedJson& data = *parsed;
    const auto version = data.find("version");
    const auto styles = data.find("styles");
    if (version == data.end() || !version_one(*version) || styles == data.end() || !styles->is_object())
        throw Error(unreadable());
    // One bad entry refuses the whole library, so a later save() cannot silently drop it.
    for (const auto& [key, entry] : styles->items())
        if (!valid_entry(key, entry)) throw Error(unreadable());

    // Reached only after every check, so a failed read leaves the earlier cache paired with its
    // own stamp.
    cached_ = *styles;
    cached_stamp_ = before;
    return cached_;
}

void StyleLibrary::write(const OrderedJson& styles) {
    const QString folder = QFileInfo(path_).absolutePath();
    if (!make_private_folder(folder)) throw Error(QStringLiteral("Could not create folder %1").arg(folder));
    OrderedJson content = OrderedJson::object();
    content["version"] = 1;
    content["styles"] = styles;
    JsonStyle style = JsonStyle::indented(2);
    style.sort_keys = false;
    write_file_atomically(path_, QByteArray::fromStdString(write_json(content, style)));
    // The cache is emptied, not filled from `styles`, so the next read() checks what really
    // reached the file.
    cached_stamp_.reset();
    cached_ = OrderedJson::object();
    // revision() may move the counter again for the same write once it sees the new stamp, so
    // compare revisions for equality and do not count changes by them.
    ++revision_;
}

std::uint64_t StyleLibrary::revision() {
    const std::optional<Stamp> now = stamp();
    // A deleted file gives none, which differs from the last stamp and so counts as a change.
    if (now != seen_stamp_) {
        seen_stamp_ = now;
        ++revision_;
    }
    return revision_;
}

void StyleLibrary::save(const Json& spec) {
    OrderedJson library = read();
    const Json& id = json_member(spec, "id", null_json());
    if (styles::is_builtin(id)) throw Error("Duplicate a built-in style before saving it to My Evrelle Styles.");
    const std::string key = to_std(json_text(id));
    const QString folded = casefold(json_text(spec, "displayName"));
    // The style's own id is skipped, so it can be saved again under its present name, while
    // "Quote" collides with another id's "quote".
    for (const auto& [other, entry] : library.items()) {
        // Every entry has a text name: read() refuses a library where one has none.
        if (other != key && casefold(to_qstring(entry.at("displayName").get<std::string>())) == folded)
            throw Error("My Evrelle Styles already contains that name.");
    }
    const OrderedJson entry = to_ordered(spec);
    // Saving what could not be read back would lock the author out of the whole library.
    if (!valid_entry(key, entry)) throw Error("This style cannot be saved to My Evrelle Styles.");
    library[key] = entry;
    write(library);
}

void StyleLibrary::remove(const QString& ident) {
    OrderedJson library = read();
    library.erase(to_std(ident));
    write(library);
}

}  // namespace evrelle::model
