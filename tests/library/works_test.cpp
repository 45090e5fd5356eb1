// Works join a book's records by identity alone, whatever their order or titles.
#include "library/works.h"
#include "library/records_fixture.h"

#include <gtest/gtest.h>

namespace evrelle::library {
namespace {

using namespace testing;

// Each work as the project ids of its records, in order.
std::vector<std::vector<QString>> shape(const std::vector<AuthorWork>& works) {
    // Reduces works to nested lists of ids, so one comparison covers how many works there are,
    // which records each holds and in what order.
    std::vector<std::vector<QString>> ids;
    for (const AuthorWork& work : works) {
        ids.emplace_back();
        for (const ProjectPtr& record : work.records) ids.back().push_back(record->project_id);
    }
    return ids;
}

TEST(LibraryWorks, JoinsByIdentityAlone) {
    const QString p = QStringLiteral("p");
    struct Case {
        const char* name;
        Projects records;
        std::vector<std::vector<QString>> works;
    };
    const ProjectPtr cloud = publication(p);
    // Its remote id was derived from "unknown", so a beta that names manuscript "unknown" can
    // still be matched through that id although the row has no `projectId`.
    const ProjectPtr bare = publication({});  // no projectId: its project id is its publication id
    const ProjectPtr local = book(p, QStringLiteral("Other title"));
    // When a publication and a local book share the id "p", the beta goes to the first and the
    // second stays a work of its own. Two betas join each other by the same document id, but two
    // that both lack a `projectId` have nothing in common.
    const std::vector<Case> cases{
        {"publication and its journal beta", {cloud, beta("doc", p)}, {{p, "doc"}}},
        {"beta first still joins its book", {beta("doc", p), cloud}, {{p, "doc"}}},
        {"test 5: remote id of the held record", {bare, beta("doc", "unknown")}, {{bare->project_id, "doc"}}},
        {"a second book never joins", {cloud, local, beta("doc", p)}, {{p, "doc"}, {p}}},
        {"same title, other identity", {book("a", "Same"), book("b", "Same")}, {{"a"}, {"b"}}},
        {"beta without its manuscript", {beta("doc", "elsewhere")}, {{"doc"}}},
        {"journal beta and cloud summary", {book("x"), beta("doc", p), beta("doc")}, {{"x"}, {"doc", "doc"}}},
        {"absent projectId equals nothing", {beta("d1"), beta("d2")}, {{"d1"}, {"d2"}}},
        {"empty", {}, {}},
    };
    for (const Case& test : cases) EXPECT_EQ(shape(aggregate_works(test.records)), test.works) << test.name;
}

TEST(LibraryWorks, KeyAndRolesFollowTheOpeningRecord) {
    const ProjectPtr cloud = publication(QStringLiteral("p"));
    const ProjectPtr journal = beta(QStringLiteral("doc"), QStringLiteral("p"));
    // The beta is passed first on purpose: the publication must still open the work and supply its
    // key.
    const std::vector<AuthorWork> works = aggregate_works({journal, cloud});
    ASSERT_EQ(works.size(), 1u);
    EXPECT_EQ(works[0].key, cloud->remote_id);
    EXPECT_EQ(works[0].primary(), cloud);
    EXPECT_EQ(works[0].beta(), journal);
    EXPECT_EQ(works[0].records[0], cloud);  // shared, not copied

    const std::vector<AuthorWork> alone = aggregate_works({journal});
    // Without a book the beta opens the work itself, so the key is its document id, `primary()`
    // returns the beta and `book()` is null.
    EXPECT_EQ(alone[0].key, "doc");
    EXPECT_EQ(alone[0].primary(), journal);
    EXPECT_FALSE(alone[0].book());
}

TEST(LibraryWorks, AttentionItemsInOrder) {
    // The setup flag sits on the book and the other causes on the beta, so the items must be
    // gathered from both records of the joined work.
    const ProjectPtr setup = book(QStringLiteral("p"), QStringLiteral("B"), AuthorProjectStatus::DRAFT, {{"publishing_setup", true}});
    const ProjectPtr busy = beta(QStringLiteral("doc"), QStringLiteral("p"), AuthorProjectStatus::ACTIVE_BETA,
                                 {{"unread_comments", 3}, {"deliveries", {{{"state", "received"}}, {{"state", "failed"}}}}});
    const std::vector<AttentionItem> items = attention_items(aggregate_works({busy, setup})[0]);
    // Two deliveries in different states add one item between them: one for the comments, one for
    // the deliveries and one for the setup make three. The assertion also guards the indexing
    // below.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].explanation, "3 unread beta comments");
    EXPECT_EQ(items[0].destination, "beta");
    EXPECT_EQ(items[1].action, "Open Manuscript");
    EXPECT_EQ(items[1].destination, "manuscript");
    EXPECT_EQ(items[2].explanation, "Publishing setup is incomplete.");
    EXPECT_EQ(items[2].destination, "publishing");

    // A count of 1 needs the singular "comment", where 3 gave "comments".
    const ProjectPtr one = beta(QStringLiteral("doc"), QStringLiteral("o"), AuthorProjectStatus::ACTIVE_BETA, {{"unread_comments", 1}});
    EXPECT_EQ(attention_items(aggregate_works({one})[0]).at(0).explanation, "1 unread beta comment");
    const ProjectPtr reviewed = beta(QStringLiteral("doc"), QStringLiteral("r"), AuthorProjectStatus::ACTIVE_BETA, {{"final_reviews", 1}});
    const std::vector<AttentionItem> review = attention_items(aggregate_works({reviewed})[0]);
    ASSERT_EQ(review.size(), 1u);
    EXPECT_EQ(review[0].explanation, "1 final review");
    EXPECT_EQ(review[0].destination, "beta");
    // A count that is present but zero is no reason for attention, so the list stays empty.
    const ProjectPtr quiet = beta(QStringLiteral("doc"), QStringLiteral("q"), AuthorProjectStatus::ACTIVE_BETA, {{"unread_comments", 0}});
    EXPECT_TRUE(attention_items(aggregate_works({book(QStringLiteral("q")), quiet})[0]).empty());
}

}  // namespace
}  // namespace evrelle::library
