/*
 * Lets the author see, add and remove the repeated-word phrases that one project allows. Adding
 * and removing do not edit the visible list: each builds a complete new set from the stored one
 * and hands it to commit, which stores it, reloads the list and then tells the caller through
 * changed_. A cancelled or refused edit therefore leaves the list as it was.
 */
#include "aids/exemption_dialog.h"

#include "shell/command_registry.h"
#include "shell/main_window.h"
#include "shell/prompts.h"

#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace evrelle::aids {

namespace {

// Without a window there are no prompts to go through, so the dialog runs its own modal loop.
int run_modal(const ExemptionOwner& owner, QDialog& dialog) {
    return owner.window ? owner.window->prompts().run(dialog) : dialog.exec();
}

}  // namespace

ExemptionDialog::ExemptionDialog(const ExemptionOwner& owner, QWidget* parent, std::function<void()> changed)
    : QDialog(parent), owner_(owner), changed_(std::move(changed)), list_(new QListWidget(this)) {
    setWindowTitle(QStringLiteral("Repeated-word exemptions"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("These phrases are allowed only in this project."), this));
    layout->addWidget(list_);
    auto* buttons = new QHBoxLayout;
    auto* add = new QPushButton(QStringLiteral("Add exemption"), this);
    auto* remove = new QPushButton(QStringLiteral("Remove exemption"), this);
    auto* done = new QPushButton(QStringLiteral("Done"), this);
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addWidget(done);
    layout->addLayout(buttons);
    connect(add, &QPushButton::clicked, this,
            shell::guarded(QStringLiteral("Repeated-word exemptions"), this, &ExemptionDialog::add_exemption));
    connect(remove, &QPushButton::clicked, this,
            shell::guarded(QStringLiteral("Repeated-word exemptions"), this, &ExemptionDialog::remove_exemption));
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    show_stored();
}

void ExemptionDialog::show_stored() {
    list_->clear();
    list_->addItems(sorted_exemptions(owner_));
}

// `values` is the complete new set, not a difference. changed_ may be empty; it runs last, so its
// receiver finds the new set already stored.
void ExemptionDialog::commit(const QStringList& values) {
    // Refusals are shown where the author acted; the list then stays as it was.
    if (!commit_exemptions(owner_, this, values)) return;
    show_stored();
    if (changed_) changed_();
}

void ExemptionDialog::add_exemption() {
    QInputDialog input(this);
    input.setWindowTitle(QStringLiteral("Add exemption"));
    input.setLabelText(QStringLiteral("Repeated phrase (for example, is is):"));
    input.setInputMode(QInputDialog::TextInput);
    if (run_modal(owner_, input) != QDialog::Accepted) return;
    // An empty entry is normalised too, so the author learns what is expected.
    commit(sorted_exemptions(owner_) << input.textValue());
}

void ExemptionDialog::remove_exemption() {
    // A list can keep a current item that is not selected. Asking for both keeps Remove from
    // taking out a phrase that is not highlighted.
    const QListWidgetItem* selected = list_->currentItem();
    if (!selected || !selected->isSelected()) return;
    QStringList values = sorted_exemptions(owner_);
    // Matching by text works because the items were filled from the same sorted_exemptions
    // strings.
    values.removeAll(selected->text());
    commit(values);
}

void manage_exemptions(const ExemptionOwner& owner, QWidget* parent, const std::function<void()>& changed) {
    ExemptionDialog dialog(owner, parent, changed);
    run_modal(owner, dialog);
}

}  // namespace evrelle::aids

#include "moc_exemption_dialog.cpp"
