// Repeated words from the command line: the finder over a text file, and a manuscript's allowed
// pairs read and replaced.
#include "pmqtool.h"

#include "aids/engine/repeated_words.h"
#include "aids/publishing_placement.h"
#include "common/json_writer.h"
#include "common/text.h"
#include "model/mapping/document.h"
#include "model/storage/package.h"

#include <QTextDocument>

#include <algorithm>

namespace evrelle::pmqtool {
namespace {

namespace words = aids::repeated_words;

// Prints JSON for repeated-word findings, a manuscript's stored pairs and the notes its findings
// would get. Each handler checks its arguments before opening a file, passes the loaded text or
// record to the aids code and prints through json_lines. The exemptions command picks its mode by
// argument count alone: one argument reads the pairs, three or more replace them and save to the
// second name.
constexpr const char* REPETITIONS_USAGE = "repetitions [--allow PAIR]... FILE";
constexpr const char* EXEMPTIONS_USAGE = "exemptions IN.pmq [OUT.pmq VALUE...]";
constexpr const char* PLACE_USAGE = "place-findings IN.pmq FINDINGS.json";

QByteArray json_lines(const Json& value) {
    JsonStyle style = JsonStyle::ordinary();
    style.ensure_ascii = false;
    return QByteArray::fromStdString(write_json(value, style));
}

const Register repetitions_command{{"repetitions", REPETITIONS_USAGE, [](const QStringList& args) {
    std::set<QString> allowed;
    std::optional<QString> file;
    for (qsizetype at = 0; at < args.size(); ++at) {
        // The flag needs a value after it. A trailing --allow also fails the file test below,
        // because it starts with --, and so ends in the usage error. A second file name ends there
        // too.
        if (args[at] == QLatin1String("--allow") && at + 1 < args.size()) {
            allowed.insert(words::normalize_pair(args[++at]));
        } else if (!file && !args[at].startsWith(QLatin1String("--"))) {
            file = args[at];
        } else {
            usage_error(REPETITIONS_USAGE);
        }
    }
    if (!file) usage_error(REPETITIONS_USAGE);
    Json found = Json::array();
    for (const auto& finding : words::find_repetitions(QString::fromUtf8(read_file(*file)), allowed))
        found.push_back(words::to_json(finding));
    print(json_lines(found));
    return 0;
}}};

const Register exemptions_command{{"exemptions", EXEMPTIONS_USAGE, [](const QStringList& args) {
    // Two arguments are refused, because an output name with no values is neither a read nor a
    // replacement.
    if (args.size() != 1 && args.size() < 3) usage_error(EXEMPTIONS_USAGE);
    model::ProjectRecord project = model::load(args[0]);
    if (args.size() == 1) {
        const std::set<QString> stored = words::exemptions(project);
        // The set orders QStrings by UTF-16 code unit, where a surrogate pair (from D800) comes
        // before U+E000 to U+FFFF. The second sort puts the pairs in code_point_less order
        // instead.
        QStringList sorted(stored.begin(), stored.end());
        std::sort(sorted.begin(), sorted.end(), code_point_less);
        Json pairs = Json::array();
        for (const QString& pair : sorted) pairs.push_back(to_std(pair));
        print(json_lines(pairs));
        return 0;
    }
    // A refusal reaches the tool's handler: its sentence, status 1, nothing written.
    words::set_exemptions(project, args.mid(2));
    model::safe_save(args[1], project);
    return 0;
}}};

// The notes the manuscript review would place for the findings, as the editor's document holds it.
const Register place_command{{"place-findings", PLACE_USAGE, [](const QStringList& args) {
    if (args.size() != 2) usage_error(PLACE_USAGE);
    QTextDocument document;
    // The notes are placed against this document and not the record, so it has to be filled before
    // placeable_notes runs.
    model::populate(document, model::load(args[0]));
    print(json_lines(aids::placeable_notes(document, read_json_file(args[1]))));
    return 0;
}}};

}  // namespace
}  // namespace evrelle::pmqtool
