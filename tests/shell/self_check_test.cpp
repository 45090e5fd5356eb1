// The packaged self-check's own machinery: the result file, the exit status, and that an
// unattended run ends with status 1 instead of waiting for somebody.
#include "common/error.h"
#include "shell/application.h"
#include "shell/fault_trace.h"
#include "shell/self_check.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace evrelle::shell {
namespace {

// Checks how a self-check reports: values become JSON text and an exit status, and a run that
// cannot go on leaves a record and exits with 1. The runs that end are made in a child process by
// EXPECT_EXIT, since they would take the test program with them. The child writes into the
// fixture's folder, and the parent reads the files there once the child has exited.
TEST(SelfCheck, ResultKeepsTheKeyOrderLeavesOutAbsentKeysAndDecidesTheStatus) {
    SelfCheckValues values{{"templates", true}, {"pages", 3}, {"font", true}, {"roundtrip", false}};
    EXPECT_EQ(self_check_result(values), "{\n  \"font\": true,\n  \"roundtrip\": false,\n  \"pages\": 3,\n"
                                         "  \"templates\": true\n}");
    EXPECT_EQ(self_check_status(values), 1);
    values["roundtrip"] = true;
    EXPECT_EQ(self_check_status(values), 0);
    // A count of zero fails the check just as false does, even with every other value true.
    values["pages"] = 0;
    EXPECT_EQ(self_check_status(values), 1);
    EXPECT_EQ(self_check_result({}), "{}");
}

// Gives a null string when the file cannot be opened, so a record that was not written fails the
// contains checks.
QString read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class SelfCheckEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // Forked without a new start, so the child writes into this fixture's folder.
        GTEST_FLAG_SET(death_test_style, "fast");
        ASSERT_TRUE(folder.isValid());
    }
    QString file(const char* name) const { return folder.filePath(QString::fromLatin1(name)); }
    QTemporaryDir folder;
};

TEST_F(SelfCheckEnd, AnEscapingErrorOrAnyPromptEndsTheRunWithItsRecord) {
    EXPECT_EXIT(
        {
            begin_self_check(folder.path());
            Application::report(Error("Nothing to see"), QStringLiteral("  in a command"));
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_TRUE(read(file("startup-error.txt")).contains("Nothing to see"));

    EXPECT_EXIT(
        {
            begin_self_check(folder.path());
            SelfCheckPrompts().message(nullptr, Message{QMessageBox::Question, "Save changes?", "Keep them?"});
        },
        ::testing::ExitedWithCode(1), "");
    // The record joins the prompt's title and text with a colon and a space, hence "?:" in the
    // middle.
    EXPECT_TRUE(read(file("startup-error.txt")).contains("Save changes?: Keep them?"));

    EXPECT_EXIT(
        {
            begin_self_check(folder.path());
            SelfCheckPrompts().open_file_name(nullptr, "Open", "*.pmq");
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_TRUE(read(file("startup-error.txt")).contains("file dialog nobody can answer: Open"));
}

TEST_F(SelfCheckEnd, TheWatchdogEndsAHangingRunWithTheStacksOfAllThreads) {
    // Both threads sleep for 30 seconds against a limit of 1 second, so it is the watchdog that
    // ends the child. The detached thread is there to give the trace a second stack.
    EXPECT_EXIT(
        {
            arm_fault_trace(file("startup-trace.txt"), 15, 1, file("startup-error.txt"));
            std::thread([] { std::this_thread::sleep_for(std::chrono::seconds(30)); }).detach();
            std::this_thread::sleep_for(std::chrono::seconds(30));
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_TRUE(read(file("startup-error.txt")).contains("did not finish within 1 seconds"));
    const QString trace = read(file("startup-trace.txt"));
    EXPECT_TRUE(trace.contains("when the time limit ended the run")) << trace.toStdString();
    // The leading newline counts headings at the start of a line, not the word elsewhere in the
    // text.
    EXPECT_GE(trace.count("\nThread "), 2) << trace.toStdString();
    EXPECT_FALSE(trace.contains("(no answer)")) << trace.toStdString();
}

}  // namespace
}  // namespace evrelle::shell
