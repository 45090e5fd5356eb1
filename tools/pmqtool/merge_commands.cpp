// Word files merged into a new book, or into a manuscript at a place, as the merge dialog does.
#include "pmqtool.h"

#include "common/error.h"
#include "editor/core/editing_core.h"
#include "editor/core/merge_commands.h"
#include "model/mapping/document.h"
#include "model/storage/package.h"
#include "word/merge_assembly.h"

#include <QTextDocument>
#include <optional>

namespace evrelle::pmqtool {
namespace {

const char* const MERGE_USAGE = "merge OUT.pmq FILE.docx... [--into IN.pmq --at POSITION|end]";

const Register merge_command{{"merge", MERGE_USAGE, [](const QStringList& args) {
    QStringList files;
    std::optional<QString> into, at;
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--into") && i + 1 < args.size()) into = args[++i];
        else if (args[i] == QLatin1String("--at") && i + 1 < args.size()) at = args[++i];
        else files << args[i];
    }
    if (args.isEmpty() || files.isEmpty() || into.has_value() != at.has_value()) usage_error(MERGE_USAGE);
    model::ProjectRecord book = word::assemble(files);
    // What the merge dialog tells of each file, line by line; the record does not keep it.
    for (const QString& outcome : word::take_outcomes(book)) print(outcome.toUtf8());
    if (!into) {
        model::safe_save(args[0], book);
        return 0;
    }
    // The record part of a merge into an open manuscript: its protective snapshot, then the
    // editing core's insertion, then a capture of the result.
    editor::EditingCore core;
    core.set_project(word::protect_before_merge(model::load(*into)));
    const int end = core.document()->characterCount() - 1;
    bool number = true;
    const int position = *at == QLatin1String("end") ? end : at->toInt(&number);
    if (!number || !core.merges().insert_project(book, position))
        throw Error(*at + QStringLiteral(" is neither the start of a paragraph outside a table nor the end (") +
                    QString::number(end) + QStringLiteral(")"));
    model::safe_save(args[0], model::capture(*core.document(), core.project()));
    return 0;
}}};

}  // namespace
}  // namespace evrelle::pmqtool
