/*
 * Checks the author hub's project records without a service or a journal. It covers the defaults
 * of a new record and the independence of copies, the mapping between a status, its text and its
 * colours, and the rule for when an account summary counts as signed in.
 */
#include "author_hub/records.h"

#include <gtest/gtest.h>

namespace evrelle::author_hub {
namespace {

// Both records get the same id and title on purpose: a write to one record's extra must not show
// in the other, nor may a write to a copy reach its source.
TEST(Records, ANewRecordHasItsDefaultsAndAnExtraOfItsOwn) {
    const ProjectPtr first = make_project(QStringLiteral("id"), QStringLiteral("Title"));
    const ProjectPtr second = make_project(QStringLiteral("id"), QStringLiteral("Title"));
    EXPECT_EQ(first->kind, AuthorProjectKind::BOOK);
    EXPECT_EQ(status_text(first->status), "Draft");
    EXPECT_TRUE(first->subtitle.isEmpty() && first->manuscript_path.isEmpty() && first->remote_id.isEmpty());
    first->extra["format_project"] = true;
    EXPECT_TRUE(second->extra.empty());
    const Projects copies = copy_projects({first});
    copies[0]->extra["local_available"] = true;
    EXPECT_FALSE(first->extra.contains("local_available"));
}

TEST(Records, StatusTextsAndPills) {
    struct Case {
        AuthorProjectStatus status;
        const char* text;
        const char* colour;
        const char* background;
    };
    const Case cases[] = {
        {AuthorProjectStatus::PUBLISHED, "Published", SUCCESS, SUCCESS_BG},
        {AuthorProjectStatus::ACTIVE_BETA, "Active Beta", "#93652f", "#f6ead8"},
        {AuthorProjectStatus::PULLED, "Pulled", WARNING, WARNING_BG},
        {AuthorProjectStatus::ARCHIVED, "Archived", MUTED, NEUTRAL_BG},
        {AuthorProjectStatus::DRAFT, "Draft", ACCENT, ACCENT_SOFT},
        {AuthorProjectStatus::BETA_DRAFT, "Beta Draft", ACCENT, ACCENT_SOFT},
        {AuthorProjectStatus::COMPLETED_BETA, "Completed Beta", TEXT, NEUTRAL_BG},
        {AuthorProjectStatus::UNKNOWN, "Status unavailable", TEXT, NEUTRAL_BG},
    };
    // The text is upper-cased before it is read back, so "PUBLISHED" must give the same status as
    // "Published".
    for (const Case& c : cases) {
        EXPECT_EQ(status_text(c.status), c.text);
        EXPECT_EQ(status_from_text(QString::fromLatin1(c.text).toUpper()), c.status) << c.text;
        EXPECT_EQ(_status_style(c.status), std::pair(QString::fromLatin1(c.colour), QString::fromLatin1(c.background))) << c.text;
    }
    // The word contains "published", so matching on a part of the text would wrongly find a status
    // here.
    EXPECT_FALSE(status_from_text(QStringLiteral("unpublished")));
}

// A non-empty accountId is required, and a missing signedIn counts as true. Only an explicit false
// turns an account with an id into a signed-out one.
TEST(Records, WhenASummaryIsSignedIn) {
    EXPECT_FALSE(signed_in(Json::object()));
    EXPECT_FALSE(signed_in(Json{{"accountId", ""}, {"signedIn", true}}));
    EXPECT_FALSE(signed_in(Json{{"accountId", "a"}, {"signedIn", false}}));
    EXPECT_TRUE(signed_in(Json{{"accountId", "a"}}));
    EXPECT_TRUE(signed_in(Json{{"accountId", "a"}, {"signedIn", true}}));
}

}  // namespace
}  // namespace evrelle::author_hub
