#pragma once

#include <QString>
#include <QStringList>
#include <QTextCursor>

namespace evrelle::editor {

// The spell checker of the writing aids, which registers itself on the editor it checks
// (`PagedEditor::set_spellchecker`). The context menu asks it about the word under the pointer.
class Spellchecker {
public:
    virtual ~Spellchecker() = default;
    // Whether the dictionary rejects the word (personal and ignored words are never misspelled).
    virtual bool misspelled(const QString& word) = 0;
    // The dictionary's suggestions for the word, at most 6.
    virtual QStringList suggestions(const QString& word) = 0;
    // Leaves this one occurrence (the cursor's selected word) unmarked.
    virtual void ignore_once(const QTextCursor& cursor) = 0;
    // Leaves the word unmarked while the manuscript stays open.
    virtual void ignore(const QString& word) = 0;
    // Adds the word to the personal dictionary.
    virtual void add(const QString& word) = 0;
};

}  // namespace evrelle::editor
