/*
 * A modal dialog that lists the words a spell checker holds as personal, filters them by a search
 * field and removes the current one. The checker stays the single source: `rebuild` reads its
 * words anew for each refresh, and `remove_selected` changes the checker first and refreshes
 * after. Both slots are connected through `guarded`.
 */
#include "shell/personal_dictionary.h"

#include "common/error.h"
#include "common/text.h"
#include "editor/spellchecker.h"
#include "shell/command_registry.h"
#include "shell/prompts.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace evrelle::shell {

PersonalDictionaryDialog::PersonalDictionaryDialog(editor::Spellchecker& checker, Prompts& prompts, QWidget* parent)
    : QDialog(parent), checker_(checker), prompts_(prompts) {
    setWindowTitle(QStringLiteral("Personal dictionary"));
    setModal(true);
    resize(420, 480);
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("Words added on this computer, shared by all documents."));
    label->setWordWrap(true);
    layout->addWidget(label);
    search = new QLineEdit;
    search->setPlaceholderText(QStringLiteral("Search added words"));
    layout->addWidget(search);
    words = new QListWidget;
    layout->addWidget(words, 1);
    remove = new QPushButton(QStringLiteral("Remove selected word"));
    layout->addWidget(remove);
    connect(search, &QLineEdit::textChanged, this,
            guarded(QStringLiteral("Personal Dictionary"), this, &PersonalDictionaryDialog::rebuild));
    connect(remove, &QPushButton::clicked, this,
            guarded(QStringLiteral("Personal Dictionary"), this, &PersonalDictionaryDialog::remove_selected));
    // The first fill comes last, since it reads `search` and writes to `words`.
    rebuild();
}

void PersonalDictionaryDialog::rebuild() {
    // An empty search folds to an empty string, which every word contains, so the whole dictionary
    // is listed.
    const QString wanted = casefold(search->text());
    words->clear();
    for (const QString& word : checker_.personal_words())
        if (casefold(word).contains(wanted)) words->addItem(word);
}

void PersonalDictionaryDialog::remove_selected() {
    const QListWidgetItem* current = words->currentItem();
    if (!current) return;
    try {
        // The item carries the word as the checker spelled it, not the folded form used for
        // matching.
        checker_.remove(current->text());
    } catch (const std::exception& error) {
        prompts_.message(this, {QMessageBox::Warning, QStringLiteral("Personal dictionary"), error_text(error)});
        return;
    }
    // Clearing the list deletes the item `current` points to, so it must not be used after this.
    // The search text still applies.
    rebuild();
}

}  // namespace evrelle::shell

#include "moc_personal_dictionary.cpp"
