// Commands that write the Format engine's outputs of a stored edition.
#include "pmqtool.h"

#include "common/error.h"
#include "publishing/epub.h"
#include "publishing/preflight.h"

namespace evrelle::pmqtool {

namespace {

constexpr const char* FORMAT_EPUB_USAGE = "format-epub IN.pmq OUT.epub [--edition ID]";

const Register format_epub_command{{"format-epub", FORMAT_EPUB_USAGE, [](const QStringList& given) {
    QStringList args = given;
    const std::optional<QString> edition_id = take_edition(args, FORMAT_EPUB_USAGE);
    if (args.size() != 2) usage_error(FORMAT_EPUB_USAGE);
    const model::ProjectRecord project = read_manuscript(args[0]);
    const Json edition = stored_edition(project, edition_id);
    const publishing::Book book = publishing::parse(project, std::nullopt, edition);
    publishing::write_epub(book, edition, args[1], project.extra);
    return 0;
}}};

}  // namespace

}  // namespace evrelle::pmqtool
