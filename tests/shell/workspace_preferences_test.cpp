// The workspace preferences file: sanitised background values, completed goals, image names,
// strict reading of outside values, foreign keys surviving writes and damaged files set aside.
#include "shell/workspace_preferences.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace evrelle::shell;

namespace {

QString file_in(const QTemporaryDir& dir) { return dir.filePath(QStringLiteral("workspace/preferences.ini")); }

// Creates the parent folder first, since opening a QFile does not. A failed ASSERT leaves only
// this helper, and the calling test goes on.
void write_raw(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

// A file that cannot be opened reads as empty, the same as one without content.
QByteArray read_raw(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Gives a repeatable goal identifier: the SHA-256 of the number's decimal text as 64 lowercase hex
// digits, different for each number used here.
QString digest(int n) {
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArray::number(n), QCryptographicHash::Sha256).toHex());
}

}  // namespace

// Opening the preferences creates the workspace folder but not the image folder inside it, whose
// path assets() gives all the same.
TEST(WorkspacePreferences, NoFileReadsDefaultsAndCreatesTheFolder) {
    QTemporaryDir dir;
    WorkspacePreferences preferences(dir.path());
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("workspace"))).isDir());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("workspace/images"))));
    EXPECT_EQ(preferences.assets(), dir.filePath(QStringLiteral("workspace/images")));
    const BackgroundValues values = preferences.values();
    EXPECT_EQ(values.mode, "none");
    EXPECT_EQ(values.fallback, "blur");
    EXPECT_EQ(values.intensity, 38);
    EXPECT_TRUE(values.asset.isEmpty());
    EXPECT_TRUE(preferences.writable());
}

TEST(WorkspacePreferences, StoredValuesAreSanitised) {
    struct Case {
        const char* line;
        const char* mode;
        const char* fallback;
        int intensity;
    };
    // Whole numbers are clamped to 0..65, so 90 becomes 65 and -5 becomes 0, while text that is no
    // whole number, such as 40.5, gives the default 38. Names must match exactly, and goal is
    // valid as a mode but not as a fallback. The quoted comma stays inside one string that names
    // no mode; the unquoted one makes QSettings read a list, which is refused too.
    const Case cases[] = {
        {"intensity=90", "none", "blur", 65},      {"intensity=-5", "none", "blur", 0},
        {"intensity=abc", "none", "blur", 38},     {"intensity=40.5", "none", "blur", 38},
        {"intensity=12", "none", "blur", 12},      {"mode=Goal", "none", "blur", 38},
        {"mode=goal", "goal", "blur", 38},         {"fallback=goal", "none", "blur", 38},
        {"fallback=clear", "none", "clear", 38},   {"mode=\"clear, blur\"", "none", "blur", 38},
        {"intensity=1, 2", "none", "blur", 38},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        // QSettings reads the keys of the General section without a group prefix. The line is the
        // only setting, so the other two values must come out as defaults.
        write_raw(file_in(dir), QByteArray("[General]\n") + c.line + "\n");
        WorkspacePreferences preferences(dir.path());
        const BackgroundValues values = preferences.values();
        EXPECT_EQ(values.mode, c.mode) << c.line;
        EXPECT_EQ(values.fallback, c.fallback) << c.line;
        EXPECT_EQ(values.intensity, c.intensity) << c.line;
    }
}

TEST(WorkspacePreferences, AssetPathsOnlyForGeneratedNames) {
    QTemporaryDir dir;
    WorkspacePreferences preferences(dir.path());
    // The accepted form is 32 lowercase hex digits followed by .png.
    const QString name = QStringLiteral("0123456789abcdef0123456789abcdef.png");
    EXPECT_EQ(preferences.asset_path(name), QDir(preferences.assets()).filePath(name));
    // In turn: a step out of the folder, a subfolder, uppercase digits, 31 digits instead of 32,
    // another extension, and no name at all.
    for (const char* bad : {"../0123456789abcdef0123456789abcdef.png", "x/0123456789abcdef0123456789abcdef.png",
                            "0123456789ABCDEF0123456789abcdef.png", "0123456789abcdef0123456789abcde.png",
                            "0123456789abcdef0123456789abcdef.jpg", ""})
        EXPECT_FALSE(preferences.asset_path(QString::fromLatin1(bad))) << bad;
}

TEST(WorkspacePreferences, SaveKeepsForeignKeysAndAnUnusableAsset) {
    QTemporaryDir dir;
    // Holds an asset that asset_path refuses, an unknown key beside the known ones, and two
    // further groups; all of them must survive a save.
    write_raw(file_in(dir), "[General]\nasset=../elsewhere.png\nlater=kept\n[view]\nzoom=150\n[other]\nx=1\n");
    {
        WorkspacePreferences preferences(dir.path());
        BackgroundValues values = preferences.values();
        // values() hands the asset over as stored, even though it is unusable. Were it blanked
        // here, saving the same struct would erase it from the file.
        EXPECT_EQ(values.asset, "../elsewhere.png");
        EXPECT_FALSE(preferences.asset_path(values.asset));
        values.mode = QStringLiteral("blur");
        values.intensity = 50;
        preferences.save(values);
    }
    // Opened after the block has ended the object's life, so the checks cover what it left behind.
    QSettings file(file_in(dir), QSettings::IniFormat);
    EXPECT_EQ(file.value("mode").toString(), "blur");
    EXPECT_EQ(file.value("intensity").toString(), "50");
    EXPECT_EQ(file.value("asset").toString(), "../elsewhere.png");
    EXPECT_EQ(file.value("later").toString(), "kept");
    EXPECT_EQ(file.value("view/zoom").toString(), "150");
    EXPECT_EQ(file.value("other/x").toString(), "1");
}

TEST(WorkspacePreferences, CompletedGoals) {
    QTemporaryDir dir;
    // A single entry has no comma, so QSettings reads it as a plain string and not as a list; it
    // must still count as one completed goal.
    write_raw(file_in(dir), QByteArray("[General]\ncompletedGoals=") + digest(0).toLatin1() + "\n");
    WorkspacePreferences preferences(dir.path());
    // False means that the goal was already recorded, true that it was added. New goals go to the
    // end, which keeps the list in order of completion.
    EXPECT_FALSE(preferences.mark_completed(digest(0)));
    EXPECT_TRUE(preferences.mark_completed(digest(1)));
    EXPECT_EQ(QSettings(file_in(dir), QSettings::IniFormat).value("completedGoals").toStringList(),
              (QStringList{digest(0), digest(1)}));
}

TEST(WorkspacePreferences, CompletedGoalsKeepTheNewestThousand) {
    QTemporaryDir dir;
    QStringList seeded;
    // Goals 0 to 998 make 999 entries, one below the limit.
    for (int n = 0; n < 999; ++n) seeded.append(digest(n));
    write_raw(file_in(dir), "[General]\ncompletedGoals=" + seeded.join(", ").toLatin1() + "\n");
    WorkspacePreferences preferences(dir.path());
    // The thousandth entry still fits, so nothing is dropped yet.
    EXPECT_TRUE(preferences.mark_completed(digest(999)));
    EXPECT_EQ(QSettings(file_in(dir), QSettings::IniFormat).value("completedGoals").toStringList().size(), 1000);
    // This would be entry 1001, so the oldest, digest(0), leaves and digest(1) moves to the front.
    EXPECT_TRUE(preferences.mark_completed(digest(1000)));
    const QStringList stored =
        QSettings(file_in(dir), QSettings::IniFormat).value("completedGoals").toStringList();
    ASSERT_EQ(stored.size(), 1000);
    EXPECT_EQ(stored.front(), digest(1));
    EXPECT_EQ(stored.back(), digest(1000));
    EXPECT_FALSE(preferences.mark_completed(digest(500)));
    // Counts as new again because it was dropped above, whereas digest(500) is still in the list.
    EXPECT_TRUE(preferences.mark_completed(digest(0)));
}

TEST(WorkspacePreferences, StrictIntegersAndBooleans) {
    QTemporaryDir dir;
    write_raw(file_in(dir), "[view]\na=12\nb=-3\nc=1e3\nd= \ne=0x10\nf=true\ng=false\nh=1\ni=TRUE\nj=yes\n");
    WorkspacePreferences preferences(dir.path());
    QSettings& s = preferences.settings();
    // The fallback 7 occurs nowhere in the file, so it shows that a value was refused. Only plain
    // decimal digits with an optional minus are taken: exponent, blank, hex and words are not.
    const std::pair<const char*, int> integers[] = {{"view/a", 12}, {"view/b", -3}, {"view/c", 7}, {"view/d", 7},
                                                    {"view/e", 7},  {"view/f", 7},  {"view/missing", 7}};
    for (const auto& [key, expected] : integers) EXPECT_EQ(read_integer(s, key, 7), expected) << key;
    // Only lowercase true and false are accepted. With false as the fallback, a stored false and a
    // refused value look alike, which the two checks after the loop tell apart.
    const std::pair<const char*, bool> booleans[] = {{"view/f", true}, {"view/g", false}, {"view/h", false},
                                                     {"view/i", false}, {"view/j", false}, {"view/a", false}};
    for (const auto& [key, expected] : booleans) EXPECT_EQ(read_boolean(s, key, false), expected) << key;
    EXPECT_TRUE(read_boolean(s, "view/g", true) == false);
    // The stored 1 is refused and the fallback true comes back, while view/g above gives its own
    // false against the same fallback.
    EXPECT_TRUE(read_boolean(s, "view/h", true));
}

TEST(WorkspacePreferences, TwoObjectsOnOneFileSeeEachOthersWrites) {
    QTemporaryDir dir;
    WorkspacePreferences first(dir.path());
    WorkspacePreferences second(dir.path());
    // Each object sets a different key, and neither sync may wipe out the key of the other.
    first.settings().setValue("view/zoom", 125);
    first.sync();
    second.settings().setValue("view/ruler", true);
    second.sync();
    first.sync();
    // The fallbacks 0 and false differ from the written values, so a lost key cannot go unnoticed.
    EXPECT_EQ(read_integer(second.settings(), "view/zoom", 0), 125);
    EXPECT_TRUE(read_boolean(first.settings(), "view/ruler", false));
}

TEST(WorkspacePreferences, DamagedFilesAreKeptAsideOnce) {
    struct Case {
        const char* name;
        QByteArray content;  // empty: a folder in the file's place
    };
    // The length 13 is needed because the binary content has a zero byte after its first ten
    // characters, where a plain C string would end. The oversized content is one key of 2 MiB with
    // a value, in otherwise regular syntax.
    const Case cases[] = {
        {"garbage", QByteArray("[General]\nmode=blur\nthis is no setting\n")},
        {"broken section", QByteArray("[General\nmode=blur\n")},
        {"binary", QByteArray("mode=blur\n\0\x01\x02", 13)},
        {"oversized", QByteArray("[General]\n") + QByteArray(2 * 1024 * 1024, 'a').append("=1\n")},
        {"folder", QByteArray()},
    };
    // The note is shared by all objects and taking it clears it, so one left by an earlier test is
    // discarded first.
    WorkspacePreferences::take_note();
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString path = file_in(dir);
        // Creates a folder under the very name of the preferences file.
        if (c.content.isEmpty()) { ASSERT_TRUE(QDir().mkpath(path)); }
        else write_raw(path, c.content);
        {
            WorkspacePreferences preferences(dir.path());
            EXPECT_TRUE(preferences.writable()) << c.name;
            // Several of the damaged files contain mode=blur, yet nothing is salvaged from them:
            // the defaults apply.
            EXPECT_EQ(preferences.values().mode, "none") << c.name;
            EXPECT_EQ(WorkspacePreferences::take_note(), kPreferencesResetNote) << c.name;
            // Saving must work again straight away, into a fresh file at the original path.
            preferences.settings().setValue("view/zoom", 90);
            preferences.sync();
        }
        // The damaged content is kept byte for byte beside the new file; a folder is moved there
        // as a folder.
        const QString kept = path + ".damaged";
        if (c.content.isEmpty()) { EXPECT_TRUE(QFileInfo(kept).isDir()) << c.name; }
        else EXPECT_EQ(read_raw(kept), c.content) << c.name;
        EXPECT_EQ(QSettings(path, QSettings::IniFormat).value("view/zoom").toString(), "90") << c.name;
        // The check and its note belong to the run's first opening of the file.
        WorkspacePreferences again(dir.path());
        EXPECT_EQ(read_integer(again.settings(), "view/zoom", 0), 90) << c.name;
        EXPECT_TRUE(WorkspacePreferences::take_note().isEmpty()) << c.name;
    }
}

TEST(WorkspacePreferences, UnusableFolderKeepsDefaultsInMemoryOnly) {
    QTemporaryDir dir;
    // A plain file occupies the name of the folder, so the folder cannot be created.
    write_raw(dir.filePath("workspace"), "a file where the folder belongs");
    WorkspacePreferences::take_note();
    WorkspacePreferences preferences(dir.path());
    EXPECT_FALSE(preferences.writable());
    EXPECT_EQ(WorkspacePreferences::take_note(), kPreferencesUnusableNote);
    // Without a usable folder, the settings still accept and return values for as long as the
    // object lives.
    preferences.settings().setValue("view/zoom", 80);
    preferences.sync();
    EXPECT_EQ(read_integer(preferences.settings(), "view/zoom", 0), 80);
    EXPECT_TRUE(QFileInfo(dir.filePath("workspace")).isFile());
    // The file in the way must be neither replaced nor changed, even after a sync.
    EXPECT_EQ(read_raw(dir.filePath("workspace")), "a file where the folder belongs");
}
