/*
 * Finds words that directly follow themselves in a text and keeps the pairs an author has allowed
 * for a manuscript. The search turns the text into code points, cuts it into words and compares
 * the key of each word with the key of the next. A matching pair then runs through a chain of
 * filters that drop deliberate doublings, names and compounds, and what is left becomes a finding.
 * Allowed pairs go through the same normalisation when they are stored and when they are loaded,
 * which yields the "key key" form the search looks up.
 */
#include "aids/engine/repeated_words.h"

#include "common/error.h"
#include "common/text.h"

#include <algorithm>

namespace evrelle::aids::repeated_words {

// Entries of these lists are compared with folded keys, so an entry with a capital letter would
// never match.
const QStringList SOUNDS{"tsk", "ha", "he", "ho", "knock", "choo"};
const QStringList FUNCTION_WORDS{"the", "a",    "an",  "to",  "of",  "in",   "on",  "at",  "by",   "for", "from",
                                 "with", "and", "or",  "but", "is",  "are",  "was", "were", "have", "has"};
const QStringList SPEECH_WORDS{"no", "yes", "go", "wait", "oh", "ah", "well", "hey"};

namespace {

// A "had had" beside one of these words is still reported; between other words it passes as a past
// perfect.
const QStringList HAD_BEFORE{"or", "to", "and", "had", "has", "have"};
const QStringList HAD_AFTER{"is", "are", "had", "has", "was", "been", "done", "gone", "have", "seen", "were", "eaten", "taken"};

// Decimal digits are left out: in "md5 md5" the words are "md" and "md", and the 5 between them
// makes the gap unacceptable.
bool is_letter(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

bool is_apostrophe(char32_t c) { return c == U'\'' || c == U'\u2019'; }

bool is_space(char32_t c) { return QChar::isSpace(c); }

// A character that joins a word into a name or a token ("C++", "C#", "lib_x", "a/b", "md5"): a
// word touching one is part of that name.
bool joins_name(char32_t c) {
    return std::u32string_view(U"+#_/\\@=&*~<>|").find(c) != std::u32string_view::npos || QChar::isDigit(c);
}

bool is_light_punctuation(char32_t c) {
    return std::u32string_view(U",.!?\u2026\u2014\u2013:;-").find(c) != std::u32string_view::npos;
}

// Both ends are clamped to the text, so a caller may ask for a range that runs past the end, as
// the context of a finding does.
QString text_of(const std::u32string& text, qint64 from, qint64 to) {
    from = std::clamp<qint64>(from, 0, qint64(text.size()));
    to = std::clamp<qint64>(to, from, qint64(text.size()));
    return QString::fromUcs4(text.data() + from, to - from);
}

std::u32string trimmed(std::u32string_view text) {
    size_t start = 0, end = text.size();
    while (start < end && is_space(text[start])) ++start;
    while (end > start && is_space(text[end - 1])) --end;
    return std::u32string(text.substr(start, end - start));
}

bool blank(std::u32string_view text) { return trimmed(text).empty(); }

// The text ends with one of `marks` followed only by white space.
bool ends_with_mark(std::u32string_view text, std::u32string_view marks) {
    const std::u32string kept = trimmed(text);
    // Trailing white space only: leading white space of `text` does not matter here.
    return !kept.empty() && marks.find(kept.back()) != std::u32string_view::npos;
}

bool in_dialogue(std::u32string_view before) {
    // An odd number of straight quotes means one is still open: `"Go," he said, "no` holds three.
    // Curly quotes are judged by the last of each kind. The answer rests on the text handed in
    // alone, which the search limits to 160 code points.
    if (std::count(before.begin(), before.end(), U'"') % 2 == 1) return true;
    const size_t open = before.rfind(U'\u201C');
    const size_t close = before.rfind(U'\u201D');
    return open != std::u32string_view::npos && (close == std::u32string_view::npos || open > close);
}

// Exemptions are stored NFKC-normalised, so a pair written with compatibility characters (fullwidth
// letters, ligatures) is looked up in that form too; otherwise allowing it would never remove it.
bool is_allowed(const QString& pair, const std::set<QString>& allowed) {
    if (allowed.empty()) return false;
    if (allowed.count(pair)) return true;
    const bool ascii = std::all_of(pair.begin(), pair.end(), [](QChar c) { return c.unicode() < 0x80; });
    // NFKC leaves ASCII as it is, so a second lookup could not find more.
    if (ascii) return false;
    try {
        return allowed.count(normalize_pair(pair)) > 0;
    } catch (const Error&) {
        return false;
    }
}

}  // namespace

Json to_json(const RepetitionFinding& finding) {
    return {{"start", finding.start},
            {"end", finding.end},
            {"matchedText", to_std(finding.matched_text)},
            {"pair", to_std(finding.pair)},
            {"contextOffset", finding.context_offset},
            {"context", to_std(finding.context)}};
}

std::vector<std::pair<qint64, qint64>> words(const std::u32string& text) {
    std::vector<std::pair<qint64, qint64>> found;
    const qint64 size = qint64(text.size());
    qint64 at = 0;
    while (at < size) {
        if (!is_letter(text[size_t(at)])) {
            ++at;
            continue;
        }
        const qint64 start = at;
        while (at < size && is_letter(text[size_t(at)])) ++at;
        // An apostrophe joins only when a letter follows, so "don't" is one word while "dogs'
        // tails" gives "dogs" without its mark. The loop repeats for words such as "rock'n'roll".
        while (at + 1 < size && is_apostrophe(text[size_t(at)]) && is_letter(text[size_t(at + 1)])) {
            ++at;
            while (at < size && is_letter(text[size_t(at)])) ++at;
        }
        found.emplace_back(start, at);
    }
    return found;
}

QString comparison_key(const QString& word) {
    // Plain ASCII folds to its lower case; only other words need the full Unicode folding.
    const bool ascii = std::all_of(word.begin(), word.end(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii) return word.toLower();
    return casefold(word).replace(QChar(0x2019), QLatin1Char('\''));
}

std::vector<RepetitionFinding> find_repetitions(const QString& given, const std::set<QString>& allowed) {
    std::vector<RepetitionFinding> findings;
    const std::u32string text = given.toStdU32String();
    const qint64 size = qint64(text.size());
    const auto spans = words(text);
    std::vector<QString> keys;
    keys.reserve(spans.size());
    for (const auto& [start, end] : spans) keys.push_back(comparison_key(text_of(text, start, end)));
    // Neighbouring pairs overlap: "the the the" gives two findings, 0 to 7 and 4 to 11.
    for (size_t n = 0; n + 1 < spans.size(); ++n) {
        const auto [first_start, first_end] = spans[n];
        const auto [second_start, second_end] = spans[n + 1];
        const QString& key = keys[n];
        if (key != keys[n + 1]) continue;

        const std::u32string_view gap(text.data() + first_end, size_t(second_start - first_end));
        const bool gap_ok = std::all_of(gap.begin(), gap.end(), [](char32_t c) {
            // These must be refused before the white space test, which would accept a line break:
            // words on two lines, or on either side of an embedded object, are not neighbours.
            if (c == U'\n' || c == U'\r' || c == U'\u2029' || c == U'\uFFFC') return false;
            return is_space(c) || is_light_punctuation(c);
        });
        if (!gap_ok) continue;
        const QString pair = key + QLatin1Char(' ') + key;
        if (SOUNDS.contains(key) || is_allowed(pair, allowed)) continue;

        // The filters look at up to 160 code points before the pair and 80 after it, which keeps
        // the work per pair bounded however long the text is.
        const qint64 before_start = std::max<qint64>(0, first_start - 160);
        const std::u32string before = text.substr(size_t(before_start), size_t(first_start - before_start));
        const std::u32string after = text.substr(size_t(second_end), size_t(std::min<qint64>(80, size - second_end)));
        const auto previous = words(before);
        const auto following = words(after);
        const std::u32string punctuation = trimmed(gap);
        const qint64 key_length = qint64(key.toStdU32String().size());
        const auto word_key = [](const std::u32string& source, std::pair<qint64, qint64> span) {
            return casefold(text_of(source, span.first, span.second));
        };

        // "She had had enough" passes, because neither "she" nor "enough" is listed. "She had had
        // been" is reported because "been" follows, and so is a pair right after a sentence end.
        // Without a word on both sides the rule does not apply.
        if (key == QLatin1String("had") && !previous.empty() && !following.empty() && punctuation.empty()) {
            const QString preceding = word_key(before, previous.back());
            const QString next = word_key(after, following.front());
            if (!HAD_BEFORE.contains(preceding) && !HAD_AFTER.contains(next) && !ends_with_mark(before, U".!?")) continue;
        }
        const bool dialogue = in_dialogue(before);
        if (!punctuation.empty()) {
            // Here the words are separated by a mark. A sentence end, an ellipsis or a dash makes
            // the doubling deliberate.
            if (punctuation.find_first_of(U".!?\u2026\u2014\u2013") != std::u32string::npos) continue;
            if (punctuation.find(U'-') != std::u32string::npos && key_length <= 2) continue;
            // Of what remains, "the, the" is reported even in dialogue, "long, long" is dropped
            // for its length, and "it, it" is reported only in narration.
            if (!FUNCTION_WORDS.contains(key) &&
                (SPEECH_WORDS.contains(key) || key == QLatin1String("very") || dialogue || key_length > 2))
                continue;
        } else if (SPEECH_WORDS.contains(key)) {
            // At the start of a clause, "Well well, look" passes because a comma follows; "he said
            // no no to it" stays a finding outside dialogue, since "no" comes mid-clause.
            const bool starts_clause = blank(before) || ends_with_mark(before, U".!?\"\u201C");
            const std::u32string after_kept = trimmed(after);
            const bool expressive = after_kept.empty() ||
                                    std::u32string_view(U",!?\u2026\"\u201D").find(after_kept.front()) != std::u32string_view::npos;
            const bool repeats = !following.empty() && word_key(after, following.front()) == key;
            if (dialogue || (starts_clause && (expressive || repeats))) continue;
        }
        // A name in its own spelling is no repetition: a lower-case word followed by the same word
        // capitalised ("the libdigest-md5-perl Perl module"), or a word that is part of a name
        // joined by symbols ("C, C++").
        if (QChar::isLower(text[size_t(first_start)]) && !QChar::isLower(text[size_t(second_start)])) continue;
        if ((first_start > 0 && joins_name(text[size_t(first_start - 1)])) || (second_end < size && joins_name(text[size_t(second_end)])))
            continue;
        if (key_length == 1 && ((first_start > 0 && text[size_t(first_start - 1)] == U'-') ||
                                (second_end < size && text[size_t(second_end)] == U'-')))
            continue;
        // A word hyphenated to another is part of a compound or a name ("a Mini-USB USB cable",
        // "the plug-in in the menu", "kept in in-memory tables"), not a doubled word.
        if ((first_start > 1 && text[size_t(first_start - 1)] == U'-' && is_letter(text[size_t(first_start - 2)])) ||
            (second_end + 1 < size && text[size_t(second_end)] == U'-' && is_letter(text[size_t(second_end + 1)])))
            continue;

        RepetitionFinding finding;
        finding.start = first_start;
        finding.end = second_end;
        // The text as written, while `pair` holds the folded form: "The the" is stored with the
        // pair "the the".
        finding.matched_text = text_of(text, first_start, second_end);
        finding.pair = pair;
        // Where the pair begins inside the context. A pair at 200 gets 80 and a context from 120;
        // a pair at 30 gets 30 and a context from 0.
        finding.context_offset = std::min<qint64>(80, first_start);
        finding.context = text_of(text, first_start - finding.context_offset, second_end + 80);
        findings.push_back(std::move(finding));
    }
    return findings;
}

QString normalize_pair(const QString& value) {
    const QString normal = value.normalized(QString::NormalizationForm_KC).replace(QChar(0x2019), QLatin1Char('\''));
    const std::u32string text = normal.toStdU32String();
    const auto spans = words(text);
    if (spans.size() != 2 ||
        casefold(text_of(text, spans[0].first, spans[0].second)) != casefold(text_of(text, spans[1].first, spans[1].second)))
        throw Error(QStringLiteral(u"Enter exactly two identical words, such as \u201Cis is\u201D."));
    // The separators are checked on the entry as typed, not on its normalised form. Everything
    // outside the words is gathered: "is, is" leaves ", " and is refused, "is is" leaves a space
    // and is accepted.
    const std::u32string entered = value.toStdU32String();
    std::u32string rest;
    qint64 at = 0;
    for (const auto& [start, end] : words(entered)) {
        rest += entered.substr(size_t(at), size_t(start - at));
        at = end;
    }
    rest += entered.substr(size_t(at));
    if (!blank(rest)) throw Error("Separate the two words with spaces only.");
    const QString word = casefold(text_of(text, spans[0].first, spans[0].second));
    return word + QLatin1Char(' ') + word;
}

std::set<QString> exemptions(const model::ProjectRecord& project) {
    std::set<QString> pairs;
    const Json& stored = json_member(project.settings, KEY, null_json());
    if (!stored.is_array()) return pairs;
    for (const Json& value : stored) {
        if (!value.is_string()) continue;
        try {
            pairs.insert(normalize_pair(json_text(value)));
        } catch (const Error&) {
            // An entry edited by hand or from another version is ignored.
        }
    }
    return pairs;
}

void set_exemptions(model::ProjectRecord& project, const QStringList& values) {
    QStringList pairs;
    for (const QString& value : values) pairs << normalize_pair(value);
    // Sorting comes first because `std::unique` removes only neighbouring duplicates.
    std::sort(pairs.begin(), pairs.end(), code_point_less);
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    Json list = Json::array();
    for (const QString& pair : pairs) list.push_back(to_std(pair));
    // Settings that are no object are replaced by an empty one, because setting a key on such a
    // value could fail.
    if (!project.settings.is_object()) project.settings = Json::object();
    project.settings[KEY] = std::move(list);
}

QString summary(const std::vector<RepetitionFinding>& findings) {
    return QStringLiteral(u"Possible accidental repetition \u2014 %1 %2")
        .arg(findings.size())
        .arg(findings.size() == 1 ? QStringLiteral("location") : QStringLiteral("locations"));
}

}  // namespace evrelle::aids::repeated_words
