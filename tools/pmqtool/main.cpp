// pmqtool: make, check and convert manuscript records from the command line.
#include "pmqtool.h"

#include "common/error.h"

#include <QApplication>
#include <cstdio>
#include <map>

using namespace evrelle;

int main(int argc, char** argv) {
    // A widget application (offscreen) so that document, font and widget work behaves as in the program.
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Pagora"));
    QGuiApplication::setOrganizationName(QStringLiteral("Pagora"));

    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: pmqtool COMMAND [ARGS]\ncommands:\n");
        for (const auto& command : pmqtool::commands())
            std::fprintf(stderr, "  %s\n", command.usage);
        return 2;
    }
    const QString name = args.takeFirst();
    for (const auto& command : pmqtool::commands()) {
        if (name != QLatin1String(command.name)) continue;
        try {
            return command.run(args);
        } catch (const Error& error) {
            std::fprintf(stderr, "%s\n", error.what());
            return 1;
        }
    }
    std::fprintf(stderr, "pmqtool: unknown command %s\n", name.toLocal8Bit().constData());
    return 2;
}
