/*
 * Turns one push of a manuscript into a journal snapshot for each chosen reader, and finds the
 * changed lines between two texts. prepare is the main path: it checks the payload and recipients,
 * builds the parts the recipients share, then makes each reader's snapshot and serializes it
 * through SnapshotWriter. The rows go in last, in one write transaction that first looks again at
 * what may have moved since the early checks. No state is kept between calls, so what a push knows
 * of an earlier one comes from the journal.
 */
#include "reader_integration/reader_service.h"

#include "common/clock.h"
#include "common/digest.h"
#include "common/error.h"
#include "common/ids.h"
#include "common/json_writer.h"
#include "common/sequence_matcher.h"
#include "common/text.h"
#include "reader_integration/beta_setup.h"
#include "reader_integration/formatting_runs.h"
#include "reader_integration/journal_rows.h"
#include "reader_integration/validators.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

namespace evrelle::reader {

namespace {

const char* const REMOVAL_REFUSED = "This beta read is awaiting removal or has been removed.";
const char* const NO_READER = "Select at least one eligible reader from your reader list.";
const char* const SELECT_TEXT = "Select text first";
constexpr size_t MAX_DELIVERY_BYTES = 8388608;

// The journal's own contact list, when the caller gives none.
class StoreReaders : public ReaderRepository {
public:
    // Keeps a reference, so the store must outlive this object; contacts() builds one as a
    // temporary for a single call.
    explicit StoreReaders(const ReaderStore& store) : store_(store) {}
    std::vector<ReaderContact> readers() const override { return store_.readers(); }
    QString add_reader(const QString& email, const QString& name) const override { return store_.add_reader(email, name); }

private:
    const ReaderStore& store_;
};

// The set Python's str.splitlines breaks on. CR and LF are both in it, so split_lines has to join
// a CR LF pair itself.
bool is_line_end(char16_t c) {
    switch (c) {
    case u'\n': case u'\r': case u'\x0b': case u'\x0c': case u'\x1c': case u'\x1d': case u'\x1e':
    case u'\x85': case u'\u2028': case u'\u2029':
        return true;
    default:
        return false;
    }
}

// Markers must stand in strictly rising order inside the content. For a content length of 10,
// offsets 0, 4, 9 pass; 0, 4, 4 fails on the repeat, and 10 fails because it lies past the last
// character. Empty content therefore admits no marker. selected_markers reads the offsets without
// testing them, so this has to run first.
void check_markers(const OrderedJson& markers, qsizetype content_length) {
    if (!markers.is_array()) throw Error("Invalid chapter marker");
    qint64 previous = -1;
    for (const OrderedJson& marker : markers) {
        // The size test together with the three names shuts out extra members, which would
        // otherwise be copied into the snapshots.
        if (!marker.is_object() || marker.size() != 3 || !marker.contains("id") || !marker.contains("title") ||
            !marker.contains("offset"))
            throw Error("Invalid chapter marker");
        text(marker["id"], 128, false);
        text(marker["title"], 400);
        const OrderedJson& offset = marker["offset"];
        if (!offset.is_number_integer()) throw Error("Invalid chapter position");
        const bool negative = offset.is_number_integer() && !offset.is_number_unsigned() && offset.get<qint64>() < 0;
        // An unsigned number above INT64_MAX would wrap on conversion, so it is pinned to
        // INT64_MAX, which the upper bound then refuses.
        const qint64 value = offset.is_number_unsigned() && offset.get<quint64>() > quint64(INT64_MAX)
                                 ? INT64_MAX
                                 : offset.get<qint64>();
        if (negative || value <= previous || value >= content_length) throw Error("Invalid chapter position");
        previous = value;
    }
}

// The markers inside [start, end) of a selection, rebased to it.
OrderedJson selected_markers(const OrderedJson& markers, const Range& selection) {
    OrderedJson kept = OrderedJson::array();
    for (const OrderedJson& marker : markers) {
        const qint64 offset = marker["offset"].get<qint64>();
        // The end is exclusive. With a selection of 100 to 200, a marker at 100 becomes 0, one at
        // 150 becomes 50, and one at 200 is left out.
        if (offset < selection.first || offset >= selection.second) continue;
        OrderedJson moved = marker;
        moved["offset"] = offset - selection.first;
        kept.push_back(std::move(moved));
    }
    return kept;
}

OrderedJson setup_text(const OrderedJson& setup, const char* key) {
    const auto found = setup.find(key);
    return found == setup.end() ? OrderedJson("") : *found;
}

// The beta read's details a snapshot carries, when its setup is complete; nullopt otherwise.
struct BetaDetails {
    OrderedJson info;
    QString title;
    QString author;
};

// Gives nullopt when there is no project row, the setup is not a JSON object, or "complete" is not
// the boolean true. prepare then falls back to the payload's title and author name.
std::optional<BetaDetails> beta_details(const ReaderStore& store, const PushPayload& payload) {
    const std::optional<BetaProject> project = store.beta_project(payload.document_id);
    if (!project) return std::nullopt;
    const auto stored = parse_ordered_json(project->setup.toStdString());
    if (!stored || !stored->is_object()) return std::nullopt;
    const auto complete = stored->find("complete");
    if (complete == stored->end() || !complete->is_boolean() || !complete->get<bool>()) return std::nullopt;
    const OrderedJson setup = validate_setup(*stored, true);
    OrderedJson info = OrderedJson::object();
    for (const char* key : {"genre", "stage", "focus", "specific_request", "welcome_message", "expectations"})
        append_member(info, key, setup_text(setup, key));
    append_member(info, "deadline", project->deadline.toStdString());
    if (project->cover) append_member(info, "cover_base64", project->cover->toBase64().toStdString());
    if (payload.content_declarations && !payload.content_declarations->empty())
        append_member(info, "content_declarations", *payload.content_declarations);
    const QString author = to_qstring(setup_text(setup, "author").get<std::string>());
    return BetaDetails{std::move(info), project->title, author.isEmpty() ? payload.author_name : author};
}

// prepare passes the whole manuscript as `source`, even when the payload carries a selection,
// because a later "recent" push compares against it. The delivery row references the snapshot, so
// it has to be written second while foreign keys are enforced.
void insert_snapshot(SQLite::Database& database, const Snapshot& snapshot, const std::string& payload,
                     const QString& source, double now) {
    SQLite::Statement insert(database, "INSERT INTO snapshots (id, author, reader, document, payload, source) "
                                       "VALUES (?, ?, ?, ?, ?, ?)");
    sqlite::bind_text(insert, 1, snapshot.snapshot_id);
    sqlite::bind_text(insert, 2, snapshot.author_id);
    sqlite::bind_text(insert, 3, snapshot.reader_id);
    sqlite::bind_text(insert, 4, snapshot.document_id);
    insert.bind(5, payload);
    sqlite::bind_text(insert, 6, source);
    insert.exec();
    SQLite::Statement delivery(database,
                               "INSERT INTO deliveries (snapshot, state, updated, error) VALUES (?, 'pending', ?, '')");
    sqlite::bind_text(delivery, 1, snapshot.snapshot_id);
    delivery.bind(2, now);
    delivery.exec();
}

// A snapshot's stored payload and canonical size. The manuscript text and its runs are nearly all
// of a snapshot's bytes and the same for every recipient, so they are written once per delivery
// and put in place in each snapshot's own text; JSON is written value by value, so the bytes are
// those of the whole snapshot written at once.
class SnapshotWriter {
public:
    SnapshotWriter(const QString& content, const OrderedJson& runs)
        : content_(write_json(OrderedJson(content.toStdString()), JsonStyle::canonical())),
          has_runs_(!runs.empty()),
          runs_canonical_(has_runs_ ? write_json(runs, JsonStyle::canonical()).size() : 0),
          runs_journal_(has_runs_ ? journal_json(runs) : std::string()) {}

    // `bare`: the snapshot's object with empty content and no runs.
    size_t canonical_size(const OrderedJson& bare) const {
        // Swaps the two bytes of the empty content for the written text, quotes included. A bare
        // object of 300 bytes with the content abc gives 300 - 2 + 5 = 303; runs add the 13 bytes
        // of their key and separators plus their own length.
        size_t size = write_json(bare, JsonStyle::canonical()).size() - EMPTY.size() + content_.size();
        if (has_runs_) size += std::string_view(",\"rich_text\":").size() + runs_canonical_;
        return size;
    }

    std::string journal(const OrderedJson& bare) const {
        std::string text = journal_json(bare);
        // The first match is the member: inside a written text every quote is escaped.
        constexpr std::string_view CONTENT = ", \"content\": ";
        // The spacing must match what journal_json writes, and the content member must not come
        // first in the object, since the search includes the comma before it.
        const size_t at = text.find(std::string(CONTENT) + std::string(EMPTY));
        if (at == std::string::npos) throw std::logic_error("a snapshot without its content member");
        text.replace(at + CONTENT.size(), EMPTY.size(), content_);
        if (has_runs_) text.insert(text.size() - 1, ", \"rich_text\": " + runs_journal_);  // the last member
        return text;
    }

private:
    static constexpr std::string_view EMPTY = "\"\"";
    std::string content_;  // written the same in both layouts: no text is escaped as ASCII
    // Has to stay declared ahead of the two members below: members are initialized in declaration
    // order, and both read it.
    bool has_runs_;
    size_t runs_canonical_;
    std::string runs_journal_;
};

}  // namespace

// "a\r\nb" gives "a\r\n" and "b"; "a\n" gives one line, with no empty one after it; an empty text
// gives none. Joined, the lines give the text back exactly, which the offsets in recent_changes
// depend on.
std::vector<QString> split_lines(const QString& text) {
    std::vector<QString> lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    for (qsizetype at = 0; at < size; ++at) {
        const char16_t c = text[at].unicode();
        if (!is_line_end(c)) continue;
        if (c == u'\r' && at + 1 < size && text[at + 1] == u'\n') ++at;
        lines.push_back(text.mid(start, at + 1 - start));
        start = at + 1;
    }
    if (start < size) lines.push_back(text.mid(start));
    return lines;
}

std::vector<Change> recent_changes(const QString& before, const QString& after) {
    const std::vector<QString> old_lines = split_lines(before), new_lines = split_lines(after);
    std::vector<qint64> offsets{0};  // of each new line, and the end
    offsets.reserve(new_lines.size() + 1);
    for (const QString& line : new_lines) offsets.push_back(offsets.back() + line.size());
    const auto joined = [](const std::vector<QString>& lines, size_t from, size_t to) {
        QString out;
        for (size_t n = from; n < to; ++n) out += lines[n];
        return out;
    };
    std::vector<Change> changes;
    for (const EditOperation& operation : match_sequences(old_lines, new_lines).operations()) {
        if (operation.tag == EditTag::Equal) continue;
        // A pure deletion has j1 equal to j2: its new text is empty and both offsets mark the
        // place where the old lines stood.
        changes.push_back({to_qstring(tag_name(operation.tag)), joined(old_lines, operation.i1, operation.i2),
                           joined(new_lines, operation.j1, operation.j2), offsets[operation.j1], offsets[operation.j2]});
    }
    return changes;
}

ReaderService::ReaderService(const ReaderStore& store, const ReaderRepository* readers)
    : store_(store), readers_(readers) {}

std::vector<ReaderContact> ReaderService::contacts() const {
    return readers_ ? readers_->readers() : StoreReaders(store_).readers();
}

// The payload and recipients are checked before any costly work, and a throw before the
// transaction leaves the journal untouched. The size limit is tested for each recipient in that
// stage too, so one oversized snapshot stops the whole push.
std::vector<Snapshot> ReaderService::prepare(const PushPayload& payload, const QStringList& recipients) const {
    identifier(payload.document_id);
    const auto removal_requested = [&] {
        return store_.read([&](SQLite::Database& database) { return rows::has_removal(database, payload.document_id); });
    };
    // An early answer that spares the work below. The check inside the write transaction is the
    // one that decides, as a removal may be recorded in between.
    if (removal_requested()) throw Error(REMOVAL_REFUSED);
    identifier(payload.source_version);
    text(payload.content, MAX_CONTENT);
    text(payload.title, 500);
    text(payload.author_name, 200);
    check_markers(payload.chapter_markers, utf16_length(payload.content));
    if (payload.project_id) identifier(*payload.project_id);
    if (payload.book_id) identifier(*payload.book_id);
    for (const QString& id : payload.chapter_ids) identifier(id);
    for (const QString& id : payload.scene_ids) identifier(id);
    const std::string push_type = payload.push_type.toStdString();
    if (std::find(PUSH_TYPES.begin(), PUSH_TYPES.end(), push_type) == PUSH_TYPES.end()) throw Error("Unknown push type");
    if (push_type == "chapters" || push_type == "scenes")
        throw Error("Chapter and scene selection will become available when document structure has been defined.");

    // Drops repeats and keeps the order of first mention: b, a, b becomes b, a. A repeated id
    // would otherwise get two snapshots from one push.
    QStringList readers;
    for (const QString& recipient : recipients)
        if (!readers.contains(recipient)) readers.push_back(recipient);
    if (readers.isEmpty()) throw Error(NO_READER);
    std::set<QString> eligible;
    for (const ReaderContact& contact : contacts()) eligible.insert(contact.id);
    // One recipient outside the contact list refuses the whole push; the others are not served
    // alone.
    for (const QString& reader : readers)
        if (!eligible.count(reader)) throw Error(NO_READER);

    const bool selection = push_type == "selection";
    QString delivered = payload.content;
    if (selection) {
        if (!payload.selection_range) throw Error(SELECT_TEXT);
        delivered = utf16_slice(payload.content, payload.selection_range->first, payload.selection_range->second);
        if (delivered.isEmpty()) throw Error(SELECT_TEXT);
    }

    // What every recipient's snapshot shares is made once.
    const QString digest = QString::fromLatin1(sha256_hex(payload.content.toUtf8()));
    const OrderedJson markers = selection ? selected_markers(payload.chapter_markers, *payload.selection_range)
                                          : payload.chapter_markers;
    OrderedJson runs = OrderedJson::array();
    if (!payload.rich_text.empty())
        runs = selected_runs(payload.rich_text, payload.content,
                             selection ? payload.selection_range : std::optional<Range>());
    const std::optional<BetaDetails> beta = beta_details(store_, payload);
    const SnapshotWriter writer(delivered, runs);

    std::vector<Snapshot> snapshots;
    std::vector<std::string> payloads;
    for (const QString& reader : readers) {
        // The last snapshot whose delivery is marked received, not the last one made, so changes
        // are counted from a text the reader has. With none, the old text is empty and the whole
        // content shows as changed.
        const std::optional<SnapshotRow> previous = store_.latest_received(reader, payload.document_id);
        Snapshot snapshot;
        snapshot.snapshot_id = uid();
        snapshot.document_id = payload.document_id;
        snapshot.author_id = store_.author_id();
        snapshot.author_name = beta ? beta->author : payload.author_name;
        snapshot.reader_id = reader;
        snapshot.document_title = beta ? beta->title : payload.title;
        snapshot.push_type = payload.push_type;
        snapshot.created_at = now();
        snapshot.source_version = payload.source_version;
        snapshot.source_digest = digest;
        if (previous) snapshot.previous_snapshot_id = previous->id;
        if (push_type == "recent") snapshot.changes = recent_changes(previous ? previous->source : QString(), payload.content);
        snapshot.selection_range = payload.selection_range;
        snapshot.project_id = payload.project_id;
        snapshot.book_id = payload.book_id;
        snapshot.chapter_ids = payload.chapter_ids;
        snapshot.scene_ids = payload.scene_ids;
        snapshot.chapter_markers = markers;
        if (beta) snapshot.beta_info = beta->info;
        // Taken while content and rich_text are still unset, as SnapshotWriter splices both in.
        // With a non-empty content filled in first, journal() would find no empty member and
        // throw.
        const OrderedJson bare = snapshot.to_dict();
        if (writer.canonical_size(bare) > MAX_DELIVERY_BYTES)
            throw Error("This manuscript exceeds the 8 MiB cloud delivery limit. Reduce embedded images or send a "
                        "smaller selection.");
        // Written before the transaction, so the journal's write lock is held only for the writes.
        payloads.push_back(writer.journal(bare));
        snapshot.content = delivered;
        snapshot.rich_text = runs;
        snapshots.push_back(std::move(snapshot));
    }

    store_.write([&](SQLite::Database& database) {
        if (rows::has_removal(database, payload.document_id)) throw Error(REMOVAL_REFUSED);
        SQLite::Statement state(database, "SELECT state FROM beta_projects WHERE document = ?");
        sqlite::bind_text(state, 1, payload.document_id);
        const bool has_project = state.executeStep();
        // A missing row is fine here: the project is created further down, and its state column
        // defaults to 'active'.
        if (has_project && sqlite::text(state.getColumn(0)) != u"active")
            throw Error("Reopen this beta project before sending a new manuscript.");
        // A single paused reader throws out of the transaction, so no recipient gets the push.
        for (const QString& reader : readers) {
            SQLite::Statement paused(database,
                                     "SELECT 1 FROM beta_participants WHERE document = ? AND reader = ? AND paused != 0");
            sqlite::bind_text(paused, 1, payload.document_id);
            sqlite::bind_text(paused, 2, reader);
            if (paused.executeStep())
                throw Error("A selected reader is paused for this book. Resume their deliveries in Beta Reading first.");
        }
        const double moment = unix_now();
        if (!has_project) {
            SQLite::Statement insert(database, "INSERT INTO beta_projects (document, title, updated) VALUES (?, ?, ?)");
            sqlite::bind_text(insert, 1, payload.document_id);
            sqlite::bind_text(insert, 2, payload.title);
            insert.bind(3, moment);
            insert.exec();
        }
        // Both vectors were filled in the same loop, so index n stands for the same reader in
        // each.
        for (size_t n = 0; n < snapshots.size(); ++n)
            insert_snapshot(database, snapshots[n], payloads[n], payload.content, moment);
    });
    return snapshots;
}

}  // namespace evrelle::reader
