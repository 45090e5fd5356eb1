// The spell checker: judging with the real en_US dictionary and a personal dictionary in a
// temporary folder, and passes over an offscreen editor.
#include "aids_window_fixture.h"
#include "editor/core/editing_core.h"

#include "aids/aids_plugins.h"
#include "aids/spellchecker.h"
#include "aids/spelling_judge.h"
#include "common/error.h"
#include "common/registry.h"
#include "editor/core/typing_commands.h"
#include "editor/overlay_view.h"
#include "editor/paged_editor.h"
#include "editor_support/menu_support.h"
#include "fixtures/paragraph_records.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/spell_hooks.h"
#include "support/test_support.h"
#include "support/window/window_test.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

namespace evrelle::aids {
namespace {

using evrelle::testing::wait_until;

const QString SHY = QString(QChar(0x00AD));

// The checker needs the installed dictionary; without it there is nothing to judge.
std::unique_ptr<SpellingJudge> judge_in(const QString& folder) {
    try {
        return std::make_unique<SpellingJudge>(folder);
    } catch (const Error&) {
        return nullptr;
    }
}
#define REQUIRE_DICTIONARY(judge) \
    if (!(judge)) GTEST_SKIP() << "Enchant's en_US dictionary is not installed (hunspell-en-us)"

QByteArray dictionary_bytes_of(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void write_dictionary_bytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QStringList spelling_words_of(const QString& text) {
    QStringList words;
    for (const SpellingWord& word : spelling_words(text))
        words << QStringLiteral("%1+%2:%3").arg(word.position).arg(word.length).arg(word.word);
    return words;
}

TEST(SpellingWords, LettersJoinedBySoftHyphensAndApostrophesOnly) {
    const struct {
        QString text;
        QStringList words;
    } cases[] = {
        {"well-knwon", {"0+4:well", "5+5:knwon"}},
        {"don’t won't", {"0+5:don’t", "6+5:won't"}},
        {"wo" + SHY + "rld", {"0+6:wo" + SHY + "rld"}},
        {"x2y snake_case 'quoted'", {"0+1:x", "2+1:y", "4+5:snake", "10+4:case", "16+6:quoted"}},
        {"\U0001F600 Ⅻ ½ café", {"3+1:Ⅻ", "5+1:½", "7+4:café"}},
        {"a--b ''", {"0+1:a", "3+1:b"}},
    };
    for (const auto& c : cases) EXPECT_EQ(spelling_words_of(c.text), c.words) << c.text.toStdString();
}

TEST(SpellingJudge, JudgesAsTheDictionaryWithoutFlaggingWhatIsNoWord) {
    QTemporaryDir folder;
    const std::unique_ptr<SpellingJudge> judge = judge_in(folder.path());
    REQUIRE_DICTIONARY(judge);
    const struct {
        QString word;
        bool misspelled;
    } cases[] = {
        {"qzxwvvv", true},        {"knwon", true},          {"well", false},
        {"hello", false},         {"Hello", false},         {"wor" + SHY + "ld", false},
        {"qzx" + SHY + "wvvv", true}, {"don’t", false},     {"don't", false},
        {"abc123", false},        {"two words", false},     {"", false},
        {"well-knwon", false},    {"qzxwvvv!", false},
    };
    for (const auto& c : cases) EXPECT_EQ(judge->misspelled(c.word), c.misspelled) << c.word.toStdString();
    // The curly apostrophe is asked as a straight one; the verdict is kept under the word as written.
    EXPECT_TRUE(judge->cache().contains("don’t"));
    EXPECT_TRUE(judge->cache().contains("world")) << "soft hyphens set aside";

    const QStringList suggested = judge->suggestions("helo");
    EXPECT_LE(suggested.size(), SpellingJudge::MAX_SUGGESTIONS);
    EXPECT_TRUE(suggested.contains("hello")) << suggested.join(',').toStdString();
    EXPECT_EQ(judge->suggestions("he" + SHY + "lo"), suggested);

    judge->ignore("QZX" + SHY + "WVVV");
    EXPECT_FALSE(judge->misspelled("qzxwvvv"));
    judge->forget_ignored();
    EXPECT_TRUE(judge->misspelled("qzxwvvv"));
}

// Enchant makes its own word lists under the umask; opened by the judge, they are the owner's alone.
TEST(SpellingJudge, EnchantsOwnWordListsAreClosedToOthers) {
    QTemporaryDir config;
    const QByteArray before = qgetenv("ENCHANT_CONFIG_DIR");
    qputenv("ENCHANT_CONFIG_DIR", QFile::encodeName(config.path()));
    const mode_t previous = ::umask(022);
    const std::unique_ptr<SpellingJudge> judge = judge_in(config.path());
    ::umask(previous);
    if (before.isNull()) qunsetenv("ENCHANT_CONFIG_DIR");
    else qputenv("ENCHANT_CONFIG_DIR", before);
    REQUIRE_DICTIONARY(judge);
    int seen = 0;
    for (const char* name : {"en_US.dic", "en_US.exc"}) {
        const QString path = QDir(config.path()).filePath(QLatin1String(name));
        struct stat info {};
        if (::stat(QFile::encodeName(path).constData(), &info) != 0) continue;
        ++seen;
        EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
    }
    if (seen == 0) GTEST_SKIP() << "this Enchant makes no word list when a dictionary opens";
}

TEST(SpellingJudge, PersonalDictionaryFileIsSortedFoldedAndReplacedWhole) {
    QTemporaryDir root;
    const QString folder = root.filePath("data/deeper");
    const std::unique_ptr<SpellingJudge> judge = judge_in(folder);
    REQUIRE_DICTIONARY(judge);
    const QString path = QDir(folder).filePath("custom-dictionary.txt");
    EXPECT_TRUE(judge->personal_words().isEmpty()) << "a missing file is an empty dictionary";
    EXPECT_TRUE(judge->misspelled("Zorbax"));

    judge->add("Zor" + SHY + "bax");  // makes the folder
    judge->add("Straße");
    judge->add("ärger");
    EXPECT_EQ(dictionary_bytes_of(path), QString("strasse\nzorbax\närger").toUtf8()) << "code-point order, no last line end";
    EXPECT_FALSE(judge->misspelled("ZORBAX"));
    judge->add("zorbax");
    EXPECT_EQ(dictionary_bytes_of(path), QString("strasse\nzorbax\närger").toUtf8());

    // Hand-written lines at every kind of line end, taken as written.
    write_dictionary_bytes(path, QString("zorbax\r\nQwibble\rflurp\u2028gnarf\n\nblotz").toUtf8());
    EXPECT_EQ(judge->personal_words(), QStringList({"Qwibble", "blotz", "flurp", "gnarf", "zorbax"}));
    EXPECT_TRUE(judge->misspelled("qwibble")) << "an entry with capitals never matches";
    EXPECT_FALSE(judge->misspelled("Gnarf"));

    EXPECT_FALSE(judge->misspelled("Blotz"));
    judge->remove("BLOTZ");
    EXPECT_TRUE(judge->cache().isEmpty());
    EXPECT_TRUE(judge->misspelled("Blotz"));
    EXPECT_EQ(dictionary_bytes_of(path), QString("Qwibble\nflurp\ngnarf\nzorbax").toUtf8());

    // Another checker's change arrives with the next reread.
    SpellingJudge other(folder);
    other.add("snorkelwig");
    EXPECT_TRUE(judge->misspelled("snorkelwig"));
    judge->reread();
    EXPECT_FALSE(judge->misspelled("snorkelwig"));
}

// A file that cannot be read fails a change, which leaves it as it was, but never a pass: the
// words last read stay in use.
TEST(SpellingJudge, UnreadableOrUnwritableFileFailsChangesOnly) {
    QTemporaryDir root;
    const QString folder = root.filePath("data");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = QDir(folder).filePath("custom-dictionary.txt");
    write_dictionary_bytes(path, "zorbax");
    const std::unique_ptr<SpellingJudge> judge = judge_in(folder);
    REQUIRE_DICTIONARY(judge);

    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkpath(path));  // a folder where the file should be
    EXPECT_NO_THROW(judge->reread());
    EXPECT_FALSE(judge->misspelled("zorbax"));
    EXPECT_EQ(judge->personal_words(), QStringList{"zorbax"});
    EXPECT_THROW(judge->add("flurp"), Error);
    EXPECT_THROW(judge->remove("zorbax"), Error);
    EXPECT_TRUE(QFileInfo(path).isDir());
    EXPECT_NO_THROW(SpellingJudge{folder}) << "an unreadable file never stops the checker";

    // Text that is not UTF-8 is refused rather than rewritten with replacement characters.
    ASSERT_TRUE(QDir(path).removeRecursively());
    write_dictionary_bytes(path, "zorbax\n\xff\xfe");
    EXPECT_THROW(judge->add("flurp"), Error);
    EXPECT_EQ(dictionary_bytes_of(path), QByteArray("zorbax\n\xff\xfe"));

    // A folder that cannot be made fails the add.
    const QString blocked = root.filePath("blocked");
    write_dictionary_bytes(blocked, "a file");
    SpellingJudge nowhere(blocked + "/inner");
    EXPECT_THROW(nowhere.add("flurp"), Error);
    EXPECT_EQ(dictionary_bytes_of(blocked), QByteArray("a file"));
}

class SpellcheckerTest : public ::testing::Test {
protected:
    void SetUp() override {
        evrelle::testing::ensure_bundled_fonts();
        editor = std::make_unique<editor::PagedEditor>(nullptr, registry);
        editor->resize(1000, 800);
        editor->show();
        try {
            checker = new Spellchecker(*editor, folder.path());
        } catch (const Error&) {
            GTEST_SKIP() << "Enchant's en_US dictionary is not installed (hunspell-en-us)";
        }
    }
    void TearDown() override { editor.reset(); }

    void open(const model::ProjectRecord& project) {
        editor->set_project(project);
        editor->core().repaginate();
        QApplication::processEvents();
    }
    // Runs a whole pass at once.
    void pass() {
        editor->core().repaginate();
        checker->start();
        while (checker->slice_timer().isActive()) checker->batch();
    }
    QStringList underlined() const {
        QStringList words;
        for (const auto& selection : editor->overlay_view().spelling())
            words << QStringLiteral("%1:%2").arg(selection.cursor.selectionStart()).arg(selection.cursor.selectedText());
        return words;
    }

    QTemporaryDir folder;
    Registry registry;
    std::unique_ptr<editor::PagedEditor> editor;
    Spellchecker* checker = nullptr;  // a child of the editor
};

TEST_F(SpellcheckerTest, PassUnderlinesMisspelledWordsAndFollowsIgnoreOnce) {
    EXPECT_EQ(editor->overlay_view().spellchecker(), checker);
    open(evrelle::testing::manuscript_of({"Qzxwvvv was here, well-knwon.", "Then qzxwvvv left."}));
    pass();
    EXPECT_EQ(underlined(), QStringList({"0:Qzxwvvv", "23:knwon", "35:qzxwvvv"}));
    const QTextCharFormat format = editor->overlay_view().spelling().front().format;
    EXPECT_EQ(format.underlineStyle(), QTextCharFormat::SpellCheckUnderline);
    EXPECT_EQ(format.underlineColor(), QColor("#cf4242"));

    // One occurrence ignored; the same word elsewhere stays marked, also after edits before it.
    QTextCursor first(editor->core().document());
    first.setPosition(0);
    first.setPosition(7, QTextCursor::KeepAnchor);
    checker->ignore_once(first);
    EXPECT_TRUE(checker->schedule_timer().isActive());
    pass();
    EXPECT_EQ(underlined(), QStringList({"23:knwon", "35:qzxwvvv"}));
    editor->core().cursor().setPosition(0);
    editor->core().typing().insert_typing_text("Oh ");
    pass();
    EXPECT_EQ(underlined(), QStringList({"26:knwon", "38:qzxwvvv"}));
    // Editing the ignored word itself brings its mark back.
    editor->core().cursor().setPosition(9);
    editor->core().typing().insert_typing_text("x");
    pass();
    EXPECT_EQ(underlined(), QStringList({"3:Qzxwvvxv", "27:knwon", "39:qzxwvvv"}));

    checker->ignore("QZXWVVV");
    pass();
    EXPECT_EQ(underlined(), QStringList({"3:Qzxwvvxv", "27:knwon"}));
    checker->add("Knwon");
    pass();
    EXPECT_EQ(underlined(), QStringList({"3:Qzxwvvxv"}));
    EXPECT_EQ(checker->personal_words(), QStringList{"knwon"});
    checker->remove("knwon");
    pass();
    EXPECT_EQ(underlined(), QStringList({"3:Qzxwvvxv", "27:knwon"}));

    // Off: the next pass clears every mark; the menu may still ask.
    checker->set_enabled(false);
    EXPECT_EQ(underlined().size(), 2) << "only a pass changes the marks";
    pass();
    EXPECT_TRUE(underlined().isEmpty());
    EXPECT_TRUE(checker->misspelled("knwon"));
    checker->set_enabled(true);

    // An edit reaches the checker after the quiet moment, never at once.
    editor->core().typing().insert_typing_text(" ");
    EXPECT_TRUE(checker->schedule_timer().isActive());
    EXPECT_EQ(checker->schedule_timer().interval(), 350);
    ASSERT_TRUE(wait_until([&] { return underlined().size() == 2; }));

    // Another manuscript empties the marks.
    open(evrelle::testing::manuscript_of({"Clean text."}));
    EXPECT_TRUE(underlined().isEmpty());
}

// Option names and commands are no misspellings: code (a Code paragraph or run) is never marked,
// the prose beside it is.
TEST_F(SpellcheckerTest, CodeIsNeverMarked) {
    using evrelle::testing::paragraph_block;
    model::ProjectRecord project = model::new_project();
    project.blocks.push_back(paragraph_block("qzxwvvv --max-sise", {{"style", "Code"}, {"styleId", "code"}}));
    Json mixed = paragraph_block("Set ");
    mixed["runs"].push_back(Json{{"text", "qzxwvvv"}, {"characterStyle", "code"}});
    mixed["runs"].push_back(Json{{"text", " to knwon."}});
    project.blocks.push_back(mixed);
    open(project);
    pass();
    EXPECT_EQ(underlined(), QStringList({"34:knwon"}));
}

TEST_F(SpellcheckerTest, NewScheduleAbandonsARunningPass) {
    QStringList words;
    for (int i = 0; i < 150; ++i) words << (i % 50 == 0 ? "qzxwvvv" : "word");
    open(evrelle::testing::manuscript_of({"Blarfq here.", words.join(' ')}));
    pass();
    ASSERT_EQ(underlined().size(), 4);

    editor->core().cursor().setPosition(0);
    editor->core().typing().insert_typing_text("Qwerfz ");
    editor->core().repaginate();
    checker->start();
    EXPECT_TRUE(checker->slice_timer().isActive());
    EXPECT_EQ(checker->queued(), 153u - 60u);
    EXPECT_EQ(underlined().size(), 4) << "the last pass's marks stay while one runs";
    checker->schedule();
    EXPECT_FALSE(checker->slice_timer().isActive());
    QTest::qWait(30);
    EXPECT_EQ(underlined().size(), 4) << "an abandoned pass shows nothing";
    pass();
    EXPECT_EQ(underlined().first(), "0:Qwerfz");
    EXPECT_EQ(underlined().size(), 5);
}

TEST_F(SpellcheckerTest, DeletedCheckerLeavesTheEditor) {
    delete checker;
    EXPECT_EQ(editor->overlay_view().spellchecker(), nullptr);
    checker = new Spellchecker(*editor, folder.path());
    editor.reset();  // deletes its checker first
}

// A session equipped with the aids gets a checker, whose ignore lists go with each install; a
// maker that fails leaves the session without one and says why.
using SpellcheckerSession = AidsWindowTest;

TEST_F(SpellcheckerSession, InstallForgetsIgnoredWordsAndFailureIsShown) {
    {
        shell::DocumentSession& session = *make_window().active_session();
        editor::Spellchecker* checker = session.editor()->overlay_view().spellchecker();
        if (!checker) GTEST_SKIP() << "Enchant's en_US dictionary is not installed (hunspell-en-us)";
        checker->ignore("qzxwvvv");
        EXPECT_FALSE(checker->misspelled("qzxwvvv"));
        session.install_project(evrelle::testing::manuscript_of({"Qzxwvvv."}), std::nullopt);
        EXPECT_TRUE(checker->misspelled("qzxwvvv"));
    }
    TearDown();  // the first window closes before its maker is replaced
    registry.install(shell::SpellHooks{[](editor::PagedEditor&, const QString&) -> editor::Spellchecker* {
        throw Error("no en_US here");
    }});
    shell::MainWindow& window = make_window();
    EXPECT_EQ(window.editor()->overlay_view().spellchecker(), nullptr);
    EXPECT_EQ(window.active_session()->save_status().text(), "Spellcheck unavailable: no en_US here");
}

using SpellingWindowTest = test_support::WindowTest<>;

// "Add to dictionary" on a personal file that cannot be written: the window warns with the
// system's reason and the word stays misspelled, the file as it was.
TEST_F(SpellingWindowTest, AddToAnUnwritableDictionaryWarnsThroughTheWindow) {
    const QString path = QDir(data()).filePath("custom-dictionary.txt");
    ASSERT_TRUE(QDir().mkpath(path));  // a folder where the file should be
    install(registry);
    shell::MainWindow& window = make_window();
    window.resize(1200, 900);
    window.show();
    shell::DocumentSession& session = *window.active_session();
    editor::PagedEditor& editor = *session.editor();
    editor::Spellchecker* checker = editor.overlay_view().spellchecker();
    if (!checker) GTEST_SKIP() << "Enchant's en_US dictionary is not installed (hunspell-en-us)";
    session.install_project(evrelle::testing::manuscript_of({"Qzxwvvv was just here"}), std::nullopt);
    editor.core().repaginate();
    QApplication::processEvents();

    QTextCursor word(editor.core().document());
    word.setPosition(2);
    ASSERT_TRUE(editor::testing::choose_from_context_menu(editor, editor.cursor_view_rect(word).center().toPoint(),
                                                          {"Add to dictionary"}));
    ASSERT_EQ(prompts->shown.size(), 1u);
    EXPECT_EQ(prompts->shown[0].icon, QMessageBox::Warning);
    EXPECT_EQ(prompts->shown[0].title, "Personal dictionary");
    EXPECT_TRUE(prompts->shown[0].text.contains("custom-dictionary.txt")) << prompts->shown[0].text.toStdString();
    EXPECT_TRUE(QFileInfo(path).isDir());
    EXPECT_TRUE(checker->misspelled("Qzxwvvv"));
}

}  // namespace
}  // namespace evrelle::aids
