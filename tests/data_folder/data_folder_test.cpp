// Every store that keeps an author's or a reader's words in the data folder writes it for the
// owner alone under an ordinary umask: its folders 0700, its files without access for others.
#include "author_hub/catalog.h"
#include "author_hub/preferences.h"
#include "common/ids.h"
#include "help/core/feedback.h"
#include "help/core/submission_log.h"
#include "model/record/project.h"
#include "model/storage/history_store.h"
#include "model/storage/recovery_store.h"
#include "publish/draft_rules.h"
#include "reader_integration/reader_store.h"
#include "shell/error_log.h"
#include "shell/workspace_preferences.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace evrelle {
namespace {

// Every folder and file below `root` whose mode lets another account in.
QStringList open_to_others(const QString& root) {
    QStringList found;
    // Hidden entries are included so that dot files are checked too, and "." and ".." are left
    // out. The root itself is not reported, just what lies below it.
    QDirIterator walk(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        struct stat info {};
        // lstat looks at the link and not at its target. Links are skipped because their own mode
        // bits are commonly 0777 and say nothing about access.
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || S_ISLNK(info.st_mode)) continue;
        const bool folder = S_ISDIR(info.st_mode);
        // The mask 077 covers group and others: 0644 leaves 044 and is reported, 0600 leaves
        // nothing and passes. A folder must also give its owner all three rights, so a folder with
        // 0600 is reported although it is closed to others.
        if ((info.st_mode & 077) != 0 || (folder && (info.st_mode & 0700) != 0700))
            found << QStringLiteral("%1 %2").arg(path).arg(info.st_mode & 0777, 0, 8);
    }
    return found;
}

TEST(DataFolder, EveryStoreKeepsItsWordsForTheOwnerAlone) {
    // Under 022 a plain create gives files 0644 and folders 0755, so a store that relies on the
    // defaults is caught. The mask belongs to the whole process and is put back at the end.
    const mode_t previous = ::umask(022);
    QTemporaryDir home;
    // A null result means that the variable was not set, which differs from set but empty; the
    // restoring step at the end relies on this.
    const QByteArray data_home = qgetenv("XDG_DATA_HOME");
    // The author preferences and the error log are handed no path below, so the data folder is
    // redirected through the environment before anything is written.
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
    const QString data = home.filePath(QStringLiteral("Pagora/Pagora"));
    const Json account = {{"accountId", "author-1"}, {"email", "author@example.org"}};

    struct Case {
        const char* store;
        std::function<void()> write;
    };
    // The writers capture by reference and run in the loop below, while the folder name and the
    // account still exist.
    const std::vector<Case> cases{
        {"recovery copies", [&] { model::RecoveryStore(data + "/recovery").checkpoint(model::new_project(QStringLiteral("book"))); }},
        {"revision history", [&] { model::HistoryStore(data + "/history").append(model::new_project(QStringLiteral("book")), {}, {}, true); }},
        {"reader journal", [&] { reader::ReaderStore(data + "/reader").add_reader("dana.reader@example.org", "Dana"); }},
        {"publish draft", [&] {
             const QString folder = publish::publish_state_directory(data, QStringLiteral("author-1"));
             publish::write_draft_bytes(folder + "/draft.json", R"({"workDetails": {"title": "The Lamps"}})");
         }},
        {"problem report draft and log", [&] {
             help::FeedbackDraft draft{"Typing a chapter", "The lamps vanished", "Other", false, {}, uid(), {}, false};
             help::save_draft(data + "/feedback/draft.json", draft);
             help::submission_logger(data + "/feedback").info(QStringLiteral("Submitted report"));
         }},
        {"catalog", [&] {
             author_hub::catalog::register_project_as("author-1", data + "/catalog", uid(), "The Lamps", "/books/lamps.pmq",
                                                     "beta-manuscripts", true);
         }},
        {"author preferences", [&] { author_hub::preferences::save(account, OrderedJson{{"penName", "A. Author"}}); }},
        {"workspace preferences", [&] { shell::WorkspacePreferences(data).mark_completed(QStringLiteral("goal")); }},
        {"error log", [&] { shell::append_log_record(QStringLiteral("application-error.log"), QStringLiteral("a line\n")); }},
    };
    for (const Case& item : cases) {
        item.write();
        // What was written stays in place, so each walk also covers the earlier stores, and the
        // first failure names the store that caused it. Comparing with an empty list prints the
        // offending paths and modes.
        EXPECT_EQ(open_to_others(home.path()), QStringList()) << "after the " << item.store;
    }
    // An empty folder would pass every walk above, so at least one store must be seen to have
    // written here.
    EXPECT_TRUE(QFileInfo::exists(data + "/history")) << "the stores wrote where the walk looks";

    if (data_home.isNull()) qunsetenv("XDG_DATA_HOME");
    else qputenv("XDG_DATA_HOME", data_home);
    ::umask(previous);
}

}  // namespace
}  // namespace evrelle
