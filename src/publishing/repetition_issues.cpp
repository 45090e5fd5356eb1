#include "publishing/repetition_issues.h"

#include "aids/engine/repeated_words.h"
#include "model/record/style_registry.h"
#include "publishing/map_values.h"

namespace evrelle::publishing {

std::vector<Issue> repeated_word_issues(const model::ProjectRecord& project) {
    namespace words = aids::repeated_words;
    std::vector<Issue> issues;
    const std::set<QString> allowed = words::exemptions(project);
    if (!project.blocks.is_array()) return issues;
    for (size_t index = 0; index < project.blocks.size(); ++index) {
        const Json& block = project.blocks[index];
        if (map_values::text(block, "type", QStringLiteral("paragraph")) != QLatin1String("paragraph")) continue;
        // Command output repeats words on purpose ("root root"): code is set as typed.
        if (model::styles::block_identity(block) == QLatin1String(model::styles::CODE_STYLE_ID)) continue;
        QString text;
        const Json& runs = json_member(block, "runs", null_json());
        if (runs.is_array())
            for (const Json& run : runs)
                text += run.is_object() && run.contains("text") ? json_text(run, "text") : QString(QChar(0xFFFC));
        const QString block_id = json_text(block, "id");
        const SourceReference source{block_id, digest(text), std::nullopt, std::nullopt};
        const std::u32string points = text.toStdU32String();
        const auto utf16 = [&](qint64 code_points) {
            return int(QString::fromUcs4(points.data(), code_points).size());
        };
        for (const words::RepetitionFinding& finding : words::find_repetitions(text, allowed)) {
            Issue issue;
            issue.id = QStringLiteral("repeat:") +
                       digest(Json::array({to_std(block_id), to_std(text), finding.start, finding.end}));
            issue.severity = QStringLiteral("WARNING");
            issue.title = QStringLiteral("Possible accidental repetition");
            issue.message = QStringLiteral(u"Review \u201C%1\u201D. This may be intentional.").arg(finding.matched_text);
            issue.source = source;
            issue.location = QStringLiteral("Paragraph %1").arg(index + 1);
            issue.intentional_allowed = true;
            issue.rule = QStringLiteral("adjacent_repetition");
            issue.repeated_pair = finding.pair;
            issue.start = utf16(finding.start);
            issue.end = utf16(finding.end);
            issues.push_back(std::move(issue));
        }
    }
    return issues;
}

}  // namespace evrelle::publishing
