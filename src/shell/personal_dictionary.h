#pragma once

#include <QDialog>

class QLineEdit;
class QListWidget;
class QPushButton;

namespace evrelle::editor {
class Spellchecker;
}

namespace evrelle::shell {

class Prompts;

// "Personal dictionary": the words the author added, searchable, each removable.
class PersonalDictionaryDialog : public QDialog {
    Q_OBJECT
public:
    PersonalDictionaryDialog(editor::Spellchecker& checker, Prompts& prompts, QWidget* parent = nullptr);

    QLineEdit* search = nullptr;
    QListWidget* words = nullptr;
    QPushButton* remove = nullptr;

    // Lists the personal words that hold the search text, compared by case folding.
    void rebuild();
    // Removes the current word; a failure is shown and the list stays.
    void remove_selected();

private:
    editor::Spellchecker& checker_;
    Prompts& prompts_;
};

}  // namespace evrelle::shell
