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
    // The personal dictionary's words, sorted, read again from its file each time.
    virtual QStringList personal_words() = 0;
    // Removes the word from the personal dictionary, rewrites its file and re-checks the text;
    // throws Error with the file system's sentence when the file cannot be written.
    virtual void remove(const QString& word) = 0;
    // While off, the next check clears the spelling highlights.
    virtual bool enabled() const = 0;
    // Turns checking on or off and schedules a re-check.
    virtual void set_enabled(bool enabled) = 0;
    // Checks the visible text again after a quiet moment, abandoning a check under way.
    virtual void schedule() = 0;
    // Forgets the words and the occurrences ignored so far (another manuscript was installed).
    virtual void forget_ignored() = 0;
};

}  // namespace evrelle::editor
