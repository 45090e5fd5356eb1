#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct zip;
struct zip_source;

namespace evrelle::zip {

// One central-directory record, as the archive declares it. Nothing here has been verified
// against the entry's data: sizes, CRC and flags come from the file and may lie.
struct Entry {
    quint64 index = 0;
    std::string name;                  // UTF-8 (CP437 names are converted)
    quint64 size = 0;                  // declared uncompressed size
    quint64 compressed_size = 0;
    quint32 crc = 0;
    quint16 compression_method = 0;
    quint8 opsys = 0;                  // "made by" host system
    quint32 external_attributes = 0;
    bool encrypted = false;            // general-purpose flag bit 0

    // A Unix file type of symbolic link in the high 16 bits of the external attributes.
    bool is_symlink() const { return ((external_attributes >> 16) & 0170000u) == 0120000u; }
};

// An entry's deflated stream as an archive holds it, with the CRC-32 and size of its bytes: copied
// into another archive as it stands, an entry whose bytes did not change is not compressed again.
struct Stream {
    QByteArray data;
    quint32 crc = 0;
    quint64 size = 0;
};

// A ZIP archive open for reading. Opening reads only the central directory.
class Archive {
public:
    // Throws Error when the file is missing, unreadable or not a ZIP archive.
    static Archive open_file(const QString& path);
    static Archive open_memory(const QByteArray& data);

    Archive(Archive&& other) noexcept;
    Archive& operator=(Archive&& other) noexcept;
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;
    ~Archive();

    quint64 entry_count() const;
    // Every central-directory record in archive order; duplicates are listed as they stand.
    std::vector<Entry> entries() const;

    // The entry's bytes. Inflates at most the declared size (plus one byte to notice a longer
    // stream) and fails when the data is longer or shorter than declared or its CRC-32 differs.
    // Throws Error.
    QByteArray read(const Entry& entry) const;
    // The same, for a deflated entry also giving its stream as stored: read once and inflated
    // here, under the same checks, so the stream is the one the bytes came from. For any other
    // entry `stream` is left empty.
    QByteArray read(const Entry& entry, Stream& stream) const;
    // True when the entry is stored as exactly `stream`: deflated, with its CRC-32, size and stored
    // bytes. Compared as it is read, without a copy of the stream. Throws Error when unreadable.
    bool holds(const Entry& entry, const Stream& stream) const;

private:
    Archive(struct ::zip* handle, QString label, QByteArray memory);
    // A deflated entry's stream as stored, not inflated: exactly the declared compressed size, or
    // Error (also for an entry stored otherwise).
    QByteArray stored(const Entry& entry) const;
    // Hands the entry's stored (not inflated) bytes to `take` as they are read, until it returns
    // false (then false) or the stream ends (then true). Throws Error when unreadable.
    bool each_stored_chunk(const Entry& entry, const std::function<bool(const char*, qsizetype)>& take) const;
    struct ::zip* handle_ = nullptr;
    QString label_;        // the path, or a description of an in-memory archive, for messages
    QByteArray memory_;    // keeps an in-memory archive's bytes alive while libzip reads them
};

// How an entry's bytes are stored.
enum class Method { deflate, store };

// The format's earliest stamp, 1980-01-01 00:00, written as such whatever the local time zone, so
// that an archive made twice from the same entries is the same bytes.
struct EarliestTime {};

// Builds a ZIP archive in memory: entries deflated at zlib's default level (or stored), each
// stamped with one modification time (stored by the format as local time). No entry gets an
// extra field. The entries are deflated side by side when the archive is finished, each into the
// same stream libzip would make, so the archive's bytes do not depend on how many ran at once.
class Writer {
public:
    explicit Writer(std::time_t modified);
    explicit Writer(EarliestTime);
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    ~Writer();

    void add(const std::string& name, const QByteArray& data, Method method = Method::deflate);
    // A deflated entry whose stream is already made (read from an archive, or made by a writer).
    void add(const std::string& name, Stream stream);
    // The finished archive's bytes. The writer cannot be used afterwards. Throws Error. With
    // `made`, also the streams it deflated, by entry name.
    QByteArray finish(std::vector<std::pair<std::string, Stream>>* made = nullptr);

private:
    struct Deflated;
    struct Output;
    void deflate_all();
    void attach(const std::string& name, ::zip_source* source, std::optional<Method> by_libzip);
    struct ::zip* handle_ = nullptr;
    ::zip_source* buffer_ = nullptr;
    std::vector<QByteArray> keep_;  // libzip reads the entries' bytes only when finishing
    std::vector<std::unique_ptr<Deflated>> deflated_;  // read by libzip's sources until it is done
    std::vector<std::string> deflated_names_;           // beside `deflated_`; empty for a given stream
    std::unique_ptr<Output> output_;                   // where libzip writes the archive
    std::optional<std::time_t> modified_;  // none: the earliest time
};

}  // namespace evrelle::zip
