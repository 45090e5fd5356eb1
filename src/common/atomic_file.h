#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

namespace evrelle {

// Writes `data` to a temporary file in the target's folder, forces it to disk, renames it over
// `path` and flushes the folder, so neither a failure nor a power loss leaves a truncated file.
// The file is one of the program's own data files: owner-only (0600) whatever the umask or the
// mode of the file it replaces. Throws Error with the failing operation's text.
void write_file_atomically(const QString& path, const QByteArray& data);

// "WHAT PATH: reason" with the text of the last system error (errno).
QString os_error(const QString& what, const QString& path);

// Forces the folder's entries (renames, creations) to disk. Throws Error on failure.
void sync_directory(const QString& directory);

// Forces an open file descriptor's data to disk. Throws Error on failure.
void sync_file_descriptor(int fd, const QString& path);

// Renames `from` over `to` atomically (replacing `to`) and flushes the folder of `to`.
void replace_file(const QString& from, const QString& to);

// Creates a new, empty file in `folder` named `prefix`, a random part and `suffix`, exclusively
// (never an existing file), closes it and returns its path. The file is owner-only (0600) whatever
// the umask: what is renamed from it holds the author's words. Throws Error.
QString create_unique_file(const QString& folder, const QString& prefix, const QString& suffix);

// Removes a temporary file on every road that does not rename it over its target.
struct TemporaryGuard {
    QString path;
    bool renamed = false;
    ~TemporaryGuard();
};

// The temporary file of an export of `target`: new and owner-only, in the target's folder, its name
// ending with `suffix` (a reader that goes by the name sees the right kind even before the rename).
QString export_temporary(const QString& target, const QString& suffix);

// Writes `data` to a new exclusive owner-only temporary file beside `path` ending with `suffix`,
// forces it to disk and renames it over `path`, flushing the folder: the file is 0600 whatever the
// umask or the mode of the file it replaces. `before_replace`, when given, runs between the two and
// may throw to stop. On any failure `path` is as it was and no temporary file remains. Throws Error.
void replace_with_new_file(const QString& path, const QByteArray& data, const QString& suffix,
                           const std::function<void()>& before_replace = {});

// Creates `path` (never through a link; failing when it exists) with `data`, created with `mode`
// under the umask, and forces it to disk. Throws FileError.
void write_new_file(const QString& path, const QByteArray& data, int mode = 0666);

// Creates `path` with `data` only when no file has that name yet: the data is written whole under a
// temporary name beside it (created with `mode`, under the umask), forced to disk and then linked
// to `path`, so the file is either absent or complete and of several racers, processes included,
// exactly one wins. Returns whether this call created it. Throws Error.
bool create_file_once(const QString& path, const QByteArray& data, int mode = 0666);

}  // namespace evrelle
