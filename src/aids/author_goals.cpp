// The Writing Goals dialog of the Author Tools.
#include "aids/author_texts.h"
#include "aids/author_tools.h"
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "shell/command_registry.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/status_bar.h"
#include "theme/author_theme.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>

namespace evrelle::aids {

namespace {

constexpr int MOST_WORDS = 10000000;
constexpr int REFRESH_MS = 500;

// The names after # are the object names set in goals(). Changing one without the other drops the
// style without any error.
constexpr const char* GOALS_STYLE = R"(
QDialog { background: #f8f5f1; }
QLabel#goalsHeading { font-size: 22px; font-weight: bold; color: #252525; }
QLabel#goalsProgress { font-size: 12px; color: #6f6963; }
QWidget#goalsCard { background: white; border: 1px solid #ddd7d1; border-radius: 10px; }
QSpinBox { min-height: 32px; border: 1px solid #cfc9c3; border-radius: 6px; }
QProgressBar { min-height: 16px; border: 1px solid #d8d2cc; border-radius: 7px; background: #f2efec;
               font-size: 10px; color: #544f4b; text-align: center; }
QProgressBar::chunk { background: #e66f28; border-radius: 7px; }
QPushButton#beginSession { background: white; border: 1px solid #d3cdc7; }
QPushButton#beginSession:hover { background: #efebe7; }
QDialogButtonBox QPushButton { min-width: 105px; min-height: 34px; }
)";

// The special text stands in for the minimum, so 0 reads "No goal". Clamping comes before the
// conversion to int: a stored 5000000000 becomes 10000000, and a negative value becomes 0.
QSpinBox* goal_field(long long value) {
    auto* field = new QSpinBox;
    field->setRange(0, MOST_WORDS);
    field->setSuffix(QStringLiteral(" words"));
    field->setSpecialValueText(QStringLiteral("No goal"));
    field->setValue(int(std::clamp(value, 0LL, (long long)MOST_WORDS)));
    return field;
}

// The default text of the bar is replaced by the format that each update sets.
QProgressBar* goal_bar() {
    auto* bar = new QProgressBar;
    bar->setRange(0, 100);
    bar->setTextVisible(true);
    return bar;
}

}  // namespace

// Runs the dialog to its end and writes the goals only if it was accepted. The session pointer is
// used only after editable() has passed.
void AuthorTools::goals() {
    shell::DocumentSession* session = window_.active_session();
    if (!editable()) return;
    // This reference serves only to fill the fields before the dialog runs. Saving fetches the
    // settings again, since the project may have changed by then.
    const Json& settings = session->project().settings;

    // The dialog lives on the stack and owns the widgets added to its layouts, so they all go when
    // this method returns.
    QDialog dialog(&window_);
    dialog.setObjectName(QStringLiteral("writingGoals"));
    dialog.setWindowTitle(QStringLiteral("Writing Goals"));
    dialog.setMinimumWidth(520);
    dialog.resize(560, 430);
    dialog.setStyleSheet(QString::fromLatin1(GOALS_STYLE) + workspace::author_theme::SPIN_BUTTONS(QStringLiteral("#cfc9c3")));
    auto* layout = new QVBoxLayout(&dialog);
    auto* heading = new QLabel(QStringLiteral("Writing Goals"));
    heading->setObjectName(QStringLiteral("goalsHeading"));
    layout->addWidget(heading);
    auto* subtitle = new QLabel(QStringLiteral(
        "Set a target for the manuscript and a separate goal for the writing session you are working in now."));
    workspace::author_theme::style_help(subtitle);
    layout->addWidget(subtitle);

    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("goalsCard"));
    workspace::author_theme::style_surface(card);
    auto* body = new QVBoxLayout(card);
    auto* form = new QFormLayout;
    QSpinBox* manuscript = goal_field(shell::writing_goal(settings, "manuscript"));
    manuscript->setObjectName(QStringLiteral("manuscriptGoal"));
    QSpinBox* session_goal = goal_field(shell::writing_goal(settings, "session"));
    session_goal->setObjectName(QStringLiteral("sessionGoal"));
    form->addRow(QStringLiteral("Manuscript goal"), manuscript);
    form->addRow(QStringLiteral("Session goal"), session_goal);
    body->addLayout(form);
    auto* progress = new QLabel;
    progress->setObjectName(QStringLiteral("goalsProgress"));
    progress->setTextFormat(Qt::PlainText);
    body->addWidget(progress);
    QProgressBar* manuscript_bar = goal_bar();
    manuscript_bar->setObjectName(QStringLiteral("manuscriptBar"));
    QProgressBar* session_bar = goal_bar();
    session_bar->setObjectName(QStringLiteral("sessionBar"));
    body->addWidget(manuscript_bar);
    body->addWidget(session_bar);
    auto* begin = new QPushButton(QStringLiteral("Begin a new session"));
    begin->setObjectName(QStringLiteral("beginSession"));
    body->addWidget(begin, 0, Qt::AlignLeft);
    layout->addWidget(card);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    // Other code runs while the dialog is open and may delete the session; this pointer then
    // becomes null.
    const QPointer<shell::DocumentSession> watched(session);
    // Reads the goals from the fields, not from the settings, so the bars preview values that are
    // not saved yet. The widget pointers are copied, as the lambda is stored in connections.
    const auto update = [=] {
        if (!watched) return;
        const GoalProgress shown =
            goal_progress(watched->word_count(), watched->session_start(), manuscript->value(), session_goal->value());
        progress->setText(shown.text);
        manuscript_bar->setValue(shown.manuscript_value);
        manuscript_bar->setFormat(shown.manuscript_bar);
        session_bar->setValue(shown.session_value);
        session_bar->setFormat(shown.session_bar);
    };
    // With the dialog as context, the connection ends when the dialog is destroyed.
    connect(manuscript, &QSpinBox::valueChanged, &dialog, shell::guarded(QStringLiteral("Writing Goals"), update));
    connect(session_goal, &QSpinBox::valueChanged, &dialog, shell::guarded(QStringLiteral("Writing Goals"), update));
    // The new starting point stays even when the dialog is then cancelled.
    connect(begin, &QPushButton::clicked, &dialog, shell::guarded(QStringLiteral("Writing Goals"), [=] {
                if (!watched) return;
                // The recount has to come first, because the stored count may lag behind the text.
                // If it gives 12050, the session starts at 12050 and has gained 0 words.
                watched->count_words();
                watched->set_session_start(watched->word_count());
                update();
            }));
    // Between explicit recounts the session's own timers keep its count current.
    QTimer poll;
    poll.setInterval(REFRESH_MS);
    connect(&poll, &QTimer::timeout, &dialog, shell::guarded(QStringLiteral("Writing Goals"), update));

    // Brings the count up to date, so that the first figures shown are not old ones.
    session->count_words();
    update();
    poll.start();
    workspace::author_theme::apply_workflow_theme(&dialog);
    // Besides a cancelled dialog, this covers a session deleted meanwhile and one that was closed
    // but whose object still exists.
    if (window_.prompts().run(dialog) != QDialog::Accepted || !watched || watched->closed()) return;
    Json& stored = watched->editor()->core().project().settings;
    // Replaces the whole entry, so any other key inside it is lost. A field showing "No goal"
    // stores 0.
    stored["writingGoals"] = Json{{"manuscript", manuscript->value()}, {"session", session_goal->value()}};
    // The settings were written directly, so the session has to be told of the change and its goal
    // display refreshed by hand.
    watched->on_change();
    watched->update_workspace_goal();
}

}  // namespace evrelle::aids
