// The wait dialog: the work's result or error comes back, and leaving the dialog early fails with
// the interruption while the work ends on its own in the background.
#include "common/error.h"
#include "publish/run_dialog.h"
#include "support/answer_dialog.h"

#include <QDialog>
#include <QLabel>
#include <QThread>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace evrelle;
using evrelle::publish::run_dialog;

namespace {

const QString INTERRUPTED = QStringLiteral("Draft sync was interrupted. Your local publishing draft is retained.");

TEST(RunDialog, GivesTheResultOrTheErrorOfTheWork) {
    QString thread_name;
    EXPECT_EQ(run_dialog(nullptr, QStringLiteral("Saving publishing draft"), [&] {
                  thread_name = QThread::currentThread()->objectName();
                  return 42;
              }),
              42);
    EXPECT_EQ(thread_name, u"evrelle-publish-draft");
    try {
        run_dialog(nullptr, QStringLiteral("Loading publishing draft"), []() -> int { throw Error("The service refused."); });
        ADD_FAILURE() << "no error";
    } catch (const Error& error) {
        EXPECT_EQ(error.message(), u"The service refused.");
    }
}

TEST(RunDialog, ClosingTheDialogFirstInterruptsAndTheWorkEndsUnread) {
    auto finished = std::make_shared<std::atomic<bool>>(false);
    QString label;
    const auto started = std::chrono::steady_clock::now();
    // The author closes the wait dialog as soon as it shows.
    evrelle::testing::answer_dialog<QDialog>(
        [&] {
            try {
                run_dialog(nullptr, QStringLiteral("Loading saved cover"), [finished] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(600));
                    finished->store(true);
                    return 1;
                });
                ADD_FAILURE() << "no error";
            } catch (const Error& error) {
                EXPECT_EQ(error.message(), INTERRUPTED);
            }
        },
        [&](QDialog& dialog) {
            label = dialog.findChild<QLabel*>()->text();
            dialog.reject();
        });
    EXPECT_EQ(label, u"Loading saved cover…");
    // The interface did not wait for the work.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
    EXPECT_FALSE(finished->load());
    for (int wait = 0; wait < 100 && !finished->load(); ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(finished->load());
}

}  // namespace
