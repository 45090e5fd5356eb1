// The template catalogue reader against hostile files: it ends with its own Error naming the
// file, or with templates, and never anything else.
#include "common/error.h"
#include "templates/template_catalogue.h"
#include "require.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdint>

using namespace evrelle;
using evrelle::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("catalogue.json"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
    file.write(reinterpret_cast<const char*>(data), qint64(size));
    file.close();
    try {
        workspace::templates::read_catalogue(path);
    } catch (const Error& error) {
        require(error.message().startsWith(QStringLiteral("The template catalogue ")), "a refusal names the catalogue");
    }
    return 0;
}
