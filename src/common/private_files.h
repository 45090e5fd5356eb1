#pragma once

#include <QString>

namespace evrelle {

// The author's and the readers' words live in the data folder, so nothing in it may be readable by
// another account on the computer, whatever the umask: folders are owner-only (0700) and files
// owner-only (0600). These helpers are the one place that makes them so.
inline constexpr int PRIVATE_FOLDER_MODE = 0700;
inline constexpr int PRIVATE_FILE_MODE = 0600;

// Creates `folder` with every missing parent as owner-only folders, and makes `folder` itself
// owner-only when it exists already (a parent that exists is left as it is: it may be the home
// folder). Returns false with errno set when it cannot be created or is no folder.
bool make_private_folder(const QString& folder);

// Makes an existing file owner-only; a missing file, or one of another account, is left alone.
void make_private_file(const QString& path);

// Creates `path` empty and owner-only when no file has that name yet, so that a library that
// creates its files under the umask (SQLite, and its -wal and -shm, which take the database's
// mode) finds a private one. Returns false with errno set when it cannot be created.
bool create_private_file(const QString& path);

// Makes an existing data folder private throughout: the folder and every folder below it 0700,
// every file in them without any access for others. Links are not followed; what belongs to
// another account is left alone. For folders an earlier version made under the umask.
void tighten_private_tree(const QString& folder);

}  // namespace evrelle
