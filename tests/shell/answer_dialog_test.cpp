// The one way widget tests answer a modal dialog that a step opens.
#include "support/answer_dialog.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QTest>
#include <climits>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {

using evrelle::testing::answer_dialog;

// Refuses the first answers, as a file dialog does while its folder still loads.
struct RefusingDialog : QDialog {
    int refusals = 0;
    void accept() override {
        if (refusals > 0) {
            --refusals;
            return;
        }
        QDialog::accept();
    }
};

TEST(AnswerDialog, AnswersTheSameDialogShownTwiceUntilItCloses) {
    RefusingDialog dialog;
    for (int round = 0; round < 2; ++round) {
        dialog.refusals = 3;
        int answers = 0, result = -1;
        EXPECT_TRUE(answer_dialog<QDialog>([&] { result = dialog.exec(); },
                                           [&](QDialog& shown) {
                                               EXPECT_EQ(&shown, &dialog);
                                               ++answers;
                                               shown.accept();
                                           }));
        EXPECT_EQ(result, QDialog::Accepted) << round;
        EXPECT_EQ(answers, 4) << round;
    }
}

// A dialog an earlier test left open, or shown and hidden, is never taken for the one the step
// opens, even when the step turns the event loop before it opens its own.
TEST(AnswerDialog, AnswersTheDialogTheStepOpensNotOneLeftBefore) {
    QFileDialog left_hidden, left_open;
    left_hidden.open();
    left_hidden.hide();
    left_open.open();
    ASSERT_EQ(QApplication::activeModalWidget(), &left_open);
    QFileDialog own;
    QFileDialog* answered = nullptr;
    EXPECT_TRUE(answer_dialog<QFileDialog>(
        [&] {
            QTest::qWait(100);
            own.exec();
        },
        [&](QFileDialog& shown) {
            answered = &shown;
            shown.reject();
        }));
    EXPECT_EQ(answered, &own);
    EXPECT_TRUE(left_open.isVisible());
    EXPECT_FALSE(left_hidden.isVisible());
    left_open.reject();
}

// No step waits forever: when no answer closes the dialog in time, the test fails saying what
// showed, and what the step opened is rejected so that it returns.
TEST(AnswerDialog, FailsSayingWhatShowedAndClosesItWhenNoAnswerCloses) {
    RefusingDialog stubborn;
    stubborn.setWindowTitle(QStringLiteral("Stubborn"));
    stubborn.refusals = INT_MAX;
    int result = -1;
    EXPECT_NONFATAL_FAILURE(
        answer_dialog<QDialog>([&] { result = stubborn.exec(); }, [](QDialog& shown) { shown.accept(); }, 200),
        "\"Stubborn\" was answered but did not close");
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_NONFATAL_FAILURE(
        answer_dialog<QFileDialog>([] { QMessageBox::warning(nullptr, QStringLiteral("Import"), QStringLiteral("Not found.")); },
                                   [](QFileDialog& shown) { shown.reject(); }, 200),
        "no dialog of the expected kind showed; showing: QMessageBox \"Import\" saying \"Not found.\"");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
