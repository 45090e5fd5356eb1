/*
 * Checks how the front, body and back matter of a book is labelled, merged, edited and stored. The
 * MatterLabels and MatterTools tests call free functions on hand-built sections and JSON. The
 * MatterTest ones open a StepWindow, build a MatterManager or MatterStep over it, and compare what
 * must agree: the stored JSON, the item texts and the persist count. The book has to be set before
 * refresh(), which fills the lists from it, and answers to message boxes are queued in prompts
 * before the call that asks.
 */
#include "format_workspace/ui/live_preview.h"
#include "format_workspace/ui/matter_manager.h"
#include "format_workspace/ui/matter_step.h"
#include "step_fixture.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace evrelle::format_workspace {
namespace {

// The stored kind stays StandardContent while the suggestion says Glossary, so confidence alone
// decides the wording: 0.8 reads "Possible Glossary" and 0.95 reads "Detected Glossary".
publishing::Section glossary(double confidence) {
    publishing::Section made = section(QStringLiteral("section:g"), QStringLiteral("StandardContent"), QStringLiteral("back"),
                                       QStringLiteral("Glossary"), {paragraph("g1", "Ward — a district.")});
    made.detection_confidence = confidence;
    made.suggested_classification = publishing::Classification(QStringLiteral("Glossary"), QStringLiteral("back"));
    return made;
}

// With a start field of 1 and no end, section() returns everything after the first newline.
// "Glossary\nChapter · Manual" gives "Chapter · Manual"; a text without a newline gives an empty
// string.
QString status_line(const QString& label) { return label.section(QLatin1Char('\n'), 1); }

TEST(MatterLabels, StatusAndParts) {
    const Json setup = {{"title", ""}};
    const publishing::Section weak = glossary(0.8), strong = glossary(0.95);
    const publishing::Section chapter =
        section(QStringLiteral("section:c"), QStringLiteral("Chapter"), QStringLiteral("body"), QStringLiteral("One"));
    // Three paragraphs but two questions: q2 has no question mark, and q3 has a space after its
    // mark, so the expected count of 2 also needs trailing white space to be ignored.
    publishing::Section guide = section(QStringLiteral("section:q"), QStringLiteral("StandardContent"), QStringLiteral("back"),
                                        QStringLiteral("Discussion Questions"),
                                        {paragraph("q1", "Why did she stay?"), paragraph("q2", "A remark."),
                                         paragraph("q3", "What changed? ")});
    const Json glossary_record = {{"id", "section:g"}, {"kind", "StandardContent"}, {"title", "Glossary"}, {"origin", "manuscript"}};
    // The same record confirmed by the author. Paired with the weak section below it reads
    // "Manual", so the reviewed flag outranks the detection and its confidence.
    Json reviewed = glossary_record;
    reviewed["reviewed"] = true;
    Json excluded = {{"id", "section:c"}, {"kind", "Chapter"}, {"title", "One"}, {"origin", "manuscript"},
                     {"includeInPrint", false}, {"includeInEpub", false}, {"includeInRead", false}};
    struct Case {
        Json record;
        const publishing::Section* parsed;
        QString expected;
    };
    // A null section has two outcomes, told apart by origin: an "edition" record needs no
    // manuscript text and reads "Manual", while a "manuscript" record without its section is
    // flagged as source missing.
    const Case cases[] = {
        {glossary_record, &weak, "Standard content · Possible Glossary · Starts on a new page"},
        {glossary_record, &strong, "Standard content · Detected Glossary · Starts on a new page"},
        {reviewed, &weak, "Standard content · Manual · Starts on a new page"},
        {{{"id", "section:c"}, {"kind", "Chapter"}, {"title", "One"}, {"origin", "manuscript"}}, &chapter,
         "Chapter · Manuscript · Starts on a new page"},
        {excluded, &chapter, "Chapter · Manuscript · Starts on a new page · Excluded"},
        {{{"id", "edition:matter:1"}, {"kind", "Custom Back Matter"}, {"origin", "edition"}}, nullptr,
         "Custom Back Matter · Manual · Starts on a new page"},
        {{{"id", "section:gone"}, {"kind", "Chapter"}, {"title", "Gone"}, {"origin", "manuscript"}}, nullptr,
         "Chapter · Manuscript · Starts on a new page · Source missing — review required"},
        {{{"id", "section:q"}, {"kind", "StandardContent"}, {"origin", "manuscript"}}, &guide,
         "Standard content · Detected Discussion Questions · 2 questions · Starts on a new page"},
    };
    // The cases have no name of their own, so the dumped record identifies the one that failed.
    for (const Case& each : cases)
        EXPECT_EQ(status_line(matter_label(each.record, each.parsed, setup, nullptr)), each.expected)
            << each.record.dump();
    // A title page takes its heading from the setup and not from its record: the record says
    // "Ignored", the setup title is empty, and the label falls back to "Untitled Book".
    EXPECT_TRUE(matter_label({{"id", "t"}, {"kind", "Title page"}, {"title", "Ignored"}}, nullptr, setup, nullptr)
                    .startsWith(QStringLiteral("Untitled Book\n")));
}

TEST(MatterLabels, MergeKeepsSavedRecordsAndAppendsNewSections) {
    std::vector<publishing::Section> sections = {
        section(QStringLiteral("section:a"), QStringLiteral("Chapter"), QStringLiteral("body"), QStringLiteral("A")),
        section(QStringLiteral("section:b"), QStringLiteral("Chapter"), QStringLiteral("body"), QStringLiteral("B")),
        section(QStringLiteral("section:new"), QStringLiteral("Chapter"), QStringLiteral("body"), QStringLiteral("New")),
        section(QStringLiteral("section:ded"), QStringLiteral("Dedication"), QStringLiteral("front"), QStringLiteral("For")),
    };
    // The saved order is b before a, the reverse of the manuscript, and the half title has no
    // section at all. Both must come through the merge unchanged.
    const Json saved = Json::array({{{"id", "section:b"}, {"kind", "Epilogue"}, {"region", "body"}, {"title", "Saved B"}},
                                    {{"id", "section:a"}, {"kind", "Chapter"}, {"region", "body"}},
                                    {{"id", "section:half"}, {"kind", "Half Title"}, {"region", "front"}}});
    const Json merged = merge_matter(saved, sections);
    QStringList order;
    for (const Json& record : merged) order << json_text(record, "id");
    // Front records come before body ones, and within each region the saved records keep their
    // order with new sections after them: half then ded, and b, a then new.
    EXPECT_EQ(order, (QStringList{"section:half", "section:ded", "section:b", "section:a", "section:new"}));
    EXPECT_EQ(merged[2]["kind"], Json("Epilogue")) << "a saved record keeps what it says";
    // Index 4 had no saved record, so its origin and source block are filled in by the merge from
    // the parsed section.
    EXPECT_EQ(merged[4]["origin"], Json("manuscript"));
    EXPECT_EQ(merged[4]["sourceBlockId"], Json("section:new:block"));
}

class MatterTest : public StepTest {
protected:
    // A second call deletes the manager of the first, so a reference from an earlier call must not
    // be used after it.
    MatterManager& manager(StepWindow& window) {
        made_ = std::make_unique<MatterManager>(window, window.links);
        return *made_;
    }
    // remove() and remove_entry() take no argument; the current tab and row set here tell them
    // which record is meant.
    static void select(MatterManager& matter, const QString& region, int row) {
        matter.tabs->setCurrentWidget(matter.lists.at(region));
        matter.lists.at(region)->setCurrentRow(row);
    }
    std::unique_ptr<MatterManager> made_;
};

TEST_F(MatterTest, DragExcludeAndRemoveEntry) {
    StepWindow& window = open();
    window.book() = small_book();
    // This record has no section in the small book. Together with the two chapters it makes three
    // body rows, in the order gone, c1, c2.
    window.data()["matterSections"] =
        Json::array({{{"id", "section:gone"}, {"kind", "Chapter"}, {"region", "body"}, {"origin", "manuscript"}, {"title", "Gone"}}});
    MatterManager& matter = manager(window);
    matter.refresh();
    QListWidget* body = matter.lists.at(QStringLiteral("body"));
    ASSERT_EQ(body->count(), 3);
    EXPECT_EQ(matter.lists.at(QStringLiteral("front"))->dragDropMode(), QAbstractItemView::NoDragDrop);

    // A move in the body list stores the new order at once.
    body->model()->moveRow({}, 2, {}, 0);
    QStringList stored;
    for (const Json& record : window.data()["matterSections"]) stored << json_text(record, "id");
    // From gone, c1, c2, moving row 2 before row 0 puts c2 first and leaves the other two in their
    // order.
    EXPECT_EQ(stored, (QStringList{"section:c2", "section:gone", "section:c1"}));

    // Exclude keeps the record and its navigation flag.
    select(matter, QStringLiteral("body"), 2);
    prompts->answers = {QMessageBox::Yes};
    matter.remove();
    // List row 2 and array index 2 are the same record, c1, because all the stored records belong
    // to the body. The reference points into the stored array, so it is not used once an entry has
    // been removed below.
    const Json& excluded = window.data()["matterSections"][2];
    EXPECT_EQ(excluded["includeInPrint"], Json(false));
    EXPECT_EQ(excluded["includeInRead"], Json(false));
    EXPECT_FALSE(excluded.contains("includeInNavigation"));
    EXPECT_TRUE(body->item(2)->text().endsWith(QStringLiteral(" · Excluded")));

    // Only the record whose section is gone can be removed, and only it goes.
    select(matter, QStringLiteral("body"), 0);
    EXPECT_FALSE(matter.remove_entry_button->isEnabled());
    select(matter, QStringLiteral("body"), 1);
    EXPECT_TRUE(matter.remove_entry_button->isEnabled());
    // Refusing comes first, to show that a "No" leaves all three records in place.
    prompts->answers = {QMessageBox::No};
    matter.remove_entry();
    EXPECT_EQ(window.data()["matterSections"].size(), 3u);
    // Selects the row again, so the second attempt does not depend on what the declined prompt did
    // to the selection.
    select(matter, QStringLiteral("body"), 1);
    prompts->answers = {QMessageBox::Yes};
    matter.remove_entry();
    stored.clear();
    for (const Json& record : window.data()["matterSections"]) stored << json_text(record, "id");
    EXPECT_EQ(stored, (QStringList{"section:c2", "section:c1"}));
    // c1 has moved up to index 1, and its earlier exclusion is still there.
    EXPECT_EQ(window.data()["matterSections"][1]["includeInPrint"], Json(false));
}

TEST_F(MatterTest, AddCancelledLeavesNothing) {
    StepWindow& window = open();
    window.book() = small_book();
    MatterManager& matter = manager(window);
    // The editor changes the record in place and its return value says whether to keep it. This
    // one changes the title and then cancels, so the change must not reach the stored array.
    matter.editor = [](Json& record) {
        record["title"] = "Changed";
        return false;
    };
    matter.refresh();
    // A copy, not a reference; otherwise the comparison below would set the array against itself.
    const Json before = window.data()["matterSections"];
    matter.add();
    EXPECT_EQ(window.data()["matterSections"], before);
    // The count also covers refresh() above: filling the lists persists nothing.
    EXPECT_EQ(window.persists, 0);

    matter.editor = [](Json& record) {
        record["title"] = "Notes";
        // The region comes from the editor as well, which is why the new record is looked for in
        // the back list.
        record["region"] = "back";
        return true;
    };
    matter.add();
    const Json& added = window.data()["matterSections"].back();
    EXPECT_TRUE(json_text(added, "id").startsWith(QStringLiteral("edition:matter:")));
    EXPECT_EQ(added["origin"], Json("edition"));
    EXPECT_EQ(matter.lists.at(QStringLiteral("back"))->count(), 1);
}

// A check that ends while the section editor is open rebuilds the lists; the saved edit survives.
TEST_F(MatterTest, EditSurvivesACheckFinishedMeanwhile) {
    StepWindow& window = open();
    window.book() = small_book();
    MatterManager& matter = manager(window);
    // refresh() runs after the record was changed but before the editor returns, so edit_by_id()
    // must not rely on list items or positions it took before the dialog opened.
    matter.editor = [&](Json& record) {
        record["title"] = "Renamed";
        record["reviewed"] = true;
        matter.refresh();  // the preflight result arrives while the dialog is open
        return true;
    };
    ASSERT_TRUE(matter.edit_by_id(QStringLiteral("section:c2")));
    matter.commit();
    const Json& saved = window.data()["matterSections"];
    // Still the two chapters: the rebuild in the middle of the edit has not added the edited
    // record a second time.
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[1]["title"], Json("Renamed"));
    EXPECT_EQ(saved[1]["reviewed"], Json(true));
}

// The start page each body item names: its number, or 0 for "a new page".
std::vector<int> start_pages(QListWidget* list) {
    std::vector<int> pages;
    for (int row = 0; row < list->count(); ++row) {
        // For "One\nChapter · Starts on page 12 · Excluded" rest is "page 12 · Excluded"; mid(5)
        // drops "page " and the first space-separated field gives 12.
        const QString rest = list->item(row)->text().section(QStringLiteral(" · Starts on "), 1);
        pages.push_back(rest.startsWith(QStringLiteral("page ")) ? rest.mid(5).section(QLatin1Char(' '), 0, 0).toInt() : 0);
    }
    return pages;
}

// A drag or an exclusion moves the chapters' pages: the labels give no number while the live
// pages are rebuilt, then the new ones, without losing the selection.
TEST_F(MatterTest, StartPagesFollowAMoveAndAnExclusion) {
    StepWindow& window = open();
    window.book() = small_book(3);
    LivePreview live(window, window.links, window.builder);
    place_live(window, live);
    // The labels take their page numbers from this link, so it is set before the step is built.
    window.links.rendering = [&live] { return live.rendering(); };
    // The test runs no event loop of its own, so the rebuild is done by build() below and the
    // labels can be looked at in between.
    QTimer timer;
    window.on_schedule = [&] { live.schedule(&timer); };
    // Runs one rebuild to its end on the spot: tick() is repeated until it returns true, then
    // finish() gets the builder's outcome.
    const auto build = [&] {
        live.build();
        while (!window.builder->tick()) {
        }
        live.finish(window.builder->failure());
    };
    MatterStep step(window, window.links, &live);
    step.front_screen(new QVBoxLayout(new QWidget(&window)));
    MatterManager& matter = *step.matter_manager;
    matter.refresh();
    build();
    QListWidget* body = matter.lists.at(QStringLiteral("body"));
    const std::vector<int> before = start_pages(body);
    ASSERT_EQ(before.size(), 3u);
    // Above 0, because start_pages() gives 0 for a label without a number.
    ASSERT_GT(before[0], 0);
    ASSERT_LT(before[0], before[1]);
    ASSERT_LT(before[1], before[2]);

    body->model()->moveRow({}, 2, {}, 0);  // Chapter 3 first
    // After a move the old numbers no longer fit the order, so all three go at once.
    EXPECT_EQ(start_pages(body), (std::vector<int>{0, 0, 0}));
    // Chapter 1 is selected before the rebuild, so the check of currentRow() below shows that
    // relabelling keeps the selection.
    select(matter, QStringLiteral("body"), 1);
    build();
    const std::vector<int> moved = start_pages(body);
    EXPECT_TRUE(body->item(0)->text().startsWith(QStringLiteral("Chapter 3\n")));
    EXPECT_EQ(moved[0], before[0]);
    EXPECT_LT(moved[1], moved[2]);
    EXPECT_EQ(body->currentRow(), 1);

    prompts->answers = {QMessageBox::Yes};
    matter.remove();  // Chapter 1, now second
    EXPECT_EQ(start_pages(body), (std::vector<int>{0, 0, 0}));
    build();
    // Chapter 3 keeps its page, the excluded Chapter 1 has no number, and Chapter 2 moves up to
    // the page Chapter 1 had.
    EXPECT_EQ(start_pages(body), (std::vector<int>{moved[0], 0, moved[1]}));
    EXPECT_TRUE(body->item(1)->text().endsWith(QStringLiteral(" · Excluded")));
}

TEST(MatterTools, FirstSaveStoresEveryPage) {
    Json data = {{"frontMatter", Json::array({{{"id", "kept-id"}, {"kind", "Copyright"}, {"enabled", false}}})},
                 {"backMatter", Json::array()},
                 {"frontFields", {{"isbn", "978"}}}};
    // One front page is stored beforehand, and the save completes the set to seven front and three
    // back pages. The stored page keeps its id and takes its place in the fixed order, at index 2.
    store_generated_pages(data, {}, {{"isbn", "978"}, {"dedication", ""}});
    ASSERT_EQ(data["frontMatter"].size(), 7u);
    ASSERT_EQ(data["backMatter"].size(), 3u);
    EXPECT_EQ(data["frontMatter"][2]["id"], Json("kept-id"));
    EXPECT_EQ(data["backMatter"][0]["kind"], Json("Acknowledgments"));
    for (const char* list : {"frontMatter", "backMatter"})
        for (const Json& page : data[list]) {
            EXPECT_EQ(page["enabled"], Json(false));
            EXPECT_EQ(page["fields"]["isbn"], Json("978"));
        }
}

TEST_F(MatterTest, ToolsSaveAllFieldsAndShowTheBioUnstored) {
    StepWindow& window = open();
    window.links.author_bio = [] { return QStringLiteral("Writes about rivers."); };
    MatterStep step(window, window.links, nullptr);
    auto* page = new QWidget(&window);
    step.front_screen(new QVBoxLayout(page));
    step.fill_front();
    EXPECT_EQ(qobject_cast<QPlainTextEdit*>(step.front_fields.at(QStringLiteral("aboutAuthor")))->toPlainText(),
              QStringLiteral("Writes about rivers."));
    // The bio is shown in its field, but showing it stores nothing; it waits for the first save.
    EXPECT_EQ(window.persists, 0);
    EXPECT_FALSE(step.front_empty->isHidden());

    // Ticking a single box saves the whole set: all ten pages and every field as shown, including
    // the bio that was only displayed so far.
    step.front_checks.at(QStringLiteral("Dedication"))->setChecked(true);
    const Json& data = window.data();
    ASSERT_EQ(data["frontMatter"].size(), 7u);
    ASSERT_EQ(data["backMatter"].size(), 3u);
    EXPECT_EQ(data["frontMatter"][3]["enabled"], Json(true));
    EXPECT_EQ(data["frontFields"]["edition"], Json("First Edition"));
    EXPECT_EQ(data["frontFields"]["aboutAuthor"], Json("Writes about rivers."));
    const QStringList keys = {"halfTitleFont", "titleFont", "authorFont", "imprint", "year", "holder", "isbn", "edition",
                              "website", "dedication", "epigraph", "alsoBy", "custom", "acknowledgments", "aboutAuthor",
                              "authorNote"};
    // A back page carries the full set of fields, front ones such as isbn included.
    for (const QString& key : keys) EXPECT_TRUE(data["backMatter"][2]["fields"].contains(to_std(key))) << key.toStdString();
    EXPECT_TRUE(step.front_empty->isHidden());
}

}  // namespace
}  // namespace evrelle::format_workspace
