// evrelle-service: our own peer of the hosted identity and account services.
#include "service/program.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    return evrelle::service::run_service(application.arguments().mid(1));
}
