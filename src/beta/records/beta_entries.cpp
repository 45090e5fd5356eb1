/*
 * Builds author project records for beta reads from two sources, the journal's database and the
 * account's paged invitation listing, and joins them by document id. beta_projects gathers
 * documents and comment counts inside one store read and then turns them into entries;
 * cloud_beta_projects first settles each invitation by its id and then groups the rest by
 * document. Both keep a vector for the order and a map from id to position in it. merge_betas lays
 * the cloud's extras over the journal's entries, so the keys in `extra` are what the two sides
 * share.
 */
#include "beta/records/beta_entries.h"

#include "accounts/account_client.h"
#include "beta/records/ordered_members.h"
#include "beta/records/snapshot_facts.h"
#include "common/error.h"
#include "common/storage/sqlite.h"
#include "common/text.h"
#include "reader_integration/reader_store.h"
#include "reader_integration/validators.h"

#include <QHash>
#include <SQLiteCpp/Statement.h>
#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>

namespace evrelle::beta {

namespace {

using author_hub::AuthorProjectKind;
using author_hub::AuthorProjectStatus;
using author_hub::ProjectPtr;
using author_hub::Projects;

// One document of the journal listing as the steps gather it.
struct JournalDocument {
    QString document;
    QString title;  // the newest delivered snapshot's, else "Untitled"
    QString project_id;
    // False leaves "projectId" out of the entry's extras altogether, instead of writing an empty
    // one.
    bool has_project_id = false;
    OrderedJson deliveries = OrderedJson::array();
    // Stays empty for a document that has snapshots but no beta_projects row; journal_entry then
    // treats it as active, with empty setup, cover, instructions and deadline.
    std::optional<reader::BetaProject> beta;
};

struct CommentFacts {
    qint64 count = 0;
    qint64 unread = 0;
    QString last_feedback_at;
};

// The instant a time text names, for ordering; absent or unreadable texts come first.
std::int64_t ordering_instant(const QString& text) {
    return reader::stamp_instant(text).value_or(std::numeric_limits<std::int64_t>::min());
}

// Takes the counts and the latest time in one pass. EXISTS yields one flag per comment, so a
// comment with several read marks is still counted once, where a plain join would repeat it.
CommentFacts comment_facts(SQLite::Database& database, const QString& document) {
    SQLite::Statement query(database,
                            "SELECT json_extract(c.payload, '$.created_at'), "
                            "EXISTS (SELECT 1 FROM comment_reads r WHERE r.comment = c.id) "
                            "FROM comments c WHERE c.document = ? ORDER BY c.rowid");
    sqlite::bind_text(query, 1, document);
    CommentFacts facts;
    std::int64_t newest = 0;
    while (query.executeStep()) {
        ++facts.count;
        if (query.getColumn(1).getInt() == 0) ++facts.unread;
        const QString created = query.getColumn(0).isText() ? sqlite::text(query.getColumn(0)) : QString();
        const std::int64_t instant = ordering_instant(created);
        // The first row is taken whatever its time, since an unreadable one orders at the lowest
        // possible value and `newest` has no meaning before it. After that only a later instant
        // wins, so of two equal ones the text of the earlier row stays.
        if (facts.count == 1 || instant > newest) {
            newest = instant;
            facts.last_feedback_at = created;
        }
    }
    return facts;
}

// Every state but the three named here, unknown ones included, counts as active.
AuthorProjectStatus status_of(const QString& state) {
    if (state == u"draft") return AuthorProjectStatus::BETA_DRAFT;
    if (state == u"completed") return AuthorProjectStatus::COMPLETED_BETA;
    if (state == u"archived") return AuthorProjectStatus::ARCHIVED;
    return AuthorProjectStatus::ACTIVE_BETA;
}

// The title comes from the beta row when that has one, else from the gathered document, which
// already falls back to "Untitled".
ProjectPtr journal_entry(const JournalDocument& found, const CommentFacts& comments, bool removal_pending,
                         const reader::IdSet& removed_readers) {
    const QString row_title = found.beta ? found.beta->title : QString();
    ProjectPtr entry = author_hub::make_project(found.document, row_title.isEmpty() ? found.title : row_title);
    entry->kind = AuthorProjectKind::BETA;
    const QString state = found.beta ? found.beta->state : QStringLiteral("active");
    entry->status = status_of(state);
    // A reader the author removed from the beta read no longer counts among its readers, as the
    // beta pages no longer list them.
    const qint64 readers = std::count_if(found.deliveries.begin(), found.deliveries.end(), [&](const OrderedJson& delivery) {
        return !removed_readers.count(member_text(delivery, "reader"));
    });
    // The same plural word for every count keeps the card's text stable.
    entry->readers_text = counted(readers, "reader", "readers");

    OrderedJson setup = OrderedJson::object();
    // Stored text that does not parse, or parses to something other than an object, leaves the
    // empty object in place, so "setup" is an object in every entry.
    if (found.beta && !found.beta->setup.isEmpty()) {
        std::optional<OrderedJson> stored = parse_ordered_json(found.beta->setup.toStdString());
        if (stored && stored->is_object()) setup = std::move(*stored);
    }
    OrderedJson& extra = entry->extra;
    append_member(extra, "reader_count", readers);
    // The full list goes in, removed readers included, while "reader_count" leaves them out: three
    // deliveries with one reader removed give a count of 2 beside a list of 3.
    append_member(extra, "deliveries", found.deliveries);
    append_member(extra, "comments", comments.count);
    append_member(extra, "unread_comments", comments.unread);
    append_member(extra, "beta_state", ordered_text(state));
    append_member(extra, "setup", std::move(setup));
    append_member(extra, "cover_bytes",
                  found.beta && found.beta->cover ? found.beta->cover->toBase64().toStdString() : std::string());
    append_member(extra, "instructions", ordered_text(found.beta ? found.beta->instructions : QString()));
    append_member(extra, "deadline", ordered_text(found.beta ? found.beta->deadline : QString()));
    append_member(extra, "local_beta", true);
    append_member(extra, "removal_pending", removal_pending);
    append_member(extra, "last_feedback_at", ordered_text(comments.last_feedback_at));
    if (found.has_project_id) append_member(extra, "projectId", ordered_text(found.project_id));
    return entry;
}

}  // namespace

bool listed_invitation_state(const QString& state) {
    return state == u"pending" || state == u"claimed" || state == u"declined";
}

Projects beta_projects(const reader::ReaderStore& store) {
    std::vector<JournalDocument> documents;
    std::vector<CommentFacts> comments;
    store.read([&](SQLite::Database& database) {
        std::unordered_map<QString, std::size_t> index;
        // Each reader's newest snapshot of each document, counted only when it has a delivery row.
        SQLite::Statement pairs(database,
                                "SELECT s.id, s.reader, s.document, d.state FROM snapshots s "
                                "JOIN (SELECT reader, document, MAX(seq) AS newest FROM snapshots GROUP BY reader, document) n "
                                "ON s.seq = n.newest JOIN deliveries d ON d.snapshot = s.id ORDER BY s.seq DESC");
        // Rows come newest first, so the first row of a document supplies its title and project
        // id, and later rows only add deliveries. With one reader at seq 9 and another at seq 7,
        // the title is that of 9. A reader whose newest snapshot has no delivery row is left out,
        // even if an older one has.
        while (pairs.executeStep()) {
            const QString document = sqlite::text(pairs.getColumn(2));
            auto [place, added] = index.try_emplace(document, documents.size());
            if (added) {
                JournalDocument found;
                found.document = document;
                const SnapshotHead head = snapshot_head(database, store.path(), sqlite::text(pairs.getColumn(0)));
                found.title = head.title.isEmpty() ? QStringLiteral("Untitled") : head.title;
                found.project_id = head.project_id;
                found.has_project_id = !head.project_id.isEmpty();
                documents.push_back(std::move(found));
            }
            OrderedJson delivery = OrderedJson::object();
            append_member(delivery, "reader", ordered_text(sqlite::text(pairs.getColumn(1))));
            append_member(delivery, "state", ordered_text(sqlite::text(pairs.getColumn(3))));
            documents[place->second].deliveries.push_back(std::move(delivery));
        }
        SQLite::Statement rows(database, std::string("SELECT ") + reader::BETA_PROJECT_COLUMNS +
                                             " FROM beta_projects ORDER BY rowid");
        while (rows.executeStep()) {
            const std::optional<reader::BetaProject> beta = reader::beta_project_row(rows);
            // The same index serves both passes: a row whose document is already known only fills
            // in `beta`, and one without delivered snapshots is appended after the others, with
            // its document id as project id.
            auto [place, added] = index.try_emplace(beta->document, documents.size());
            if (added) {
                JournalDocument found;
                found.document = beta->document;
                found.title = QStringLiteral("Untitled");
                found.project_id = beta->document;
                found.has_project_id = true;
                documents.push_back(std::move(found));
            }
            documents[place->second].beta = std::move(beta);
        }
        // Filled only once both passes are done, because comments[i] must belong to documents[i].
        comments.reserve(documents.size());
        for (const JournalDocument& found : documents) comments.push_back(comment_facts(database, found.document));
    });

    const reader::IdSet removed = store.deleted_beta_projects();
    Projects entries;
    for (std::size_t at = 0; at < documents.size(); ++at) {
        // Removed documents are skipped here rather than erased earlier, so `at` still points to
        // the same document in both vectors.
        if (removed.count(documents[at].document)) continue;
        const bool removal_pending = store.beta_removal(documents[at].document).has_value();
        entries.push_back(journal_entry(documents[at], comments[at], removal_pending,
                                        store.removed_beta_readers(documents[at].document)));
    }
    return entries;
}

Projects cloud_beta_projects(accounts::EvrelleAccountClient& client) {
    const QString token = client._token();
    std::vector<OrderedJson> kept;  // null where a later copy withdrew the invitation
    std::unordered_map<QString, std::size_t> place_of;
    std::set<QString> cursors;
    QString cursor;
    for (int page = 1;; ++page) {
        const OrderedJson answer = client.author_betas(cursor, token);
        const OrderedJson& invitations = member(answer, "invitations");
        if (!invitations.is_array()) throw Error(INVALID_INVITATION_RESPONSE);
        for (const OrderedJson& invitation : invitations) {
            const QString document = member_text(invitation, "documentId");
            const QString id = member_text(invitation, "invitationId");
            const QString state = member_text(invitation, "state");
            if (!invitation.is_object() || document.isEmpty() || id.isEmpty() || state.isEmpty())
                throw Error(INVALID_INVITATION);
            const auto known = place_of.find(id);
            // An invitation the author removed is no reader of the beta read any more.
            if (state == u"revoked") {
                // The slot is emptied, not erased, because erasing would shift the positions held
                // in place_of. The id stays known, so an invitation listed as pending, then
                // revoked, then claimed ends up claimed in its first place.
                if (known != place_of.end()) kept[known->second] = nullptr;
                continue;
            }
            // An unknown state fails the whole listing instead of being skipped. "revoked" has to
            // be handled before this check, which would reject it.
            if (!listed_invitation_state(state)) throw Error(INVALID_INVITATION_STATE);
            if (known != place_of.end()) {
                // An invitation may be listed more than once; the latest copy replaces the earlier
                // one but keeps its place in the order.
                kept[known->second] = invitation;
            } else {
                place_of.emplace(id, kept.size());
                kept.push_back(invitation);
            }
        }
        const OrderedJson& next = member(answer, "nextCursor");
        if (next.is_null()) break;
        // A cursor that is not a string becomes empty and is refused below, as an empty one would
        // ask for the first page again.
        cursor = next.is_string() ? to_qstring(next.get_ref<const std::string&>()) : QString();
        // A repeated cursor would loop for ever, and so would a service that answers a new one on
        // every page.
        if (cursor.isEmpty() || !cursors.insert(cursor).second || page >= MAX_BETA_LISTING_PAGES)
            throw Error(INVALID_BETA_CURSOR);
    }

    // The groups hold pointers into `kept`, which must not grow or change from here on. Grouping
    // waits until all pages are read, so that withdrawn invitations are gone and each remaining
    // one is filed under the document of its latest copy.
    std::vector<std::pair<QString, std::vector<const OrderedJson*>>> grouped;
    std::unordered_map<QString, std::size_t> group_of;
    for (const OrderedJson& invitation : kept) {
        if (invitation.is_null()) continue;
        const QString document = member_text(invitation, "documentId");
        auto [place, added] = group_of.try_emplace(document, grouped.size());
        if (added) grouped.push_back({document, {}});
        grouped[place->second].second.push_back(&invitation);
    }
    Projects summaries;
    for (const auto& [document, invitations] : grouped) {
        // A group is created together with its first invitation, so front() exists. Only that
        // invitation's title is used, even if others differ.
        const QString title = member_text(*invitations.front(), "title");
        ProjectPtr summary = author_hub::make_project(document, title.isEmpty() ? QStringLiteral("Untitled") : title);
        summary->kind = AuthorProjectKind::BETA;
        summary->status = AuthorProjectStatus::UNKNOWN;
        summary->readers_text = counted(qsizetype(invitations.size()), "cloud invitation", "cloud invitations");
        OrderedJson list = OrderedJson::array();
        qint64 accepted = 0, declined = 0, reviews = 0;
        bool removal_pending = false;
        for (const OrderedJson* invitation : invitations) {
            list.push_back(*invitation);
            const QString state = member_text(*invitation, "state");
            // Each comparison adds 0 or 1. Two claimed, one declined and one pending invitation
            // give 4 invited, 2 accepted and 1 declined; pending ones show up only in the total.
            accepted += state == u"claimed";
            declined += state == u"declined";
            reviews += !member_text(*invitation, "completedSnapshotId").isEmpty();
            const OrderedJson& pending = member(*invitation, "removal_pending");
            // One invitation with a true flag is enough for the whole document; a value that is
            // not a boolean counts as false.
            removal_pending = removal_pending || (pending.is_boolean() && pending.get<bool>());
        }
        OrderedJson& extra = summary->extra;
        append_member(extra, "cloud_beta", true);
        append_member(extra, "invitations", std::move(list));
        append_member(extra, "invited_count", qint64(invitations.size()));
        append_member(extra, "accepted_count", accepted);
        append_member(extra, "declined_count", declined);
        append_member(extra, "final_reviews", reviews);
        append_member(extra, "removal_pending", removal_pending);
        append_member(extra, "invitation_summary", true);
        summaries.push_back(std::move(summary));
    }
    return summaries;
}

Projects merge_betas(Projects projects, const Projects& cloud) {
    // The count is taken before anything is appended, so summaries are matched against the
    // incoming projects only and not against each other.
    const std::size_t journal_entries = projects.size();
    for (const ProjectPtr& summary : cloud) {
        ProjectPtr match;
        for (std::size_t at = 0; at < journal_entries && !match; ++at)
            if (projects[at]->kind == AuthorProjectKind::BETA && projects[at]->project_id == summary->project_id)
                match = projects[at];
        if (!match) {
            projects.push_back(summary);
            continue;
        }
        // Only extras are copied: title, status and reader text stay the journal's. Keys the
        // summary lacks, such as "reader_count", survive beside new ones like "accepted_count".
        for (auto item = summary->extra.begin(); item != summary->extra.end(); ++item) match->extra[item.key()] = item.value();
    }
    return projects;
}

}  // namespace evrelle::beta
