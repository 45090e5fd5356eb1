#pragma once
// The modal list of repeated-word pairs allowed in the current manuscript, with adding and removing.
#include "aids/repetition_exemptions.h"

#include <QDialog>
#include <functional>

class QListWidget;

namespace evrelle::aids {

class ExemptionDialog : public QDialog {
    Q_OBJECT
public:
    ExemptionDialog(const ExemptionOwner& owner, QWidget* parent, std::function<void()> changed);

    // Asks for a pair and commits the stored set plus it.
    void add_exemption();
    // Commits the stored set minus the selected pair; nothing without a selection.
    void remove_exemption();

    QListWidget* list() const { return list_; }

private:
    void commit(const QStringList& values);
    void show_stored();

    ExemptionOwner owner_;
    std::function<void()> changed_;
    QListWidget* list_;
};

// Runs the dialog through the window's prompts; `changed` follows every stored change.
void manage_exemptions(const ExemptionOwner& owner, QWidget* parent, const std::function<void()>& changed = {});

}  // namespace evrelle::aids
