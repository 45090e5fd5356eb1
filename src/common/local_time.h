#pragma once

#include <QString>

namespace evrelle {

// A stored time as the author reads times: local, in the author's locale, short form; text that
// is no ISO-8601 time stays as it came.
QString local_time_text(const QString& stamp);

}  // namespace evrelle
