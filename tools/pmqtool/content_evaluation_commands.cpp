// How well the content scan judges a labelled set of passages: per category recall and precision,
// whether violence is called graphic when a reader would, and how often idioms are flagged. The
// figures are kept beside the set, so a change of the lexicon or its rules shows its effect.
#include "pmqtool.h"

#include "common/error.h"
#include "common/json_writer.h"
#include "content_checks/scan.h"

#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace evrelle::pmqtool {
namespace {

// Runs the content checker over every labelled passage and compares what it finds with what the
// label expects. The set file becomes a list of passages, each scan result is reduced to a set of
// category names and one graphic flag, and the two sets are tallied category by category. The
// tallies then become ratios, a single aimsMet verdict and, on request, lists of the passages
// judged differently, all in one JSON report. The exit code is 0 whether or not the aims are met,
// so a caller has to read aimsMet.
constexpr const char* EVALUATION_USAGE = "content-evaluation [--lexicon FILE] [--details] SET.txt";

// Serves three purposes: the labels read_set accepts, the rows that are tallied, and the order of
// the rows in the report. A label outside this list stops the run.
const char* const CATEGORIES[] = {"violence",  "sexual_content", "nudity",      "strong_language",    "substances",
                                  "self_harm", "abuse",          "death_grief", "disturbing_content", "discrimination"};

// One labelled line of the set. `line` is the line number in the file counted from 1, which the
// report uses to point back at the passage.
struct Passage {
    std::set<std::string> expected;
    std::set<QString> tags;
    QString text;
    int line = 0;
};

// EXPECTED TAGS | PASSAGE, one a line; "#" starts a comment.
std::vector<Passage> read_set(const QString& path) {
    // Stateless makes a sequence cut off at the end of the file an error instead of something held
    // back for a next call. The decoder works lazily: assigning to a QString does the decoding, so
    // hasError() means something only after that.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(read_file(path));
    if (decoder.hasError()) throw Error(QStringLiteral("%1 is not UTF-8 text").arg(path));
    const std::set<std::string> known(std::begin(CATEGORIES), std::end(CATEGORIES));
    std::vector<Passage> passages;
    int number = 0;
    for (const QString& raw : text.split(u'\n')) {
        // Counted before blank and comment lines are skipped, so the numbers in errors and reports
        // match those of a text editor.
        ++number;
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        // The first bar splits the line, so later ones stay in the passage. As the line is already
        // trimmed, "violence | " has lost its last space and is refused here for want of a
        // passage.
        const qsizetype bar = line.indexOf(QLatin1String(" | "));
        if (bar < 0) throw Error(QStringLiteral("%1, line %2: no \" | \" before the passage").arg(path).arg(number));
        Passage passage;
        passage.line = number;
        passage.text = line.mid(bar + 3).trimmed();
        const QStringList head = line.left(bar).split(u' ', Qt::SkipEmptyParts);
        if (head.isEmpty()) throw Error(QStringLiteral("%1, line %2: no expected categories").arg(path).arg(number));
        // A lone "-" expects no category at all. "violence,abuse graphic | He struck her." expects
        // violence and abuse and carries the tag graphic. Empty parts between commas are kept, so
        // "violence, abuse" fails as an unknown category instead of turning abuse into a tag.
        if (head[0] != QLatin1String("-")) {
            for (const QString& category : head[0].split(u',')) {
                if (!known.count(category.toStdString()))
                    throw Error(QStringLiteral("%1, line %2: unknown category %3").arg(path).arg(number).arg(category));
                passage.expected.insert(category.toStdString());
            }
        }
        for (qsizetype i = 1; i < head.size(); ++i) passage.tags.insert(head[i]);
        passages.push_back(std::move(passage));
    }
    return passages;
}

// A category counts as found when a finding of it has severity 1 or more. Death / grief, whose
// findings are references at severity 0 by design, counts any finding but a negated reference or
// a discussion.
std::set<std::string> found_categories(const OrderedJson& result, bool* graphic) {
    // Being a set, it counts several findings of one category in a passage once.
    std::set<std::string> found;
    *graphic = false;
    for (const auto& finding : result["findings"]) {
        const std::string category = finding["category"].get<std::string>();
        const OrderedJson& reading = finding["interpretation"];
        const int severity = reading.value("severity", 0);
        const std::string meaning = reading.value("meaning", std::string());
        // Severity is tested first, so a death_grief finding at severity 1 counts even when it is
        // a discussion. At severity 0 the meaning decides for death_grief, and other categories do
        // not count.
        const bool counts = severity >= 1 || (category == "death_grief" && meaning != "negated_reference" &&
                                              meaning != "discussion");
        if (counts) found.insert(category);
        // Independent of `counts`: one violence finding marked graphic is enough, whatever its
        // severity, and later findings do not clear the flag.
        if (category == "violence" && reading.value("graphic", false)) *graphic = true;
    }
    return found;
}

// Rounds to three decimals: 2 of 3 gives 666.67, then 667, then 0.667. With nothing to divide by
// the figure is null, which keeps "no data" apart from a true 0.
OrderedJson ratio(int part, int whole) {
    if (whole == 0) return nullptr;
    return std::nearbyint(1000.0 * part / whole) / 1000.0;
}

const Register evaluation_command{{"content-evaluation", EVALUATION_USAGE, [](const QStringList& args) {
    QString lexicon, set_path;
    bool details = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        // "--lexicon" as the last word has no file to take; it falls through to the usage error,
        // since a word starting with "-" cannot be the set path. A second plain word ends there
        // too.
        if (args[i] == QLatin1String("--lexicon") && i + 1 < args.size()) lexicon = args[++i];
        else if (args[i] == QLatin1String("--details")) details = true;
        else if (set_path.isEmpty() && !args[i].startsWith(u'-')) set_path = args[i];
        else usage_error(EVALUATION_USAGE);
    }
    if (set_path.isEmpty()) usage_error(EVALUATION_USAGE);
    const std::vector<Passage> passages = read_set(set_path);
    const content_checks::ContentChecker checker(lexicon);

    std::map<std::string, std::array<int, 3>> counts;  // expected, found, found and expected
    int violent = 0, graphic_right = 0, idioms = 0, idioms_flagged = 0;
    OrderedJson misses = OrderedJson::array(), false_findings = OrderedJson::array(), graphic_wrong = OrderedJson::array();
    for (const Passage& passage : passages) {
        bool graphic = false;
        const std::set<std::string> found = found_categories(checker.scan(passage.text), &graphic);
        for (const char* category : CATEGORIES) {
            const bool expected = passage.expected.count(category) > 0, flagged = found.count(category) > 0;
            // Indexing creates a missing row with three zeros.
            std::array<int, 3>& count = counts[category];
            // Each bool adds 0 or 1. With violence expected and violence and abuse found, violence
            // gains 1, 1, 1, while abuse gains 0, 1, 0 and an entry among the false findings.
            count[0] += expected;
            count[1] += flagged;
            count[2] += expected && flagged;
            if (expected != flagged) {
                OrderedJson entry = OrderedJson::object();
                append_member(entry, "line", passage.line);
                append_member(entry, "category", category);
                append_member(entry, "text", to_std(passage.text));
                (expected ? misses : false_findings).push_back(std::move(entry));
            }
        }
        // Only passages labelled violence are judged. If the scan finds no violence in one,
        // `graphic` stays false, which is right unless the passage is tagged graphic.
        if (passage.expected.count("violence")) {
            ++violent;
            const bool right = graphic == (passage.tags.count(QStringLiteral("graphic")) > 0);
            graphic_right += right;
            if (!right) graphic_wrong.push_back(passage.line);
        }
        if (passage.tags.count(QStringLiteral("idiom"))) {
            ++idioms;
            // Counts the passage once however many unexpected categories it drew. A category the
            // label expects is no false alarm, even in an idiom.
            idioms_flagged += std::any_of(found.begin(), found.end(),
                                          [&](const std::string& category) { return !passage.expected.count(category); });
        }
    }

    OrderedJson report = OrderedJson::object();
    append_member(report, "lexiconVersion", to_std(checker.version()));
    append_member(report, "passages", int(passages.size()));
    OrderedJson categories = OrderedJson::object();
    bool aims = true;
    for (const char* category : CATEGORIES) {
        const std::array<int, 3>& count = counts[category];
        OrderedJson figures = OrderedJson::object();
        append_member(figures, "expected", count[0]);
        append_member(figures, "found", count[1]);
        append_member(figures, "right", count[2]);
        // Recall divides by what was expected, precision by what was found. With 20 expected, 18
        // found and 17 right they are 0.85 and 0.944, and the recall misses its aim.
        const OrderedJson recall = ratio(count[2], count[0]), precision = ratio(count[2], count[1]);
        // A null ratio fails the aim, so a category that has no labelled passage, or that is never
        // found, keeps aimsMet false. The is_number() tests must come before get<double>().
        aims = aims && recall.is_number() && recall.get<double>() >= 0.9 && precision.is_number() &&
               precision.get<double>() >= 0.85;
        append_member(figures, "recall", recall);
        append_member(figures, "precision", precision);
        append_member(categories, category, std::move(figures));
    }
    append_member(report, "categories", std::move(categories));
    OrderedJson graphic = OrderedJson::object();
    append_member(graphic, "violentPassages", violent);
    append_member(graphic, "right", graphic_right);
    append_member(graphic, "accuracy", ratio(graphic_right, violent));
    append_member(report, "graphic", std::move(graphic));
    OrderedJson idiom = OrderedJson::object();
    append_member(idiom, "passages", idioms);
    append_member(idiom, "wronglyFlagged", idioms_flagged);
    append_member(idiom, "rate", ratio(idioms_flagged, idioms));
    append_member(report, "idioms", std::move(idiom));
    // At least 90% of the graphic calls right and at most 10% of the idioms flagged, in whole
    // numbers to avoid rounding: 18 of 20 gives 180 >= 180 and passes. Without a violent or an
    // idiom passage the aims fail.
    aims = aims && violent > 0 && 10 * graphic_right >= 9 * violent && idioms > 0 && 10 * idioms_flagged <= idioms;
    append_member(report, "aimsMet", aims);
    if (details) {
        append_member(report, "misses", std::move(misses));
        append_member(report, "falseFindings", std::move(false_findings));
        append_member(report, "graphicWrongOnLines", std::move(graphic_wrong));
    }
    // Indented, in the order written: the kept figures read well and show their changes line by line.
    JsonStyle layout = JsonStyle::indented(2);
    layout.sort_keys = false;
    print(QByteArray::fromStdString(write_json(report, layout)));
    return 0;
}}};

}  // namespace
}  // namespace evrelle::pmqtool
