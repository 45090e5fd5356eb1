// The data folder's privacy: folders the program makes are 0700 and the files that hold words 0600,
// whatever the umask, and what an earlier version made under the umask is tightened.
#include "common/atomic_file.h"
#include "common/private_files.h"
#include "common/storage/sqlite.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace evrelle;

namespace {

// Uses lstat, so a link reports its own mode and not its target's. The mask keeps the setuid,
// setgid and sticky bits next to the permissions, so a stray one also fails a comparison with
// 0600. A path that cannot be read gives -1, which equals no mode.
int mode_of(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return -1;
    return int(info.st_mode & 07777);
}

// The umask belongs to the whole process. Restoring it in the destructor keeps it from leaking
// into other tests, also when an ASSERT leaves the test early.
struct UmaskGuard {
    mode_t previous;
    explicit UmaskGuard(mode_t mask) : previous(::umask(mask)) {}
    ~UmaskGuard() { ::umask(previous); }
};

}  // namespace

// The modes of the files, taken at once (a database's side files go with its last connection).
std::vector<std::pair<QString, int>> modes(const QStringList& paths) {
    std::vector<std::pair<QString, int>> found;
    // A missing file is listed with -1 and not skipped, so a writer that made nothing fails too.
    for (const QString& path : paths) found.emplace_back(path, mode_of(path));
    return found;
}

TEST(PrivateFiles, EveryWriterMakesOwnerOnlyFilesAndFoldersUnderAnyUmask) {
    struct Case {
        const char* name;
        std::function<std::vector<std::pair<QString, int>>(const QString&)> write;  // in the folder given
    };
    const std::vector<Case> cases{
        {"an atomic write", [](const QString& folder) {
             write_file_atomically(folder + "/a.json", "words");
             return modes({folder + "/a.json"});
         }},
        {"an atomic write over a file the umask made readable", [](const QString& folder) {
             // The explicit chmod fixes the starting mode at 0644; under umask 077 the file would
             // be made private and the case would prove nothing.
             QFile old(folder + "/old.json");
             old.open(QIODevice::WriteOnly);
             old.close();
             ::chmod(QFile::encodeName(old.fileName()).constData(), 0644);
             write_file_atomically(folder + "/old.json", "words");
             return modes({folder + "/old.json"});
         }},
        {"a replacement (a draft, a Word or EPUB export) over a file others could read", [](const QString& folder) {
             QFile old(folder + "/book.docx");
             old.open(QIODevice::WriteOnly);
             old.close();
             ::chmod(QFile::encodeName(old.fileName()).constData(), 0644);
             replace_with_new_file(folder + "/book.docx", "words", ".docx");
             return modes({folder + "/book.docx"});
         }},
        {"a PDF export's temporary file", [](const QString& folder) {
             // Nothing has been written yet: the file must already exist as 0600 when its name is
             // handed out, before an export puts words in it.
             return modes({export_temporary(folder + "/book.pdf", ".pdf")});
         }},
        {"a new database in write-ahead mode", [](const QString& folder) {
             const QString path = folder + "/journal.sqlite";
             // The insert makes SQLite write to the -wal file and map the -shm file. The
             // connection is still open when the modes are read, as closing the last one normally
             // removes both.
             SQLite::Database database = sqlite::open_writable(path, 1000, true, true);
             database.exec("PRAGMA journal_mode=WAL");
             database.exec("CREATE TABLE words (text TEXT)");
             database.exec("INSERT INTO words VALUES ('the author''s sentence')");
             return modes({path, path + "-wal", path + "-shm"});
         }},
        {"a database an earlier version left readable", [](const QString& folder) {
             const QString path = folder + "/old.sqlite";
             {
                 // The inner block closes this connection, so its side files are gone before the
                 // mode is loosened, and the connection opened later has to make them anew.
                 SQLite::Database old(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
                 old.exec("PRAGMA journal_mode=WAL");
                 old.exec("CREATE TABLE words (text TEXT)");
             }
             ::chmod(QFile::encodeName(path).constData(), 0644);
             SQLite::Database database = sqlite::open_writable(path, 1000, true, true);
             database.exec("INSERT INTO words VALUES ('more')");
             return modes({path, path + "-wal", path + "-shm"});
         }},
    };
    // 022 is the common setting, 0 takes nothing away and so exposes a writer that relies on the
    // mask, and 077 shows that a strict mask does no harm.
    for (const mode_t mask : {mode_t(022), mode_t(0), mode_t(077)}) {
        const UmaskGuard guard(mask);
        for (const Case& item : cases) {
            QTemporaryDir root;
            const QString folder = root.filePath(QStringLiteral("data/nested/store"));
            ASSERT_TRUE(make_private_folder(folder)) << item.name;
            // The folders made on the way count as well, not just the last one.
            for (const QString& made : {root.filePath("data"), root.filePath("data/nested"), folder})
                EXPECT_EQ(mode_of(made), 0700) << item.name << " " << made.toStdString() << " umask " << mask;
            for (const auto& [file, mode] : item.write(folder))
                EXPECT_EQ(mode, 0600) << item.name << " " << file.toStdString() << " umask " << mask;
        }
    }
}

TEST(PrivateFiles, AnEarlierDataFolderIsTightenedThroughoutAndLinksAreNotFollowed) {
    const UmaskGuard guard(022);
    QTemporaryDir root;
    QTemporaryDir outside;
    const QString data = root.filePath(QStringLiteral("data"));
    ASSERT_TRUE(QDir().mkpath(data + "/recovery/deep"));
    for (const QString& name : {data + "/recovery/slot.sqlite", data + "/recovery/deep/draft.json", data + "/run.sh"}) {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ::chmod(QFile::encodeName(data + "/run.sh").constData(), 0755);
    const QString foreign = outside.filePath(QStringLiteral("shared.txt"));
    {
        QFile file(foreign);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ::chmod(QFile::encodeName(foreign).constData(), 0644);
    ASSERT_TRUE(QFile::link(foreign, data + "/link.txt"));
    // Confirms the loose starting point, without which the checks below could pass with nothing
    // tightened.
    ASSERT_EQ(mode_of(data + "/recovery"), 0755);

    tighten_private_tree(data);
    EXPECT_TRUE(make_private_folder(data)) << "an existing folder is fine";
    // Hidden and System bring in dot files and special entries. Without FollowSymlinks the walk
    // does not enter linked folders.
    QDirIterator walk(data, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                      QDirIterator::Subdirectories);
    int seen = 0;
    while (walk.hasNext()) {
        const QString path = walk.next();
        // A link's own mode says nothing about access to its target and is commonly 0777.
        if (walk.fileInfo().isSymLink()) continue;
        ++seen;
        EXPECT_EQ(mode_of(path) & 077, 0) << path.toStdString();
    }
    // Two folders (recovery and deep) and three files. The count keeps the loop from passing on an
    // empty or shortened walk.
    EXPECT_EQ(seen, 5);
    EXPECT_EQ(mode_of(data), 0700);
    EXPECT_EQ(mode_of(data + "/recovery/slot.sqlite"), 0600);
    // The owner's execute bit survives: 0755 becomes 0700, while a plain 0644 file becomes 0600.
    EXPECT_EQ(mode_of(data + "/run.sh"), 0700);
    EXPECT_EQ(mode_of(foreign), 0644) << "what a link names outside the folder is not the program's";
}

TEST(PrivateFiles, AFolderThatCannotBeMadeIsReported) {
    QTemporaryDir root;
    const QString file = root.filePath(QStringLiteral("plain"));
    {
        QFile made(file);
        ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    }
    // A file in the way fails for every user, root included, which a folder without write
    // permission would not. The first call names the file itself, the second a path below it.
    EXPECT_FALSE(make_private_folder(file));
    EXPECT_FALSE(make_private_folder(file + "/below"));
}
