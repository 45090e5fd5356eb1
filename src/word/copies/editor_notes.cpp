/*
 * Turns the comments of a returned Word copy into notes on the manuscript, and places such notes
 * again on request. An import maps each new comment in two stages, from the returned text to the
 * round's snapshot and from there to the current blocks, then stores context, anchor and
 * confidence in a note. The snapshot span saved in that note links the two entry points:
 * re-anchoring reads it back and repeats the second stage alone. A ledger in the round, keyed by
 * comment id and fingerprint, keeps a comment from being imported twice.
 */
#include "word/copies/editor_notes.h"

#include "common/clock.h"
#include "common/digest.h"
#include "common/error.h"
#include "common/ids.h"
#include "common/json_writer.h"
#include "model/record/style_registry.h"
#include "model/record/workflow_hooks.h"
#include "word/copies/anchoring.h"
#include "word/copies/rounds.h"

#include <QStringList>
#include <algorithm>
#include <map>
#include <memory>

namespace evrelle::editing_copies {

namespace {

std::vector<AnchorParagraph> as_paragraphs(const std::vector<ReturnedParagraph>& returned) {
    std::vector<AnchorParagraph> list;
    list.reserve(returned.size());
    for (const ReturnedParagraph& paragraph : returned) list.push_back({paragraph.text, paragraph.block_id});
    return list;
}

Json position_json(const std::optional<Position>& position) {
    return position ? Json::array({position->first, position->second}) : Json(nullptr);
}

// A cut of code points that stays inside the text whatever the numbers.
QString cut(const std::u32string& text, qsizetype from, qsizetype to) {
    // `from` is settled first because it is the lower bound for `to`, so a reversed range gives an
    // empty cut and not a negative count. In a text of 5, (-3, 2) becomes (0, 2) and (4, 9)
    // becomes (4, 5).
    from = std::clamp<qsizetype>(from, 0, qsizetype(text.size()));
    to = std::clamp<qsizetype>(to, from, qsizetype(text.size()));
    return from_code_points(text, size_t(from), size_t(to - from));
}

QString last_characters(const std::u32string& text, qsizetype count) {
    return cut(text, qsizetype(text.size()) - count, qsizetype(text.size()));
}

// The passage from (i, left) to (j, right), its paragraphs joined by line breaks.
QString passage(const std::vector<std::u32string>& texts, const SpanEnd& start, const SpanEnd& end) {
    const auto [i, left] = start;
    const auto [j, right] = end;
    if (i == j) return cut(texts[size_t(i)], left, right);
    // From (2, 5) to (4, 3) this takes paragraph 2 from offset 5, all of paragraph 3 and the first
    // 3 characters of paragraph 4.
    QStringList parts{cut(texts[size_t(i)], left, qsizetype(texts[size_t(i)].size()))};
    for (qsizetype between = i + 1; between < j; ++between) parts.append(from_code_points(texts[size_t(between)]));
    parts.append(cut(texts[size_t(j)], 0, right));
    return parts.join(QLatin1Char('\n'));
}

std::vector<std::u32string> texts_of(const std::vector<AnchorParagraph>& paragraphs) {
    std::vector<std::u32string> texts;
    texts.reserve(paragraphs.size());
    for (const AnchorParagraph& paragraph : paragraphs) texts.push_back(code_points(paragraph.text));
    return texts;
}

// Tests the paragraph indices, which `passage` uses unchecked; offsets need no test because `cut`
// limits them.
bool valid_span(const std::vector<std::u32string>& texts, const SpanEnd& start, const SpanEnd& end) {
    return start.first >= 0 && start.first <= end.first && end.first < qsizetype(texts.size());
}

Json snapshot_context(const std::vector<std::u32string>& texts, const Json& blocks, const MappedSpan& span) {
    const auto [i, left] = span.start;
    const auto [j, right] = span.end;
    // The paragraph before adds up to 160 characters and a line break, so `before` holds at most
    // 160 + 1 + 160 = 321 code points.
    QString before = i > 0 ? last_characters(texts[size_t(i - 1)], CONTEXT_LENGTH) + QLatin1Char('\n') : QString();
    before += cut(texts[size_t(i)], left - CONTEXT_LENGTH, left);
    QString after = cut(texts[size_t(j)], right, right + CONTEXT_LENGTH);
    if (size_t(j) + 1 < texts.size()) after += QLatin1Char('\n') + cut(texts[size_t(j + 1)], 0, CONTEXT_LENGTH);
    QString section;
    // Starts at the span's own first paragraph, so a comment on a heading gets that heading as its
    // section. Text ahead of the first heading leaves it empty.
    for (qsizetype index = i; index >= 0; --index) {
        if (!model::styles::block_identity(blocks[size_t(index)]).startsWith(QLatin1String("heading"))) continue;
        section = from_code_points(texts[size_t(index)]);
        break;
    }
    // `snapshotAnchor` holds [paragraph, offset] arrays, the form `span_end` reads back later;
    // change both together.
    return {{"text", to_std(passage(texts, span.start, span.end))},
            {"before", to_std(before)},
            {"after", to_std(after)},
            {"section", to_std(section)},
            {"snapshotAnchor", {{"start", {i, left}}, {"end", {j, right}}}}};
}

Json returned_context(const std::vector<std::u32string>& texts, const ReturnedCopy& returned, const AnchorBlocks& snapshot,
                      const SpanEnd& start, const SpanEnd& end) {
    // There is no `snapshotAnchor` here, since the span was not found in the snapshot, and so
    // `reanchor_retained_notes` keeps such a note unplaced.
    Json context = {{"text", to_std(passage(texts, start, end))},
                    {"before", to_std(cut(texts[size_t(start.first)], start.second - CONTEXT_LENGTH, start.second))},
                    {"after", to_std(cut(texts[size_t(end.first)], end.second, end.second + CONTEXT_LENGTH))},
                    {"section", ""},
                    {"contextSource", "returned_docx"}};
    if (const std::optional<QString>& id = returned.paragraphs[size_t(start.first)].block_id) {
        const std::vector<size_t>& found = snapshot.with_id(*id);
        if (!found.empty()) context["snapshotParagraph"] = to_std(snapshot[found.front()].text);
    }
    return context;
}

// Mapped offsets count code points but the stored anchor counts UTF-16 units, so each is converted
// against its own block's text. After one emoji that takes a surrogate pair and one letter, offset
// 2 becomes 3.
Json anchor_on(const AnchorBlocks& blocks, const MappedSpan& span) {
    const auto [i, left] = span.start;
    const auto [j, right] = span.end;
    const AnchorParagraph& first = blocks[size_t(i)];
    const AnchorParagraph& last = blocks[size_t(j)];
    return {{"blockId", first.block_id ? Json(to_std(*first.block_id)) : Json(nullptr)},
            {"offset", utf16_offset(first.text, left)},
            {"endBlockId", last.block_id ? Json(to_std(*last.block_id)) : Json(nullptr)},
            {"endOffset", utf16_offset(last.text, right)},
            {"affinity", span.start == span.end ? "after" : "selection"}};
}

QString reviewer_of(const ReturnedComment& comment) {
    if (!comment.reviewer.isEmpty()) return comment.reviewer;
    if (!comment.initials.isEmpty()) return comment.initials;
    return QStringLiteral("Reviewer");
}

// Anything but an array of two integers gives no end, so a damaged note does not make `get` throw.
std::optional<SpanEnd> span_end(const Json& value) {
    if (!value.is_array() || value.size() != 2 || !value[0].is_number_integer() || !value[1].is_number_integer())
        return std::nullopt;
    return SpanEnd{value[0].get<qsizetype>(), value[1].get<qsizetype>()};
}

}  // namespace

void install_workflow(Registry& registry) {
    registry.edit<model::WorkflowHooks>().reanchor_retained_notes = [](model::ProjectRecord& project) {
        reanchor_retained_notes(project);
    };
}

bool is_editor_note(const Json& note) { return json_text(note, "source") == QLatin1String(EDITOR_IMPORT); }

// Hashes the raw fields, without the fallback of `reviewer_of`, and the positions too, so the same
// words elsewhere count as another comment. Ledgers store these hashes: changing a key or value
// here would make comments already imported look new.
QString comment_fingerprint(const ReturnedComment& comment) {
    const Json record = {{"id", to_std(comment.id)},
                         {"text", to_std(comment.text)},
                         {"reviewer", to_std(comment.reviewer)},
                         {"initials", to_std(comment.initials)},
                         {"timestamp", comment.timestamp ? Json(to_std(*comment.timestamp)) : Json(nullptr)},
                         {"start", position_json(comment.start)},
                         {"end", position_json(comment.end)}};
    return QString::fromLatin1(sha256_hex(encoded(record)));
}

// The first comment with an id is stored under the plain id, later different ones under
// id#fingerprint. If "3" holds print A, then (3, A) is a repeat at once, while (3, B) is a repeat
// only if "3#B" exists.
bool previously_imported(const Json& ledger, const QString& id, const QString& fingerprint) {
    if (!ledger.is_object()) return false;
    const std::string key = to_std(id);
    auto first = ledger.find(key);
    if (first == ledger.end()) return false;
    // An entry without a fingerprint cannot be told apart from this comment: keep it a repeat.
    const Json& stored = json_member(*first, "fingerprint", null_json());
    if (!stored.is_string() || stored == to_std(fingerprint)) return true;
    return ledger.contains(key + "#" + to_std(fingerprint));
}

ImportedNotes import_notes(const model::ProjectRecord& project, const PreparedImport& prepared) {
    // The prepared import fits just the project state it was made from, so a different id or
    // fingerprint stops it before anything is copied.
    if (json_member(project.manifest, "projectId", null_json()) != prepared.projectId ||
        fingerprint(project) != prepared.headFingerprint)
        throw Error(MANUSCRIPT_CHANGED);

    ImportedNotes result{project, {}};
    model::ProjectRecord& copy = result.project;
    // `list` is separate from the record, so changes made through `round` count only once the list
    // is written back to the settings at the end. Adding or removing entries before that could
    // invalidate the iterator.
    std::vector<EditingCopyRecord> list = rounds(copy);
    auto round = std::find_if(list.begin(), list.end(), [&](const Json& entry) { return entry["id"] == prepared.record["id"]; });
    if (round == list.end()) throw Error(ROUND_GONE);

    const model::ProjectRecord snapshot = editing_snapshot(copy, *round);
    const AnchorBlocks snapshot_blocks = AnchorBlocks::of(snapshot.blocks);
    const AnchorBlocks current_blocks = AnchorBlocks::of(copy.blocks);
    const std::vector<AnchorParagraph> returned_paragraphs = as_paragraphs(prepared.returned.paragraphs);
    const std::vector<std::u32string> returned_texts = texts_of(returned_paragraphs);
    const std::vector<std::u32string> snapshot_texts = texts_of(snapshot_blocks.all());
    // The mappers keep references to their paragraph and block lists, so those are named variables
    // declared earlier; a temporary passed here would dangle.
    SpanMapper stage_a(returned_paragraphs, snapshot_blocks);
    SpanMapper stage_b(snapshot_blocks.all(), current_blocks);

    Json ledger = json_member(*round, "importedIds", null_json()).is_object() ? (*round)["importedIds"] : Json::object();
    if (!copy.notes.is_array()) copy.notes = Json::array();
    const std::string moment = to_std(now());
    ImportCounts& counts = result.counts;

    for (const ReturnedComment& comment : prepared.returned.comments) {
        const QString print = comment_fingerprint(comment);
        // The ledger grows inside this loop, so a comment that occurs twice in one file is a
        // duplicate the second time.
        if (previously_imported(ledger, comment.id, print)) {
            ++counts.duplicates;
            continue;
        }
        const std::optional<MappedSpan> in_snapshot = stage_a.map(comment.start, comment.end);
        // A value here implies one in `in_snapshot`; the confidence below dereferences both on
        // that ground.
        const std::optional<MappedSpan> in_manuscript =
            in_snapshot ? stage_b.map(in_snapshot->start, in_snapshot->end) : std::nullopt;

        Json context = {{"text", ""}, {"before", ""}, {"after", ""}, {"section", ""}};
        // Used even when the second stage failed: the saved snapshot span lets a later
        // re-anchoring place the note if its passage can be found again.
        if (in_snapshot) context = snapshot_context(snapshot_texts, snapshot.blocks, *in_snapshot);
        else if (comment.start && comment.end && valid_span(returned_texts, *comment.start, *comment.end))
            context = returned_context(returned_texts, prepared.returned, snapshot_blocks, *comment.start, *comment.end);

        // The lower confidence of the two stages wins, so 0.98 followed by 0.86 gives 0.86. An
        // unplaced note gets an empty anchor and 0.0 but still enters the record.
        Json note = {{"id", to_std(uid())},
                     {"text", to_std(comment.text)},
                     {"source", EDITOR_IMPORT},
                     {"type", EDITOR_NOTE},
                     {"reviewer", to_std(reviewer_of(comment))},
                     {"editorTimestamp", comment.timestamp ? Json(to_std(*comment.timestamp)) : Json(nullptr)},
                     {"reviewerInitials", to_std(comment.initials)},
                     {"editingCopyId", (*round)["id"]},
                     {"docxCommentId", to_std(comment.id)},
                     {"originalContext", std::move(context)},
                     {"anchor", in_manuscript ? anchor_on(current_blocks, *in_manuscript) : Json::object()},
                     {"orphaned", !in_manuscript},
                     {"confidence", in_manuscript ? std::min(in_snapshot->confidence, in_manuscript->confidence) : 0.0},
                     {"status", "open"},
                     {"created", moment},
                     {"modified", moment},
                     {"importedAt", moment}};
        // Repeats were skipped above, so a plain id already taken belongs to a different comment;
        // the added fingerprint keeps that entry from being overwritten.
        const std::string key = ledger.contains(to_std(comment.id)) ? to_std(comment.id + QLatin1Char('#') + print)
                                                                     : to_std(comment.id);
        // Must come before the next line, which moves the note away.
        ledger[key] = {{"noteId", note["id"]}, {"fingerprint", to_std(print)}};
        copy.notes.push_back(std::move(note));
        ++(in_manuscript ? counts.placed : counts.unplaced);
    }

    (*round)["importedIds"] = ledger;
    // A file without comments leaves the status as it was, while one with nothing but duplicates
    // still completes the round. `notesImported` counts the whole ledger: 3 earlier entries and 2
    // new ones give 5.
    if (!prepared.returned.comments.empty()) {
        (*round)["status"] = COMPLETED;
        (*round)["notesImported"] = ledger.size();
        (*round)["lastImported"] = moment;
    }
    copy.settings["editingCopies"] = Json(list);
    return result;
}

void reanchor_retained_notes(model::ProjectRecord& project) {
    const std::vector<EditingCopyRecord> list = rounds(project);
    if (!project.notes.is_array()) return;
    const AnchorBlocks current = AnchorBlocks::of(project.blocks);

    // Each round's snapshot is read and verified once, whatever the number of its notes.
    struct Round {
        // Declared ahead of `mapper`, which refers to it, so it is destroyed after it. The Round
        // lives on the heap, so that reference holds when the pointer moves into the map.
        std::vector<AnchorParagraph> paragraphs;
        std::optional<SpanMapper> mapper;
    };
    // An empty pointer marks a round that is gone or could not be read, so its other notes do not
    // try it again.
    std::map<std::string, std::unique_ptr<Round>> loaded;
    auto mapper_of = [&](const Json& id) -> SpanMapper* {
        if (!id.is_string()) return nullptr;
        auto found = loaded.find(id.get<std::string>());
        if (found == loaded.end()) {
            std::unique_ptr<Round> entry;
            auto round = std::find_if(list.begin(), list.end(), [&](const Json& item) { return item["id"] == id; });
            if (round != list.end()) {
                try {
                    const model::ProjectRecord snapshot = editing_snapshot(project, *round);
                    entry = std::make_unique<Round>();
                    // Copies the list out of a temporary that ends with this statement.
                    entry->paragraphs = AnchorBlocks::of(snapshot.blocks).all();
                    entry->mapper.emplace(entry->paragraphs, current);
                } catch (const std::exception&) {
                    // One unreadable round leaves its own notes unplaced and does not stop the
                    // rest. Dropping the half-built entry also keeps the return below from
                    // dereferencing an empty `mapper`.
                    entry.reset();
                }
            }
            found = loaded.emplace(id.get<std::string>(), std::move(entry)).first;
        }
        return found->second ? &*found->second->mapper : nullptr;
    };

    for (Json& note : project.notes) {
        if (!is_editor_note(note)) continue;
        const Json& stored = json_member(json_member(note, "originalContext", null_json()), "snapshotAnchor", null_json());
        std::optional<MappedSpan> span;
        if (stored.is_object()) {
            if (SpanMapper* mapper = mapper_of(json_member(note, "editingCopyId", null_json())))
                span = mapper->map(span_end(json_member(stored, "start", null_json())), span_end(json_member(stored, "end", null_json())));
        }
        if (span) {
            note["anchor"] = anchor_on(current, *span);
            note["orphaned"] = false;
            note["confidence"] = span->confidence;
        } else {
            // The old anchor stays in the note, so check `orphaned` before using it.
            note["orphaned"] = true;
            note["confidence"] = 0.0;
        }
    }
}

}  // namespace evrelle::editing_copies
