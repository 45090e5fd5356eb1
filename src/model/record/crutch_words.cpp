/*
 * Reads the highlighted words from the settings, finds them in a text and checks edited rows
 * before they are stored. Settings become entries in entries_for, and matches turns entries into
 * ranges of the text. On the way back, crutch_rows checks the rows and crutch_words_json gives
 * their stored form. An entry's position is its slot, which also picks its colour, so the steps
 * keep empty entries instead of closing the gaps.
 */
#include "model/record/crutch_words.h"

#include "common/text.h"

#include <QHash>
#include <QSet>

namespace evrelle::model {

const QStringList& DEFAULT_WORDS() {
    static const QStringList words{"was",    "that",     "very",      "just",   "really",
                                   "quite",  "actually", "basically", "simply", "perhaps"};
    return words;
}

const QStringList& COLORS() {
    static const QStringList colors{"#ffe49a", "#b9def7", "#c8edb5", "#f7c2d4", "#d8c7fa",
                                    "#ffc9a1", "#aee5dd", "#dee999", "#bccafa", "#ebc3a9"};
    return colors;
}

// Each joiner needs a letter on both sides: "co-op" passes, while "co--op", "-op" and "mp3" do
// not.
const QRegularExpression& VALID_WORD() {
    // Letters of every script: word characters other than digits and the underscore.
    static const QRegularExpression pattern(QStringLiteral("\\A[^\\W\\d_]+(?:['\\x{2019}-][^\\W\\d_]+)*\\z"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// Wider than VALID_WORD on purpose of the scan: digits and underscores stay inside the token, so
// "just2" is one token and does not count as "just".
const QRegularExpression& TOKEN() {
    static const QRegularExpression pattern(
        QStringLiteral("[\\p{L}\\p{Nd}_]+(?:[\\x{00AD}'\\x{2019}\\-][\\p{L}\\p{Nd}_]+)*"));
    return pattern;
}

std::vector<CrutchEntry> default_entries() {
    std::vector<CrutchEntry> entries;
    for (const QString& word : DEFAULT_WORDS()) entries.push_back({word, true});
    return entries;
}

std::vector<CrutchMatch> matches(const QString& text, const std::vector<CrutchEntry>& entries) {
    QHash<QString, int> slot_of;
    for (int slot = 0; slot < int(entries.size()) && slot < CRUTCH_SLOTS; ++slot) {
        const CrutchEntry& entry = entries[std::size_t(slot)];
        // Inserting an existing key replaces its slot, which is how the later of two equal words
        // wins.
        if (entry.enabled && VALID_WORD().match(entry.word).hasMatch()) slot_of.insert(casefold(entry.word), slot);
    }
    std::vector<CrutchMatch> found;
    if (slot_of.isEmpty()) return found;
    auto tokens = TOKEN().globalMatch(text);
    while (tokens.hasNext()) {
        const QRegularExpressionMatch token = tokens.next();
        // Soft hyphens leave only the copy used for the lookup. Offset and length come from the
        // token as it stands, so "very" with one soft hyphen inside is reported with length 5.
        const auto slot = slot_of.constFind(casefold(token.captured().remove(QChar(0x00AD))));
        if (slot != slot_of.constEnd())
            found.push_back({int(token.capturedStart()), int(token.capturedLength()), *slot});
    }
    return found;
}

std::vector<CrutchEntry> entries_for(const Json& settings) {
    std::vector<CrutchEntry> entries;
    const Json& stored = json_member(settings, "crutchWords", null_json());
    // Only a missing or malformed list brings the defaults; a stored empty array gives ten empty
    // entries.
    if (!stored.is_array()) return default_entries();
    for (const Json& item : stored) {
        if (int(entries.size()) == CRUTCH_SLOTS) break;
        CrutchEntry entry;
        entry.word = json_text(item, "word");
        if (const Json& enabled = json_member(item, "enabled", null_json()); enabled.is_boolean())
            entry.enabled = enabled.get<bool>();
        entries.push_back(std::move(entry));
    }
    entries.resize(CRUTCH_SLOTS);
    return entries;
}

bool crutch_enabled(const Json& settings) {
    const Json& value = json_member(settings, "crutchEnabled", null_json());
    return !value.is_boolean() || value.get<bool>();
}

// On a refusal the entries hold just the rows before the failing one, so look at the refusal
// first.
CrutchRows crutch_rows(const std::vector<CrutchEntry>& rows) {
    CrutchRows result;
    QSet<QString> seen;
    for (const CrutchEntry& row : rows) {
        const QString word = row.word.trimmed();
        if (!word.isEmpty()) {
            if (!VALID_WORD().match(word).hasMatch()) {
                result.refusal = CrutchRefusal::not_a_word;
                return result;
            }
            const QString folded = casefold(word);
            // The checkbox plays no part here: an unchecked row still blocks a second row with its
            // word. Empty rows skip both checks and may repeat.
            if (seen.contains(folded)) {
                result.refusal = CrutchRefusal::duplicate;
                return result;
            }
            seen.insert(folded);
        }
        result.entries.push_back({word, row.enabled && !word.isEmpty()});
    }
    return result;
}

Json crutch_words_json(const std::vector<CrutchEntry>& entries) {
    Json list = Json::array();
    for (const CrutchEntry& entry : entries) list.push_back({{"word", to_std(entry.word)}, {"enabled", entry.enabled}});
    return list;
}

}  // namespace evrelle::model
