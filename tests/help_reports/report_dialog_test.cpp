// The problem report window offscreen: restoring and keeping drafts, the states of a submission
// against a real service, and the leaving rules.
#include "help/core/feedback_sender.h"
#include "help/report_dialog.h"
#include "support/service/test_service.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace evrelle::help {
namespace {

using testing::TestService;

// The status line shows this sentence both when a new window opens and when an edit follows a
// confirmed report, so the tests share one copy. It has to match the dialog's wording exactly.
constexpr const char* REVIEW = "Review your report, then choose Submit Report to send it.";

// Each test gets a new fixture and so an empty temporary folder of its own, which is removed
// afterwards. The "feedback" subfolder does not exist at the start, so a test that writes a draft
// by hand has to create it first.
class ReportWindow : public ::testing::Test {
protected:
    QTemporaryDir folder;
    QString draft() const { return folder.filePath(QStringLiteral("feedback/draft.json")); }
    // A file that cannot be opened gives empty bytes, so a missing draft fails a contains() check
    // instead of stopping the test. Missing and empty look alike here, which is why the tests for
    // absence ask QFile::exists.
    QByteArray stored(const QString& path) const {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Sends real key presses instead of setting the text, so the field's change handling runs as
    // it does for an author. Further calls add to what is there: "ab" and then "c" leaves "abc".
    static void type(QPlainTextEdit* field, const QString& text) {
        field->setFocus();
        QTest::keyClicks(field, text);
    }
};

TEST_F(ReportWindow, ANewReportStartsEmptyWithEverythingTheAuthorSees) {
    BugReportDialog dialog(nullptr, QStringLiteral("Dark"), true, draft());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Report a Problem — Evrelle"));
    EXPECT_EQ(dialog.size(), QSize(620, 620));
    EXPECT_EQ(dialog.area_field()->count(), 12);
    EXPECT_EQ(dialog.area_field()->currentText(), QStringLiteral("Writing / Editor"));
    EXPECT_TRUE(dialog.include_field()->isChecked());
    EXPECT_TRUE(dialog.submit_button()->isEnabled());
    EXPECT_FALSE(dialog.submit_button()->autoDefault());
    EXPECT_EQ(dialog.status_label()->text(), QString::fromLatin1(REVIEW));
    EXPECT_EQ(dialog.status_label()->accessibleName(), QStringLiteral("Submission status"));
    EXPECT_EQ(dialog.status_label()->accessibleDescription(), QString::fromLatin1(REVIEW));
    EXPECT_TRUE(dialog.preview()->toPlainText().contains(QStringLiteral("Theme: Dark; night mode on")));
    // Opening the window must not write a draft by itself; only writing in it may.
    EXPECT_FALSE(QFile::exists(draft()));
}

TEST_F(ReportWindow, TextTypedJustBeforeClosingOrQuittingIsKept) {
    {
        BugReportDialog dialog(nullptr, QStringLiteral("System"), false, draft());
        type(dialog.trying_field(), QStringLiteral("Closing"));
        // The running timer means the delayed save is still to come, so it is the close that has
        // to put the text on disk.
        EXPECT_TRUE(dialog.save_timer().isActive());
        EXPECT_TRUE(dialog.close());
    }
    EXPECT_TRUE(stored(draft()).contains("\"trying\": \"Closing\""));
    {
        BugReportDialog dialog(nullptr, QStringLiteral("System"), false, draft());
        EXPECT_EQ(dialog.trying_field()->toPlainText(), QStringLiteral("Closing"));
        EXPECT_EQ(dialog.status_label()->text(), QStringLiteral("Your saved draft is restored. It has not been sent automatically."));
        // The block's end destroys the dialog with no close(), so the check after it passes only
        // if destruction saves the pending text too.
        type(dialog.happened_field(), QStringLiteral("Quit"));
        // The window goes without a close, as when the program quits.
    }
    EXPECT_TRUE(stored(draft()).contains("\"happened\": \"Quit\""));
}

TEST_F(ReportWindow, AnUnreadableDraftIsLeftUntouchedAndNewWritingGoesElsewhere) {
    QDir().mkpath(folder.filePath(QStringLiteral("feedback")));
    // This is well-formed JSON with the same keys as the draft that the last test of this suite
    // restores, so it is refused for its values and not for its syntax.
    const QByteArray broken =
        R"({"trying": "a", "happened": "b", "area": "Elsewhere", "include": true, "facts": {}, )"
        R"("id": "0b7c6d5e-4f3a-4b2c-9d1e-0f1a2b3c4d5e", "signature": "", "submitted": false})";
    QFile file(draft());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(broken);
    // Closing flushes the buffered bytes, so the dialog reads the whole draft when it is
    // constructed.
    file.close();
    BugReportDialog dialog(nullptr, QStringLiteral("System"), false, draft());
    EXPECT_TRUE(dialog.trying_field()->toPlainText().isEmpty());
    EXPECT_EQ(dialog.status_label()->text(), QStringLiteral("The previous draft could not be read and was left untouched. "
                                                            "New writing will be saved separately."));
    // The storage path has already moved to another file before anything is typed, so no later
    // save can overwrite the unreadable draft.
    EXPECT_TRUE(QFileInfo(dialog.storage_path()).fileName().startsWith(QStringLiteral("draft-recovered-")));
    type(dialog.trying_field(), QStringLiteral("New"));
    // Saves at once, so the test need not wait for the save timer.
    EXPECT_TRUE(dialog.persist());
    EXPECT_EQ(stored(draft()), broken);
    EXPECT_TRUE(stored(dialog.storage_path()).contains("\"trying\": \"New\""));
    EXPECT_TRUE(stored(folder.filePath(QStringLiteral("feedback/feedback-submission.log")))
                    .contains("WARNING Could not restore feedback draft: Invalid draft state"));
}

// Members are destroyed in reverse order: the senders go before the service they talk to, and the
// base class's folder goes last.
class Submitting : public ReportWindow {
protected:
    TestService service;
    QObject senders;
    // The senders object is the parent and deletes each sender with the fixture. A window is local
    // to its test, so its sender outlives it.
    FeedbackSender* sender() {
        return new FeedbackSender(&senders, service.url() + QStringLiteral("/v1/problem-reports"), folder.path(), TestService::ca());
    }
    // Runs the event loop until the window is no longer busy, for at most 30 seconds. A timeout is
    // recorded as a failure, but the test goes on.
    static void finish(BugReportDialog& dialog) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.busy(); }, 30000));
    }
    // Gives the report ids in the order the service lists its requests, repeats included. Requests
    // to other targets are skipped, so the count is the number of submissions that arrived.
    QStringList sent_ids() {
        QStringList ids;
        for (const Json& request : service.requests())
            if (json_text(request, "target") == u"/v1/problem-reports")
                ids << json_text(*parse_json(json_text(request, "body").toStdString()), "id");
        return ids;
    }
};

TEST_F(Submitting, AFailedReportIsSentAgainUnderItsIdAndConfirmedOnce) {
    // The test counts on each fault being used up by one request: the first submission meets this
    // 503, the second an answer with a foreign id, and the third the service's own answer.
    service.fault(Json{{"path", "/v1/problem-reports"}, {"status", 503}, {"body", "{}"}});
    BugReportDialog window(nullptr, QStringLiteral("System"), false, folder.filePath(QStringLiteral("feedback/report.json")),
                           sender());
    // Two characters are one short of the minimum, so the first submit is refused in the window.
    // The "c" typed later makes three, the smallest length accepted.
    type(window.trying_field(), QStringLiteral("ab"));
    type(window.happened_field(), QStringLiteral("Nothing showed"));
    window.submit_report();
    EXPECT_EQ(window.status_label()->text(), QStringLiteral("Describe what you tried and what happened using 3–4000 "
                                                            "characters in each field. Your writing is kept."));
    type(window.trying_field(), QStringLiteral("c"));
    window.submit_report();
    // submit_report returns while the request is still under way. The fields stay locked until it
    // ends, so the text cannot drift from what was sent.
    EXPECT_TRUE(window.busy());
    EXPECT_FALSE(window.trying_field()->isEnabled());
    EXPECT_FALSE(window.submit_button()->isEnabled());
    finish(window);
    EXPECT_FALSE(window.submitted());
    EXPECT_TRUE(window.status_label()->text().startsWith(QStringLiteral("The feedback service is not ready")));
    EXPECT_TRUE(window.submit_button()->isEnabled());
    // An answer with another id is no confirmation either.
    service.fault(Json{{"path", "/v1/problem-reports"}, {"status", 200},
                       {"body", R"({"ok": true, "id": "0b7c6d5e-4f3a-4b2c-9d1e-0f1a2b3c4d5e"})"}});
    window.submit_report();
    finish(window);
    EXPECT_FALSE(window.submitted());
    window.submit_report();
    finish(window);
    EXPECT_TRUE(window.submitted());
    EXPECT_EQ(window.status_label()->text(),
              QStringLiteral("Report submitted successfully. Reference: ") + window.report_id() + QStringLiteral(". Thank you."));
    EXPECT_FALSE(window.submit_button()->isEnabled());
    const QStringList ids = sent_ids();
    // Three requests from four calls of submit_report: the one with the short text never reached
    // the service. Stopping here on another count also protects the ids.first() below.
    ASSERT_EQ(ids.size(), 3);
    EXPECT_EQ(ids, QStringList(3, window.report_id()));
    // Confirmed, the report is the service's: its words do not stay behind on this computer.
    EXPECT_FALSE(QFile::exists(window.storage_path()));

    // An edit and its exact undo make the same report again, with the same id.
    type(window.happened_field(), QStringLiteral("!"));
    // Any change to a confirmed report makes the window ready to submit again.
    EXPECT_TRUE(window.submit_button()->isEnabled());
    EXPECT_EQ(window.status_label()->text(), QString::fromLatin1(REVIEW));
    QTest::keyClick(window.happened_field(), Qt::Key_Backspace);
    window.submit_report();
    finish(window);
    EXPECT_TRUE(window.submitted());
    EXPECT_EQ(sent_ids().last(), ids.first());
}

TEST_F(Submitting, TheDiagnosticsChoiceShowsInThePreviewAndTheRequest) {
    BugReportDialog window(nullptr, QStringLiteral("System"), false, draft(), sender());
    // Sections count from 0 and include both ends, so this keeps the third to the eleventh line of
    // the preview. They are compared again after the choice is switched off and on.
    const QString facts = window.preview()->toPlainText().section(u'\n', 2, 10);
    type(window.trying_field(), QStringLiteral("Export a book"));
    type(window.happened_field(), QStringLiteral("It stopped"));
    window.include_field()->setChecked(false);
    EXPECT_TRUE(window.preview()->toPlainText().contains(QStringLiteral("\n\nDiagnostics not included.\n\n")));
    window.submit_report();
    finish(window);
    const Json requests = service.requests();
    ASSERT_FALSE(requests.empty());
    // Without diagnostics the key is still sent, with an empty object. The match includes the
    // space after the colon, so it also depends on how the body is formatted.
    EXPECT_TRUE(json_text(requests.back(), "body").contains(QStringLiteral("\"diagnostics\": {}")));
    window.include_field()->setChecked(true);
    EXPECT_EQ(window.preview()->toPlainText().section(u'\n', 2, 10), facts);
}

TEST_F(Submitting, LeavingWaitsForTheSubmissionAndAConfirmedReportLeavesNoDraft) {
    // The delay holds the answer back long enough to try Escape and close() while the submission
    // is still running.
    service.fault(Json{{"path", "/v1/problem-reports"}, {"delaySeconds", 1.5}});
    {
        BugReportDialog window(nullptr, QStringLiteral("System"), false, draft(), sender());
        window.show();
        type(window.trying_field(), QStringLiteral("Save a book"));
        type(window.happened_field(), QStringLiteral("It hung"));
        window.submit_report();
        // If the window were not busy, Escape would simply close it and the checks below would say
        // nothing about waiting.
        ASSERT_TRUE(window.busy());
        QTest::keyClick(&window, Qt::Key_Escape);
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(window.status_label()->text(),
                  QStringLiteral("Please wait for submission to finish. Your draft is already saved."));
        // Escape and close() are separate ways out, and both must be refused; close() reports that
        // by returning false.
        EXPECT_FALSE(window.close());
        EXPECT_TRUE(window.isVisible());
        finish(window);
        EXPECT_TRUE(window.submitted());
        EXPECT_FALSE(QFile::exists(draft()));
        // Leaving saves no draft again.
        QTest::keyClick(&window, Qt::Key_Escape);
        EXPECT_FALSE(window.isVisible());
        EXPECT_FALSE(QFile::exists(draft()));
    }
    // A new window on the same path shows what was really left behind: empty fields and an enabled
    // button, so neither the text nor the confirmation came back.
    BugReportDialog reopened(nullptr, QStringLiteral("System"), false, draft(), sender());
    EXPECT_TRUE(reopened.trying_field()->toPlainText().isEmpty());
    EXPECT_TRUE(reopened.submit_button()->isEnabled());
}

TEST_F(ReportWindow, AReceiptAnEarlierVersionKeptIsShownOnceAndThenDeleted) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(draft()).absolutePath()));
    {
        QFile file(draft());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // "submitted": true marks this draft as a receipt. The line break inside the raw string
        // falls between two members, where JSON allows white space.
        file.write(R"({"trying": "Save a book", "happened": "It hung", "area": "Other", "include": true, "facts": {},
            "id": "0b7c6d5e-4f3a-4b2c-9d1e-0f1a2b3c4d5e", "signature": "", "submitted": true})");
    }
    {
        BugReportDialog window(nullptr, QStringLiteral("System"), false, draft());
        EXPECT_EQ(window.status_label()->text(), QStringLiteral("Your previous report was submitted."));
        EXPECT_FALSE(window.submit_button()->isEnabled());
        EXPECT_TRUE(window.close());
    }
    // Checked after the window is gone, so closing and destruction have both had their chance to
    // write the draft again.
    EXPECT_FALSE(QFile::exists(draft()));
}

}  // namespace
}  // namespace evrelle::help
