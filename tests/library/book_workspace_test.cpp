// What the book workspace derives from a work's records: title, chips, figures and stages.
#include "library/book_workspace.h"

#include "library/records_fixture.h"

#include <gtest/gtest.h>

namespace evrelle::library {
namespace {

using namespace testing;

// The key is a fixed text: the results checked here depend on the records and their order.
AuthorWork work_of(const Projects& records) { return AuthorWork{QStringLiteral("key"), records}; }

TEST(BookWorkspaceModel, TitleIsTheFirstUsableCandidateOfTheRecordsInOrder) {
    // Candidates are trimmed, and placeholders are recognised in any case. In the second case
    // record a offers "Untitled Book", blanks and "UNTITLED", and record b "Title Not Set"; none
    // counts, so record c supplies the title. "Title not set" is also the answer when nothing
    // usable is left.
    const struct {
        const char* name;
        Projects records;
        QString expected;
    } cases[] = {
        {"work details win over the saved title and the record title",
         {book("a", "Record", AuthorProjectStatus::DRAFT,
               {{"workDetails", {{"title", "  Details  "}}}, {"savedTitle", "Saved"}})},
         "Details"},
        {"untitled forms in any case and blanks are skipped",
         {book("a", "UNTITLED", AuthorProjectStatus::DRAFT, {{"workDetails", {{"title", " Untitled Book "}}}, {"savedTitle", "   "}}),
          book("b", "Title Not Set"), book("c", "Second record")},
         "Second record"},
        {"every candidate unusable", {book("a", "untitled"), book("b", "  ")}, "Title not set"},
        {"a non-object details and a non-text saved title count as absent",
         {book("a", "Plain", AuthorProjectStatus::DRAFT, {{"workDetails", "Wrong"}, {"savedTitle", 7}})},
         "Plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(book_title(work_of(c.records)), c.expected);
    }
}

TEST(BookWorkspaceModel, ChipsTakeEachKeyFromItsFirstRecordAndShowATextOnce) {
    // The genre is " Fantasy " from record a, trimmed, so record b's "Horror" is not used. The
    // subgenre repeats that text and is dropped. A blank audience counts as absent, so "Everyone"
    // comes from record b, after the age range.
    const Projects records{
        book("a", "A", AuthorProjectStatus::DRAFT,
             {{"workDetails", {{"genre", " Fantasy "}}}, {"subgenre", "Fantasy"}, {"audience", "  "}}),
        book("b", "B", AuthorProjectStatus::DRAFT, {{"genre", "Horror"}, {"ageRange", "Adult"}, {"audience", "Everyone"}}),
    };
    EXPECT_EQ(metadata_chips(work_of(records)), (QStringList{"Fantasy", "Adult", "Everyone"}));
}

TEST(BookWorkspaceModel, PerformanceSkipsUnreportedValuesAndFallsToTheNextRecord) {
    // A dash, a hyphen, a blank and a boolean are no reported figures, so record b yields nothing
    // and record c is the first that counts. Figures are not mixed across records: the 99 copies
    // of record d are left out.
    const Projects records{
        book("a", "A", AuthorProjectStatus::DRAFT, {{"performance", "not an object"}}),
        book("b", "B", AuthorProjectStatus::DRAFT,
             {{"performance", {{"readers", "—"}, {"copies", "-"}, {"revenue", " "}, {"net", true}}}}),
        book("c", "C", AuthorProjectStatus::DRAFT,
             {{"performance",
               {{"rating", 4.25}, {"readers", 12}, {"revenue", 12.0}, {"refunds", false}, {"completion", " 80% "},
                {"taxes", 1e-05}, {"other", 5}}}}),
        book("d", "D", AuthorProjectStatus::DRAFT, {{"performance", {{"copies", 99}}}}),
    };
    // The order is set by the function, not by the record, where rating stands first. Values keep
    // their written form: 12.0 is not shortened to 12, and " 80% " keeps its blanks.
    const std::vector<std::pair<QString, QString>> expected{
        {"readers", "12"}, {"revenue", "12.0"}, {"taxes", "1e-05"}, {"completion", " 80% "}, {"rating", "4.25"}};
    EXPECT_EQ(performance_values(work_of(records)), expected);
    EXPECT_TRUE(performance_values(work_of({records[0], records[1]})).empty());
}

TEST(BookWorkspaceModel, StagesFollowTheRecordsOfTheWork) {
    // Each call makes a new record, so the cases share no draft. The manuscript path makes the
    // first stage "Available"; the works without a local manuscript read "Not on this device".
    const auto local_draft = [](OrderedJson extra = OrderedJson::object()) {
        ProjectPtr record = book("m", "Local", AuthorProjectStatus::DRAFT, extra);
        record->manuscript_path = QStringLiteral("/books/local.evr");
        return record;
    };
    ProjectPtr remote_draft = publication("r", AuthorProjectStatus::DRAFT);
    // A readers text replaces the status text in the beta stage, giving "3 readers" where a plain
    // active beta gives "Active Beta".
    ProjectPtr readers = beta("b", "m");
    readers->readers_text = QStringLiteral("3 readers");
    const struct {
        const char* name;
        Projects records;
        // Five pairs per case, compared by position: manuscript, beta read, formatting,
        // publication, figures.
        std::vector<std::pair<QString, QString>> states_and_tones;  // per stage, in order
    } cases[] = {
        {"a beta record alone",
         {beta("b")},
         {{"Not on this device", "muted"}, {"Active Beta", "active"}, {"Not started", "muted"}, {"Not started", "muted"},
          {"No data yet", "muted"}}},
        {"a completed beta with readers beside a local manuscript",
         {local_draft(), readers, beta("c", "m", AuthorProjectStatus::COMPLETED_BETA)},
         {{"Available", "active"}, {"3 readers", "active"}, {"Not started", "muted"}, {"Not started", "muted"},
          {"No data yet", "muted"}}},
        {"a completed beta first",
         {local_draft({{"local_available", true}}), beta("c", "m", AuthorProjectStatus::COMPLETED_BETA)},
         {{"Available", "active"}, {"Completed Beta", "ready"}, {"Not started", "muted"}, {"Not started", "muted"},
          {"No data yet", "muted"}}},
        {"a remote draft: setup in progress",
         {remote_draft},
         {{"Not on this device", "muted"}, {"Not started", "muted"}, {"Not started", "muted"},
          {"Setup in progress", "active"}, {"No data yet", "muted"}}},
        {"a local publish draft formats",
         {local_draft({{"format_project", true}})},
         {{"Available", "active"}, {"Not started", "muted"}, {"In progress", "active"}, {"Not started", "muted"},
          {"No data yet", "muted"}}},
        {"a pulled publication with figures",
         {publication("p", AuthorProjectStatus::PULLED, {{"performance", {{"readers", 4}}}})},
         {{"Not on this device", "muted"}, {"Not started", "muted"}, {"Not started", "muted"}, {"Pulled", "muted"},
          {"Reporting available", "active"}}},
        {"a published book whose manuscript holds built pages",
         {[] {
             // As the service's publication carries it once the local manuscript was merged in.
             ProjectPtr record = publication("p");
             // With both values set, the finished status wins: format_project alone reads "In
             // progress", as in the local publish draft, while "formatted" makes the stage
             // "Ready".
             record->extra["format_project"] = true;
             record->extra["format_status"] = "formatted";
             return record;
         }()},
         {{"Not on this device", "muted"}, {"Not started", "muted"}, {"Ready", "ready"}, {"Published", "ready"},
          {"No data yet", "muted"}}},
        {"a published book",
         {publication("p")},
         {{"Not on this device", "muted"}, {"Not started", "muted"}, {"Not started", "muted"}, {"Published", "ready"},
          {"No data yet", "muted"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<WorkspaceStage> stages = workspace_stages(work_of(c.records));
        ASSERT_EQ(stages.size(), 5U);
        for (std::size_t index = 0; index < stages.size(); ++index) {
            EXPECT_EQ(stages[index].state, c.states_and_tones[index].first) << stages[index].title.toStdString();
            EXPECT_EQ(stages[index].tone, c.states_and_tones[index].second) << stages[index].title.toStdString();
        }
    }
}

TEST(BookWorkspaceModel, HeroBadgeDateAndBetaFacts) {
    ProjectPtr writing = book("m", "Local");
    writing->updated_text = QStringLiteral("2026-03-04T10:00:00+00:00");
    // Two of the three deliveries are "received" and count as confirmed. The unread count of 2.5
    // is not a whole number and gets no part in the facts line.
    ProjectPtr reading = beta("b", "m", AuthorProjectStatus::ACTIVE_BETA,
                              {{"comments", 5}, {"unread_comments", 2.5}, {"cloud_beta", true}, {"invited_count", 4},
                               {"accepted_count", 1}, {"local_beta", true},
                               {"deliveries", {{{"state", "received"}}, {{"state", "sent"}}, {{"state", "received"}}}}});
    reading->readers_text = QStringLiteral("2 readers");
    reading->updated_text = QStringLiteral("2026-05-06T10:00:00+00:00");
    ProjectPtr undated = beta("c", "m");
    // This text is no date, so the record is passed over: the latest date comes from the beta read
    // in May, and a work with only this record gets an empty line.
    undated->updated_text = QStringLiteral("yesterday");

    EXPECT_EQ(hero_stage(work_of({writing})), "Draft");
    EXPECT_EQ(hero_stage(work_of({writing, reading})), "Beta Reading");
    EXPECT_EQ(last_updated_line(work_of({writing, reading, undated})), "Last updated May 6, 2026");
    EXPECT_EQ(last_updated_line(work_of({undated})), "");
    EXPECT_EQ(beta_facts(work_of({writing, reading})),
              "2 readers · 5 comments · 4 invited · 1 accepted · 2 latest deliveries confirmed");
    // A beta read without counts or a readers text adds no facts, not a row of zeros.
    EXPECT_EQ(beta_facts(work_of({writing, beta("d", "m")})), "");
    EXPECT_EQ(beta_facts(work_of({writing})), "");
}

}  // namespace
}  // namespace evrelle::library
