/*
 * Decides which round a returned document belongs to and gathers what an import needs.
 * prepare_import reads the file and calls verify, which goes by the embedded identity when there
 * is one and by likeness of text when there is none. Both ways end in a VerifiedRound whose
 * snapshot came through editing_snapshot, with a flag telling which way was taken. The project is
 * only read, and a mismatch or doubtful match throws Error.
 */
#include "word/copies/verification.h"

#include "common/error.h"
#include "common/sequence_matcher.h"
#include "common/text.h"

#include <QList>
#include <QStringList>
#include <algorithm>

namespace evrelle::editing_copies {

namespace {

// Gives the matcher one element per code point, so a character outside the basic plane is not
// split into two surrogates that could match separately.
std::vector<uint> characters(const QString& text) {
    const QList<uint> points = text.toUcs4();
    return {points.begin(), points.end()};
}

// `list` has to come from rounds, whose checks guarantee the keys looked up in its entries. The
// version is tested before any other key is read.
VerifiedRound by_identity(const model::ProjectRecord& project, const std::vector<EditingCopyRecord>& list, const Json& metadata) {
    if (json_member(metadata, "formatVersion", null_json()) != Json(1))
        throw Error("This Editing Copy uses an unsupported Evrelle metadata version. Update Evrelle before importing it.");
    if (json_member(metadata, "projectId", null_json()) != json_member(project.manifest, "projectId", null_json()))
        throw Error("This Editing Copy belongs to a different Evrelle manuscript. Open the original Evrelle manuscript and "
                    "import the notes there.");
    const Json& id = json_member(metadata, "id", null_json());
    auto round = std::find_if(list.begin(), list.end(), [&](const Json& entry) { return entry["id"] == id; });
    if (round == list.end())
        throw Error("This Editing Copy is not in this manuscript\u2019s history. Open the saved manuscript that created it.");
    // A known id is not enough: these four values must agree as well, so identification that mixes
    // the values of two rounds is refused.
    for (const char* key : {"snapshotId", "sequence", "timestamp", "fingerprint"})
        if (json_member(metadata, key, null_json()) != (*round)[key])
            throw Error("The Editing Copy identification does not match its saved snapshot.");
    return {*round, editing_snapshot(project, *round), false};
}

VerifiedRound by_similarity(const model::ProjectRecord& project, const std::vector<EditingCopyRecord>& list,
                            const ReturnedCopy& returned, const std::optional<QString>& expected_id) {
    QStringList texts;
    for (const ReturnedParagraph& paragraph : returned.paragraphs) texts.append(paragraph.text);
    // Both texts are joined and normalized alike, so a paragraph break and a space compare as
    // equal.
    const QString returned_text = normalized(texts.join(QLatin1Char('\n')));
    struct Candidate {
        double ratio;
        VerifiedRound round;
    };
    std::vector<Candidate> candidates;
    for (const EditingCopyRecord& record : list) {
        if (expected_id && record["id"] != to_std(*expected_id)) continue;
        // A missing or failed snapshot throws and ends the search; the round is not passed over.
        model::ProjectRecord snapshot = editing_snapshot(project, record);
        QStringList blocks;
        for (const Json& block : snapshot.blocks) blocks.append(block_text(block));
        const QString text = normalized(blocks.join(QLatin1Char('\n')));
        // Texts this short can look alike by chance, so such rounds are left out.
        if (code_point_count(text) < MIN_MATCH_TEXT) continue;
        const double similarity = ratio(text, returned_text);
        if (similarity >= MATCH_RATIO) candidates.push_back({similarity, {record, std::move(snapshot), true}});
    }
    // With the best ratio first, the first two entries show the lead. A lone candidate needs none,
    // but two close ones are refused so that notes do not land in the wrong round.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) { return a.ratio > b.ratio; });
    if (candidates.empty() || (candidates.size() > 1 && candidates[0].ratio - candidates[1].ratio < MATCH_LEAD))
        throw Error("Evrelle metadata could not be found, and this document cannot be matched confidently to one Editing "
                    "Copy. No notes were imported.");
    return std::move(candidates.front().round);
}

}  // namespace

double ratio(const QString& a, const QString& b) {
    // Tested before the length cap, so equal texts of any length give 1. Unequal ones give 0
    // without running the matcher if either exceeds the cap.
    if (a == b) return 1;
    const std::vector<uint> left = characters(a), right = characters(b);
    if (qsizetype(left.size()) > MAX_RATIO_TEXT || qsizetype(right.size()) > MAX_RATIO_TEXT) return 0;
    return match_sequences(left, right, MatcherOptions{.popular_heuristic = false}).ratio();
}

VerifiedRound verify(const model::ProjectRecord& project, const ReturnedCopy& returned, const std::optional<QString>& expected_id) {
    const std::vector<EditingCopyRecord> list = rounds(project);
    VerifiedRound found = returned.metadata ? by_identity(project, list, *returned.metadata)
                                            : by_similarity(project, list, returned, expected_id);
    // by_similarity has already kept to the expected round. This test matters for by_identity,
    // where the file itself names the round.
    if (expected_id && found.record["id"] != to_std(*expected_id))
        throw Error("This returned file belongs to a different Editing Copy. Select its matching round in Editing Copies.");
    return found;
}

PreparedImport prepare_import(const model::ProjectRecord& project, const QString& filename, const std::optional<QString>& expected_id) {
    ReturnedCopy returned = read_docx(filename);
    VerifiedRound found = verify(project, returned, expected_id);
    // verify must finish before `returned` is moved from. The fingerprint is that of `project` as
    // passed in, which differs from the round's once the content has changed since sending.
    return {std::move(returned),
            std::move(found.record),
            std::move(found.snapshot),
            found.fallback,
            json_member(project.manifest, "projectId", null_json()),
            fingerprint(project)};
}

}  // namespace evrelle::editing_copies
