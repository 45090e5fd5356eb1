/*
 * Recognises opening paragraphs from their text, style and kind, and restyles chapter headings for
 * display. The regular expressions are put together from shared pieces, so part lines and chapter
 * lines accept the same numbers and titles. For a heading, match_chapter splits off the number,
 * _chapter_integer values it, _chapter_words spells the value out, and read_opening_text joins the
 * result with the title. A number that cannot be valued stays as the author wrote it.
 */
#include "publish/engine/read_openers.h"

#include <QRegularExpression>
#include <QStringList>
#include <limits>

namespace evrelle::publish {

namespace {

// Longer words stand before the shorter ones they begin with, "seventeen" and "seventy" before
// "seven", so that the first branch that fits is the whole word.
const QString NUMBER_WORD = QStringLiteral(
    "(?:seventeen|thirteen|fourteen|eighteen|nineteen|fifteen|sixteen|seventy|twenty|thirty|eighty|ninety|hundred|"
    "eleven|twelve|forty|fifty|sixty|three|seven|eight|four|five|nine|one|two|six|ten)");
// Further words follow after exactly one space or hyphen: "one hundred twenty-three" is a number,
// while "one hundred and five" is not, since "and" is no number word.
const QString NUMBER_WORDS = NUMBER_WORD + QStringLiteral("(?:[ -]") + NUMBER_WORD + QStringLiteral(")*");
// The Roman branch takes any run of these letters, well formed or not; roman_value judges them
// afterwards.
const QString NUMBER = QStringLiteral("(?:[0-9]+|[ivxlcdm]+|") + NUMBER_WORDS + QStringLiteral(")");
// A title after one of the separators, white space allowed around it, or after two or more spaces.
const QString TITLE = QStringLiteral("(?:\\s*[:.\\-\u2013\u2014]\\s*(.*)|\\s{2,}(.+))?$");

constexpr auto PATTERN_OPTIONS =
    QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;

// Group 1 is the label with its number, group 2 the number alone, group 3 the title after a
// separator and group 4 the title after wide spacing. match_chapter reads them by these positions,
// so the shared pieces must not gain a capturing group ahead of them.
const QRegularExpression& chapter_pattern() {
    static const QRegularExpression pattern(QStringLiteral("^(chapter\\s+(") + NUMBER + QStringLiteral("))") + TITLE,
                                            PATTERN_OPTIONS);
    return pattern;
}

// The index of a word is its value. _chapter_integer looks the word up to get the number,
// _chapter_words does the reverse.
const QStringList UNITS{"zero",    "one",     "two",       "three",    "four",     "five",    "six",
                        "seven",   "eight",   "nine",      "ten",      "eleven",   "twelve",  "thirteen",
                        "fourteen", "fifteen", "sixteen",  "seventeen", "eighteen", "nineteen"};
// The two empty entries keep "twenty" at index 2, so that index times ten is the value.
const QStringList TENS{"", "", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"};

std::optional<qint64> roman_value(const QString& letters) {
    // Expects lower case. Each value has one accepted spelling, so "iiii" and "ic" are refused and
    // the largest is "mmmcmxcix", 3999. Every group may match nothing, which is why the empty
    // string is excluded separately.
    static const QRegularExpression well_formed(
        QStringLiteral("^m{0,3}(cm|cd|d?c{0,3})(xc|xl|l?x{0,3})(ix|iv|v?i{0,3})$"));
    if (letters.isEmpty() || !well_formed.match(letters).hasMatch()) return std::nullopt;
    const auto value_of = [](QChar letter) -> qint64 {
        switch (letter.unicode()) {
        case 'i': return 1;
        case 'v': return 5;
        case 'x': return 10;
        case 'l': return 50;
        case 'c': return 100;
        case 'd': return 500;
        // Only "m" is left here, as the pattern has let no other letter through.
        default: return 1000;
        }
    };
    qint64 total = 0;
    for (qsizetype n = 0; n < letters.size(); ++n) {
        const qint64 value = value_of(letters[n]);
        // A letter smaller than its right neighbour is subtracted: "xiv" gives 10 - 1 + 5 = 14.
        if (n + 1 < letters.size() && value < value_of(letters[n + 1])) total -= value;
        else total += value;
    }
    return total;
}

bool is_roman_letters(const QString& text) {
    static const QRegularExpression letters(QStringLiteral("^[ivxlcdm]+$"));
    return letters.match(text).hasMatch();
}

// Each word and each hyphenated part capitalised.
QString title_cased(const QString& words) {
    QString result = words;
    bool start = true;
    for (QChar& character : result) {
        if (start && character.isLetter()) character = character.toUpper();
        start = character == QLatin1Char(' ') || character == QLatin1Char('-');
    }
    return result;
}

}  // namespace

bool is_read_scene_break(const QString& text, const QString& kind, const QString& style) {
    // The native kind is tested before the style, so it holds even in a heading style.
    if (kind == QLatin1String("sceneBreak")) return true;
    if (style.startsWith(QLatin1String("heading"), Qt::CaseInsensitive)) return false;
    const QString stripped = text.trimmed();
    if (stripped == QLatin1String("#")) return true;
    // all_of is true for an empty range, so without this test a blank paragraph would pass as a
    // scene break.
    if (!stripped.contains(QLatin1Char('*'))) return false;
    return std::all_of(stripped.begin(), stripped.end(),
                       [](QChar character) { return character == QLatin1Char('*') || character.isSpace(); });
}

// The order of the tests decides. Part comes before chapter, and both come before the roles given
// by style alone: in "Heading 1" the text "Chapter 2" is a chapter, "Foreword" a sectionOpening.
// Blank text has no role, even with the native kind "chapter".
QString read_opening_role(const QString& text, const QString& style, const QString& kind) {
    const QString stripped = text.trimmed();
    if (stripped.isEmpty()) return {};
    if (style.startsWith(QLatin1String("heading"), Qt::CaseInsensitive)) {
        static const QRegularExpression part_heading(QStringLiteral("^(?:part|book)\\s+\\S"), PATTERN_OPTIONS);
        if (part_heading.match(stripped).hasMatch()) return QStringLiteral("part");
    } else if (stripped.startsWith(QLatin1String("part"), Qt::CaseInsensitive) ||
               stripped.startsWith(QLatin1String("book"), Qt::CaseInsensitive)) {
        // Outside headings only a short line that names a numbered part: prose beginning with
        // "Part" or "Book" stays prose.
        static const QRegularExpression part_line(
            QStringLiteral("^(?:part|book)\\s+(") + NUMBER + QStringLiteral(")") + TITLE, PATTERN_OPTIONS);
        static const QRegularExpression spaces(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
        if (const QRegularExpressionMatch match = part_line.match(stripped); match.hasMatch()) {
            const QString number = match.captured(1).toLower();
            // Roman letters must also form a numeral: "Part III" passes, but "Part mild" consists
            // of Roman letters without being a number. Digits and number words need no such test.
            const bool numeral = !is_roman_letters(number) || roman_value(number);
            // The limit of eight words includes the label and the number: "Part Two: The Long Road
            // Home" has six.
            if (numeral && stripped.split(spaces, Qt::SkipEmptyParts).size() <= 8) return QStringLiteral("part");
        }
    }
    if (kind == QLatin1String("chapter") || match_chapter(stripped)) return QStringLiteral("chapter");
    if (style.startsWith(QLatin1String("heading 1"), Qt::CaseInsensitive)) return QStringLiteral("sectionOpening");
    if (style.startsWith(QLatin1String("heading"), Qt::CaseInsensitive)) return QStringLiteral("heading");
    return {};
}

std::optional<ChapterMatch> match_chapter(const QString& text) {
    const QString stripped = text.trimmed();
    // Most paragraphs are prose; the pattern is tried only on what could match it.
    if (!stripped.startsWith(QLatin1String("chapter"), Qt::CaseInsensitive)) return std::nullopt;
    const QRegularExpressionMatch match = chapter_pattern().match(stripped);
    if (!match.hasMatch()) return std::nullopt;
    ChapterMatch result;
    result.number_text = match.captured(1);
    result.number = match.captured(2);
    result.rest = stripped.mid(match.capturedEnd(1));
    // Group 3 takes part whenever there is a separator, with an empty title for "Chapter 3:".
    // Otherwise group 4 holds the title, or nothing for a bare "Chapter 3".
    result.title = match.hasCaptured(3) ? match.captured(3) : match.captured(4);
    return result;
}

std::optional<qint64> _chapter_integer(const QString& number) {
    const QString folded = number.toLower();
    if (folded.isEmpty()) return std::nullopt;
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    if (digits.match(folded).hasMatch()) {
        // Beyond what a chapter could be numbered the text stays as written.
        bool fits = false;
        const qint64 value = folded.toLongLong(&fits);
        if (!fits || value == 0) return std::nullopt;
        return value;
    }
    // Roman letters are settled here, and a malformed numeral is not tried as words. No number
    // word is lost by this, as none is spelled with these letters alone.
    if (is_roman_letters(folded)) return roman_value(folded);
    static const QRegularExpression separators(QStringLiteral("[ -]"));
    qint64 total = 0;
    for (const QString& word : folded.split(separators, Qt::SkipEmptyParts)) {
        // Values add up from left to right, and "hundred" multiplies what has gathered: "three
        // hundred five" runs through 3, 300 and 305.
        if (const qsizetype unit = UNITS.indexOf(word); unit >= 0) total += unit;
        else if (const qsizetype tens = TENS.indexOf(word); tens >= 2) total += tens * 10;
        else if (word == QLatin1String("hundred")) total *= 100;
        else return std::nullopt;
        // Keeps the next multiplication by 100 within qint64, however often "hundred" is repeated.
        if (total > std::numeric_limits<qint64>::max() / 100) return std::nullopt;
    }
    if (total == 0) return std::nullopt;
    return total;
}

QString _chapter_words(qint64 number) {
    if (number < 0) return QString::number(number);
    if (number < 20) return UNITS[number];
    if (number < 100) {
        const QString tens = TENS[number / 10];
        return number % 10 ? tens + QLatin1Char('-') + UNITS[number % 10] : tens;
    }
    if (number < 1000) {
        const QString hundreds = UNITS[number / 100] + QStringLiteral(" hundred");
        // The remainder is below 100, so the recursion goes one level deep: 121 is "one hundred"
        // followed by the words for 21.
        return number % 100 ? hundreds + QLatin1Char(' ') + _chapter_words(number % 100) : hundreds;
    }
    return QString::number(number);
}

QString read_opening_text(const QString& text, const Json& settings) {
    // A switch that is missing or not a boolean counts as on, so empty settings show number and
    // title.
    const auto flag = [&](const char* key) {
        const Json& value = json_member(settings, key, null_json());
        return value.is_boolean() ? value.get<bool>() : true;
    };
    const bool show_number = flag("showNumber");
    const bool show_title = flag("showTitle");
    const QString stripped = text.trimmed();
    const std::optional<ChapterMatch> match = match_chapter(stripped);
    // Without a recognised number the whole text counts as title, and showNumber has no effect.
    if (!match) return show_title ? stripped : QString();

    QString number_text = match->number_text;
    const QString style = json_text(settings, "numberStyle");
    if (const std::optional<qint64> value = _chapter_integer(match->number)) {
        const QString words = title_cased(_chapter_words(*value));
        // For 21 the styles give "CHAPTER TWENTY-ONE", "Chapter 21", "Twenty-One" and "21". Any
        // other style leaves the number as written.
        if (style == QLatin1String("CHAPTER ONE")) number_text = QStringLiteral("CHAPTER ") + words.toUpper();
        else if (style == QLatin1String("Chapter 1")) number_text = QStringLiteral("Chapter ") + QString::number(*value);
        else if (style == QLatin1String("One")) number_text = words;
        else if (style == QLatin1String("1")) number_text = QString::number(*value);
    }
    // `rest` brings the original separator along: "Chapter 3: The Storm" in style "One" becomes
    // "Three: The Storm". With one switch off the separator is dropped too.
    if (show_number && show_title) return number_text + match->rest;
    QStringList parts;
    if (show_number && !number_text.isEmpty()) parts << number_text;
    if (show_title && !match->title.isEmpty()) parts << match->title;
    return parts.join(QLatin1Char(' '));
}

bool read_paragraph_indent(const Json& settings, const QString& opening) {
    // Running text, with no opener or scene break before it, is indented whatever the settings
    // say.
    if (opening.isEmpty()) return true;
    const QString mode = opening == QLatin1String("scene")
                             ? json_text(settings, "sceneFirstParagraph", QStringLiteral("No indent"))
                             : json_text(settings, "firstParagraph", QStringLiteral("No indent after heading"));
    // Missing settings mean no indent through the defaults above; any mode other than these two
    // strings indents.
    return mode != QLatin1String("No indent") && mode != QLatin1String("No indent after heading");
}

}  // namespace evrelle::publish
