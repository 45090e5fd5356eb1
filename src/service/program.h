#pragma once

#include <QStringList>

namespace evrelle::service {

// The whole program behind evrelle-service: reads the command line (without the program's
// name), then grants ADMIN or serves until SIGTERM or SIGINT. Needs a QCoreApplication. Exit
// codes: 0 done (or --help), 1 failed to start or grant, 2 bad arguments.
int run_service(const QStringList& arguments);

}  // namespace evrelle::service
