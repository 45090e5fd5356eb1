// The excerpt and presentation of one content-check finding, as the passage review shows them.
#include "pmqtool.h"

#include "common/error.h"
#include "content_checks/passage_review_model.h"

#include <QStringDecoder>

namespace evrelle::pmqtool {
namespace {

// Reads one finding, cuts its excerpt from the source text and prints the cut as JSON with its
// rich text added. With a context file, the same finding and source are also put through
// present(), and the outcome joins the same object.
constexpr const char* CONTENT_EXCERPT_USAGE = "content-excerpt FINDING.json [SOURCE.txt] [--present CONTEXT.json]";

// Every byte counts, a leading byte-order mark included, so offsets match the scanned text.
QString exact_utf8(const QString& path) {
    const QByteArray bytes = read_file(path);
    // Without ConvertInitialBom the decoder would drop the mark, and every offset after it would
    // be one UTF-16 unit too high for the text.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder(bytes);
    if (decoder.hasError()) throw Error(QStringLiteral("%1 is not UTF-8 text").arg(path));
    return text;
}

// A member that is absent or not an object reads as an empty object, so a context file may name
// only some of the three. The fallback is static because a reference to it is returned; otherwise
// the result points into `context`, which must outlive it.
const Json& object_member(const Json& context, const char* key) {
    static const Json empty = Json::object();
    const Json& value = json_member(context, key, null_json());
    return value.is_object() ? value : empty;
}

const Register content_excerpt_command{{"content-excerpt", CONTENT_EXCERPT_USAGE, [](const QStringList& args) {
    QString finding_path, source_path, context_path;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--present") && i + 1 < args.size()) context_path = args[++i];
        else if (finding_path.isEmpty() && !args[i].startsWith(u'-')) finding_path = args[i];
        else if (source_path.isEmpty() && !args[i].startsWith(u'-')) source_path = args[i];
        else usage_error(CONTENT_EXCERPT_USAGE);
    }
    if (finding_path.isEmpty()) usage_error(CONTENT_EXCERPT_USAGE);
    const Json finding = read_json_file(finding_path);
    if (!finding.is_object()) throw Error(QStringLiteral("%1 is not a finding").arg(finding_path));
    // Without a source file the excerpt is made from an empty source.
    const content_checks::ExcerptSource source(source_path.isEmpty() ? QString() : exact_utf8(source_path));

    const content_checks::Excerpt cut = content_checks::excerpt(finding, source);
    OrderedJson result = cut.to_json();
    append_member(result, "richText", to_std(cut.rich_text()));
    if (!context_path.isEmpty()) {
        const Json context = read_json_file(context_path);
        const content_checks::PresentationContext controller{object_member(context, "ratings"),
                                                             object_member(context, "statuses"),
                                                             object_member(context, "diagnostics")};
        append_member(result, "presentation", content_checks::present(finding, controller, source).to_json());
    }
    print(ordered_text(result));
    return 0;
}}};

}  // namespace
}  // namespace evrelle::pmqtool
