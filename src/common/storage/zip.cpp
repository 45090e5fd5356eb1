#include "common/storage/zip.h"

#include "common/error.h"

#include <QFile>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <thread>
#include <utility>

namespace evrelle::zip {

namespace {

QString libzip_text(zip_error_t* error) { return QString::fromLocal8Bit(zip_error_strerror(error)); }

QString archive_error(::zip* handle) { return QString::fromLocal8Bit(zip_strerror(handle)); }

[[noreturn]] void fail(const QString& what, const QString& label, const QString& detail) {
    throw Error(QStringLiteral("%1 %2: %3").arg(what, label, detail));
}

// Closes a libzip file handle on every path out of a read.
struct OpenEntry {
    zip_file_t* file = nullptr;
    ~OpenEntry() {
        if (file) zip_fclose(file);
    }
};

// libzip reads names whole and turns a NUL byte inside one into a space, so no part of a
// name can hide behind a NUL from the checks made on it.
std::string entry_name(const zip_stat_t& stat) {
    return (stat.valid & ZIP_STAT_NAME) && stat.name ? std::string(stat.name) : std::string();
}

quint32 crc_of(const QByteArray& data) {
    uLong crc = crc32(0L, Z_NULL, 0);
    const auto* bytes = reinterpret_cast<const Bytef*>(data.constData());
    for (qsizetype done = 0; done < data.size();) {
        const uInt span = uInt(std::min<qsizetype>(data.size() - done, 1 << 30));
        crc = crc32(crc, bytes + done, span);
        done += span;
    }
    return quint32(crc);
}

// zlib's own default; libzip would otherwise pick its maximum level.
constexpr zip_uint32_t DEFAULT_DEFLATE_LEVEL = 6;
// libzip's own stream parameters, so a stream made here is the one it would have made.
constexpr int RAW_WINDOW_BITS = -MAX_WBITS;
constexpr int DEFLATE_MEMORY_LEVEL = MAX_MEM_LEVEL;
// Enough to spread a package's pictures without crowding a machine that does other work.
constexpr unsigned MAX_DEFLATE_THREADS = 4;

}  // namespace

// One entry's deflated stream, made before libzip asks for it; libzip copies it as it stands.
struct Writer::Deflated {
    QByteArray input;
    QByteArray output;
    quint32 crc = 0;
    quint64 size = 0;  // of the entry's bytes
    bool done = false;
    QString failure;
    qsizetype offset = 0;  // libzip's read position
    zip_error_t error{};

    void make() {
        if (done) return;
        done = true;
        size = quint64(input.size());
        crc = crc_of(input);
        const auto* bytes = reinterpret_cast<const Bytef*>(input.constData());
        z_stream stream{};
        if (deflateInit2(&stream, int(DEFAULT_DEFLATE_LEVEL), Z_DEFLATED, RAW_WINDOW_BITS, DEFLATE_MEMORY_LEVEL,
                         Z_DEFAULT_STRATEGY) != Z_OK) {
            failure = QStringLiteral("could not start compression");
            return;
        }
        output.resize(qsizetype(deflateBound(&stream, uLong(input.size()))));
        stream.next_in = const_cast<Bytef*>(bytes);
        stream.avail_in = uInt(input.size());
        stream.next_out = reinterpret_cast<Bytef*>(output.data());
        stream.avail_out = uInt(output.size());
        const int result = deflate(&stream, Z_FINISH);
        output.resize(qsizetype(stream.total_out));
        // Packages remember large streams for later saves: they keep no room for the bound.
        output.squeeze();
        deflateEnd(&stream);
        if (result != Z_STREAM_END) {
            output.clear();
            failure = QStringLiteral("compression failed");
        }
    }

    static zip_int64_t source(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
        Deflated& entry = *static_cast<Deflated*>(state);
        switch (command) {
        case ZIP_SOURCE_OPEN:
            entry.make();
            if (!entry.failure.isEmpty()) {
                zip_error_set(&entry.error, ZIP_ER_INTERNAL, 0);
                return -1;
            }
            entry.offset = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            const qsizetype count = std::min<qsizetype>(qsizetype(length), entry.output.size() - entry.offset);
            std::memcpy(data, entry.output.constData() + entry.offset, size_t(count));
            entry.offset += count;
            return zip_int64_t(count);
        }
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &entry.error);
            if (!stat) return -1;
            entry.make();
            zip_stat_init(stat);
            stat->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
            stat->size = zip_uint64_t(entry.size);
            stat->comp_size = zip_uint64_t(entry.output.size());
            stat->comp_method = ZIP_CM_DEFLATE;
            stat->crc = entry.crc;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&entry.error, data, length);
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            zip_error_set(&entry.error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }
};

Archive::Archive(::zip* handle, QString label, QByteArray memory)
    : handle_(handle), label_(std::move(label)), memory_(std::move(memory)) {}

Archive::Archive(Archive&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), label_(std::move(other.label_)), memory_(std::move(other.memory_)) {}

Archive& Archive::operator=(Archive&& other) noexcept {
    if (this != &other) {
        if (handle_) zip_discard(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
        label_ = std::move(other.label_);
        memory_ = std::move(other.memory_);
    }
    return *this;
}

Archive::~Archive() {
    if (handle_) zip_discard(handle_);
}

Archive Archive::open_file(const QString& path) {
    int code = 0;
    ::zip* handle = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (!handle) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        QString detail = libzip_text(&error);
        zip_error_fini(&error);
        fail(QStringLiteral("Could not open"), path, detail);
    }
    return Archive(handle, path, {});
}

Archive Archive::open_memory(const QByteArray& data) {
    const QString label = QStringLiteral("archive in memory");
    zip_error_t error;
    zip_error_init(&error);
    // The copy stays in the Archive, so the buffer libzip reads from outlives the handle. Shared
    // bytes cannot change under it (a writer detaches); only bytes the array does not own are copied.
    QByteArray memory = data;
    if (!memory.data_ptr().isMutable()) memory.detach();
    zip_source_t* source = zip_source_buffer_create(memory.constData(), zip_uint64_t(memory.size()), 0, &error);
    ::zip* handle = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (!handle) {
        if (source) zip_source_free(source);
        QString detail = libzip_text(&error);
        zip_error_fini(&error);
        fail(QStringLiteral("Could not open"), label, detail);
    }
    zip_error_fini(&error);
    return Archive(handle, label, std::move(memory));
}

quint64 Archive::entry_count() const {
    zip_int64_t count = zip_get_num_entries(handle_, 0);
    return count < 0 ? 0 : quint64(count);
}

std::vector<Entry> Archive::entries() const {
    std::vector<Entry> out;
    const quint64 count = entry_count();
    out.reserve(count);
    for (quint64 index = 0; index < count; ++index) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(handle_, index, 0, &stat) != 0)
            fail(QStringLiteral("Could not read the directory of"), label_, archive_error(handle_));
        Entry entry;
        entry.index = index;
        entry.name = entry_name(stat);
        entry.size = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
        entry.compressed_size = (stat.valid & ZIP_STAT_COMP_SIZE) ? stat.comp_size : 0;
        entry.crc = (stat.valid & ZIP_STAT_CRC) ? stat.crc : 0;
        entry.compression_method = (stat.valid & ZIP_STAT_COMP_METHOD) ? stat.comp_method : 0;
        // libzip derives the method from flag bit 0, so "not none" is exactly "flag set".
        entry.encrypted = (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE;
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(handle_, index, 0, &opsys, &attributes) != 0)
            fail(QStringLiteral("Could not read the directory of"), label_, archive_error(handle_));
        entry.opsys = opsys;
        entry.external_attributes = attributes;
        out.push_back(std::move(entry));
    }
    return out;
}

QByteArray Archive::read(const Entry& entry) const {
    const QString where = QStringLiteral("%1 in %2").arg(QString::fromStdString(entry.name), label_);
    if (entry.size > quint64(std::numeric_limits<qsizetype>::max() - 1))
        fail(QStringLiteral("Could not read"), where, QStringLiteral("entry too large"));
    OpenEntry open;
    open.file = zip_fopen_index(handle_, entry.index, 0);
    if (!open.file) fail(QStringLiteral("Could not read"), where, archive_error(handle_));

    // Grown as data arrives rather than trusting the declared size with one allocation.
    QByteArray data;
    data.reserve(qsizetype(std::min<quint64>(entry.size, 16u << 20)));
    char chunk[65536];
    while (quint64(data.size()) < entry.size) {
        const quint64 wanted = std::min<quint64>(sizeof chunk, entry.size - quint64(data.size()));
        zip_int64_t n = zip_fread(open.file, chunk, wanted);
        if (n < 0) fail(QStringLiteral("Could not read"), where, QString::fromLocal8Bit(zip_file_strerror(open.file)));
        if (n == 0) fail(QStringLiteral("Could not read"), where, QStringLiteral("data shorter than declared"));
        data.append(chunk, qsizetype(n));
    }
    // One byte more must be the end: a stream longer than declared is refused without inflating it.
    // Reaching the end also lets libzip compare its own CRC.
    char probe = 0;
    zip_int64_t extra = zip_fread(open.file, &probe, 1);
    if (extra < 0) fail(QStringLiteral("Could not read"), where, QString::fromLocal8Bit(zip_file_strerror(open.file)));
    if (extra > 0) fail(QStringLiteral("Could not read"), where, QStringLiteral("data longer than declared"));

    if (crc_of(data) != entry.crc) fail(QStringLiteral("Could not read"), where, QStringLiteral("CRC error"));
    return data;
}

QByteArray Archive::stored(const Entry& entry) const {
    const QString where = QStringLiteral("%1 in %2").arg(QString::fromStdString(entry.name), label_);
    if (entry.compression_method != ZIP_CM_DEFLATE || entry.encrypted)
        fail(QStringLiteral("Could not read"), where, QStringLiteral("not a deflated entry"));
    constexpr quint64 LARGEST = quint64(std::numeric_limits<qsizetype>::max() - 1);
    if (entry.size > LARGEST || entry.compressed_size > LARGEST)
        fail(QStringLiteral("Could not read"), where, QStringLiteral("entry too large"));
    // The stored stream, grown as it arrives rather than trusting the declared size at once.
    QByteArray packed;
    packed.reserve(qsizetype(std::min<quint64>(entry.compressed_size, 16u << 20)));
    each_stored_chunk(entry, [&](const char* bytes, qsizetype n) {
        if (quint64(packed.size()) + quint64(n) > entry.compressed_size)
            fail(QStringLiteral("Could not read"), where, QStringLiteral("data longer than declared"));
        packed.append(bytes, n);
        return true;
    });
    if (quint64(packed.size()) != entry.compressed_size)
        fail(QStringLiteral("Could not read"), where, QStringLiteral("data shorter than declared"));
    return packed;
}

bool Archive::holds(const Entry& entry, const Stream& stream) const {
    if (entry.compression_method != ZIP_CM_DEFLATE || entry.encrypted || entry.crc != stream.crc ||
        entry.size != stream.size || entry.compressed_size != quint64(stream.data.size()))
        return false;
    qsizetype compared = 0;
    const bool alike = each_stored_chunk(entry, [&](const char* bytes, qsizetype n) {
        if (compared + n > stream.data.size() || std::memcmp(bytes, stream.data.constData() + compared, size_t(n)) != 0)
            return false;
        compared += n;
        return true;
    });
    return alike && compared == stream.data.size();
}

bool Archive::each_stored_chunk(const Entry& entry, const std::function<bool(const char*, qsizetype)>& take) const {
    const QString where = QStringLiteral("%1 in %2").arg(QString::fromStdString(entry.name), label_);
    OpenEntry open;
    open.file = zip_fopen_index(handle_, entry.index, ZIP_FL_COMPRESSED);
    if (!open.file) fail(QStringLiteral("Could not read"), where, archive_error(handle_));
    char chunk[65536];
    for (;;) {
        const zip_int64_t n = zip_fread(open.file, chunk, sizeof chunk);
        if (n < 0) fail(QStringLiteral("Could not read"), where, QString::fromLocal8Bit(zip_file_strerror(open.file)));
        if (n == 0) return true;
        if (!take(chunk, qsizetype(n))) return false;
    }
}

QByteArray Archive::read(const Entry& entry, Stream& stream) const {
    stream = {};
    if (entry.compression_method != ZIP_CM_DEFLATE || entry.encrypted) return read(entry);
    const QString where = QStringLiteral("%1 in %2").arg(QString::fromStdString(entry.name), label_);
    QByteArray packed = stored(entry);

    // Inflated here, at most the declared size (plus one byte to notice a longer stream).
    z_stream inflater{};
    if (inflateInit2(&inflater, RAW_WINDOW_BITS) != Z_OK) fail(QStringLiteral("Could not read"), where, QStringLiteral("could not start"));
    QByteArray data;
    data.reserve(qsizetype(std::min<quint64>(entry.size, 16u << 20)));
    auto* next_in = reinterpret_cast<Bytef*>(packed.data());
    quint64 left_in = quint64(packed.size());
    int result = Z_OK;
    while (result == Z_OK) {
        const quint64 room = entry.size + 1 - quint64(data.size());
        const qsizetype step = qsizetype(std::min<quint64>(room, 1u << 20));
        const qsizetype at = data.size();
        data.resize(at + step);
        inflater.next_in = next_in;
        inflater.avail_in = uInt(std::min<quint64>(left_in, std::numeric_limits<uInt>::max()));
        inflater.next_out = reinterpret_cast<Bytef*>(data.data() + at);
        inflater.avail_out = uInt(step);
        result = inflate(&inflater, Z_NO_FLUSH);
        left_in -= quint64(inflater.next_in - next_in);
        next_in = inflater.next_in;
        data.resize(at + step - qsizetype(inflater.avail_out));
        if (quint64(data.size()) > entry.size) break;
        if (result == Z_BUF_ERROR && left_in == 0) break;
        if (result == Z_BUF_ERROR) result = Z_OK;
    }
    inflateEnd(&inflater);
    if (quint64(data.size()) > entry.size)
        fail(QStringLiteral("Could not read"), where, QStringLiteral("data longer than declared"));
    if (result != Z_STREAM_END || left_in != 0)
        fail(QStringLiteral("Could not read"), where,
             quint64(data.size()) < entry.size ? QStringLiteral("data shorter than declared") : QStringLiteral("damaged data"));
    if (quint64(data.size()) != entry.size)
        fail(QStringLiteral("Could not read"), where, QStringLiteral("data shorter than declared"));
    if (crc_of(data) != entry.crc) fail(QStringLiteral("Could not read"), where, QStringLiteral("CRC error"));
    stream = Stream{std::move(packed), entry.crc, entry.size};
    return data;
}

// The archive's bytes as libzip writes them, straight into the array the writer returns: no
// second copy of a whole book at the end.
struct Writer::Output {
    QByteArray bytes;
    qsizetype written = 0;   // the archive's length
    qsizetype position = 0;  // libzip's write position
    qsizetype reading = 0;   // libzip's read position
    zip_error_t error{};

    static zip_int64_t source(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
        Output& out = *static_cast<Output*>(state);
        switch (command) {
        case ZIP_SOURCE_BEGIN_WRITE:
        case ZIP_SOURCE_ROLLBACK_WRITE:
        case ZIP_SOURCE_REMOVE:
            out.written = out.position = 0;
            return 0;
        case ZIP_SOURCE_COMMIT_WRITE:
            return 0;
        case ZIP_SOURCE_WRITE: {
            const qsizetype end = out.position + qsizetype(length);
            // Grown to the end written only: within the room `finish` reserves, nothing moves, and
            // past it the array grows by its own steps. Growing by half the size at a time outran
            // that room near the end and left a whole book's package in an array twice its size.
            if (end > out.bytes.size()) out.bytes.resize(end);
            std::memcpy(out.bytes.data() + out.position, data, size_t(length));
            out.position = end;
            out.written = std::max(out.written, end);
            return zip_int64_t(length);
        }
        case ZIP_SOURCE_TELL_WRITE:
            return zip_int64_t(out.position);
        case ZIP_SOURCE_SEEK_WRITE: {
            const zip_int64_t at = zip_source_seek_compute_offset(zip_uint64_t(out.position), zip_uint64_t(out.written),
                                                                  data, length, &out.error);
            if (at < 0) return -1;
            out.position = qsizetype(at);
            return 0;
        }
        case ZIP_SOURCE_OPEN:
            out.reading = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            const qsizetype count = std::max<qsizetype>(0, std::min<qsizetype>(qsizetype(length), out.written - out.reading));
            std::memcpy(data, out.bytes.constData() + out.reading, size_t(count));
            out.reading += count;
            return zip_int64_t(count);
        }
        case ZIP_SOURCE_SEEK: {
            const zip_int64_t at =
                zip_source_seek_compute_offset(zip_uint64_t(out.reading), zip_uint64_t(out.written), data, length, &out.error);
            if (at < 0) return -1;
            out.reading = qsizetype(at);
            return 0;
        }
        case ZIP_SOURCE_TELL:
            return zip_int64_t(out.reading);
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &out.error);
            if (!stat) return -1;
            zip_stat_init(stat);
            stat->valid = ZIP_STAT_SIZE;
            stat->size = zip_uint64_t(out.written);
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&out.error, data, length);
        case ZIP_SOURCE_SUPPORTS:
            return ZIP_SOURCE_SUPPORTS_WRITABLE;
        default:
            zip_error_set(&out.error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }
};

Writer::Writer(EarliestTime) : Writer(std::time_t(0)) { modified_.reset(); }

Writer::Writer(std::time_t modified) : output_(std::make_unique<Output>()), modified_(modified) {
    zip_error_t error;
    zip_error_init(&error);
    zip_error_init(&output_->error);
    buffer_ = zip_source_function_create(&Output::source, output_.get(), &error);
    if (buffer_) {
        // The buffer must survive zip_close, which is where the archive's bytes end up.
        zip_source_keep(buffer_);
        handle_ = zip_open_from_source(buffer_, ZIP_TRUNCATE, &error);
    }
    if (!handle_) {
        QString detail = libzip_text(&error);
        zip_error_fini(&error);
        if (buffer_) zip_source_free(buffer_);
        buffer_ = nullptr;
        fail(QStringLiteral("Could not create"), QStringLiteral("archive"), detail);
    }
    zip_error_fini(&error);
}

Writer::~Writer() {
    if (handle_) zip_discard(handle_);
    if (buffer_) zip_source_free(buffer_);
}

void Writer::add(const std::string& name, const QByteArray& data, Method method) {
    if (!handle_) throw Error("The archive is already finished");
    const bool stored = method == Method::store;
    // An empty entry is left to libzip, which decides on its own how to write it.
    if (stored || data.isEmpty()) {
        keep_.push_back(data);
        const QByteArray& held = keep_.back();
        attach(name, zip_source_buffer(handle_, held.constData(), zip_uint64_t(held.size()), 0), stored ? Method::store : Method::deflate);
        return;
    }
    deflated_.push_back(std::make_unique<Deflated>());
    deflated_.back()->input = data;
    deflated_names_.push_back(name);
    zip_error_init(&deflated_.back()->error);
    attach(name, zip_source_function(handle_, &Deflated::source, deflated_.back().get()), std::nullopt);
}

void Writer::add(const std::string& name, Stream stream) {
    if (!handle_) throw Error("The archive is already finished");
    auto entry = std::make_unique<Deflated>();
    entry->output = std::move(stream.data);
    entry->crc = stream.crc;
    entry->size = stream.size;
    entry->done = true;
    zip_error_init(&entry->error);
    deflated_.push_back(std::move(entry));
    deflated_names_.emplace_back();
    attach(name, zip_source_function(handle_, &Deflated::source, deflated_.back().get()), std::nullopt);
}

void Writer::attach(const std::string& name, zip_source* source, std::optional<Method> by_libzip) {
    // libzip takes a C string; a NUL would silently cut the name short.
    if (name.find('\0') != std::string::npos) {
        if (source) zip_source_free(source);
        fail(QStringLiteral("Could not add"), QString::fromStdString(name), QStringLiteral("invalid name"));
    }
    if (!source) fail(QStringLiteral("Could not add"), QString::fromStdString(name), archive_error(handle_));
    zip_int64_t index = zip_file_add(handle_, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
        fail(QStringLiteral("Could not add"), QString::fromStdString(name), archive_error(handle_));
    }
    // DOS date 1980-01-01: year 0 from 1980, month 1, day 1; time 00:00:00.
    constexpr zip_uint16_t EARLIEST_DATE = (1 << 5) | 1, EARLIEST_TIME = 0;
    // A deflated entry's source already holds its stream: left at the default method, libzip
    // copies it instead of compressing again.
    const bool stored = by_libzip == Method::store;
    if ((by_libzip && zip_set_file_compression(handle_, zip_uint64_t(index), stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                               stored ? 0 : DEFAULT_DEFLATE_LEVEL) != 0) ||
        (modified_ ? zip_file_set_mtime(handle_, zip_uint64_t(index), *modified_, 0)
                   : zip_file_set_dostime(handle_, zip_uint64_t(index), EARLIEST_TIME, EARLIEST_DATE, 0)) != 0)
        fail(QStringLiteral("Could not add"), QString::fromStdString(name), archive_error(handle_));
}

void Writer::deflate_all() {
    std::vector<Deflated*> waiting;
    for (const auto& entry : deflated_)
        if (!entry->done) waiting.push_back(entry.get());
    // The largest first, so that no thread is left with a big entry at the end.
    std::sort(waiting.begin(), waiting.end(),
              [](const Deflated* a, const Deflated* b) { return a->input.size() > b->input.size(); });
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (size_t i = next++; i < waiting.size(); i = next++) waiting[i]->make();
    };
    const unsigned threads = std::min<unsigned>({MAX_DEFLATE_THREADS, std::max(1u, std::thread::hardware_concurrency()),
                                                 unsigned(std::min<size_t>(waiting.size(), MAX_DEFLATE_THREADS))});
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(work);
    work();
    for (std::thread& helper : helpers) helper.join();
    for (const Deflated* entry : waiting)
        if (!entry->failure.isEmpty()) fail(QStringLiteral("Could not write"), QStringLiteral("archive"), entry->failure);
}

QByteArray Writer::finish(std::vector<std::pair<std::string, Stream>>* made) {
    if (!handle_) throw Error("The archive is already finished");
    deflate_all();
    if (made)
        for (size_t i = 0; i < deflated_.size(); ++i)
            if (!deflated_names_[i].empty())
                made->emplace_back(deflated_names_[i], Stream{deflated_[i]->output, deflated_[i]->crc, deflated_[i]->size});
    // One allocation for the whole archive: the entries as they will be stored, and room for the
    // headers (a local and a central one per entry, each naming it) and the end record.
    qsizetype expected = 22;
    for (const QByteArray& held : keep_) expected += held.size() + 256;
    for (const auto& entry : deflated_) expected += entry->output.size() + 256;
    output_->bytes.reserve(expected);
    if (zip_close(handle_) != 0)
        fail(QStringLiteral("Could not write"), QStringLiteral("archive"), archive_error(handle_));
    handle_ = nullptr;
    keep_.clear();
    deflated_.clear();
    deflated_names_.clear();
    if (output_->written == 0) fail(QStringLiteral("Could not write"), QStringLiteral("archive"), QStringLiteral("no data"));
    QByteArray out = std::move(output_->bytes);
    out.truncate(output_->written);
    // A package may be kept for long (a snapshot inside the record): without the room to spare.
    out.squeeze();
    return out;
}

}  // namespace evrelle::zip
