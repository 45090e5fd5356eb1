#include "publishing/repetition_issues.h"

#include "aids/engine/repeated_words.h"
#include "model/record/style_registry.h"
#include "publishing/map_values.h"

#include <algorithm>

namespace evrelle::publishing {

namespace {

// How a run's text is set, as far as a reader sees it.
Json run_look(const Json& run) {
    Json look = Json::array();
    for (const char* key : {"bold", "italic", "underline", "strike", "vertical", "font"})
        look.push_back(json_member(run, key, null_json()) == Json(false) ? null_json() : json_member(run, key, null_json()));
    return look;
}

}  // namespace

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
        // Code in running text (option names such as "--path PATH") is read as typed too: the finder
        // sees each of its characters as an object mark, which neither repeats nor joins the prose
        // on either side into a pair. Offsets stay those of the text.
        QString text, prose;
        // Where each run ends, in code points, and how it is set.
        std::vector<std::pair<qint64, Json>> looks;
        qint64 length = 0;
        const Json& runs = json_member(block, "runs", null_json());
        if (runs.is_array())
            for (const Json& run : runs) {
                const QString piece = run.is_object() && run.contains("text") ? json_text(run, "text") : QString(QChar(0xFFFC));
                const qint64 points = qint64(piece.toStdU32String().size());
                text += piece;
                if (model::styles::is_code_run(run)) prose += QString(qsizetype(points), QChar(0xFFFC));
                else prose += piece;
                length += points;
                looks.emplace_back(length, run_look(run));
            }
        const auto look_at = [&](qint64 point) -> const Json& {
            const auto found = std::upper_bound(looks.begin(), looks.end(), point,
                                                [](qint64 at, const auto& look) { return at < look.first; });
            return found == looks.end() ? null_json() : found->second;
        };
        const QString block_id = json_text(block, "id");
        const SourceReference source{block_id, digest(text), std::nullopt, std::nullopt};
        const std::u32string points = text.toStdU32String();
        const auto utf16 = [&](qint64 code_points) {
            return int(QString::fromUcs4(points.data(), code_points).size());
        };
        for (const words::RepetitionFinding& finding : words::find_repetitions(prose, allowed)) {
            // A word set apart from its twin (an option in bold, then its value in italics:
            // "--max-size SIZE") is repeated on purpose; a slip of the keyboard keeps its look.
            if (look_at(finding.start) != look_at(finding.end - 1)) continue;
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
