#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace evrelle {

// Times as the author reads them, alike on every page: in this computer's time zone, in the short
// date and time of the author's locale. `local_time_text` is both; a page that sets the date and
// the clock apart uses the other two.
QString local_time_text(const QDateTime& moment, const QLocale& locale = QLocale::system());
QString local_date_text(const QDateTime& moment, const QLocale& locale = QLocale::system());
QString local_clock_text(const QDateTime& moment, const QLocale& locale = QLocale::system());
// A stored ISO-8601 time the same way; text that is no such time stays as it came.
QString local_time_text(const QString& stamp);

}  // namespace evrelle
