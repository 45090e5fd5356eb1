/*
 * Keeps the rounds as a JSON array in the project's settings and ties each one to a stored
 * snapshot. Reading goes through rounds, which checks the entries, and writing through store,
 * which replaces the whole array; create and close_round therefore load the list, change it and
 * store it in a copy of the project. The project id and fingerprint recorded at creation are what
 * editing_snapshot later holds the loaded snapshot against. block_text and normalized supply the
 * plain text for comparison with a returned document.
 */
#include "word/copies/rounds.h"

#include "common/clock.h"
#include "common/error.h"
#include "common/ids.h"
#include "model/record/content_view.h"
#include "model/storage/package.h"
#include "model/storage/snapshots.h"
#include "word/copies/identity.h"
#include "word/docx_writer.h"

#include <algorithm>

namespace evrelle::editing_copies {

namespace {

inline constexpr const char* ROUNDS_KEY = "editingCopies";
inline constexpr long long HISTORY_LIMIT = 251658240;  // 240 MiB of package components

// Guards what other functions read without asking: the seven keys exist, `sequence` is an integer
// from 1 up and `status` is a known one. The other required keys are tested for presence, not
// type. `importedIds` may be absent but must otherwise be an object.
bool valid_round(const Json& entry) {
    if (!entry.is_object()) return false;
    for (const char* key : {"id", "sequence", "snapshotId", "projectId", "timestamp", "fingerprint", "status"})
        if (!entry.contains(key)) return false;
    const Json& sequence = entry["sequence"];
    if (!sequence.is_number_integer() || sequence.get<long long>() < 1) return false;
    const Json& status = entry["status"];
    if (!status.is_string()) return false;
    if (std::none_of(STATUSES.begin(), STATUSES.end(), [&](const char* known) { return status == known; })) return false;
    return !entry.contains("importedIds") || entry["importedIds"].is_object();
}

void store(model::ProjectRecord& project, const std::vector<EditingCopyRecord>& list) {
    project.settings[ROUNDS_KEY] = Json(list);
}

}  // namespace

std::vector<EditingCopyRecord> rounds(const model::ProjectRecord& project) {
    const Json& value = json_member(project.settings, ROUNDS_KEY, null_json());
    // An absent key and a stored null both read as null here. Only the absent key means no rounds;
    // a stored null goes on to the damage error.
    if (value.is_null() && !(project.settings.is_object() && project.settings.contains(ROUNDS_KEY))) return {};
    if (!value.is_array()) throw Error(DAMAGED_HISTORY);
    std::vector<EditingCopyRecord> result;
    for (const Json& entry : value) {
        // One bad entry refuses the whole list, so a later store cannot write the history back
        // with entries dropped.
        if (!valid_round(entry)) throw Error(DAMAGED_HISTORY);
        result.push_back(entry);
    }
    return result;
}

QString fingerprint(const model::ProjectRecord& project) { return model::history::fingerprint(project); }

QString block_text(const Json& block) {
    if (json_text(block, std::string_view("type")) == QLatin1String("sceneBreak")) return QStringLiteral("* * *");
    QString text;
    const Json& runs = json_member(block, "runs", null_json());
    if (!runs.is_array()) return text;
    for (const Json& run : runs) {
        if (!run.is_object()) continue;
        // Text takes precedence when a run also has an image. The U+FFFC is the character
        // read_paragraph puts in for a drawing, so both sides of a comparison agree.
        if (run.contains("text")) text += json_text(run, std::string_view("text"));
        else if (run.contains("image") || run.contains("textBox")) text += QChar(0xFFFC);
    }
    return text;
}

// U+1F600 counts 2 here but 1 in the code-point offsets of a Position, so the two measures must
// not be mixed.
qsizetype utf16(const QString& text) { return text.size(); }

QString normalized(const QString& text) {
    QString result;
    result.reserve(text.size());
    bool space = false;
    for (QChar c : text) {
        if (c.isSpace()) {
            // The space is only noted here and written before the next visible character, so none
            // leads or trails: " a  b " gives "a b".
            space = !result.isEmpty();
            continue;
        }
        if (space) result.append(QLatin1Char(' '));
        space = false;
        result.append(c);
    }
    return result;
}

CreatedRound create(const model::ProjectRecord& project, const QString& filename, bool identification) {
    std::vector<EditingCopyRecord> list = rounds(project);
    // One past the highest sequence, not the count: rounds 1, 2 and 5 give 6, and an empty history
    // gives 1.
    long long sequence = 1;
    for (const Json& entry : list) sequence = std::max(sequence, entry["sequence"].get<long long>() + 1);

    CreatedRound created{model::snapshots::create(project, QStringLiteral("Editing Copy #%1").arg(sequence), {},
                                                  QString::fromLatin1(model::snapshots::EDITING_COPY)),
                         Json::object()};
    // Relies on the listing ending with the snapshot just made.
    const Json snapshot = model::snapshots::listing(created.project).back();
    EditingCopyRecord& round = created.round;
    round["id"] = to_std(uid());
    round["sequence"] = sequence;
    round["snapshotId"] = snapshot["id"];
    round["projectId"] = json_member(project.manifest, "projectId", null_json());
    round["timestamp"] = snapshot["timestamp"];
    round["fingerprint"] = to_std(fingerprint(project));
    round["status"] = AWAITING_NOTES;
    round["importedIds"] = Json::object();
    round["notesImported"] = 0;
    list.push_back(round);
    store(created.project, list);

    // Measured once the snapshot and the round are in, as both add to the size, and before
    // write_docx, so a refusal leaves no file. A total equal to the limit passes.
    long long total = 0;
    for (const auto& [name, data] : model::components(created.project)) total += data.size();
    if (total > HISTORY_LIMIT)
        throw Error("Editing history would exceed the manuscript size limit. No Editing Copy was created.");

    // The flag goes into a copy meant for the writer, so neither the stored history nor the
    // returned round carries it.
    Json extended = round;
    extended["identification"] = identification;
    word::write_docx(project, filename, word::EditingCopy{extended, &add_docx_identity});
    return created;
}

model::ProjectRecord editing_snapshot(const model::ProjectRecord& project, const EditingCopyRecord& record) {
    const Json& wanted = json_member(record, "snapshotId", null_json());
    const Json listing = model::snapshots::listing(project);
    const bool listed = wanted.is_string() &&
                        std::any_of(listing.begin(), listing.end(), [&](const Json& entry) { return entry["id"] == wanted; });
    // The id must be both listed and backed by a payload; lacking either gives the same error.
    const QByteArray* payload =
        listed ? project.extra.get(model::snapshots::package_entry(json_text(wanted))) : nullptr;
    if (!payload) throw Error(SNAPSHOT_MISSING);
    model::ProjectRecord snapshot = model::snapshots::load_payload(*payload);
    // The fingerprint is computed afresh from the loaded payload, so one that no longer has the
    // content recorded at sending is refused.
    if (json_member(snapshot.manifest, "projectId", null_json()) != json_member(record, "projectId", null_json()) ||
        json_string(fingerprint(snapshot)) != json_member(record, "fingerprint", null_json()))
        throw Error(SNAPSHOT_FAILED);
    return snapshot;
}

model::ProjectRecord close_round(const model::ProjectRecord& project, const QString& ident) {
    model::ProjectRecord copy = project;
    std::vector<EditingCopyRecord> list = rounds(copy);
    auto round = std::find_if(list.begin(), list.end(), [&](const Json& entry) { return entry["id"] == to_std(ident); });
    // An unknown id and a round already completed or closed give the same error, so a closed round
    // keeps its first `closed` time.
    if (round == list.end() || (*round)["status"] != AWAITING_NOTES) throw Error("This editing copy is not awaiting notes.");
    (*round)["status"] = CLOSED_WITHOUT_IMPORT;
    (*round)["closed"] = to_std(now());
    store(copy, list);
    return copy;
}

}  // namespace evrelle::editing_copies
