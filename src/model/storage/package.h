#pragma once

#include "model/storage/archive_preflight.h"
#include "model/record/entry_names.h"
#include "model/record/project.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace evrelle::model {

// Package entries (name and bytes) in the order they are written or were read.
using Components = std::vector<std::pair<std::string, QByteArray>>;

inline constexpr const char* CHECKSUMS_ENTRY = "checksums.json";

// The record as package entries, every one but "checksums.json": manifest, settings, order,
// tombstones, one entry per block and per note, then `extra` in its order.
Components components(const ProjectRecord& project);

// A validated record from package entries (a package without "checksums.json", or a recovery
// slot's components). Throws Error. The bytes of the entries it reads as JSON are let go as
// they are read, so a caller that holds no other copy of them never holds both forms.
ProjectRecord from_components(Components data);

// Reading entries may hold at most this many times their bytes in memory, or the floor below
// when that is more: a record of millions of tiny values costs the reader far more than its text.
inline constexpr qsizetype LOAD_MEMORY_PER_BYTE = 4;
inline constexpr qsizetype LOAD_MEMORY_FLOOR = 256 * 1024 * 1024;
// Throws Error(LIMITS_MESSAGE) when holding `data` and `checksums` together with the values read
// from their JSON entries would pass that bound. Reads none of them.
void check_load_memory(const Components& data, const QByteArray* checksums = nullptr);

// File identity; extension tests ignore case.
inline constexpr const char* NATIVE_DOCUMENT_EXTENSION = ".pmq";
inline constexpr const char* LEGACY_DOCUMENT_EXTENSION = ".quirn";
inline constexpr const char* NATIVE_DOCUMENT_NAME = "Evrelle Document";
inline constexpr const char* NATIVE_DOCUMENT_FILTER = "Evrelle Document (*.pmq)";
inline constexpr const char* NATIVE_OPEN_FILTER = "Evrelle Document (*.pmq *.quirn)";
inline constexpr const char* OPEN_FILTER =
    "Evrelle Document (*.pmq *.quirn);;Microsoft Word Documents (*.docx);;All Files (*)";
// Import reads Word documents: they come first, and no Evrelle-only extension is named.
inline constexpr const char* IMPORT_FILTER = "Word Documents (*.docx);;All Files (*)";

// The validated record of a package file. Preflights the archive before reading any entry, then
// checks every entry's CRC and digest. Throws Error; never changes anything on disk.
ProjectRecord load(const QString& path);

// `load`, handing a long book's first part to `first_part` (on the reading thread) before the rest
// is read: its manifest and settings, its first `paragraphs` paragraphs (more while they end inside
// a table) and the pictures these show, each entry checked against the package's digest list and
// the part valid as a record of its own. None is handed over when the book is no longer, or its
// beginning cannot stand for the whole book's. What it returns or throws is what `load` would.
inline constexpr size_t FIRST_PART_PARAGRAPHS = 80;
ProjectRecord load(const QString& path, const std::function<void(ProjectRecord)>& first_part,
                   size_t paragraphs = FIRST_PART_PARAGRAPHS);

// The package of a validated record, as `safe_save` writes it. Throws Error.
QByteArray package_bytes(const ProjectRecord& project);

// A package made as `package_bytes` makes it and read back in memory, with the byte length of the
// record's components it holds ("checksums.json" aside).
struct VerifiedPackage {
    QByteArray bytes;
    long long component_bytes = 0;
};
// The archive passes the reader's preflight, holds every component once beside the digest list,
// and each entry is exactly the bytes written. A compressed stream copied as it stood from a
// package already verified is compared as stored rather than inflated and hashed again, so a
// book's unchanged pictures cost a comparison. Throws Error.
VerifiedPackage verified_package(const ProjectRecord& project);
// The validated record of a package's bytes, checked as `load` checks a file. Throws Error.
ProjectRecord load_package(const QByteArray& package);
// Validates the record, writes it to an exclusive temporary file beside `path`, forces it to disk,
// reads it back through `load`, refreshes "<path>.bak" from the file being replaced and renames
// the new package over `path`. On failure the target and its backup stay as they were.
// `before_replace`, when given, runs right before the rename; an exception it throws stops the
// save with the target unchanged (a writer that must not replace a file someone else renewed).
void safe_save(const QString& path, const ProjectRecord& project, const std::function<void()>& before_replace = {});

// Makes a verified copy of "<path>.bak" named "<stem>.recovered-<id><ext>" beside it and returns
// the copy's path. Throws Error (and leaves no copy) when the backup cannot be loaded.
QString recovery_copy(const QString& path);
// A package file open for a few of its entries, each checked against the package's digest list
// before it is handed out: for questions about a book that need none of its text. The archive is
// preflighted as `load` preflights it. Throws Error.
class PackageEntries {
public:
    explicit PackageEntries(const QString& path);
    // The entry's bytes; none when the package holds no entry of that name. Throws Error when the
    // bytes differ from their listed digest or none is listed.
    std::optional<QByteArray> read(const std::string& name) const;
    // The entry read as a JSON object. Throws Error when it is missing or no object.
    Json object(const std::string& name) const;
    const zip::Archive& archive() const { return archive_; }

private:
    zip::Archive archive_;
    std::vector<zip::Entry> entries_;
    std::map<std::string, size_t> index_;  // each name's first entry
    Json digests_;
};

// The manifest of a package file alone, checked against its digest: for questions about the
// file's identity or revision that need none of its text. Throws Error.
Json load_manifest(const QString& path);

// True for a path with the legacy extension.
bool is_legacy(const QString& path);
// The path the package is saved to: unchanged for ".pmq", the legacy extension replaced, or
// ".pmq" appended to any other name.
QString native_save_path(const QString& path);

namespace detail {
// The points of `safe_save` at which a save can be interrupted; tests stop a save after each
// one (by failing or by killing the process) to show that the target and the backup are always
// whole packages.
enum class SaveStep { TEMPORARY_WRITTEN, TEMPORARY_VERIFIED, BACKUP_WRITTEN, BACKUP_REPLACED, TARGET_REPLACED };
// Called after each step on the saving thread; an exception it throws fails the save. Pass an
// empty function to remove it.
void set_save_step_hook(std::function<void(SaveStep)> hook);
// Called on the reading thread after a first part was handed over, before the rest is read: tests
// hold the rest of a read there. Pass an empty function to remove it.
void set_first_part_hook(std::function<void()> hook);
}  // namespace detail

}  // namespace evrelle::model
