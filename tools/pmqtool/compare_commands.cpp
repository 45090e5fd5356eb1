// Comparing two versions of a manuscript as the revision history shows them.
#include "pmqtool.h"

#include "aids/engine/revision_compare.h"
#include "model/storage/package.h"

namespace evrelle::pmqtool {
namespace {

// A manuscript package by its extension, else a record in the tool's JSON form.
model::ProjectRecord read_version(const QString& path) {
    if (path.endsWith(QLatin1String(".pmq"), Qt::CaseInsensitive)) return model::load(path);
    return read_record(path);
}

const char* const COMPARE_USAGE = "compare OLDER NEWER [--colors ACCENT FOREGROUND BACKGROUND]";
const Register compare_command{{"compare", COMPARE_USAGE, [](const QStringList& args) {
    if (args.size() != 2 && !(args.size() == 6 && args[2] == QLatin1String("--colors"))) usage_error(COMPARE_USAGE);
    const QString accent = args.size() == 6 ? args[3] : QStringLiteral("#0000ff");
    const QString foreground = args.size() == 6 ? args[4] : QStringLiteral("#000000");
    const QString background = args.size() == 6 ? args[5] : QStringLiteral("#ffffff");
    const aids::Comparison result = aids::compare(read_version(args[0]), read_version(args[1]));
    OrderedJson out = aids::comparison_json(result);
    OrderedJson pages = OrderedJson::array();
    for (const aids::ComparePage page : {aids::ComparePage::Inline, aids::ComparePage::Earlier, aids::ComparePage::Later})
        pages.push_back(to_std(aids::render(result, page, accent, foreground, background)));
    out["pages"] = std::move(pages);
    print(ordered_text(out));
    return 0;
}}};

}  // namespace
}  // namespace evrelle::pmqtool
