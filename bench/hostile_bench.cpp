// Loading packages of 50 and 100 MB made of millions of tiny members: what a hostile but
// well-formed file costs the reader in time and memory, or how soon it is refused. Each shape is its own benchmark, so that
// `--benchmark_filter` runs one shape per process under /usr/bin/time -v.
#include "common/digest.h"
#include "common/error.h"
#include "common/json_writer.h"
#include "common/storage/zip.h"
#include "model/storage/package.h"
#include "resident_memory.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#if defined(__GLIBC__)
#endif
#include <string>

using namespace evrelle;
using evrelle::bench::reset_peak;
using evrelle::bench::resident;

namespace {

QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

struct Package {
    QString path;
    double input_bytes = 0;  // the entries' uncompressed bytes
    double members = 0;      // JSON values, or entries for the shape of many entries
};

// Writes the package of a small record whose entries `shape` then changes, with digests that
// match, so that every byte passes the archive and integrity checks and reaches the readers.
Package write_package(const QString& name, const std::function<double(model::Components&)>& shape) {
    model::ProjectRecord project = model::new_project();
    project.blocks.push_back({{"id", "4d1f3c52-7a0e-4c1b-9a43-0f3e5b2d6c11"}, {"type", "paragraph"},
                              {"runs", Json::array({{{"text", "Hostile"}}})}});
    model::Components parts = model::components(project);
    Package package{folder().filePath(name)};
    package.members = shape(parts);
    Json digests = Json::object();
    zip::Writer writer(std::time(nullptr));
    for (const auto& [entry, bytes] : parts) {
        digests[entry] = sha256_hex(bytes).toStdString();
        writer.add(entry, bytes);
        package.input_bytes += double(bytes.size());
    }
    writer.add(model::CHECKSUMS_ENTRY, encoded(digests));
    QFile file(package.path);
    if (!file.open(QIODevice::WriteOnly) || file.write(writer.finish()) < 0) std::abort();
    return package;
}

QByteArray& block_entry(model::Components& parts) {
    for (auto& [entry, bytes] : parts)
        if (entry.rfind("blocks/", 0) == 0) return bytes;
    std::abort();
}

// Gives the block one unknown key whose value holds `member` (numbered through %lx) until the
// entry reaches about `bytes`. The key is kept through load and save, so nothing skips it.
double widen_block(model::Components& parts, qsizetype bytes, const char* open, const char* member, const char* close) {
    QByteArray& block = block_entry(parts);
    block.chop(1);
    block.reserve(bytes + 64);
    block += ",\"zz\":";
    block += open;
    char text[64];
    long count = 0;
    for (; block.size() < bytes; ++count) {
        if (count > 0) block += ',';
        block += QByteArray(text, std::snprintf(text, sizeof text, member, count));
    }
    block += close;
    block += '}';
    return double(count);
}

void load_shape(benchmark::State& state, const Package& package) {
    {
        QFile file(package.path);  // into the file cache, as for a file just written or copied
        if (!file.open(QIODevice::ReadOnly)) std::abort();
        benchmark::DoNotOptimize(file.readAll().size());
    }
    bench::give_back_free_pages();  // gives back what making the package freed, so reusing it does not hide the cost
    const double before = resident("VmRSS:");
    reset_peak();
    // A shape the reader's limits refuse ends in its message, which the label shows.
    std::string outcome = "opened";
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(model::load(package.path));
        } catch (const Error& refusal) {
            outcome = refusal.message().toStdString();
        }
    }
    state.SetLabel(outcome);
    const double peak = resident("VmHWM:") - before;
    state.counters["input_MB"] = package.input_bytes / 1e6;
    state.counters["file_MB"] = double(QFileInfo(package.path).size()) / 1e6;
    state.counters["members_M"] = package.members / 1e6;
    state.counters["peak_MB"] = peak / 1e6;
    state.counters["peak_per_input"] = peak / package.input_bytes;
}

}  // namespace

// The shapes, each at 50 and 100 MB of entries: the cost must grow in proportion.
qsizetype size_of(const benchmark::State& state) { return qsizetype(state.range(0)) * 1'000'000; }

// One block entry holding a flat list of zeros (fifty million at 100 MB).
static void BM_LoadFlatList(benchmark::State& state) {
    load_shape(state, write_package(QStringLiteral("flat-list.pmq"), [&](model::Components& parts) {
                   return widen_block(parts, size_of(state), "[", "0", "]");
               }));
}
BENCHMARK(BM_LoadFlatList)->Unit(benchmark::kSecond)->Iterations(1)->Arg(50)->Arg(100);

// One block entry holding an object of one-digit members (eight million at 100 MB).
static void BM_LoadWideObject(benchmark::State& state) {
    load_shape(state, write_package(QStringLiteral("wide-object.pmq"), [&](model::Components& parts) {
                   return widen_block(parts, size_of(state), "{", "\"%07lx\":0", "}");
               }));
}
BENCHMARK(BM_LoadWideObject)->Unit(benchmark::kSecond)->Iterations(1)->Arg(50)->Arg(100);

// One block entry holding a list of sixty-letter texts (1.6 million at 100 MB): values large
// enough for the reader to open within four times their bytes.
static void BM_LoadListOfTexts(benchmark::State& state) {
    load_shape(state, write_package(QStringLiteral("list-of-texts.pmq"), [&](model::Components& parts) {
                   return widen_block(parts, size_of(state), "[", "\"%060lx\"", "]");
               }));
}
BENCHMARK(BM_LoadListOfTexts)->Unit(benchmark::kSecond)->Iterations(1)->Arg(50)->Arg(100);

// Paragraphs of seventy one-letter runs, as many as fill the size (the most a package may hold
// at 100 MB): every run goes through validation.
static void BM_LoadManyBlocks(benchmark::State& state) {
    load_shape(state, write_package(QStringLiteral("many-blocks.pmq"), [&](model::Components& parts) {
                   parts.erase(std::remove_if(parts.begin(), parts.end(),
                                              [](const auto& part) { return part.first.rfind("blocks/", 0) == 0; }),
                               parts.end());
                   QByteArray runs = "[";
                   for (int i = 0; i < 70; ++i) runs += i ? ",{\"text\":\"a\"}" : "{\"text\":\"a\"}";
                   runs += ']';
                   const long count = std::min(long(model::MAX_ARCHIVE_ENTRIES) - long(parts.size()) - 1,
                                               long(size_of(state) / (runs.size() + 80)));
                   Json order = Json::array();
                   for (long i = 0; i < count; ++i) {
                       char id[40];
                       std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012lx", i);
                       order.push_back(id);
                       parts.emplace_back(std::string("blocks/") + id + ".json",
                                          QByteArray("{\"id\":\"") + id + "\",\"paragraph\":{},\"runs\":" + runs +
                                              ",\"type\":\"paragraph\"}");
                   }
                   for (auto& [name, bytes] : parts)
                       if (name == "document/order.json") bytes = encoded(order);
                   return double(count) * 142;
               }));
}
BENCHMARK(BM_LoadManyBlocks)->Unit(benchmark::kSecond)->Iterations(1)->Arg(50)->Arg(100);

// Unknown entries of about 1 KB, as many as fill the size (the most a package may hold at 100 MB).
static void BM_LoadManyEntries(benchmark::State& state) {
    load_shape(state, write_package(QStringLiteral("many-entries.pmq"), [&](model::Components& parts) {
                   const long count = std::min(long(model::MAX_ARCHIVE_ENTRIES) - long(parts.size()) - 1,
                                               long(size_of(state) / 1000));
                   for (long i = 0; i < count; ++i)
                       parts.emplace_back("parts/" + std::to_string(i) + ".bin", QByteArray(1000, 'x'));
                   return double(count);
               }));
}
BENCHMARK(BM_LoadManyEntries)->Unit(benchmark::kSecond)->Iterations(1)->Arg(50)->Arg(100);
