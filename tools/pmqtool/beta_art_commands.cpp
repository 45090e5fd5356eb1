// `pmqtool beta-art`: the beta pages' line art drawn to PNG files, so a developer can look at a
// glyph or the intro bands without starting the program.
#include "pmqtool.h"

#include "beta/beta_art.h"
#include "common/error.h"

#include <QImage>

namespace evrelle::pmqtool {
namespace {

const char* const BETA_ART_USAGE = "beta-art icon KIND SIZE [--flat] OUT.png | beta-art intro W H OUT.png";

int positive(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < 1 || value > 4096) usage_error(BETA_ART_USAGE);
    return value;
}

void save(const QImage& image, const QString& path) {
    if (!image.save(path, "PNG")) throw Error(QStringLiteral("%1 could not be written").arg(path));
}

const Register beta_art_command{{"beta-art", BETA_ART_USAGE, [](const QStringList& given) {
    QStringList args = given;
    if (args.size() == 5 && args[0] == QLatin1String("icon") && args[3] == QLatin1String("--flat")) {
        save(beta::beta_art::icon_image(args[1], positive(args[2]), false), args[4]);
    } else if (args.size() == 4 && args[0] == QLatin1String("icon")) {
        save(beta::beta_art::icon_image(args[1], positive(args[2]), true), args[3]);
    } else if (args.size() == 4 && args[0] == QLatin1String("intro")) {
        save(beta::beta_art::intro_image(QSize(positive(args[1]), positive(args[2]))), args[3]);
    } else {
        usage_error(BETA_ART_USAGE);
    }
    return 0;
}}};

}  // namespace
}  // namespace evrelle::pmqtool
