// The allocator's settings, linked into the program and the benchmarks when they run on jemalloc.
// glibc's allocator kept the pages of a closed book (600 MB after a long book's hour), and its
// malloc_trim gives them back only while holding the arena lock, up to 300 ms against the
// interface thread. jemalloc's background thread gives free pages back without that lock.
#ifdef EVRELLE_JEMALLOC
extern "C" {
// Read by jemalloc when it starts, before main. Two arenas: more only multiply the pages each
// keeps. Pages free for a second go back to the system at once (not lazily: a lazily freed page
// still counts as resident until the system runs short).
__attribute__((used)) const char* malloc_conf =
    "narenas:2,background_thread:true,dirty_decay_ms:1000,muzzy_decay_ms:0";
}
#endif
