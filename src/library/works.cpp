/*
 * Groups an author's separate lifecycle records into works, one for each book, and derives from a
 * work what still needs attention. Records are compared by their ids and the manuscript id in
 * their extra data. aggregate_works builds the groups with same_identity, and book, beta and
 * primary then pick records out of a group. attention_items reads its facts through the extra
 * readers, which turn a missing or wrongly typed value into an absent one. No state is kept, and
 * the works share their records with the caller.
 */
#include "library/works.h"

#include "common/reading_edition.h"
#include "common/text.h"

#include <algorithm>

namespace evrelle::library {

using author_hub::AuthorProjectKind;

namespace {

// Skips null pointers and returns null when no record has the kind, so callers test the result.
ProjectPtr first_of(const Projects& records, AuthorProjectKind kind) {
    for (const ProjectPtr& record : records)
        if (record && record->kind == kind) return record;
    return nullptr;
}

// Whether `incoming` belongs with `held`, a record already in a work. An absent `projectId` never
// equals anything; only the held record's remote id is compared.
bool same_identity(const AuthorProject& held, const AuthorProject& incoming) {
    const QString held_manuscript = extra_text(held, "projectId");
    const QString incoming_manuscript = extra_text(incoming, "projectId");
    if (held.project_id == incoming.project_id) return true;
    // Either side may name the other as its manuscript: a held record with projectId "m1" matches
    // an incoming record whose own id is "m1", and the next line covers the reverse.
    if (!held_manuscript.isEmpty() && held_manuscript == incoming.project_id) return true;
    if (!incoming_manuscript.isEmpty() && incoming_manuscript == held.project_id) return true;
    if (!held_manuscript.isEmpty() && held_manuscript == incoming_manuscript) return true;
    if (held.remote_id.isEmpty()) return false;
    const QString source = incoming_manuscript.isEmpty() ? incoming.project_id : incoming_manuscript;
    // The incoming manuscript's publication id is derived and compared with the held remote id,
    // which ties a cloud publication to local records that carry no link to it.
    return held.remote_id == reading_edition::publication_id(source);
}

}  // namespace

ProjectPtr AuthorWork::book() const { return first_of(records, AuthorProjectKind::BOOK); }
ProjectPtr AuthorWork::beta() const { return first_of(records, AuthorProjectKind::BETA); }
// Null for a work that holds neither, such as one made only of other kinds of record.
ProjectPtr AuthorWork::primary() const {
    if (ProjectPtr found = book()) return found;
    return beta();
}

// The pointer leads into the record's own extra data, so it is valid only while the record lives
// and its extra data is unchanged.
const OrderedJson* extra_value(const AuthorProject& record, const char* key) {
    if (!record.extra.is_object()) return nullptr;
    const auto found = record.extra.find(key);
    return found == record.extra.end() ? nullptr : &*found;
}

// Absent and empty text look the same to the caller, which is why same_identity tests for empty
// before it compares.
QString extra_text(const AuthorProject& record, const char* key) {
    const OrderedJson* value = extra_value(record, key);
    return value && value->is_string() ? to_qstring(value->get_ref<const std::string&>()) : QString();
}

// Only the JSON value true counts; 1 or "true" does not.
bool extra_true(const AuthorProject& record, const char* key) {
    const OrderedJson* value = extra_value(record, key);
    return value && value->is_boolean() && value->get<bool>();
}

std::optional<qint64> extra_whole(const AuthorProject& record, const char* key) {
    const OrderedJson* value = extra_value(record, key);
    if (!value) return std::nullopt;
    if (value->is_number_integer()) return value->get<qint64>();
    return std::nullopt;
}

std::optional<qint64> extra_count(const AuthorProject& record, const char* key) {
    const OrderedJson* value = extra_value(record, key);
    return value ? author_hub::service_count(*value) : std::nullopt;
}

// Two passes put the beta records behind the others and keep the input order within each group, so
// a beta meets works that are already open. A list of a beta followed by its matching book gives
// one work whose records are the book, then the beta.
std::vector<AuthorWork> aggregate_works(const Projects& projects) {
    Projects ordered;
    ordered.reserve(projects.size());
    for (const ProjectPtr& record : projects)
        if (record && record->kind != AuthorProjectKind::BETA) ordered.push_back(record);
    for (const ProjectPtr& record : projects)
        if (record && record->kind == AuthorProjectKind::BETA) ordered.push_back(record);

    std::vector<AuthorWork> works;
    for (const ProjectPtr& record : ordered) {
        AuthorWork* found = nullptr;
        // A record that matches several works joins the one opened first, and those works are not
        // merged.
        for (AuthorWork& work : works) {
            const bool joins = std::any_of(work.records.begin(), work.records.end(),
                                           [&](const ProjectPtr& held) { return same_identity(*held, *record); });
            if (joins) {
                found = &work;
                break;
            }
        }
        // A second book never joins: it opens a work of its own rather than looking further.
        if (found && record->kind == AuthorProjectKind::BOOK && found->book()) found = nullptr;
        if (!found) {
            works.push_back({record->remote_id.isEmpty() ? record->project_id : record->remote_id, {}});
            // The pointer is taken anew after push_back, which may move the vector's elements.
            found = &works.back();
        }
        found->records.push_back(record);
    }
    return works;
}

std::vector<AttentionItem> attention_items(const AuthorWork& work) {
    std::vector<AttentionItem> items;
    if (const ProjectPtr beta = work.beta()) {
        const OrderedJson* unread = extra_value(*beta, "unread_comments");
        // Any number other than zero counts, fractions included: 2.5 becomes "2.5 unread beta
        // comments", while whole numbers go through counted for the singular.
        if (unread && unread->is_number() && unread->get<double>() != 0) {
            const QString count = unread->is_number_integer()
                                      ? counted(unread->get<qint64>(), "unread beta comment", "unread beta comments")
                                      : QString::number(unread->get<double>()) + QStringLiteral(" unread beta comments");
            items.push_back({count, QStringLiteral("Review Feedback"),
                             QStringLiteral("beta")});
        }
        const OrderedJson* reviews = extra_value(*beta, "final_reviews");
        if (reviews && reviews->is_number_integer() && reviews->get<qint64>() > 0)
            items.push_back({counted(reviews->get<qint64>(), "final review", "final reviews"), QStringLiteral("Read Reviews"),
                             QStringLiteral("beta")});
        const OrderedJson* deliveries = extra_value(*beta, "deliveries");
        // One failed delivery is enough, and several still give a single item. Entries that are
        // not objects or lack a text state are passed over.
        const bool failed = deliveries && deliveries->is_array() &&
                            std::any_of(deliveries->begin(), deliveries->end(), [](const OrderedJson& delivery) {
                                if (!delivery.is_object()) return false;
                                const auto state = delivery.find("state");
                                return state != delivery.end() && state->is_string() && state->get<std::string>() == "failed";
                            });
        if (failed) {
            items.push_back({QStringLiteral("A manuscript delivery failed. Review the reader connection in Rudiz."),
                             QStringLiteral("Open Manuscript"), QStringLiteral("manuscript")});
        }
    }
    if (const ProjectPtr book = work.book(); book && extra_true(*book, "publishing_setup")) {
        items.push_back({QStringLiteral("Publishing setup is incomplete."), QStringLiteral("Continue Publishing"),
                         QStringLiteral("publishing")});
    }
    return items;
}

}  // namespace evrelle::library
