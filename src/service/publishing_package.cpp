#include "service/publishing_package.h"

#include "common/error.h"
#include "common/storage/zip.h"

#include <QRegularExpression>
#include <QtEndian>
#include <set>

namespace evrelle::service {

namespace {

// Manifests nest a few levels; anything much deeper is no manifest of ours.
constexpr int MANIFEST_DEPTH = 32;

bool safe_entry_name(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.find("..") != std::string::npos) return false;
    for (const char character : name) {
        const bool allowed = (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') ||
                             (character >= '0' && character <= '9') || character == '_' || character == '.' ||
                             character == '/' || character == '-';
        if (!allowed) return false;
    }
    return true;
}

bool hex_digest(const QString& text) {
    static const QRegularExpression shape(QStringLiteral("^[0-9a-f]{64}$"));
    return shape.match(text).hasMatch();
}

PackageCheck package_refused(const QString& sentence) { return PackageCheck{std::nullopt, sentence}; }

}  // namespace

PackageCheck check_package(const QByteArray& package, const QString& publication_id) {
    if (package.size() > MAX_PACKAGE_BYTES) return package_refused(QStringLiteral("The Read edition is larger than 12 MiB."));
    try {
        const zip::Archive archive = zip::Archive::open_memory(package);
        const std::vector<zip::Entry> entries = archive.entries();
        if (entries.size() > size_t(MAX_PACKAGE_ENTRIES)) {
            return package_refused(QStringLiteral("The Read edition holds more than 256 files."));
        }
        std::set<std::string> names;
        const zip::Entry* manifest_entry = nullptr;
        for (const zip::Entry& entry : entries) {
            const QString name = QString::fromStdString(entry.name);
            if (!safe_entry_name(entry.name) || !names.insert(entry.name).second) {
                return package_refused(QStringLiteral("The Read edition holds a file with a name that is not allowed: %1").arg(name));
            }
            if (entry.encrypted || entry.compression_method != 0 || entry.is_symlink()) {
                return package_refused(QStringLiteral("The Read edition file %1 is not stored plainly.").arg(name));
            }
            if (entry.size > quint64(MAX_PACKAGE_BYTES) || entry.compressed_size != entry.size) {
                return package_refused(QStringLiteral("The Read edition file %1 declares a size it cannot have.").arg(name));
            }
            if (entry.name == "manifest.json") manifest_entry = &entry;
        }
        // Every entry is read once, so a central directory that lies about a size or a checksum
        // is found here and not by the reading app.
        QByteArray manifest_bytes;
        for (const zip::Entry& entry : entries) {
            QByteArray bytes = archive.read(entry);
            if (&entry == manifest_entry) manifest_bytes = std::move(bytes);
        }
        if (!manifest_entry) return package_refused(QStringLiteral("The Read edition has no manifest.json."));
        const std::optional<Json> manifest = parse_json(manifest_bytes, MANIFEST_DEPTH);
        if (!manifest || !manifest->is_object()) return package_refused(QStringLiteral("The Read edition manifest is not a JSON object."));
        if (json_member(*manifest, "formatVersion", null_json()) != Json(1)) {
            return package_refused(QStringLiteral("The Read edition manifest must have format version 1."));
        }
        if (json_text(*manifest, "publicationId") != publication_id) {
            return package_refused(QStringLiteral("The Read edition belongs to another publication."));
        }
        if (!hex_digest(json_text(*manifest, "version"))) {
            return package_refused(QStringLiteral("The Read edition manifest has no valid version."));
        }
        return PackageCheck{manifest, {}};
    } catch (const Error& failure) {
        return package_refused(QStringLiteral("The Read edition is not a readable archive: %1").arg(failure.message()));
    }
}

std::optional<std::pair<quint32, quint32>> png_size(const QByteArray& png) {
    static const QByteArray SIGNATURE("\x89PNG\r\n\x1a\n", 8);
    // The signature, then the first chunk: length 13, type IHDR, width and height big-endian.
    if (png.size() < 33 || !png.startsWith(SIGNATURE)) return std::nullopt;
    const auto* bytes = reinterpret_cast<const uchar*>(png.constData());
    if (qFromBigEndian<quint32>(bytes + 8) != 13 || png.mid(12, 4) != "IHDR") return std::nullopt;
    const quint32 width = qFromBigEndian<quint32>(bytes + 16);
    const quint32 height = qFromBigEndian<quint32>(bytes + 20);
    if (width == 0 || height == 0) return std::nullopt;
    return std::make_pair(width, height);
}

}  // namespace evrelle::service
