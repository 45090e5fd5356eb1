/*
 * Judges single words for the spell checker and keeps the author's own word file. A verdict passes
 * the personal and ignored words, then the whole-word pattern, then the cache, and only then
 * reaches Enchant. Lookups use the case-folded word without soft hyphens, so whatever enters
 * either set here is folded the same way. A change to the personal words reads the file first and
 * writes it back whole, which keeps lines written to it since the last read.
 */
#include "aids/spelling_judge.h"

#include "common/atomic_file.h"
#include "common/error.h"
#include "common/private_files.h"
#include "common/text.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <algorithm>
#include <enchant.h>

namespace evrelle::aids {

namespace {

constexpr QChar SOFT_HYPHEN(0x00AD);

// QString::remove edits in place, so the parameter is a copy and the caller's word keeps its
// hyphens.
QString without_soft_hyphens(QString word) { return word.remove(SOFT_HYPHEN); }

// Testing one UTF-16 unit is enough, because none of these characters needs a surrogate pair.
bool line_boundary(char16_t c) {
    switch (c) {
    case u'\n': case u'\r': case 0x0B: case 0x0C: case 0x1C: case 0x1D: case 0x1E: case 0x85: case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

// Enchant keeps a personal word list and an exclusion list of its own (ours is the data folder's
// custom dictionary), created under the umask when a dictionary is opened. They hold words of the
// author too, so they are made owner-only like the data folder's files. Enchant finds them as
// GLib does: ENCHANT_CONFIG_DIR, else the XDG configuration folder.
void tighten_enchant_lists(const char* language) {
    QString folder = qEnvironmentVariable("ENCHANT_CONFIG_DIR");
    if (folder.isEmpty()) {
        const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
        // An unset, empty or relative XDG_CONFIG_HOME fails the absolute test, so the list for
        // "en_US" is then ~/.config/enchant/en_US.dic.
        folder = QDir(QDir::isAbsolutePath(config) ? config : QDir::home().filePath(QStringLiteral(".config")))
                     .filePath(QStringLiteral("enchant"));
    }
    for (const char* ending : {".dic", ".exc"})
        make_private_file(QDir(folder).filePath(QLatin1String(language) + QLatin1String(ending)));
}

}  // namespace

const QRegularExpression& SPELLING_WORD() {
    // Compiled once, on the first call. A joiner counts only with a letter after it: "don't" is
    // one word, while "dogs'" gives "dogs" without the apostrophe.
    static const QRegularExpression pattern(
        QStringLiteral("[\\p{L}\\p{Nl}\\p{No}]+(?:[\\x{00AD}'\\x{2019}][\\p{L}\\p{Nl}\\p{No}]+)*"));
    return pattern;
}

std::vector<SpellingWord> spelling_words(const QString& text) {
    std::vector<SpellingWord> words;
    auto found = SPELLING_WORD().globalMatch(text);
    while (found.hasNext()) {
        const QRegularExpressionMatch match = found.next();
        // "It's well-known" gives "It's" at 0, "well" at 5 and "known" at 10.
        words.push_back({int(match.capturedStart()), int(match.capturedLength()), match.captured()});
    }
    return words;
}

QString personal_dictionary_path(const QString& folder) {
    return QDir(folder).filePath(QStringLiteral("custom-dictionary.txt"));
}

QSet<QString> read_personal_words(const QString& path) {
    QFile file(path);
    if (!file.exists()) return {};
    if (!file.open(QIODevice::ReadOnly)) throw Error(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got before an error. Without this test a shortened list would
    // pass as the whole file, and the next add would write it back.
    if (file.error() != QFileDevice::NoError)
        throw Error(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    // Stateless makes a character cut off at the end of the file an error instead of a remainder
    // held for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(bytes);
    if (decoder.hasError()) throw Error(QStringLiteral("Cannot read %1: the file is not UTF-8 text.").arg(path));
    QSet<QString> words;
    qsizetype start = 0;
    // The loop runs one step past the text, so the end closes a last word that has no line end.
    // For "ab", CR, LF, "cd", the CR at 2 stores "ab" and start becomes 4; i = 6 then stores "cd".
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !line_boundary(text.at(i).unicode())) continue;
        if (i > start) words.insert(text.mid(start, i - start));
        // CR LF is one line end.
        if (i + 1 < text.size() && text.at(i) == u'\r' && text.at(i + 1) == u'\n') ++i;
        start = i + 1;
    }
    return words;
}

QStringList sorted_words(const QSet<QString>& words) {
    QStringList sorted(words.begin(), words.end());
    // QString's own order compares UTF-16 units, which would put characters beyond U+FFFF before
    // those from U+E000 to U+FFFF.
    std::sort(sorted.begin(), sorted.end(), code_point_less);
    return sorted;
}

// Either line end reads back as the same set through read_personal_words, and an empty set gives
// an empty file.
QByteArray personal_dictionary_bytes(const QSet<QString>& words) {
#ifdef Q_OS_WIN
    const QString line_end = QStringLiteral("\r\n");
#else
    const QString line_end = QStringLiteral("\n");
#endif
    return sorted_words(words).join(line_end).toUtf8();
}

struct SpellingJudge::Enchant {
    EnchantBroker* broker = nullptr;
    EnchantDict* dictionary = nullptr;
    // The dictionary belongs to the broker and must go first. Either may be null when the judge's
    // constructor throws halfway; this member is complete by then, so its destructor still runs.
    ~Enchant() {
        if (dictionary) enchant_broker_free_dict(broker, dictionary);
        if (broker) enchant_broker_free(broker);
    }
};

SpellingJudge::SpellingJudge(std::optional<QString> folder) : enchant_(std::make_unique<Enchant>()), folder_(std::move(folder)) {
    enchant_->broker = enchant_broker_init();
    if (!enchant_->broker) throw Error("Enchant could not be started.");
    // Debian prefers Aspell, whose verdicts differ; Hunspell judges every language here.
    enchant_broker_set_ordering(enchant_->broker, "*", "hunspell");
    enchant_->dictionary = enchant_broker_request_dict(enchant_->broker, "en_US");
    if (!enchant_->dictionary) {
        // The text belongs to the broker, which is freed as the exception leaves, so it is copied
        // into the message first.
        const char* reason = enchant_broker_get_error(enchant_->broker);
        QString message = QStringLiteral("The English (US) spelling dictionary \"en_US\" cannot be opened");
        throw Error(reason && *reason ? message + QStringLiteral(": ") + QString::fromUtf8(reason) : message + '.');
    }
    // Must follow the request above, since opening the dictionary is what creates the lists.
    tighten_enchant_lists("en_US");
    if (folder_) path_ = personal_dictionary_path(*folder_);
    reread();
}

// Defined here because unique_ptr needs the complete Enchant type to delete it.
SpellingJudge::~SpellingJudge() = default;

bool SpellingJudge::misspelled(const QString& written) {
    const QString word = without_soft_hyphens(written);
    if (word.isEmpty()) return false;
    const QString folded = casefold(word);
    // Asked before the cache, so add and ignore need not clear it: an older "wrong" verdict for
    // the word is no longer reached.
    if (personal_.contains(folded) || ignored_.contains(folded)) return false;
    const QRegularExpressionMatch whole = SPELLING_WORD().match(word);
    // match finds the first word anywhere in the text, so its place and length are compared too.
    // "well-known" matches only "well", 4 of 10 characters, and is not flagged.
    if (!whole.hasMatch() || whole.capturedStart() != 0 || whole.capturedLength() != word.size()) return false;
    if (const auto cached = cache_.constFind(word); cached != cache_.constEnd()) return *cached;
    // replace works on a copy because `word`, with its own apostrophe and case, is still needed as
    // the cache key.
    const QByteArray asked = QString(word).replace(QChar(0x2019), QLatin1Char('\'')).toUtf8();
    // 0 is a known word; a failure of the dictionary flags nothing.
    const bool wrong = enchant_dict_check(enchant_->dictionary, asked.constData(), asked.size()) > 0;
    cache_.insert(word, wrong);
    return wrong;
}

QStringList SpellingJudge::suggestions(const QString& written) {
    const QByteArray word = without_soft_hyphens(written).toUtf8();
    if (word.isEmpty()) return {};
    size_t count = 0;
    char** found = enchant_dict_suggest(enchant_->dictionary, word.constData(), word.size(), &count);
    QStringList suggestions;
    for (size_t i = 0; found && i < count && suggestions.size() < MAX_SUGGESTIONS; ++i)
        suggestions << QString::fromUtf8(found[i]);
    // Enchant allocated the whole list, so all of it goes back, even when only the first
    // MAX_SUGGESTIONS were copied.
    if (found) enchant_dict_free_string_list(enchant_->dictionary, found);
    return suggestions;
}

// The cached verdict stays, and counts again once forget_ignored empties the set.
void SpellingJudge::ignore(const QString& word) { ignored_.insert(casefold(without_soft_hyphens(word))); }

void SpellingJudge::add(const QString& word) {
    if (!path_) throw Error("There is no personal dictionary.");
    // Throws when the file exists but cannot be read, so a damaged file is never replaced by a
    // list holding just the new word.
    QSet<QString> words = read_personal_words(*path_);
    words.insert(casefold(without_soft_hyphens(word)));
    if (!make_private_folder(*folder_)) throw Error(QStringLiteral("Cannot create the folder %1.").arg(*folder_));
    write_file_atomically(*path_, personal_dictionary_bytes(words));
    // Set only after the write succeeded, so a failed add leaves the words in memory as they were.
    personal_ = words;
}

void SpellingJudge::remove(const QString& word) {
    if (!path_) throw Error("There is no personal dictionary.");
    QSet<QString> words = read_personal_words(*path_);
    words.remove(casefold(without_soft_hyphens(word)));
    write_file_atomically(*path_, personal_dictionary_bytes(words));
    personal_ = words;
    cache_.clear();
}

QStringList SpellingJudge::personal_words() {
    reread();
    return sorted_words(personal_);
}

void SpellingJudge::reread() {
    if (!path_) return;
    try {
        // A throw comes before the assignment, so the earlier words survive a failed read.
        personal_ = read_personal_words(*path_);
        // A good read arms the warning again: two failures, a success and another failure log two
        // warnings.
        failure_logged_ = false;
    } catch (const Error& error) {
        if (!failure_logged_) qWarning().noquote() << "Personal dictionary kept as last read:" << error.message();
        failure_logged_ = true;
    }
}

}  // namespace evrelle::aids
