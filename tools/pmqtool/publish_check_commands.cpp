// Publish's checks from the command line: the manuscript fingerprint of a saved manuscript as the
// editor holds it, and the quality preflight with its located findings.
#include "pmqtool.h"

#include "aids/engine/repeated_words.h"
#include "common/json_writer.h"
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "model/storage/package.h"
#include "publish/checks/manuscript_fingerprint.h"
#include "publish/checks/quality_check.h"

#include <QTextDocument>

namespace evrelle::pmqtool {
namespace {

namespace words = aids::repeated_words;

// Prints two of Publish's checks for one file: the manuscript fingerprint, and the quality report
// with the places of its findings. For a .pmq both commands load the manuscript into an editor and
// read the document from there, so the project must be set before the document is asked for. The
// quality check also takes plain text, which needs no editor.
constexpr const char* FINGERPRINT_USAGE = "fingerprint IN.pmq";
constexpr const char* QUALITY_USAGE = "quality-check IN.pmq|IN.txt [--allow PAIR]... [--ignore ID]...";

const Register fingerprint_command{{"fingerprint", FINGERPRINT_USAGE, [](const QStringList& args) {
    if (args.size() != 1) usage_error(FINGERPRINT_USAGE);
    editor::PagedEditor editor;
    editor.set_project(model::load(args[0]));
    print(publish::manuscript_fingerprint(editor.core().document(), editor.core().project().settings).toUtf8());
    return 0;
}}};

const Register quality_command{{"quality-check", QUALITY_USAGE, [](const QStringList& args) {
    std::set<QString> allowed;
    std::set<QString> ignored;
    std::optional<QString> file;
    // Parsed by hand because both options may be repeated. `++at` steps over an option's value; an
    // option that comes last has none, fails the size test and falls to the usage error, as does a
    // second file name.
    for (qsizetype at = 0; at < args.size(); ++at) {
        // A pair is normalized before it enters the set, while an ignored id is kept as typed.
        if (args[at] == QLatin1String("--allow") && at + 1 < args.size()) allowed.insert(words::normalize_pair(args[++at]));
        else if (args[at] == QLatin1String("--ignore") && at + 1 < args.size()) ignored.insert(args[++at]);
        else if (!file && !args[at].startsWith(QLatin1String("--"))) file = args[at];
        else usage_error(QUALITY_USAGE);
    }
    if (!file) usage_error(QUALITY_USAGE);
    QString text;
    if (file->endsWith(QLatin1String(".pmq"), Qt::CaseInsensitive)) {
        // The text as the open manuscript gives it, with the manuscript's own allowed pairs.
        editor::PagedEditor editor;
        editor.set_project(model::load(*file));
        text = editor.core().document()->toPlainText();
        // Adds to the pairs from the command line, and a pair found in both counts once.
        allowed.merge(words::exemptions(editor.core().project()));
    } else {
        // A text file has no pairs of its own, so only those given with `--allow` apply.
        text = QString::fromUtf8(read_file(*file));
    }
    // The ignored ids bear on the report alone; the locations are found from the text and the
    // allowed pairs.
    print(encoded(Json{{"report", publish::_run_quality_check(text, allowed, ignored)},
                       {"locations", publish::_quality_review_locations(text, allowed)}}));
    return 0;
}}};

}  // namespace
}  // namespace evrelle::pmqtool
