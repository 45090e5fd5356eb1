/*
 * Moves times into this computer's zone and formats them in the locale's short form; stored text
 * is parsed first and then takes the same way.
 */
#include "common/local_time.h"

namespace evrelle {

QString local_time_text(const QDateTime& moment, const QLocale& locale) {
    return locale.toString(moment.toLocalTime(), QLocale::ShortFormat);
}

QString local_date_text(const QDateTime& moment, const QLocale& locale) {
    // The zone is changed before the date is taken, since that can change the day: 23:30 UTC is
    // 00:30 the next day at UTC+1.
    return locale.toString(moment.toLocalTime().date(), QLocale::ShortFormat);
}

QString local_clock_text(const QDateTime& moment, const QLocale& locale) {
    return locale.toString(moment.toLocalTime().time(), QLocale::ShortFormat);
}

QString local_time_text(const QString& stamp) {
    QDateTime moment = QDateTime::fromString(stamp, Qt::ISODateWithMs);
    if (!moment.isValid()) moment = QDateTime::fromString(stamp, Qt::ISODate);
    return moment.isValid() ? local_time_text(moment) : stamp;
}

}  // namespace evrelle
