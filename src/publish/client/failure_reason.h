#pragma once

#include <QString>
#include <exception>

namespace evrelle::publish {

// The author's explanation of a failed publishing save or build: "Evrelle could not OPERATION.",
// the reason chosen by the kind of `error` (permission, full disk, missing file, other file error,
// a value the draft format cannot hold, anything else), and what happened to the settings.
QString publishing_failure_reason(const std::exception& error,
                                  const QString& operation = QStringLiteral("prepare this publication"),
                                  bool local_saved = false);

}  // namespace evrelle::publish
