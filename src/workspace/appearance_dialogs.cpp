// The two dialogs of View > Appearance: Page Appearance and Workspace background. Neither has a
// cancel: every change is applied and stored as it is made.
#include "shell/main_window.h"
#include "shell/command_registry.h"
#include "shell/prompts.h"
#include "workspace/page_appearance.h"
#include "workspace/workspace_background.h"

#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>

namespace evrelle::workspace {

// Runs the dialog over the current settings. Each control is given its value before its signal is
// connected, so opening the dialog applies nothing by itself.
void PageAppearance::dialog() {
    QDialog dialog(&window_);
    dialog.setObjectName(QStringLiteral("pageAppearanceDialog"));
    dialog.setWindowTitle(QStringLiteral("Page Appearance"));
    dialog.setModal(true);
    auto* form = new QFormLayout(&dialog);

    // Controls are created without a parent; the form layout hands them to the dialog, which then
    // owns and deletes them.
    auto* paper = new QComboBox;
    paper->setObjectName(QStringLiteral("paper"));
    for (const auto& entry : PAPERS) paper->addItem(entry.first);
    paper->addItems({QStringLiteral("Night Mode"), QStringLiteral("Custom")});
    // Night mode is a flag beside the preset, so it wins over `preset_` when choosing what to
    // show.
    paper->setCurrentText(night_ ? QStringLiteral("Night Mode") : preset_);
    form->addRow(QStringLiteral("Paper"), paper);
    // The dialog is the context object of the connection, so the handler cannot run once the
    // dialog is gone.
    connect(paper, &QComboBox::currentTextChanged, &dialog,
            shell::guarded(QStringLiteral("Appearance"), [this](const QString& text) { set_preset(text); }));

    auto* theme = new QComboBox;
    theme->setObjectName(QStringLiteral("interface"));
    theme->addItems({QStringLiteral("System"), QStringLiteral("Light"), QStringLiteral("Dark")});
    theme->setCurrentText(theme_);
    form->addRow(QStringLiteral("Application interface"), theme);
    connect(theme, &QComboBox::currentTextChanged, &dialog,
            shell::guarded(QStringLiteral("Appearance"), [this](const QString& text) { set_theme(text); }));

    auto* custom = new QPushButton(QStringLiteral("Choose custom paper color…"));
    form->addRow(custom);
    connect(custom, &QPushButton::clicked, &dialog,
            shell::guarded(QStringLiteral("Appearance"), [this, &dialog, paper] {
                const std::optional<QColor> chosen =
                    window_.prompts().color(&dialog, QStringLiteral("Custom paper color"), custom_);
                // A cancelled picker returns no colour, and then neither the stored colour nor the
                // preset is touched.
                if (!chosen || !chosen->isValid()) return;
                // The colour is stored before the preset is switched, so that `set_preset` already
                // finds the new one.
                set_custom(*chosen);
                {
                    // Without the blocker, moving the box to Custom would call `set_preset`
                    // through its own signal, and the call below would repeat it.
                    const QSignalBlocker quiet(paper);
                    paper->setCurrentText(QStringLiteral("Custom"));
                }
                // Called directly because the box emits nothing when it already shows Custom, and
                // a second custom colour would then not be applied through the signal.
                set_preset(QStringLiteral("Custom"));
            }));

    auto* note = new QLabel(QStringLiteral(
        "Paper and interface colors are separate. Night Mode uses dark paper and a dark interface. These settings "
        "affect your screen only; printed and exported pages keep their document formatting."));
    note->setWordWrap(true);
    form->addRow(note);

    auto* close = new QPushButton(QStringLiteral("Close"));
    connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
    form->addRow(close);
    window_.prompts().run(dialog);
}

// Edits `options_` live. User changes flow from the controls through `changed_options` into
// `set_options`, and `refresh` carries the resulting state back to the controls.
void WritingWorkspaceBackground::settings_dialog(QWidget* parent) {
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("workspaceBackgroundDialog"));
    dialog.setWindowTitle(QStringLiteral("Workspace background"));
    dialog.setModal(true);
    dialog.setMinimumWidth(440);
    auto* form = new QFormLayout(&dialog);

    auto* mode = new QComboBox;
    mode->setObjectName(QStringLiteral("mode"));
    // The key travels as item data and the label is only shown, so labels can be reworded without
    // touching stored options.
    for (const auto& [key, label] : MODES) mode->addItem(label, key);
    // `findData` gives -1 for a key that is not in the list, which leaves the box with no
    // selection.
    mode->setCurrentIndex(mode->findData(options_.mode));
    form->addRow(QStringLiteral("Background mode"), mode);

    auto* fallback = new QComboBox;
    fallback->setObjectName(QStringLiteral("fallback"));
    fallback->addItem(QStringLiteral("Always Blurred"), QStringLiteral("blur"));
    fallback->addItem(QStringLiteral("Always Clear"), QStringLiteral("clear"));
    fallback->addItem(QStringLiteral("No Background"), QStringLiteral("none"));
    fallback->setCurrentIndex(fallback->findData(options_.fallback));
    form->addRow(QStringLiteral("Without a manuscript goal"), fallback);

    auto* intensity = new QSlider(Qt::Horizontal);
    // The slider clamps to its range: a stored 80 would show as 65. Since the signal is not
    // connected yet, that 65 is passed on only with the next change of a control.
    intensity->setRange(0, 65);
    intensity->setValue(options_.intensity);
    intensity->setAccessibleName(QStringLiteral("Background intensity"));
    auto* value = new QLabel;
    auto* intensity_row = new QHBoxLayout;
    intensity_row->addWidget(intensity, 1);
    intensity_row->addWidget(value);
    form->addRow(QStringLiteral("Background intensity"), intensity_row);

    auto* choose = new QPushButton;
    choose->setObjectName(QStringLiteral("chooseImage"));
    auto* remove = new QPushButton(QStringLiteral("Remove image"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(choose);
    buttons->addWidget(remove);
    form->addRow(buttons);

    auto* state = new QLabel;
    state->setObjectName(QStringLiteral("state"));
    state->setWordWrap(true);
    // `error_` is shown in this label, and plain text keeps any markup characters in it from being
    // interpreted.
    state->setTextFormat(Qt::PlainText);
    form->addRow(state);

    auto* hint = new QLabel(QStringLiteral(
        "Changes save automatically for this computer. Your image is copied into Evrelle storage; the original "
        "stays untouched.\nGoal Progress uses Author Tools → Writing Goals → Manuscript goal. Backgrounds and "
        "shadows never print."));
    hint->setWordWrap(true);
    form->addRow(hint);

    auto* close = new QPushButton(QStringLiteral("Close"));
    connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
    form->addRow(close);

    // Captures the widget pointers by value, so the copies held by the connections stay usable
    // after this scope's locals. The object itself is read afresh through `this` on each call.
    const auto refresh = [=, this] {
        {
            // Setting the index would otherwise emit the change signal, which runs
            // `changed_options` and writes the options again from inside a refresh.
            const QSignalBlocker quiet(mode);
            mode->setCurrentIndex(mode->findData(options_.mode));
        }
        const bool stored = !options_.asset.isEmpty();
        choose->setText(stored ? QStringLiteral("Replace Background Image…") : QStringLiteral("Choose Background Image…"));
        // While a job is running the image can be neither replaced nor removed.
        choose->setEnabled(!job_);
        remove->setEnabled(stored && !job_);
        // The order is the priority: a running job hides an earlier error, and an error hides the
        // frames that may still be loaded from before.
        if (job_) state->setText(QStringLiteral("Preparing image…"));
        else if (!error_.isEmpty()) state->setText(error_);
        else if (!frames_.empty()) state->setText(QStringLiteral("Image ready."));
        else state->setText(QStringLiteral("No image loaded."));
        value->setText(QStringLiteral("%1%").arg(intensity->value()));
        // The choice for a missing goal matters only in goal mode, so it is greyed out in the
        // others but keeps its value.
        fallback->setEnabled(options_.mode == QLatin1String("goal"));
    };
    // All three values are sent whichever control moved, so the controls must hold the current
    // options by the time a signal can arrive.
    const auto changed_options = [=, this] {
        set_options(mode->currentData().toString(), fallback->currentData().toString(), intensity->value());
        refresh();
    };
    connect(mode, &QComboBox::currentIndexChanged, &dialog,
            shell::guarded(QStringLiteral("Appearance"), changed_options));
    connect(fallback, &QComboBox::currentIndexChanged, &dialog,
            shell::guarded(QStringLiteral("Appearance"), changed_options));
    connect(intensity, &QSlider::valueChanged, &dialog, shell::guarded(QStringLiteral("Appearance"), changed_options));
    connect(choose, &QPushButton::clicked, &dialog, shell::guarded(QStringLiteral("Appearance"), [=, this, &dialog] {
                const std::optional<QString> path =
                    prompts().open_file_name(&dialog, QStringLiteral("Choose workspace image"),
                                             QStringLiteral("Images (*.jpg *.jpeg *.png *.webp *.bmp)"));
                // A cancelled file dialog gives no path and leaves the image as it is; the refresh
                // afterwards is harmless in that case.
                if (path) choose_image(*path);
                refresh();
            }));
    // No refresh is called here: the controls follow when the object emits `changed`, through the
    // connection below.
    connect(remove, &QPushButton::clicked, &dialog,
            shell::guarded(QStringLiteral("Appearance"), [this] { remove_image(); }));
    // Gives the choose button, the state label and the percentage their first text; they are
    // created empty.
    refresh();
    // Listening ends with the dialog, whose destruction drops the connection.
    connect(this, &WritingWorkspaceBackground::changed, &dialog, shell::guarded(QStringLiteral("Appearance"), refresh));
    prompts().run(dialog);
}

}  // namespace evrelle::workspace
