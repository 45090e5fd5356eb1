#pragma once
// The resident memory of the benchmark process (Linux; elsewhere 0), for peak-memory figures.

#include <QFile>
#include <cstdio>
#include <cstring>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace evrelle::bench {

// Writing 5 to clear_refs starts the high-water mark anew.
inline void reset_peak() {
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

// A field of /proc/self/status in bytes: "VmHWM:" the high-water mark, "VmRSS:" the current size.
inline double resident(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toDouble() * 1024;
    return 0;
}

// What the allocator has handed out and not had back, in bytes (0 where that cannot be asked):
// beside the resident size, it tells memory still held from free pages the allocator keeps.
inline double heap_in_use() {
#ifdef __GLIBC__
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd);
#else
    return 0;
#endif
}

}  // namespace evrelle::bench
