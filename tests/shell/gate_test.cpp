// The saved-manuscript gate before publishing and beta reading, in the window and through
// `pmqtool gate`.
#include "editor/core/editing_core.h"
#include "shell_fixture.h"

#include "shell/saved_manuscript_gate.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

using namespace evrelle;
using namespace evrelle::shell;
using namespace evrelle::testing;

namespace {

// These tests check the gate that asks whether an open manuscript has a matching saved file behind
// it. A table of cases runs it in a window, where it may show messages, open the scripted Save
// dialog and save; a second test calls the bare check, and a third runs the pmqtool program and
// reads its exit status and output. The expected sentences are built from the texts and helpers
// here, so window and command line are held to the same wording.
const QString CHOOSE = " Choose a file name and location in the Save dialog. Canceling will stop this action.";
const QString IDENTITY =
    "The open manuscript is a recovered or separate editing copy whose identity does not match the saved file. "
    "Save this copy under a new .pmq filename before continuing, so it cannot overwrite or publish the original "
    "book’s data.";

// Takes the workflow in lower case: the cases hand "Publishing" to the gate and expect
// "publishing" inside this sentence.
QString not_saved(const QString& workflow) {
    return "This manuscript has not been saved as an available Evrelle document (.pmq). Save it before continuing "
           "with " +
           workflow + ".";
}

// Gives the loader's own message, or a null string when the file loads, so the expected text
// follows the loader instead of copying its words.
QString load_error(const QString& path) {
    try {
        model::load(path);
    } catch (const Error& error) {
        return error.message();
    }
    return {};
}

}  // namespace

// The rows run one after another in a single fixture, so each uses file names of its own and none
// meets a leftover of an earlier row.
TEST_F(ShellTest, SavedManuscriptGate) {
    struct Case {
        const char* name;
        // The read-only refusal uses this name unchanged as its title, while the save-first text
        // has it in lower case.
        QString workflow;
        // Puts the window's active session into the case's state.
        std::function<void(MainWindow&)> prepare;
        // Answers for the Save dialog, taken in order: nullopt cancels, a string is the chosen
        // name. An empty queue means that no dialog is expected.
        std::deque<std::optional<QString>> save_names;
        bool passes;
        QStringList titles;      // every message shown, in order
        // Left empty where the wording depends on the loader's error; the loop then skips the
        // comparison, and the next test checks that text.
        QString text;            // the first message's text
        QString proposed;        // what the Save dialog proposed; empty: no dialog
        std::function<void(MainWindow&)> after = [](MainWindow&) {};
    };
    // Returns a step to be run later, hence the copy of `name`. File and session start out as the
    // same manuscript, and the cases then change one side.
    const auto open = [this](const QString& name) {
        return [this, name](MainWindow& window) { ASSERT_EQ(window.open_file(saved_manuscript(name, "Words")), true); };
    };
    // The file at the session's path now holds another manuscript.
    const auto replaced = [this](const QString& name, bool read_only) {
        return [this, name, read_only](MainWindow& window) {
            const QString path = saved_manuscript(name, "Mine");
            ASSERT_EQ(window.open_file(path), true);
            // The second manuscript is saved in its own file and its bytes are copied over, so the
            // path stays while the identity behind it changes. The file other-<name> remains for
            // comparison.
            write_bytes(path, read_bytes(saved_manuscript("other-" + name, "Theirs")));
            window.editor()->core().set_read_only(read_only);
        };
    };
    const QString read_only_text =
        "This action is blocked because this manuscript is read-only and has no matching editable saved file. Open "
        "an editable manuscript and save it as an Evrelle document (.pmq) before continuing.";

    const std::vector<Case> cases = {
        {"matching file", "Publishing", open("match.pmq"), {}, true, {}, {}, {}},
        {"matching file, read-only", "Publishing",
         [&](MainWindow& window) {
             // Being read-only does not fail the gate by itself: the file still matches, so no
             // message is expected.
             open("still.pmq")(window);
             window.editor()->core().set_read_only(true);
         },
         {}, true, {}, {}, {}},
        {"never saved, cancelled", "Publishing", [](MainWindow&) {}, {std::nullopt}, false,
         {"Save manuscript first"}, not_saved("publishing") + CHOOSE, "Untitled.pmq"},
        {"never saved, then saved", "Beta Reading", [](MainWindow&) {}, {file("beta")}, true,
         {"Save manuscript first"}, not_saved("beta reading") + CHOOSE, "Untitled.pmq",
         [this](MainWindow& window) { EXPECT_EQ(window.active_session()->path(), file("beta.pmq")); }},
        {"legacy file", "Publishing",
         [this](MainWindow& window) {
             // Renaming keeps the bytes of an ordinary package, so only the extension is foreign.
             // The dialog is expected to propose the same base name with .pmq.
             ASSERT_TRUE(QFile::rename(saved_manuscript("old.pmq", "Words"), file("old.quirn")));
             ASSERT_EQ(window.open_file(file("old.quirn")), true);
         },
         {file("old.pmq")}, true, {"Save manuscript first"}, not_saved("publishing") + CHOOSE, file("old.pmq"),
         [this](MainWindow&) { EXPECT_TRUE(QFileInfo::exists(file("old.quirn"))) << "never written"; }},
        {"deleted file", "Publishing",
         [&](MainWindow& window) {
             open("gone.pmq")(window);
             // The session keeps its path after the file is gone. The save goes back there, so the
             // row has neither a proposal nor an answer.
             ASSERT_TRUE(QFile::remove(file("gone.pmq")));
         },
         {}, true, {"Save manuscript first"}, not_saved("publishing") + CHOOSE, {},
         [this](MainWindow&) { EXPECT_TRUE(QFileInfo::exists(file("gone.pmq"))) << "written again at its path"; }},
        {"another manuscript at the path", "Publishing", replaced("mine.pmq", false), {file("mine copy")}, true,
         {"Save manuscript first"}, IDENTITY + CHOOSE, file("mine.pmq"),
         [this](MainWindow& window) {
             // The answer was typed as "mine copy"; the extension is added by the save.
             EXPECT_EQ(window.active_session()->path(), file("mine copy.pmq"));
             EXPECT_EQ(read_bytes(file("mine.pmq")), read_bytes(file("other-mine.pmq"))) << "the original untouched";
         }},
        {"book id on one side only", "Publishing",
         [&](MainWindow& window) {
             open("one-sided.pmq")(window);
             // With an id in the open copy alone there is nothing to compare it with, so this
             // passes. The next row has book-1 in the file and book-2 in the window, which counts
             // as a different manuscript.
             window.editor()->core().project().manifest["book_id"] = "book-1";
         },
         {}, true, {}, {}, {}},
        {"book ids differ", "Publishing",
         [this](MainWindow& window) {
             const QString path = saved_manuscript("edition.pmq", "Words");
             model::ProjectRecord saved = model::load(path);
             saved.manifest["book_id"] = "book-1";
             model::safe_save(path, saved);
             ASSERT_EQ(window.open_file(path), true);
             window.editor()->core().project().manifest["book_id"] = "book-2";
         },
         {std::nullopt}, false, {"Save manuscript first"}, IDENTITY + CHOOSE, file("edition.pmq")},
        {"not a package", "Publishing",
         [&](MainWindow& window) {
             open("broken.pmq")(window);
             write_bytes(file("broken.pmq"), "not an archive");
         },
         {file("repaired")}, true, {"Save manuscript first"}, {}, file("broken.pmq"),
         [this](MainWindow& window) { EXPECT_EQ(window.active_session()->path(), file("repaired.pmq")); }},
        {"read-only, another manuscript at the path", "Beta Reading", replaced("shown.pmq", true), {}, false,
         {"Beta Reading"}, read_only_text, {}},
        {"the save fails", "Publishing", [](MainWindow&) {}, {file("no-such-folder/book")}, false,
         {"Save manuscript first", "Save could not finish"}, not_saved("publishing") + CHOOSE, "Untitled.pmq"},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MainWindow& window = make_window();
        c.prepare(window);
        // A failed ASSERT inside `prepare` leaves only that lambda. Without this check the gate
        // would run on a half-prepared window.
        if (::testing::Test::HasFatalFailure()) return;
        // Cleared after preparing, so that the messages and proposals counted below come from the
        // gate alone.
        prompts->shown.clear();
        prompts->suggested.clear();
        prompts->save_names = c.save_names;

        EXPECT_EQ(require_saved_manuscript(window, c.workflow), c.passes);
        EXPECT_EQ(prompts->titles(), c.titles);
        // Indexing an empty list is avoided here; a missing message has already been reported by
        // the comparison of titles.
        if (!c.text.isEmpty() && !prompts->shown.empty()) {
            EXPECT_EQ(prompts->shown[0].text, c.text);
        }
        for (const Message& message : prompts->shown)
            if (message.title != "Save could not finish") {
                EXPECT_EQ(message.icon, QMessageBox::Information);
            }
        // An empty proposal becomes an empty list, so an unexpected dialog fails the row just as a
        // wrong name does.
        EXPECT_EQ(prompts->suggested, c.proposed.isEmpty() ? QStringList() : QStringList{c.proposed});
        EXPECT_TRUE(prompts->save_names.empty()) << "every prepared answer was asked for";
        c.after(window);
    }
}

TEST_F(ShellTest, GateNamesTheLoadersErrorForAnUnreadableFile) {
    MainWindow& window = make_window();
    const QString path = saved_manuscript("broken.pmq", "Words");
    ASSERT_EQ(window.open_file(path), true);
    write_bytes(path, "not an archive");
    // Asked after the file was overwritten. An empty answer would mean that it still loads, and
    // the comparison below would prove nothing.
    const QString error = load_error(path);
    ASSERT_FALSE(error.isEmpty());

    const SavedCheck check = check_saved_manuscript(window.project(), path);
    EXPECT_FALSE(check.passes);
    EXPECT_EQ(check.identity_problem, "The saved manuscript could not be verified: " + error +
                                          ". Save the open manuscript as a new .pmq file in an available folder "
                                          "before continuing.");
    // When the check has found a problem, its text is the whole explanation and the workflow is
    // not mentioned.
    EXPECT_EQ(save_first_explanation(check, "Publishing"), check.identity_problem);
    // A name that is not native is never read.
    EXPECT_EQ(check_saved_manuscript(window.project(), file("broken.PMQ.bak")).identity_problem, QString());
    QFile::copy(saved_manuscript("upper.pmq", "Words"), file("UPPER.PMQ"));
    EXPECT_EQ(check_saved_manuscript(model::load(file("UPPER.PMQ")), file("UPPER.PMQ")).passes, true)
        << "the extension in any case";
}

TEST_F(ShellTest, PmqtoolGateSaysWhatTheGateWouldSay) {
    const QString tool = QCoreApplication::applicationDirPath() + "/pmqtool";
    // The tool is looked for beside the test program; a build without it skips the test instead of
    // failing.
    if (!QFileInfo::exists(tool)) GTEST_SKIP() << "pmqtool not built";
    const QString saved = saved_manuscript("gate.pmq", "Words");
    const model::ProjectRecord project = model::load(saved);
    const QString record = file("record.json");
    // The record comes from gate.pmq itself, so that file matches it, while stranger.pmq holds a
    // separate manuscript.
    write_bytes(record, QByteArray::fromStdString(model::record_to_json(project).dump()));
    saved_manuscript("stranger.pmq", "Other words");

    struct Case {
        QString file, workflow;
        int status;
        QString output;
    };
    const Case cases[] = {
        {saved, "Publishing", 0, "ok"},
        {file("nowhere.pmq"), "Beta Reading", 1, not_saved("beta reading")},
        {file("stranger.pmq"), "Publishing", 1, IDENTITY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        QProcess run;
        run.start(tool, {"gate", record, c.file, c.workflow});
        // Also false when the program could not be started, so the exit code is read only after a
        // real run.
        ASSERT_TRUE(run.waitForFinished(60000));
        EXPECT_EQ(run.exitCode(), c.status);
        // Decoded as UTF-8 because IDENTITY contains a typographic apostrophe.
        EXPECT_EQ(QString::fromUtf8(run.readAllStandardOutput()), c.output + "\n");
    }
}
