/*
 * Puts soft hyphens into a copy of a prose element, so that long words can break at line ends. The
 * dictionary files are listed once; a language tag is matched against that list and one file is
 * loaded. Each eligible word then goes through the hyphenation library, and the break positions
 * that come back are written into the text and again into its runs. Positions are code points of
 * the text without soft hyphens, so an inserted hyphen does not move the later ones.
 */
#include "publishing/print/hyphenation.h"

#include "publishing/print/runts.h"

#include "common/paths.h"
#include "common/text.h"
#include "publishing/print/values.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <hyphen.h>
#include <algorithm>
#include <cstdlib>
#include <vector>

namespace evrelle::publishing {

namespace {

constexpr int HYPHEN_MINIMUM = 3;  // characters kept together at each end of a word
constexpr int SHORTEST_WORD = 8;
using print_values::SOFT_HYPHEN;

struct Installed {
    QString name;  // "en_US"
    QString path;
};

// The system folder first, so the packaged patterns win over any shipped copy of the same name.
const std::vector<Installed>& installed() {
    // Filled on first use and kept for the life of the process, so a dictionary installed
    // meanwhile is not seen, and pointers into the list stay valid.
    static const std::vector<Installed> found = [] {
        std::vector<Installed> result;
        for (const QString& folder : {QStringLiteral("/usr/share/hyphen"), asset_path(QStringLiteral("hyphen"))}) {
            const QDir dir(folder);
            for (const QString& file : dir.entryList({QStringLiteral("hyph_*.dic")}, QDir::Files, QDir::Name)) {
                // Drops the 5 characters of "hyph_" and the 4 of ".dic": "hyph_en_US.dic" has 14
                // characters, which leaves the 5 of "en_US".
                const QString name = file.mid(5, file.size() - 9);
                const bool known = std::any_of(result.begin(), result.end(),
                                               [&](const Installed& item) { return item.name == name; });
                if (!known) result.push_back({name, dir.filePath(file)});
            }
        }
        return result;
    }();
    return found;
}

// One capital or titlecase letter rules the word out, which keeps names and acronyms whole. At
// least one lower-case letter is required, so words in scripts without case are left alone too.
bool cased_lower_only(const QList<uint>& points, qsizetype from, qsizetype to) {
    bool cased = false;
    for (qsizetype i = from; i < to; ++i) {
        const QChar::Category category = QChar::category(char32_t(points[i]));
        if (category == QChar::Letter_Uppercase || category == QChar::Letter_Titlecase) return false;
        if (category == QChar::Letter_Lowercase) cased = true;
    }
    return cased;
}

// The breaks must be in ascending order, and `from` is where these points begin in the element's
// text. The cursor carries over between calls: with a break at 5 and runs of 3 and 6 characters,
// the second run starts at 3 and gets its hyphen before its third character.
QString with_soft_hyphens(const QList<uint>& points, qsizetype from, const std::vector<qsizetype>& breaks,
                          size_t& next) {
    QString result;
    for (qsizetype i = 0; i < points.size(); ++i) {
        while (next < breaks.size() && breaks[next] < from + i) ++next;
        if (next < breaks.size() && breaks[next] == from + i) result += QChar(SOFT_HYPHEN);
        const char32_t point = points[i];
        result += QString::fromUcs4(&point, 1);
    }
    return result;
}

}  // namespace

// Sole owner of the library's handle; copying is barred because a second owner would free it
// twice.
class HyphenDictionary {
public:
    explicit HyphenDictionary(HyphenDict* dict) : dict_(dict) {}
    ~HyphenDictionary() { hnj_hyphen_free(dict_); }
    HyphenDictionary(const HyphenDictionary&) = delete;
    HyphenDictionary& operator=(const HyphenDictionary&) = delete;
    HyphenDict* get() const { return dict_; }

private:
    HyphenDict* dict_;
};

QStringList installed_dictionaries() {
    QStringList names;
    for (const Installed& item : installed()) names << item.name;
    return names;
}

Dictionary dictionary(const QString& language) {
    QString tag = language.isEmpty() ? QStringLiteral("en_US") : language;
    tag.replace(QLatin1Char('-'), QLatin1Char('_'));
    static const QRegularExpression well_formed(QStringLiteral("^[A-Za-z]{2,3}(_[A-Za-z0-9]{2,8})*$"));
    if (!well_formed.match(tag).hasMatch()) return nullptr;
    const QString general = tag.section(QLatin1Char('_'), 0, 0);
    const auto find = [](const QString& name) -> const Installed* {
        for (const Installed& item : installed())
            if (item.name.compare(name, Qt::CaseInsensitive) == 0) return &item;
        return nullptr;
    };
    // The full tag is tried first, then the bare language: "fr-CA" looks for fr_CA and then fr,
    // but an installed fr_FR alone does not match.
    const Installed* chosen = find(tag);
    if (!chosen) chosen = find(general);
    if (!chosen) return nullptr;
    HyphenDict* dict = hnj_hyphen_load(QFile::encodeName(chosen->path).constData());
    if (!dict) return nullptr;
    return std::make_shared<const HyphenDictionary>(dict);
}

std::vector<int> break_points(const HyphenDictionary& dictionary, const QString& word) {
    const QByteArray utf8 = word.toUtf8();
    const int length = int(code_point_count(word));
    // Sized by UTF-8 bytes, which are never fewer than the characters, with the extra room the
    // library needs.
    std::vector<char> hyphens(size_t(utf8.size()) + 5, '0');
    std::vector<char> hyphenated(size_t(utf8.size()) * 3 + 10, '\0');
    char** rep = nullptr;
    int* pos = nullptr;
    int* cut = nullptr;
    std::vector<int> result;
    if (hnj_hyphen_hyphenate3(dictionary.get(), utf8.constData(), int(utf8.size()), hyphens.data(), hyphenated.data(),
                              &rep, &pos, &cut, HYPHEN_MINIMUM, HYPHEN_MINIMUM, HYPHEN_MINIMUM, HYPHEN_MINIMUM) == 0) {
        // hyphens[i] odd: a break after character i (the dictionary is UTF-8, so characters).
        for (int i = 0; i + 1 < length; ++i) {
            // An odd digit marks a break, so an odd value at index 4 gives position 5, after the
            // fifth character.
            if ((hyphens[size_t(i)] - '0') % 2 == 0) continue;
            if (rep && rep[i]) continue;  // a break that changes letters
            const int point = i + 1;
            // In a word of 8 characters this leaves positions 3, 4 and 5.
            if (point >= HYPHEN_MINIMUM && point <= length - HYPHEN_MINIMUM) result.push_back(point);
        }
    }
    // The library allocates these arrays, and they must be released after a failed call as well;
    // free() accepts null, but the loop over rep does not.
    if (rep) {
        for (int i = 0; i < int(utf8.size()); ++i) free(rep[i]);
        free(rep);
    }
    free(pos);
    free(cut);
    return result;
}

Element hyphenated(const Element& element, const Dictionary& dictionary) {
    if (!dictionary || !PROSE.contains(element.kind)) return element;
    const QList<uint> points = element.text.toUcs4();
    std::vector<qsizetype> breaks;
    qsizetype index = 0;
    while (index < points.size()) {
        if (!QChar::isLetter(char32_t(points[index]))) {
            ++index;
            continue;
        }
        // A word is an unbroken stretch of letters, so an apostrophe, digit or hyphen ends it and
        // the parts are measured separately.
        qsizetype end = index;
        while (end < points.size() && QChar::isLetter(char32_t(points[end]))) ++end;
        if (end - index >= SHORTEST_WORD && cased_lower_only(points, index, end)) {
            const QString word = QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData() + index),
                                                   end - index);
            for (int point : break_points(*dictionary, word)) breaks.push_back(index + point);
        }
        index = end;
    }
    if (breaks.empty()) return element;
    Element copy = element;
    size_t next = 0;
    copy.text = with_soft_hyphens(points, 0, breaks, next);
    // The runs repeat the element's text in pieces, so they need the same hyphens at the same
    // places. The cursor starts over, and the offset grows by the run's length before hyphens were
    // added.
    if (copy.runs.is_array()) {
        qsizetype offset = 0;
        next = 0;
        for (Json& run : copy.runs) {
            if (!run.is_object()) continue;
            const QList<uint> run_points = json_text(run, "text").toUcs4();
            run["text"] = to_std(with_soft_hyphens(run_points, offset, breaks, next));
            offset += run_points.size();
        }
    }
    return copy;
}

}  // namespace evrelle::publishing
