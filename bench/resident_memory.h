#pragma once
// The resident memory of the benchmark process (Linux; elsewhere 0), for peak-memory figures.

#include <QDeadlineTimer>
#include <QFile>
#include <cstddef>
#include <cstdint>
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

#ifdef EVRELLE_JEMALLOC
extern "C" int mallctl(const char* name, void* old_value, size_t* old_size, void* new_value, size_t new_size);
#endif

// What the allocator has handed out and not had back, in bytes (0 where that cannot be asked):
// beside the resident size, it tells memory still held from free pages the allocator keeps.
inline double heap_in_use() {
#ifdef EVRELLE_JEMALLOC
    // The statistics are as of the last epoch: a new one first.
    uint64_t epoch = 1;
    size_t size = sizeof(epoch);
    mallctl("epoch", &epoch, &size, &epoch, size);
    size_t allocated = 0;
    size = sizeof(allocated);
    return mallctl("stats.allocated", &allocated, &size, nullptr, 0) == 0 ? double(allocated) : 0;
#elif defined(__GLIBC__)
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd);
#else
    return 0;
#endif
}

// Runs `turn` (the event loop, say) until the allocator has given back the pages that fell free,
// as it does a second after, at most 5 s; at once where the allocator keeps them.
template <class Turn>
void wait_until_free_pages_given_back(Turn&& turn) {
#ifdef EVRELLE_JEMALLOC
    QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        uint64_t epoch = 1;
        size_t size = sizeof(epoch);
        mallctl("epoch", &epoch, &size, &epoch, size);
        size_t dirty = 0;
        size = sizeof(dirty);
        if (mallctl("stats.arenas.4096.pdirty", &dirty, &size, nullptr, 0) != 0 || dirty == 0) return;
        turn();
    }
#else
    (void)turn;
#endif
}

// Gives the allocator's free pages back to the system now, as it would in its own time.
inline void give_back_free_pages() {
#ifdef EVRELLE_JEMALLOC
    mallctl("arena.4096.purge", nullptr, nullptr, nullptr, 0);  // 4096: every arena
#elif defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace evrelle::bench
