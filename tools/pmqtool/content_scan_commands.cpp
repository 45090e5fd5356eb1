// Commands of the content scan: check a lexicon file before it ships, and scan a manuscript or a
// text file as Publish will.
#include "pmqtool.h"

#include "content_checks/scan.h"
#include "model/storage/package.h"

#include <QStringDecoder>

namespace evrelle::pmqtool {
namespace {

// Two commands around ContentChecker. The first loads a lexicon, runs its regression tests and
// reports them with the lexicon's settings; the second turns a manuscript or text file into one
// string, scans it and prints the findings.
constexpr const char* LEXICON_CHECK_USAGE = "lexicon-check FILE.json";
constexpr const char* CONTENT_SCAN_USAGE = "content-scan [--lexicon FILE] [--diagnostics] IN.pmq|IN.txt";

QString text_file(const QString& path) {
    const QByteArray bytes = read_file(path);
    // Stateless turns an incomplete sequence at the end of the file into an error, so a truncated
    // file is refused instead of being scanned in part.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError()) throw Error(QStringLiteral("%1 is not UTF-8 text").arg(path));
    return text;
}

const Register lexicon_check_command{{"lexicon-check", LEXICON_CHECK_USAGE, [](const QStringList& args) {
    if (args.size() != 1) usage_error(LEXICON_CHECK_USAGE);
    const content_checks::ContentChecker checker(args[0]);
    OrderedJson report = OrderedJson::object();
    append_member(report, "version", to_std(checker.version()));
    append_member(report, "contextCharacters", checker.context_chars());
    append_member(report, "nearbyMergeCharacters", checker.merge_chars());
    OrderedJson regression = checker.run_regression_tests();
    // Read before the next append moves `regression` away. The report is printed either way, and a
    // failed test shows in the exit code, 1 instead of 0.
    const bool ok = regression["ok"] == true;
    append_member(report, "regression", std::move(regression));
    print(ordered_text(report));
    return ok ? 0 : 1;
}}};

const Register content_scan_command{{"content-scan", CONTENT_SCAN_USAGE, [](const QStringList& args) {
    QString lexicon, input;
    bool diagnostics = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--lexicon") && i + 1 < args.size()) lexicon = args[++i];
        else if (args[i] == QLatin1String("--diagnostics")) diagnostics = true;
        else if (input.isEmpty() && !args[i].startsWith(u'-')) input = args[i];
        else usage_error(CONTENT_SCAN_USAGE);
    }
    if (input.isEmpty()) usage_error(CONTENT_SCAN_USAGE);
    // The file name alone decides how the input is read: ".pmq" in any letter case is loaded as a
    // manuscript, and everything else must be UTF-8 text.
    const QString text = input.endsWith(QLatin1String(".pmq"), Qt::CaseInsensitive) ? content_checks::manuscript_scan_text(model::load(input))
                                                                                      : text_file(input);
    // Without a lexicon named, the default checker Publish uses.
    const OrderedJson result = lexicon.isEmpty() && !diagnostics ? content_checks::scan(text)
                                                                 : content_checks::ContentChecker(lexicon).scan(text, diagnostics);
    print(ordered_text(result));
    return 0;
}}};

}  // namespace
}  // namespace evrelle::pmqtool
