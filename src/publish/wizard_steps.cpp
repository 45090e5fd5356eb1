#include "publish/wizard_steps.h"

#include "common/registry.h"
#include "publish/draft_rules.h"
#include "publish/draft_store.h"
#include "publish/manuscript_checks.h"
#include "publish/wizard_frame.h"
#include "shell/author_hub_hooks.h"
#include "shell/main_window.h"
#include "shell/prompts.h"
#include "theme/author_theme.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QStringList>
#include <QVBoxLayout>
#include <algorithm>

namespace evrelle::publish {

namespace {

// The index goes into the array unchecked, so it must be 0 to 10; each caller makes sure of that
// first.
QString step_key(int index) { return QString::fromLatin1(_PUBLISH_STEPS[std::size_t(index)].key); }

}  // namespace

int _exec_publish_step(QDialog& dialog, shell::MainWindow& window, const Json& account, const QString& step,
                       const std::function<void()>& save) {
    prepare_publish_fingerprint(window);
    const int current = step_index(step).value_or(0);
    auto* bar = new WorkDetailsStepper(&dialog);
    // Set before currentChanged is connected, so that showing the starting step is not taken for a
    // jump.
    bar->setCurrentIndex(current);
    if (auto* layout = qobject_cast<QVBoxLayout*>(dialog.layout())) {
        // A StepDialog starts with its heading and subtitle, so 2 puts the bar right below them;
        // book_details gets it at the very top. The min() keeps the place valid in a shorter
        // layout.
        const int position = step == QLatin1String("book_details") ? 0 : 2;
        layout->insertWidget(std::min(position, layout->count()), bar);
    }

    // Tells whether save() closed the dialog: QDialog emits finished from within accept() and
    // reject(), so the flag is already set when save() returns.
    bool finished = false;
    const QMetaObject::Connection on_finished =
        QObject::connect(&dialog, &QDialog::finished, bar, [&finished] { finished = true; });
    std::optional<int> target;
    const QMetaObject::Connection on_jump = QObject::connect(bar, &QTabBar::currentChanged, bar, [&, bar, current](int index) {
        if (index == current || finished) return;
        {
            // The bar stays on this step until it is left: a save that refuses tells the author
            // why while the bar still shows where they are.
            const QSignalBlocker blocker(bar);
            bar->setCurrentIndex(current);
        }
        save();
        // Still unset, the flag means the save was refused, and no jump is recorded. A click on
        // rights (6) from cover (4) leaves 6 in target only once the dialog has closed.
        if (finished) target = index;
    });

    // Leaving the step through the hub saves it first; the hub's Publish page is no way out of it.
    const int result = shell::exec_workflow(&window, dialog, save);
    // The bar outlives this call with the dialog; its handlers use this call's locals.
    QObject::disconnect(on_finished);
    QObject::disconnect(on_jump);
    // The callers' save() stores the draft at the step being left, so it is stored again under the
    // chosen key before that screen opens. If this second save fails, no screen opens.
    if (target && _persist_publication_draft(window, step_key(*target), &window)) {
        _resume_publication(window, account, step_key(*target));
    }
    return target ? int(QDialog::Rejected) : result;
}

StepDialog::StepDialog(QWidget* parent, const QString& heading, const QString& subtitle) : QDialog(parent) {
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(heading, this);
    title->setTextFormat(Qt::PlainText);
    _style_publish_heading(title);
    layout->addWidget(title);
    subtitle_ = new QLabel(subtitle, this);
    subtitle_->setTextFormat(Qt::PlainText);
    subtitle_->setWordWrap(true);
    workspace::author_theme::style_help(subtitle_);
    // A hidden subtitle still holds its place in the layout, so the step bar's position of 2 stays
    // right without one.
    subtitle_->setVisible(!subtitle.isEmpty());
    layout->addWidget(subtitle_);
    body_ = new QVBoxLayout;
    layout->addLayout(body_);
    layout->addStretch(1);
    auto* buttons = buttons_ = new QHBoxLayout;
    back_ = new QPushButton(QStringLiteral("Back"), this);
    save_exit_ = new QPushButton(QStringLiteral("Save && Exit"), this);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    continue_ = new QPushButton(QStringLiteral("Continue"), this);
    _make_primary(continue_);
    continue_->setDefault(true);
    buttons->addWidget(back_);
    buttons->addWidget(save_exit_);
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    // Continue has a row part of its own, so that it can stand below the others.
    auto* end = new QHBoxLayout;
    end->addStretch(1);
    end->addWidget(continue_);
    footer_ = new QBoxLayout(QBoxLayout::LeftToRight);
    footer_->addLayout(buttons, 1);
    footer_->addLayout(end, 0);
    layout->addLayout(footer_);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    _apply_publish_dialog_style(this);
}

void StepDialog::buttons_to_the_right() {
    // The stretch must still be the last item, so this works once, before anything is appended to
    // the row. takeAt() hands the item over, hence the delete.
    if (QLayoutItem* item = buttons_->takeAt(buttons_->count() - 1)) delete item;
    buttons_->insertStretch(0, 1);
}

void StepDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // The row's width as one line: every shown button at its size and the spaces between.
    int needed = 0, shown = 0;
    for (QPushButton* button : {back_, save_exit_, cancel_, continue_}) {
        if (button->isHidden()) continue;
        needed += button->sizeHint().width();
        ++shown;
    }
    const QMargins margins = layout()->contentsMargins();
    // Buttons of 70, 100, 70 and 90 with side margins of 9 and a spacing of 6 need 330 + 18 + 18 =
    // 366, so at 365 Continue drops below. The max() calls keep a negative gap count or spacing
    // out of the sum.
    needed += margins.left() + margins.right() + std::max(0, shown - 1) * std::max(0, buttons_->spacing());
    const auto direction = width() < needed ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    if (footer_->direction() != direction) footer_->setDirection(direction);
}

void dress_step(StepDialog& dialog, const QString& title, int minimum_width, QSize size) {
    dialog.setWindowTitle(title);
    dialog.setModal(true);
    dialog.setFont(QFont(QStringLiteral("Inter"), 10));
    dialog.setMinimumWidth(minimum_width);
    dialog.resize(size);
}

bool refuse(QWidget* dialog, const QString& title, std::initializer_list<Refusal> refusals) {
    // Every field that keeps the step open is named at once, each on its own line, so the author
    // mends them all before the next Continue; the first of them takes the focus.
    QStringList sentences;
    QWidget* focus = nullptr;
    for (const Refusal& refusal : refusals) {
        if (!refusal.applies) continue;
        // The first refusal that applies decides the focus even when its control is null; the
        // focus is then left alone.
        if (sentences.isEmpty()) focus = refusal.focus;
        sentences << QString::fromUtf8(refusal.text);
    }
    if (sentences.isEmpty()) return false;
    shell::Message message;
    message.title = title;
    message.text = sentences.join(QLatin1Char('\n'));
    shell::prompts_for(dialog).message(dialog, message);
    if (focus) focus->setFocus();
    return true;
}

void run_capturing_step(StepDialog& dialog, shell::MainWindow& window, const Json& account, const QString& step,
                        const QString& back, const QString& next, const std::function<bool()>& refused,
                        const std::function<void()>& capture) {
    // Where the author goes once this dialog has closed; the next screen opens after it.
    std::optional<QString> then;
    QObject::connect(dialog.continue_button(), &QPushButton::clicked, &dialog, [&] {
        if (refused()) return;
        capture();
        then = next;
        dialog.accept();
    });
    // Back skips the refusal check, so unfinished input is captured as it stands.
    QObject::connect(dialog.back_button(), &QPushButton::clicked, &dialog, [&] {
        capture();
        then = back;
        dialog.reject();
    });
    const auto save = [&] {
        capture();
        // A failed save leaves the dialog open, which is also how _exec_publish_step() sees that a
        // jump must not go ahead.
        if (_persist_publication_draft(window, step, &dialog)) dialog.reject();
    };
    QObject::connect(dialog.save_exit_button(), &QPushButton::clicked, &dialog, save);
    _exec_publish_step(dialog, window, account, step, save);
    // Empty after Cancel, "Save && Exit" and a jump; a jump is handled inside
    // _exec_publish_step(), so no second screen follows it here.
    if (then) _resume_publication(window, account, *then);
}

void show_stand_in_step(shell::MainWindow& window, const Json& account, const QString& step) {
    const int index = step_index(step).value_or(0);
    const QString key = step_key(index);
    const int last = int(_PUBLISH_STEPS.size()) - 1;
    StepDialog dialog(&window, QString::fromUtf8(_PUBLISH_STEPS[std::size_t(index)].title), QString());
    auto* note = new QLabel(QStringLiteral("This step is not available in this build yet."), &dialog);
    note->setTextFormat(Qt::PlainText);
    dialog.body()->addWidget(note);
    // Hiding Back on the first step and Continue on the last keeps index - 1 and index + 1 inside
    // the step table.
    dialog.back_button()->setVisible(index > 0);
    dialog.continue_button()->setVisible(index < last);

    // Where the author goes once this dialog has closed; the next screen opens after it.
    std::optional<int> next;
    QObject::connect(dialog.back_button(), &QPushButton::clicked, &dialog, [&] {
        next = index - 1;
        dialog.reject();
    });
    QObject::connect(dialog.continue_button(), &QPushButton::clicked, &dialog, [&] {
        // Saved under the following step's key, so the draft resumes there; on failure this step
        // stays open. Back saves nothing.
        if (!_persist_publication_draft(window, step_key(index + 1), &dialog)) return;
        next = index + 1;
        dialog.accept();
    });
    const auto save = [&] {
        if (_persist_publication_draft(window, key, &dialog)) dialog.reject();
    };
    QObject::connect(dialog.save_exit_button(), &QPushButton::clicked, &dialog, save);
    _exec_publish_step(dialog, window, account, key, save);
    if (next) _resume_publication(window, account, step_key(*next));
}

void _resume_publication(shell::MainWindow& window, const Json& account, const QString& step) {
    // Going through the index replaces an unknown key with the first step's, author_profile.
    const QString key = step_key(step_index(step).value_or(0));
    const auto& screens = window.registry().get<PublishStepScreens>().screens;
    // An entry holding an empty function counts as not installed, since calling it would throw.
    if (const auto found = screens.find(to_std(key)); found != screens.end() && found->second) {
        found->second(window, account);
    } else {
        show_stand_in_step(window, account, key);
    }
}

}  // namespace evrelle::publish
