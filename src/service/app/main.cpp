// evrelle-service: our own peer of the hosted identity and account services.
#include "service/program.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    // Qt's own event dispatcher, not GLib's: the service needs no GLib sources, and the event
    // thread, which reads and writes every connection, spends less on each poll without them.
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication application(argc, argv);
    return evrelle::service::run_service(application.arguments().mid(1));
}
