// Atomic saving: backups, temporary files, failures and crashes at every step, and recovery
// copies made from a backup.
#include "model/storage/package.h"
#include "package_fixture.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace evrelle;
using namespace evrelle::model;
using namespace evrelle::testing;
using detail::SaveStep;

namespace {

// Listed in the order a save passes them, from the temporary file to the replaced target. The
// failure test and the kill test both stop a save at each one.
const SaveStep ALL_STEPS[] = {SaveStep::TEMPORARY_WRITTEN, SaveStep::TEMPORARY_VERIFIED, SaveStep::BACKUP_WRITTEN,
                              SaveStep::BACKUP_REPLACED, SaveStep::TARGET_REPLACED};

// Removes the hook however a test ends.
struct HookGuard {
    explicit HookGuard(std::function<void(SaveStep)> hook) { detail::set_save_step_hook(std::move(hook)); }
    ~HookGuard() { detail::set_save_step_hook({}); }
};

// The title of the package at `path`, or a description of why it is no whole package.
std::string title_of(const QString& path) {
    // Missing and damaged files give text in parentheses, which can't equal a sample title and
    // shows the cause when a comparison fails. Only Error is turned into text; other exceptions
    // pass through to the test.
    if (!QFile::exists(path)) return "(missing)";
    try {
        return load(path).manifest["title"].get<std::string>();
    } catch (const Error& error) {
        return "(broken: " + error.message().toStdString() + ")";
    }
}

// A folder holding "book.pmq" saved as "A" and then "B", so that it has a backup "A".
struct SavedTwice {
    QTemporaryDir dir;
    // Members are initialised in the order they are declared: this path needs dir and the backup's
    // path needs this one, so the three must not be rearranged.
    QString target = dir.filePath(QStringLiteral("book.pmq"));
    QString backup = target + QStringLiteral(".bak");
    SavedTwice() {
        safe_save(target, sample_record("A"));
        safe_save(target, sample_record("B"));
    }
    std::vector<QString> files() const {
        std::vector<QString> names;
        // Names come in the order folder_contents yields them, and the tests compare them with a
        // list in that same order.
        for (const auto& [name, bytes] : folder_contents(dir.path())) names.push_back(name);
        return names;
    }
};

// After a save of "C" into SavedTwice stopped after `step`: titles of the target and the backup.
std::pair<std::string, std::string> expected_after(SaveStep step) {
    // Until the backup is replaced, a save has touched only temporary files, so both old packages
    // stand. Next "B" takes the backup's place while it is still the target, and only then does
    // "C" become the target. At no step is the target without a whole package.
    switch (step) {
    case SaveStep::TEMPORARY_WRITTEN:
    case SaveStep::TEMPORARY_VERIFIED:
    case SaveStep::BACKUP_WRITTEN: return {"B", "A"};
    case SaveStep::BACKUP_REPLACED: return {"B", "B"};
    case SaveStep::TARGET_REPLACED: return {"C", "B"};
    }
    // Reached only by a value outside the enum. The two empty strings match no sample title, so
    // the comparison would fail.
    return {};
}

}  // namespace

TEST(PackageSave, FirstSaveMakesNoBackupAndEachLaterSaveKeepsThePreviousFile) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("book.pmq"));
    safe_save(target, sample_record("A"));
    EXPECT_EQ(folder_contents(dir.path()).size(), 1u);
    // Neither group nor others may read or write the saved file.
    EXPECT_EQ(QFileInfo(target).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), 0);

    const QByteArray first = read_bytes(target);
    safe_save(target, sample_record("B"));
    // Bytes are compared rather than titles: the backup must be the previous file itself, not the
    // same record written anew.
    EXPECT_EQ(read_bytes(target + QStringLiteral(".bak")), first);
    const QByteArray second = read_bytes(target);
    safe_save(target, sample_record("C"));
    const auto files = folder_contents(dir.path());
    ASSERT_EQ(files.size(), 2u);  // the package and one backup, no temporary files
    // The backup now holds "B", so the one made from "A" was replaced and not kept under another
    // name.
    EXPECT_EQ(files.at(QStringLiteral("book.pmq.bak")), second);
    EXPECT_EQ(title_of(target), "C");
}

TEST(PackageSave, InvalidOrOversizedRecordsChangeNothing) {
    SavedTwice saved;
    const auto before = folder_contents(saved.dir.path());
    ProjectRecord bad_schema = sample_record("C");
    bad_schema.manifest["schemaVersion"] = 3;
    EXPECT_EQ(error_of([&] { safe_save(saved.target, bad_schema); }),
              QStringLiteral("Unsupported Evrelle Document schema 3. Original file was not changed."));
    EXPECT_EQ(folder_contents(saved.dir.path()), before);

    // Valid as a record, but more than any package may hold: the read-back refuses it.
    ProjectRecord oversized = sample_record("C");
    // One byte over the total on its own, whatever the record's other parts add.
    oversized.extra.set("format/huge.bin", QByteArray(qsizetype(MAX_ARCHIVE_BYTES) + 1, '\0'));
    EXPECT_EQ(error_of([&] { safe_save(saved.target, oversized); }), QString::fromUtf8(LIMITS_MESSAGE));
    EXPECT_EQ(folder_contents(saved.dir.path()), before);
}

TEST(PackageSave, TemporaryFileIsPrivateAndHidden) {
    SavedTwice saved;
    QStringList seen;
    {
        HookGuard hook([&](SaveStep step) {
            // At this step both temporary files exist and neither has been moved into place, so
            // all four files can be seen at once.
            if (step != SaveStep::BACKUP_WRITTEN) return;
            // Names starting with a dot are hidden on Unix, and QDir leaves them out unless asked
            // for them.
            for (const QFileInfo& info : QDir(saved.dir.path()).entryInfoList(QDir::Files | QDir::Hidden)) {
                struct stat st {};
                ::stat(QFile::encodeName(info.absoluteFilePath()).constData(), &st);
                seen << QStringLiteral("%1 %2").arg(info.fileName()).arg(st.st_mode & 0777, 0, 8);
            }
        });
        safe_save(saved.target, sample_record("C"));
    }
    // Sorting puts the temporary files first, as a dot sorts before "b". Of those two the plain
    // one leads, because the space after ".tmp" sorts before the dot of ".bak".
    seen.sort();
    ASSERT_EQ(seen.size(), 4) << seen.join(u',').toStdString();
    const QRegularExpression temporary(QStringLiteral("^\\.book\\.pmq\\.[0-9a-f]+\\.tmp(\\.bak)? 600$"));
    EXPECT_TRUE(temporary.match(seen[0]).hasMatch()) << seen[0].toStdString();
    EXPECT_TRUE(temporary.match(seen[1]).hasMatch()) << seen[1].toStdString();
    // Cutting the mode off the first entry leaves its bare name. The second must be that name plus
    // ".bak", so both temporary files of one save share the same hex part.
    EXPECT_TRUE(seen[1].startsWith(seen[0].section(u' ', 0, 0) + QStringLiteral(".bak")));
    EXPECT_EQ(saved.files(), (std::vector<QString>{QStringLiteral("book.pmq"), QStringLiteral("book.pmq.bak")}));
}

TEST(PackageSave, FailureAfterEachStepLeavesWholePackagesAndNoTemporaryFiles) {
    for (SaveStep stop : ALL_STEPS) {
        SCOPED_TRACE(int(stop));
        SavedTwice saved;
        {
            HookGuard hook([stop](SaveStep step) {
                if (step == stop) throw Error("injected failure");
            });
            // The hook's error must come out of safe_save with its text unchanged.
            EXPECT_EQ(error_of([&] { safe_save(saved.target, sample_record("C")); }), QStringLiteral("injected failure"));
        }
        // An error after TARGET_REPLACED is still reported, although the target already holds "C":
        // a finished replacement is not rolled back.
        EXPECT_EQ(std::make_pair(title_of(saved.target), title_of(saved.backup)), expected_after(stop));
        EXPECT_EQ(saved.files(), (std::vector<QString>{QStringLiteral("book.pmq"), QStringLiteral("book.pmq.bak")}));
    }
}

TEST(PackageSave, KilledSaveLeavesTheOldOrTheNewPackage) {
    // The child dies at each step as a crash would: no cleanup, no destructors.
    for (SaveStep stop : ALL_STEPS) {
        SCOPED_TRACE(int(stop));
        SavedTwice saved;
        // Built before the fork, so the child has nothing left to do but save.
        const ProjectRecord next = sample_record("C");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Set in the child's own copy of memory only, so the parent needs no HookGuard.
            detail::set_save_step_hook([stop](SaveStep step) {
                if (step == stop) ::kill(::getpid(), SIGKILL);
            });
            try {
                // Exceptions are swallowed and the child leaves through _exit, because it must not
                // return into the test runner or run the destructor of saved, which would delete
                // the folder the parent is about to inspect.
                safe_save(saved.target, next);
            } catch (...) {
            }
            ::_exit(3);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child that never reached the step would exit with 3 and fail here, so a skipped step
        // can't pass unnoticed.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        // Only the two titles are compared, not the list of files: a killed process can't remove
        // its temporary files.
        EXPECT_EQ(std::make_pair(title_of(saved.target), title_of(saved.backup)), expected_after(stop));
    }

    // And at arbitrary moments of a run of saves.
    SavedTwice saved;
    std::mt19937 random(7);
    for (int round = 0; round < 12; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Saves "C", "B", "C" and so on without end, so only the kill or a failed save stops
            // the child.
            for (int i = 0;; ++i) {
                try {
                    safe_save(saved.target, sample_record(i % 2 ? "B" : "C"));
                } catch (...) {
                    ::_exit(3);
                }
            }
        }
        // Between 0.2 and 40 ms, so the kill may come before the first save is done or during a
        // later one. The folder is shared by all twelve rounds, so saves must also cope with
        // whatever earlier kills left behind.
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(200, 40000)(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        // Waiting first makes sure the child is gone, so the files can't change while they are
        // read.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child failed on its own";
        const std::string target = title_of(saved.target), backup = title_of(saved.backup);
        EXPECT_TRUE(target == "B" || target == "C") << target;
        // "A" is still allowed, as the child may die before it has replaced the first backup.
        EXPECT_TRUE(backup == "A" || backup == "B" || backup == "C") << backup;
    }
}

TEST(PackageSave, RecoveryCopyComesOnlyFromALoadableBackup) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("Novel.pmq"));
    safe_save(target, sample_record("A"));

    // No backup yet, then a damaged one: no file is made.
    auto before = folder_contents(dir.path());
    EXPECT_NE(error_of([&] { recovery_copy(target); }), QStringLiteral("(no error)"));
    EXPECT_EQ(folder_contents(dir.path()), before);
    // A ZIP reader starts from the directory at the end of the file, which a copy of only the
    // first 200 bytes has lost.
    write_bytes(target + QStringLiteral(".bak"), read_bytes(target).left(200));
    before = folder_contents(dir.path());
    EXPECT_NE(error_of([&] { recovery_copy(target); }), QStringLiteral("(no error)"));
    EXPECT_EQ(folder_contents(dir.path()), before);

    // This save puts the whole package "A" in place of the damaged backup, so recovery can now
    // succeed.
    safe_save(target, sample_record("B"));
    before = folder_contents(dir.path());
    const QString copy = recovery_copy(target);
    const QRegularExpression name(QStringLiteral("^Novel\\.recovered-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\.pmq$"));
    EXPECT_TRUE(name.match(QFileInfo(copy).fileName()).hasMatch()) << copy.toStdString();
    EXPECT_EQ(QFileInfo(copy).absolutePath(), QFileInfo(target).absolutePath());
    // The copy must match the backup byte for byte, and its title is therefore the older "A", not
    // the target's "B".
    EXPECT_EQ(read_bytes(copy), before.at(QStringLiteral("Novel.pmq.bak")));
    EXPECT_EQ(title_of(copy), "A");
    const QString second = recovery_copy(target);
    // Each call makes a name of its own, so a second recovery can't overwrite the first.
    EXPECT_NE(second, copy);
    auto after = folder_contents(dir.path());
    // With the two copies taken out of the listing, the rest must equal the earlier snapshot.
    after.erase(QFileInfo(copy).fileName());
    after.erase(QFileInfo(second).fileName());
    EXPECT_EQ(after, before);  // neither the package nor its backup changed
}
