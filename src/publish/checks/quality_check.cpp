/*
 * Scans a manuscript's plain text and reports what an author may want to look at before
 * publishing, either as located findings with offsets and ids or as a report of message lists and
 * counts. Both come from the same pattern strings, and the report calls the locator for adjacent
 * repetitions so that ignored ids mean the same in each. Findings are sought in the prose, where
 * code is masked by marks of equal length, while words, paragraphs and lines are counted in the
 * full text. Because masking keeps every UTF-16 offset, a position found in the prose can be cut
 * straight out of the text as written.
 */
#include "publish/checks/quality_check.h"

#include "aids/engine/repeated_words.h"
#include "common/digest.h"
#include "common/text.h"
#include "common/words.h"
#include "publish/engine/read_openers.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <map>
#include <optional>
#include <vector>

namespace evrelle::publish {
namespace {

namespace words = aids::repeated_words;

// Makes \s, \d and \b follow Unicode, so a no-break space counts as white space and digits of
// other scripts count as digits.
constexpr QRegularExpression::PatternOptions UNICODE = QRegularExpression::UseUnicodePropertiesOption;
// Multiline lets $ match at each line end; without it the trailing whitespace pattern would find
// only the end of the whole text.
constexpr QRegularExpression::PatternOptions LOCATED =
    QRegularExpression::UseUnicodePropertiesOption | QRegularExpression::CaseInsensitiveOption |
    QRegularExpression::MultilineOption;

// The patterns the preflight counts and the locator shows.
const QString BLANK_GAP = QStringLiteral("\\n(?:[ \\t]*\\n){3,}");
// Two or more of ! ? ; , in a row match, as do four or more full stops, so "Wait?!" is found and
// an ellipsis of three stops is not. The lookbehind keeps a run from starting right after a full
// stop: "etc.,," gives no match.
const QString REPEATED_PUNCTUATION = QStringLiteral("(?<!\\.)[!?;,]{2,}|\\.{4,}");
// A digit may stand before the mark but a letter must follow it, so "one,two" matches while
// "3,000" and "10:30" do not.
const QString PUNCTUATION_SPACING = QStringLiteral("[A-Za-z0-9][,;:][A-Za-z]");

// Matches do not overlap: a run of five spaces is one match of a {3,} pattern, not three.
qsizetype count_matches(const QRegularExpression& pattern, const QString& text) {
    qsizetype count = 0;
    for (auto it = pattern.globalMatch(text); it.hasNext(); it.next()) ++count;
    return count;
}

// UTF-16 offset of each code point (and of the end), and the code point of each UTF-16 offset.
struct OffsetMap {
    std::vector<qsizetype> units;   // code point -> UTF-16
    std::vector<qsizetype> points;  // UTF-16 -> code point (a low surrogate maps to its pair)
    // Both tables get one entry more than the text has, so an end offset can be converted too. For
    // "a", an emoji stored as a surrogate pair, and "b", units is 0, 1, 3, 4 and points is 0, 1,
    // 1, 2, 3. A low surrogate without its high one counts as a code point of its own.
    explicit OffsetMap(const QString& text) {
        units.reserve(size_t(text.size()) + 1);
        points.resize(size_t(text.size()) + 1);
        qsizetype point = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const bool second = text[i].isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate();
            if (!second) {
                units.push_back(i);
                points[size_t(i)] = point++;
            } else {
                points[size_t(i)] = point - 1;
            }
        }
        units.push_back(text.size());
        points[size_t(text.size())] = point;
    }
    // Clamping lets callers step past either end, as the context window below does when it
    // subtracts 80 near the start of the text.
    qsizetype unit(qsizetype point) const { return units[size_t(std::clamp<qsizetype>(point, 0, qsizetype(units.size()) - 1))]; }
    qsizetype point(qsizetype unit) const { return points[size_t(std::clamp<qsizetype>(unit, 0, qsizetype(points.size()) - 1))]; }
    // In code points; the extra end entry is left out.
    qsizetype length() const { return qsizetype(units.size()) - 1; }
};

// The first 24 hex digits, that is 96 bits, keep the ids short. Changing the length or the hashed
// text changes every id, and ids ignored earlier would no longer match.
QString short_digest(const QString& text) { return QString::fromLatin1(sha256_hex(text.toUtf8()).left(24)); }

// A decimal number without leading zeros; `digits` are decimal digits of any script.
QString plain_number(const QString& digits) {
    QString plain;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        char32_t code = digits[i].unicode();
        if (digits[i].isHighSurrogate() && i + 1 < digits.size()) {
            code = QChar::surrogateToUcs4(digits[i], digits[i + 1]);
            ++i;
        }
        // Turns a digit of any script into its ASCII form, which next_number needs for its
        // comparison with '9' and its step to the next character.
        plain += QChar(u'0' + QChar::digitValue(code));
    }
    while (plain.size() > 1 && plain.front() == u'0') plain.remove(0, 1);
    return plain;
}

// Adds one on the text itself, carrying from the right, so a chapter number of any length cannot
// overflow: "199" becomes "200" and "999" becomes "1000". Expects ASCII digits.
QString next_number(QString number) {
    for (qsizetype i = number.size() - 1; i >= 0; --i) {
        if (number[i] != u'9') {
            number[i] = QChar(number[i].unicode() + 1);
            return number;
        }
        number[i] = u'0';
    }
    return QLatin1Char('1') + number;
}

void append(Json& list, const QString& message) { list.push_back(to_std(message)); }

// Code in the prose text is an object mark for each of its units.
constexpr char16_t CODE_MARK = u'\uFFFC';

// Equal length is the test for a usable mask, since offsets are shared between the two texts; an
// empty prose beside a text that is not empty therefore selects the text. The result refers to one
// of the arguments and lives no longer than they do.
const QString& prose_of(const QString& text, const QString& prose) { return prose.size() == text.size() ? prose : text; }

}  // namespace

qsizetype quality_word_count(const QString& text) { return count_words(text); }

// Repetitions are added first and pattern matches after them, and the final sort relies on that
// order for equal starts. Searching is done in the prose, but the contexts and the pattern
// findings' matched text are cut from the original text.
Json _quality_review_locations(const QString& text, const std::set<QString>& repeated_word_exemptions,
                               const QString& prose) {
    const QString& seen = prose_of(text, prose);
    const OffsetMap offsets(seen);
    // The text needs its own map: a surrogate pair inside code becomes two marks in the prose, so
    // code point positions may differ between the two although UTF-16 offsets agree.
    const OffsetMap original(text);
    Json findings = Json::array();
    for (const words::RepetitionFinding& found : words::find_repetitions(seen, repeated_word_exemptions)) {
        Json finding = words::to_json(found);
        // The repetition finder reports code point positions; they are converted here and replace
        // the ones to_json wrote.
        const qsizetype start = offsets.unit(found.start);
        const qsizetype end = offsets.unit(found.end);
        finding["start"] = start;
        finding["end"] = end;
        // The passage shown around it is the text as written: code read as marks stays code.
        const qsizetype from = offsets.unit(found.start - found.context_offset);
        finding["context"] = to_std(text.mid(from, found.context.size()));
        // Unlike start and end, this offset is counted in code points, from the beginning of the
        // context.
        finding["contextOffset"] = qint64(text.mid(from, start - from).toStdU32String().size());
        // The id hashes the position as well as the words, so an edit that shifts the finding
        // gives it a new id and an earlier ignore no longer applies. The matched text is filled in
        // last, so a "%1" inside it is not taken for a placeholder.
        finding["id"] = to_std(QStringLiteral("quality:repeat:") +
                               short_digest(QStringLiteral("%1:%2:%3").arg(start).arg(end).arg(found.matched_text)));
        finding["category"] = "quality";
        // The pattern findings below carry no rule, which is how kept_findings tells the
        // repetitions from them.
        finding["rule"] = "adjacent_repetition";
        findings.push_back(std::move(finding));
    }

    // Each description is hashed into the finding's id and shown as the first line of its context,
    // so rewording one also changes the ids of its findings.
    static const std::vector<std::pair<QRegularExpression, QString>> patterns{
        {QRegularExpression(QStringLiteral(" {3,}"), LOCATED), QStringLiteral("Consecutive spaces")},
        {QRegularExpression(QStringLiteral("[ \\t]+$"), LOCATED), QStringLiteral("Trailing whitespace")},
        {QRegularExpression(BLANK_GAP, LOCATED), QStringLiteral("Large blank-line gap")},
        {QRegularExpression(REPEATED_PUNCTUATION, LOCATED), QStringLiteral("Repeated punctuation")},
        {QRegularExpression(PUNCTUATION_SPACING, LOCATED), QStringLiteral("Possible missing punctuation space")},
    };
    for (const auto& [pattern, description] : patterns) {
        for (auto it = pattern.globalMatch(seen); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            const qsizetype start = match.capturedStart();
            const qsizetype end = match.capturedEnd();
            // The window reaches 80 code points to each side and is measured in code points so
            // that it cannot cut a surrogate pair in half. A match at code point 30 asks for -50,
            // which unit() clamps to 0.
            const qsizetype from = original.unit(original.point(start) - 80);
            const qsizetype to = original.unit(std::min(original.point(end) + 80, original.length()));
            findings.push_back(Json{
                {"id", to_std(QStringLiteral("quality:") +
                              short_digest(QStringLiteral("%1:%2:%3").arg(description).arg(start).arg(end)))},
                {"start", start},
                {"end", end},
                {"matchedText", to_std(text.mid(start, end - start))},
                {"category", "quality"},
                {"context", to_std(description + QLatin1Char('\n') + text.mid(from, to - from))},
            });
        }
    }
    // Stability matters: with equal starts, repetitions stay ahead of pattern findings, and those
    // keep the order of the table.
    std::stable_sort(findings.begin(), findings.end(),
                     [](const Json& a, const Json& b) { return a["start"].get<qint64>() < b["start"].get<qint64>(); });
    return findings;
}

// Takes the list by value because it empties the findings it keeps; a caller that still needs its
// own list passes a copy.
Json kept_findings(Json findings, const std::set<QString>& ignored, bool repetitions_only) {
    Json kept = Json::array();
    for (Json& finding : findings)
        if ((!repetitions_only || json_text(finding, "rule") == QLatin1String("adjacent_repetition")) &&
            !ignored.count(json_text(finding, "id")))
            kept.push_back(std::move(finding));
    return kept;
}

Json _run_quality_check(const QString& text, const std::set<QString>& repeated_word_exemptions,
                        const std::set<QString>& ignored_repetitions, const QString& prose) {
    // CRLF must be replaced before single carriage returns, or each CRLF would become two line
    // breaks and add an empty line.
    const auto normal_lines = [](QString lines) {
        return lines.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    };
    // The counts take every word; the findings only the prose.
    const QString whole = normal_lines(text);
    const QStringList lines = whole.split(QLatin1Char('\n'));
    // The prose is chosen by length before line breaks are normalised, since that step can shorten
    // the two texts by different amounts.
    const QString normalized = normal_lines(prose_of(text, prose));
    const QStringList prose_lines = normalized.split(QLatin1Char('\n'));
    QStringList paragraphs;
    for (const QString& line : lines)
        if (const QString trimmed = line.trimmed(); !trimmed.isEmpty()) paragraphs << trimmed;
    // This variable hides the namespace alias of the same name, yet words:: below still finds the
    // alias, because a name before :: is looked up only among namespaces, types and templates.
    const qsizetype words = quality_word_count(whole);

    Json errors = Json::array();
    Json warnings = Json::array();
    Json suggestions = Json::array();
    // The only case that fills errors; all later checks add warnings or suggestions. Returning
    // here also spares an empty manuscript the warning about its low word count.
    if (whole.trimmed().isEmpty()) {
        append(errors, QStringLiteral("The manuscript is empty."));
        return Json{{"errors", errors},
                    {"warnings", warnings},
                    {"suggestions", suggestions},
                    {"stats", Json{{"words", 0}, {"paragraphs", 0}}}};
    }

    // The locator gets the text as passed, not the normalised copy, because ids contain offsets
    // and would stop matching the ignored ones once CRLF breaks were shortened. Only the number of
    // kept findings goes on to the summary: the vector holds that many default-constructed
    // entries.
    const std::vector<words::RepetitionFinding> repetitions(
        kept_findings(_quality_review_locations(text, repeated_word_exemptions, prose), ignored_repetitions, true).size());
    if (!repetitions.empty()) append(warnings, words::summary(repetitions));

    static const QRegularExpression white_run(QStringLiteral("\\s+"), UNICODE);
    std::map<QString, QString> seen;
    QStringList repeated;
    for (const QString& line : prose_lines) {
        // Marks are dropped before measuring, so a line made up of code alone becomes empty and
        // falls under the limit below. Spacing and, through the key, letter case do not tell two
        // paragraphs apart.
        const QString collapsed =
            QString(line).remove(QChar(CODE_MARK)).replace(white_run, QStringLiteral(" ")).trimmed();
        // Short lines may well recur on purpose, so only those of at least 60 code points are
        // compared.
        if (code_point_count(collapsed) < 60) continue;
        const QString key = casefold(collapsed);
        // A paragraph enters the list once however often it recurs: three copies count as one
        // repeated paragraph.
        if (seen.count(key) && !repeated.contains(key)) repeated << key;
        else seen[key] = collapsed;
    }
    if (!repeated.isEmpty()) {
        QStringList examples;
        for (const QString& key : repeated.mid(0, 3)) {
            const QString& kept = seen[key];
            examples << (code_point_count(kept) > 90 ? first_code_points(kept, 90) + QStringLiteral(u"\u2026") : kept);
        }
        append(warnings, QStringLiteral(u"Possible duplicate paragraphs: %1 repeated paragraph(s) \u2014 examples: %2")
                             .arg(repeated.size())
                             .arg(examples.join(QStringLiteral(" | "))));
    }

    // Counts lines rather than runs, and a line holding nothing but spaces counts as well.
    const qsizetype trailing = std::count_if(prose_lines.begin(), prose_lines.end(),
                                             [](const QString& line) { return !line.isEmpty() && line.back().isSpace(); });
    if (trailing) append(suggestions, QStringLiteral("Trailing spaces appear on %1 line(s).").arg(trailing));

    static const QRegularExpression spaces(QStringLiteral("(?<!\\n) {3,}"));
    if (const qsizetype count = count_matches(spaces, normalized))
        append(suggestions, QStringLiteral("Three or more consecutive spaces appear %1 time(s).").arg(count));

    // A gap is one line break followed by at least three blank lines, so four breaks in a row are
    // reported and three are not. Blank lines may hold spaces or tabs.
    static const QRegularExpression gaps(BLANK_GAP);
    if (const qsizetype count = count_matches(gaps, normalized))
        append(warnings,
               QStringLiteral("Large blank-line gaps appear in %1 location(s). Review them for accidental empty space.")
                   .arg(count));

    // Only totals are compared, not nesting or order: ")(" passes, while a list item written "1)"
    // adds a closing mark without a partner. Brackets inside masked code are not counted.
    for (const auto& [open, close, label] : {std::tuple{u'(', u')', "parentheses"},
                                             std::tuple{u'[', u']', "square brackets"},
                                             std::tuple{u'{', u'}', "braces"}}) {
        const qsizetype opening = normalized.count(QChar(open));
        const qsizetype closing = normalized.count(QChar(close));
        if (opening != closing)
            append(warnings, QStringLiteral("Unmatched %1 may be present: %2 opening and %3 closing.")
                                 .arg(QLatin1String(label))
                                 .arg(opening)
                                 .arg(closing));
    }
    // The straight mark is the same at both ends of a quotation, so only an odd total can show
    // that one is missing.
    if (const qsizetype straight = normalized.count(QLatin1Char('"')); straight % 2)
        append(warnings,
               QStringLiteral("An odd number of straight double quotation marks was found (%1).").arg(straight));
    const qsizetype curly_open = normalized.count(QChar(u'\u201c'));
    const qsizetype curly_close = normalized.count(QChar(u'\u201d'));
    if (curly_open != curly_close)
        append(warnings, QStringLiteral("Curly double quotation marks may be unmatched: %1 opening and %2 closing.")
                             .arg(curly_open)
                             .arg(curly_close));

    static const QRegularExpression punctuation(REPEATED_PUNCTUATION);
    if (const qsizetype count = count_matches(punctuation, normalized))
        append(suggestions,
               QStringLiteral("Unusual repeated punctuation appears %1 time(s). Review intentional uses.").arg(count));
    static const QRegularExpression spacing(PUNCTUATION_SPACING);
    if (const qsizetype count = count_matches(spacing, normalized))
        append(suggestions,
               QStringLiteral("Possible missing spaces after commas, semicolons, or colons: %1 occurrence(s).").arg(count));

    if (words < 100)
        append(warnings, QStringLiteral("This manuscript currently contains about %1 words. Confirm that the complete "
                                        "work is open before publishing.")
                             .arg(words));

    // Matched line by line, so ^ needs no multiline option. The \b rejects "Chapter 12th", which
    // then goes to match_chapter. Nothing is required after the number, so a sentence beginning
    // "Chapter 3 was" counts as a heading too.
    static const QRegularExpression chapter(QStringLiteral("^\\s*chapter\\s+(\\d+)\\b"),
                                            UNICODE | QRegularExpression::CaseInsensitiveOption);
    QStringList numbers;
    for (const QString& line : prose_lines) {
        if (const QRegularExpressionMatch match = chapter.match(line); match.hasMatch()) {
            numbers << plain_number(match.captured(1));
        } else if (const std::optional<ChapterMatch> heading = match_chapter(line)) {
            // "Chapter One" and "Chapter IV" count as the reading edition counts them.
            if (const std::optional<qint64> value = _chapter_integer(heading->number)) numbers << QString::number(*value);
        }
    }
    if (numbers.isEmpty()) {
        append(suggestions, QStringLiteral(u"No headings beginning with \u201cChapter\u201d plus a number were detected. "
                                           u"If this work uses named or styled chapters, this may be intentional."));
    } else {
        // The first number may be anything, and each later one must be exactly one more: 3, 4, 5
        // passes, while 1, 2, 4 and 1, 2, 2 do not. A single heading always passes.
        bool consecutive = true;
        for (qsizetype i = 1; i < numbers.size() && consecutive; ++i)
            consecutive = numbers[i] == next_number(numbers[i - 1]);
        if (!consecutive)
            append(warnings, QStringLiteral("Numbered chapter headings may be out of sequence: ") +
                                 numbers.mid(0, 12).join(QStringLiteral(", ")) +
                                 (numbers.size() > 12 ? QStringLiteral(u"\u2026") : QString()));
    }

    // Paragraphs are the lines with visible content and lines are all of them, including the empty
    // one after a final break: "a", a blank line, "b" and a closing break give 2 paragraphs and 4
    // lines.
    return Json{{"errors", errors},
                {"warnings", warnings},
                {"suggestions", suggestions},
                {"stats", Json{{"words", words}, {"paragraphs", paragraphs.size()}, {"lines", lines.size()}}}};
}

}  // namespace evrelle::publish
