// A long command's wait: the window keeps painting, input waits, and after a moment a progress
// dialog says what is being done, until the work ends; its failure reaches the command.
#include "shell_fixture.h"

#include "shell/busy_work.h"

#include <QProgressDialog>

using namespace evrelle;
using namespace evrelle::testing;

namespace {

// Drives shell::run_busy with a counting step function and checks how many steps ran, what the
// dialog said and how a thrown error comes out. Each test registers a handler in prompts->steps
// under the title "Counting"; the handler stands where the user would and decides whether the
// dialog waits or closes at once. What the handler captures stays empty when no dialog is asked
// for, so absence can be checked as well.
struct BusyCase {
    const char* name;
    int steps;             // the step that reports done
    int show_after_ms;
    bool answer_at_once;   // the prompts close the dialog without waiting
    bool shown;            // whether the dialog is asked for
};

// The delays are set against the work: three steps should end well within 5000 ms, while 400 steps
// should outlast 20 ms.
const BusyCase BUSY_CASES[] = {
    {"done in its first step", 1, 300, false, false},
    {"done before the moment passes", 3, 5000, false, false},
    {"shown at once", 4, 0, false, true},
    {"shown after the moment", 400, 20, false, true},
    {"its dialog closed early", 50, 0, true, true},
};

}  // namespace

TEST_F(ShellTest, LongWorkShowsWhatItDoesAndEndsWhenTheWorkEnds) {
    shell::MainWindow& window = make_window();
    for (const BusyCase& c : BUSY_CASES) {
        SCOPED_TRACE(c.name);
        int steps = 0;
        std::optional<QString> label, title;
        std::optional<Qt::WindowModality> modality;
        int labels_seen = 0;
        // Registered anew for each case, because the handler holds references to this iteration's
        // locals.
        prompts->steps[QStringLiteral("Counting")] = [&](QDialog& dialog) {
            auto& progress = static_cast<QProgressDialog&>(dialog);
            title = progress.windowTitle();
            modality = progress.windowModality();
            // Returning without exec() closes the dialog early, yet all 50 steps must still run.
            if (c.answer_at_once) return int(QDialog::Rejected);
            // The line follows what the steps say.
            QObject::connect(&progress, &QDialog::finished, [&] { label = progress.labelText(); });
            return progress.exec();
        };
        shell::run_busy(window, QStringLiteral("Counting"), QStringLiteral("Counting\u2026"),
                        [&](shell::BusyLine& line) {
                            ++steps;
                            line.set_text(QStringLiteral("Step %1").arg(steps));
                            line.set_progress(steps, c.steps);
                            ++labels_seen;
                            // True ends the work: with four steps, calls one to three return false
                            // and the fourth returns true.
                            return steps >= c.steps;
                        },
                        {c.show_after_ms, 1});
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(title.has_value(), c.shown);
        if (c.shown) {
            EXPECT_EQ(title, QStringLiteral("Counting"));
            EXPECT_EQ(modality, Qt::ApplicationModal);
        }
        if (c.shown && !c.answer_at_once) {
            EXPECT_EQ(label, QStringLiteral("Step %1").arg(c.steps));
        }
        EXPECT_EQ(labels_seen, c.steps);
    }
}

TEST_F(ShellTest, AFailingStepEndsLongWorkAndReachesTheCommand) {
    shell::MainWindow& window = make_window();
    // With 60000 the error comes before any dialog is due; with 0 it has to come out past a dialog
    // already asked for.
    for (const int show_after : {60000, 0}) {
        SCOPED_TRACE(show_after);
        prompts->steps[QStringLiteral("Counting")] = [](QDialog& dialog) { return dialog.exec(); };
        int steps = 0;
        try {
            shell::run_busy(window, QStringLiteral("Counting"), QStringLiteral("Counting\u2026"),
                            [&](shell::BusyLine&) {
                                // The step never returns true, so only the throw on the fifth call
                                // can end the work.
                                if (++steps == 5) throw Error(QStringLiteral("The disk is full."));
                                return false;
                            },
                            {show_after, 1});
            ADD_FAILURE() << "no failure";
        } catch (const Error& error) {
            EXPECT_EQ(error.message(), QStringLiteral("The disk is full."));
        }
        EXPECT_EQ(steps, 5);
    }
}
