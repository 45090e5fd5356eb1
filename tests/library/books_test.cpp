// The dashboard's books: stages, merging through aliases, destinations, context lines, attention.
#include "library/book_workspace.h"
#include "library/books.h"
#include "library/kept_values.h"
#include "library/records_fixture.h"

#include <QLocale>
#include <limits>
#include <gtest/gtest.h>

namespace evrelle::library {
namespace {

using namespace testing;

TEST(LibraryBooks, StageRules) {
    const QString p = QStringLiteral("p");
    // The rank decides which record leads when several are merged into one book, from 9 for an
    // update down to 0 for writing. The value -1 is shared by states outside that path: archived,
    // pulled and unknown.
    struct Case {
        ProjectPtr record;
        const char* stage;
        int rank;
    };
    // A remote id is enough to lift a draft to Publishing; the plain book of the last case is
    // Writing.
    ProjectPtr remote_draft = book(p);
    remote_draft->remote_id = QStringLiteral("r");
    // The workflow status is read without its outer blanks, in any case and with underscores as
    // spaces, so " READY_to_publish " means "ready to publish". An empty or unknown one, such as
    // "shelved", decides nothing and leaves the stage to format_status or format_project.
    const std::vector<Case> cases{
        {book(p, "B", AuthorProjectStatus::PUBLISHED, {{"updateAvailable", true}}), "Update Available", 9},
        {book(p, "B", AuthorProjectStatus::PUBLISHED, {{"update_available", "yes"}}), "Published", 8},  // exactly true only
        {book(p, "B", AuthorProjectStatus::DRAFT, {{"workflow_status", " READY_to_publish "}}), "Ready to Publish", 6},
        {book(p, "B", AuthorProjectStatus::DRAFT, {{"workflow_status", ""}, {"format_status", "formatted"}}), "Formatted", 5},
        {book(p, "B", AuthorProjectStatus::DRAFT, {{"workflow_status", "shelved"}, {"format_project", true}}), "Formatting", 4},
        {remote_draft, "Publishing", 7},
        {book(p, "B", AuthorProjectStatus::DRAFT, {{"publishing_setup", true}}), "Publishing", 7},
        {beta(p, {}, AuthorProjectStatus::COMPLETED_BETA), "Beta Complete", 2},
        {beta(p, {}, AuthorProjectStatus::ACTIVE_BETA), "Beta Reading", 1},
        {beta(p, {}, AuthorProjectStatus::BETA_DRAFT), "Writing", 0},
        {beta(p, {}, AuthorProjectStatus::ARCHIVED), "Archived", -1},
        {book(p, "B", AuthorProjectStatus::PULLED), "Pulled", -1},
        {book(p, "B", AuthorProjectStatus::UNKNOWN), "Status unavailable", -1},
        {book(p), "Writing", 0},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(stage(*test.record), test.stage) << test.stage;
        EXPECT_EQ(rank(*test.record), test.rank) << test.stage;
    }
}

TEST(LibraryBooks, AliasesMergeWhatWorksKeptApart) {
    const QString p = QStringLiteral("p");
    const ProjectPtr cloud = publication(p, AuthorProjectStatus::PUBLISHED);
    const ProjectPtr local = book(p, QStringLiteral("Local"), AuthorProjectStatus::DRAFT, {{"format_project", true}});
    const ProjectPtr reading = beta(QStringLiteral("doc"), p);
    // The publication is given last, so its place at the front of the result comes from the
    // sorting. The beta read has an id of its own, doc, and joins the book through p, which the
    // other two share.
    const std::vector<DashboardBook> books = dashboard_books({local, reading, cloud});
    ASSERT_EQ(books.size(), 1u);
    EXPECT_EQ(books[0].primary_status, "Published");
    EXPECT_EQ(books[0].destination, "publication");
    EXPECT_EQ(books[0].work.records.front(), cloud);  // books first, the higher stage first
    EXPECT_EQ(books[0].work.records.back(), reading);
    EXPECT_EQ(books[0].cover_project(), cloud);

    // Before publication the beta read leads.
    const std::vector<DashboardBook> writing = dashboard_books({book(p), reading});
    ASSERT_EQ(writing.size(), 1u);
    // Beta Reading has rank 1 and Writing 0, so the beta read sets the status and the destination,
    // while the title still comes from the book.
    EXPECT_EQ(writing[0].primary_status, "Beta Reading");
    EXPECT_EQ(writing[0].destination, "beta");
    EXPECT_EQ(writing[0].title(), "Book");
    // A manuscript named only by default takes its beta read's name; so, later, does a renamed one.
    for (const char* named_by_default : {"Untitled", "novel", ""}) {
        // "novel" counts as a default name because it is the base name of the manuscript path set
        // below.
        const ProjectPtr unnamed = book(p, QString::fromLatin1(named_by_default));
        unnamed->manuscript_path = QStringLiteral("/books/novel.pmq");
        EXPECT_EQ(dashboard_books({unnamed, reading})[0].title(), "Beta") << named_by_default;
        // The beta record is shared by pointer across the rounds, so the next call sees the new
        // title. It has to be put back at the end, or the following round would not find "Beta".
        reading->title = QStringLiteral("The Keeper’s Daughter");
        EXPECT_EQ(dashboard_books({unnamed, reading})[0].title(), QStringLiteral("The Keeper’s Daughter"));
        reading->title = QStringLiteral("Beta");
    }

    EXPECT_TRUE(dashboard_books({}).empty());
    EXPECT_TRUE(dashboard_attention({}).empty());
}

TEST(LibraryBooks, ContextLines) {
    // Grouped with "," whatever the locale.
    const QLocale before;
    // German groups digits with a point, so a count formatted by the default locale would read
    // 1.234 and fail.
    QLocale::setDefault(QLocale(QLocale::German));
    const QString p = QStringLiteral("p");
    const auto lines = [&](const ProjectPtr& record) { return dashboard_books({record})[0].context; };
    const auto performance = [](const OrderedJson& value) { return OrderedJson{{"performance", value}}; };
    struct Case {
        ProjectPtr record;
        QStringList context;
    };
    // When other figures are reported but the reader count is missing or not a number, it prints
    // as 0 and the "Evrelle Read" line is left out. A beta read shows one line here: unread
    // comments above zero come first, then final reviews above zero, then the comment count, even
    // when that is 0. With 3 unread of 5 comments the line is "3 unread comments".
    const std::vector<Case> cases{
        {publication(p, AuthorProjectStatus::PUBLISHED, performance({{"readers", 1234}})), {"Evrelle Read", "1,234 readers"}},
        {publication(p, AuthorProjectStatus::PUBLISHED, performance({{"readers", 1234}, {"ratings", 12}, {"rating", 4.25}})),
         {"Evrelle Read", "1,234 readers · 4.2/5 (12 ratings)"}},
        {publication(p, AuthorProjectStatus::PUBLISHED, performance({{"ratings", 12}, {"rating", 4.5}})),
         {"0 readers · 4.5/5 (12 ratings)"}},
        {publication(p, AuthorProjectStatus::PUBLISHED, performance({{"readers", true}, {"completed", 3}})),
         {"0 readers · 3 completed"}},
        // A rating that is no number: no ratings line.
        {publication(p, AuthorProjectStatus::PUBLISHED, performance({{"readers", 7}, {"ratings", 2}, {"rating", "good"}})),
         {"Evrelle Read", "7 readers"}},
        {publication(p, AuthorProjectStatus::PUBLISHED, {{"performance", "n/a"}}), {"Evrelle Read"}},
        {beta(p, {}, AuthorProjectStatus::ACTIVE_BETA, {{"unread_comments", 0}, {"comments", 5}}), {"5 comments"}},
        {beta(p, {}, AuthorProjectStatus::ACTIVE_BETA, {{"unread_comments", 3}, {"comments", 5}}), {"3 unread comments"}},
        {beta(p, {}, AuthorProjectStatus::ACTIVE_BETA, {{"comments", 5}, {"final_reviews", 1}}), {"1 final review"}},
        {beta(p, {}, AuthorProjectStatus::ACTIVE_BETA, {{"unread_comments", 2}, {"final_reviews", 3}}), {"2 unread comments"}},
        {beta(p, {}, AuthorProjectStatus::ACTIVE_BETA, {{"comments", 0}, {"final_reviews", 0}}), {"0 comments"}},
        // One of anything is singular.
        {beta(p, {}, AuthorProjectStatus::ACTIVE_BETA, {{"unread_comments", 1}, {"comments", 1}}), {"1 unread comment"}},
        {beta(p, {}, AuthorProjectStatus::ACTIVE_BETA, {{"comments", 1}}), {"1 comment"}},
        {publication(p, AuthorProjectStatus::PUBLISHED, performance({{"readers", 1}})), {"Evrelle Read", "1 reader"}},
        {book(p, "B", AuthorProjectStatus::PULLED, {{"word_count", 1}}), {"1 word"}},
        {book(p, "B", AuthorProjectStatus::DRAFT, {{"workflow_status", "ready_to_publish"}}),
         {"Formatting complete", "Ready for publishing setup"}},
        {book(p, "B", AuthorProjectStatus::DRAFT, {{"format_project", true}}), {"Print and ebook design"}},
        {book(p, "B", AuthorProjectStatus::PULLED, {{"word_count", 12000}}), {"12,000 words"}},
        {book(p, "B", AuthorProjectStatus::DRAFT, {{"word_count", false}}), {}},
    };
    for (const Case& test : cases) EXPECT_EQ(lines(test.record), test.context) << test.context.join(" | ").toStdString();

    // Zero is a real count and gives "0 words", whereas the false in the last case above gives no
    // line.
    ProjectPtr edited = book(p, "B", AuthorProjectStatus::PULLED, {{"word_count", 0}});
    // The month is written in English even under the German default locale.
    edited->updated_text = QStringLiteral("2026-03-04T12:00:00");
    const DashboardBook pulled = dashboard_books({edited})[0];
    EXPECT_EQ(pulled.destination, "work");
    EXPECT_EQ(pulled.context, (QStringList{"0 words", "Edited Mar 4, 2026"}));
    ProjectPtr readers = beta(p, {}, AuthorProjectStatus::ACTIVE_BETA);
    readers->readers_text = QStringLiteral("2 readers");
    EXPECT_EQ(lines(readers), QStringList{"2 readers"});
    // The default locale belongs to the whole process, so it is put back for the tests that run
    // afterwards. The checks above are EXPECTs, which do not leave the test early and skip this
    // line.
    QLocale::setDefault(before);
}

// Without the service, a book published from this computer reads as unavailable, not as the stage
// of its manuscript's copy; a book never published, or whose publication is listed, keeps its stage.
TEST(LibraryBooks, UnreachableServiceLeavesAPublishedBooksStageUnknown) {
    const auto local = [](bool published) {
        ProjectPtr record = book("m", "Salt", AuthorProjectStatus::DRAFT, {{"format_project", true}});
        if (published) record->extra["published_identity"] = true;
        return record;
    };
    // In the third case the manuscript and the publication share an id and merge into one book.
    // The expected "Status Unavailable" has a capital U, unlike the "Status unavailable" that
    // stage gives for an unknown status.
    const struct {
        const char* name;
        Projects records;
        QString status;
    } cases[] = {
        {"published here, no publication listed", {local(true)}, "Status Unavailable"},
        {"never published", {local(false)}, "Formatting"},
        {"its publication listed", {local(true), publication("m")}, "Published"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<DashboardBook> books = dashboard_books(c.records);
        ASSERT_EQ(books.size(), 1u);
        mark_unreachable(books);
        EXPECT_EQ(books[0].primary_status, c.status);
    }
}

TEST(LibraryBooks, RatingsRoundHalfToEven) {
    // 4.25 and 4.75 are exact in binary, so both are true ties. They go to the even digits, 4.2
    // and 4.8; rounding halves up would give 4.3 for the first.
    EXPECT_EQ(one_decimal(4.25), "4.2");
    EXPECT_EQ(one_decimal(4.75), "4.8");
    EXPECT_EQ(one_decimal(5.0), "5.0");
}

TEST(LibraryBooks, ServiceCountsAreHeldToTheirRange) {
    // Only whole-number values are counts: 2.0 is floating point and is refused along with text
    // and null. The largest unsigned value has to be compared before it is narrowed, since as a
    // signed 64-bit number it would be -1 and end at 0 instead of the maximum.
    const struct {
        OrderedJson sent;
        std::optional<qint64> count;
    } cases[] = {
        {7, 7},
        {-3, 0},
        {std::numeric_limits<std::int64_t>::min(), 0},
        {std::numeric_limits<std::uint64_t>::max(), MAX_SERVICE_COUNT},
        {2.0, std::nullopt},
        {"7", std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(service_count(c.sent), c.count) << c.sent.dump();
    // A publication's lines print the held counts.
    const ProjectPtr huge = publication(QStringLiteral("p"), AuthorProjectStatus::PUBLISHED,
                                        {{"performance", {{"readers", -4}, {"completed", std::numeric_limits<std::uint64_t>::max()}}}});
    // A negative count is still a reported one: -4 becomes 0 and the "Evrelle Read" line stays,
    // unlike where the reader count is missing.
    EXPECT_EQ(dashboard_books({huge})[0].context, (QStringList{"Evrelle Read", "0 readers · 1,000,000,000,000 completed"}));
}

// A beta read's comment counts come from records of any origin: its card and the book's facts hold
// them to the service's range, at the 64-bit limits too.
TEST(LibraryBooks, BetaCountsAreHeldToTheirRange) {
    // The same value is sent for all four counts. At -1 the unread count is held to 0, so the card
    // falls back to the comment count; at the maximum, unread is above zero and leads. The card
    // groups digits with commas, while the facts line prints them bare.
    const struct {
        OrderedJson sent;
        const char* card;
        const char* facts;
    } cases[] = {
        {std::numeric_limits<std::int64_t>::min(), "0 comments", "0 comments · 0 unread · 0 invited · 0 accepted"},
        {-1, "0 comments", "0 comments · 0 unread · 0 invited · 0 accepted"},
        {std::numeric_limits<std::int64_t>::max(), "1,000,000,000,000 unread comments",
         "1000000000000 comments · 1000000000000 unread · 1000000000000 invited · 1000000000000 accepted"},
        {std::numeric_limits<std::uint64_t>::max(), "1,000,000,000,000 unread comments",
         "1000000000000 comments · 1000000000000 unread · 1000000000000 invited · 1000000000000 accepted"},
        {MAX_SERVICE_COUNT + 1, "1,000,000,000,000 unread comments",
         "1000000000000 comments · 1000000000000 unread · 1000000000000 invited · 1000000000000 accepted"},
    };
    for (const auto& c : cases) {
        const ProjectPtr reading = beta(QStringLiteral("b"), QStringLiteral("m"), AuthorProjectStatus::ACTIVE_BETA,
                                        {{"comments", c.sent}, {"unread_comments", c.sent}, {"cloud_beta", true},
                                         {"invited_count", c.sent}, {"accepted_count", c.sent}});
        EXPECT_EQ(dashboard_books({reading})[0].context, QStringList{c.card}) << c.sent.dump();
        EXPECT_EQ(beta_facts(AuthorWork{QStringLiteral("key"), {reading}}), c.facts) << c.sent.dump();
    }
}

TEST(LibraryBooks, AttentionRows) {
    const QString p = QStringLiteral("p");
    // One book can raise several rows: the update and the incomplete metadata each ask for their
    // own action on the publication.
    const ProjectPtr update = publication(p, AuthorProjectStatus::PUBLISHED, {{"updateAvailable", true}, {"metadataComplete", false}});
    const ProjectPtr design = book(QStringLiteral("q"), "B", AuthorProjectStatus::DRAFT, {{"workflow_status", "Ready to Format"}});
    // The workflow status and the publishing setup each add a row, so the same action is expected
    // twice for this book.
    const ProjectPtr setup = book(QStringLiteral("s"), "B", AuthorProjectStatus::DRAFT,
                                  {{"workflow_status", "ready to publish"}, {"publishing_setup", true}});
    const std::vector<DashboardBook> books = dashboard_books({update, design, setup});
    const std::vector<AttentionRow> rows = dashboard_attention(books);
    std::vector<std::pair<std::size_t, QString>> seen;
    // row.book is a position in the vector passed to dashboard_attention, so the rows fit only
    // that vector in that order.
    for (const AttentionRow& row : rows) seen.emplace_back(row.book, row.action + u'>' + row.destination);
    EXPECT_EQ(seen, (std::vector<std::pair<std::size_t, QString>>{{0, "Review Update>publication"},
                                                                   {0, "Review Details>publication"},
                                                                   {1, "Open Format>format"},
                                                                   {2, "Continue Publishing>publishing"},
                                                                   {2, "Continue Publishing>publishing"}}));
}

TEST(LibraryCaches, KeepAShelfThenStartOver) {
    KeptValues<int, QString> kept;
    // The keys fill the cache exactly to its limit, which drops nothing yet. The limit has to be
    // above 7 for key 7 below to be one already kept.
    for (int key = 0; key < int(KEPT_PER_CACHE); ++key) kept.keep(key, QString::number(key));
    EXPECT_EQ(kept.size(), KEPT_PER_CACHE);
    // A key already kept is replaced in place, even when full.
    EXPECT_EQ(kept.keep(7, QStringLiteral("seven")), "seven");
    EXPECT_EQ(kept.size(), KEPT_PER_CACHE);
    ASSERT_NE(kept.find(0), nullptr);
    // One key more starts over with only that one.
    kept.keep(-1, QStringLiteral("new"));
    // The cache drops everything at once rather than its oldest entry, so a key found before a
    // keep may be gone after it and has to be kept again.
    EXPECT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept.find(0), nullptr);
    ASSERT_NE(kept.find(-1), nullptr);
    EXPECT_EQ(*kept.find(-1), "new");
}

}  // namespace
}  // namespace evrelle::library
