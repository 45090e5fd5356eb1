#include "support/test_support.h"

#include "common/fonts.h"
#include "common/paths.h"

#include <QStandardPaths>

namespace evrelle::testing {

void ensure_bundled_fonts() {
    static bool done = [] {
        fonts::register_bundled_fonts(asset_path(QStringLiteral("fonts")));
        return true;
    }();
    (void)done;
}

QString find_tool(const QString& name) { return QStandardPaths::findExecutable(name); }

}  // namespace evrelle::testing
