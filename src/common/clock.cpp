/*
 * Turns time points in microseconds into UTC text or fractional Unix seconds. now and unix_now
 * read the system clock, cut it to microseconds and hand it to the matching conversion.
 */
#include "common/clock.h"

#include <ctime>

namespace evrelle {

QString iso_time(SystemTime moment) {
    using namespace std::chrono;
    // floor rounds towards the past, so micros stays between 0 and 999999 even before 1970: -0.25
    // s becomes second -1 and 750000 micros.
    auto seconds = floor<std::chrono::seconds>(moment);
    auto micros = (moment - seconds).count();
    std::time_t t = system_clock::to_time_t(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[96];
    if (micros == 0) {
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d+00:00", tm.tm_year + 1900, tm.tm_mon + 1,
                      tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    } else {
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%06lld+00:00", tm.tm_year + 1900,
                      tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<long long>(micros));
    }
    return QString::fromLatin1(buf);
}

QString now() {
    return iso_time(std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now()));
}

double unix_seconds(SystemTime moment) {
    return double(moment.time_since_epoch().count()) / 1e6;
}

double unix_now() {
    return unix_seconds(std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now()));
}

}  // namespace evrelle
