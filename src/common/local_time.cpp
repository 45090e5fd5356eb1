#include "common/local_time.h"

namespace evrelle {

QString local_time_text(const QDateTime& moment, const QLocale& locale) {
    return locale.toString(moment.toLocalTime(), QLocale::ShortFormat);
}

QString local_date_text(const QDateTime& moment, const QLocale& locale) {
    return locale.toString(moment.toLocalTime().date(), QLocale::ShortFormat);
}

QString local_clock_text(const QDateTime& moment, const QLocale& locale) {
    return locale.toString(moment.toLocalTime().time(), QLocale::ShortFormat);
}

}  // namespace evrelle
