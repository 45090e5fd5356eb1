#include "common/local_time.h"

#include <QDateTime>
#include <QLocale>

namespace evrelle {

QString local_time_text(const QString& stamp) {
    QDateTime moment = QDateTime::fromString(stamp, Qt::ISODateWithMs);
    if (!moment.isValid()) moment = QDateTime::fromString(stamp, Qt::ISODate);
    return moment.isValid() ? QLocale().toString(moment.toLocalTime(), QLocale::ShortFormat) : stamp;
}

}  // namespace evrelle
