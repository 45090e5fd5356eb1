#pragma once

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace evrelle::aids {

// A word as the spell checker sees it: a run of letters (letter categories, Nl and No; no digits,
// no underscore, no combining marks), continued by groups of one joiner (soft hyphen, ' or ’)
// and more letters. "well-known" is two words; a word broken by soft hyphens is one.
const QRegularExpression& SPELLING_WORD();

// One word of a text: UTF-16 position and length, and the word as written.
struct SpellingWord {
    int position = 0;
    int length = 0;
    QString word;
    bool operator==(const SpellingWord&) const = default;
};
std::vector<SpellingWord> spelling_words(const QString& text);

// The personal dictionary file "custom-dictionary.txt" directly in `folder`: one case-folded word
// a line, sorted by code point, UTF-8 without byte-order mark, no line end after the last word.
QString personal_dictionary_path(const QString& folder);
// The lines of the file, split at every Unicode line boundary and taken as written (empty lines
// are no words); a missing file is empty. Throws Error with the system's reason when it exists but
// cannot be read or is not UTF-8.
QSet<QString> read_personal_words(const QString& path);
// The file's bytes for a set of words.
QByteArray personal_dictionary_bytes(const QSet<QString>& words);
// The words sorted by code point.
QStringList sorted_words(const QSet<QString>& words);

// Judges words against Enchant's "en_US" dictionary (Hunspell for every language), the personal
// dictionary of one folder and the words ignored in this manuscript; no editor, no widget. Used
// only on the thread that made it.
class SpellingJudge {
public:
    static constexpr int MAX_SUGGESTIONS = 6;

    // Opens the dictionary and reads the personal words of `folder` (none without a folder).
    // Throws Error when Enchant or its "en_US" dictionary cannot be opened.
    explicit SpellingJudge(std::optional<QString> folder);
    ~SpellingJudge();
    SpellingJudge(const SpellingJudge&) = delete;
    SpellingJudge& operator=(const SpellingJudge&) = delete;

    // Whether the word should be flagged: never for personal or ignored words (any case) or for
    // text that is not one word as a whole; otherwise the dictionary's verdict, cached by the exact
    // word. ’ is asked as '. Soft hyphens are set aside.
    bool misspelled(const QString& word);
    // The dictionary's suggestions in its order, at most MAX_SUGGESTIONS.
    QStringList suggestions(const QString& word);

    void ignore(const QString& word);
    void forget_ignored() { ignored_.clear(); }

    // Rereads the personal file, then adds or removes the case-folded word and replaces the whole
    // file atomically (making the folder on the first add); `remove` also forgets cached verdicts.
    // Throw Error with the system's reason; the file then stays as it was.
    void add(const QString& word);
    void remove(const QString& word);
    // The personal words reread from the file (as `reread`), sorted by code point.
    QStringList personal_words();
    // Rereads the personal file for a pass: a file that cannot be read leaves the words last read
    // and is logged once, so checking goes on.
    void reread();

    const std::optional<QString>& path() const { return path_; }
    const QSet<QString>& personal() const { return personal_; }
    const QSet<QString>& ignored() const { return ignored_; }
    const QHash<QString, bool>& cache() const { return cache_; }

private:
    struct Enchant;
    std::unique_ptr<Enchant> enchant_;
    std::optional<QString> folder_;
    std::optional<QString> path_;
    QSet<QString> personal_;
    QSet<QString> ignored_;
    QHash<QString, bool> cache_;
    bool failure_logged_ = false;
};

}  // namespace evrelle::aids
