#include "service/publishing_package.h"

#include "common/error.h"
#include "common/reading_edition.h"

#include <QRegularExpression>
#include <QtEndian>

namespace evrelle::service {

namespace {

bool hex_digest(const QString& text) {
    static const QRegularExpression shape(QStringLiteral("^[0-9a-f]{64}$"));
    return shape.match(text).hasMatch();
}

PackageCheck package_refused(const QString& sentence) { return PackageCheck{std::nullopt, sentence}; }

}  // namespace

PackageCheck check_package(const QByteArray& package, const QString& publication_id) {
    try {
        // The same checks the author's program ran before uploading: a damaged or altered edition
        // is refused with the sentence the author would have seen.
        const Json manifest = reading_edition::validate_package(package);
        if (json_text(manifest, "publicationId") != publication_id) {
            return package_refused(QStringLiteral("The Read edition belongs to another publication."));
        }
        if (!hex_digest(json_text(manifest, "version"))) {
            return package_refused(QStringLiteral("The Read edition manifest has no valid version."));
        }
        return PackageCheck{manifest, {}};
    } catch (const Error& failure) {
        return package_refused(failure.message());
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
