// Adding, changing and removing a link: what Insert › Link… starts from, each change one undo
// step, and the places a link can go to.
#include "core_fixture.h"

#include "editor/core/link_commands.h"
#include "editor/core/paste_records.h"
#include "model/mapping/document.h"
#include "model/record/links.h"

namespace evrelle::editor::testing {
namespace {

// The text of each linked stretch with its link, in document order.
std::vector<std::pair<QString, QString>> links_of(const QTextDocument& document, const model::ProjectRecord& previous) {
    // Formatting can split one link over several runs, so a run whose target equals that of the
    // last entry is appended to it: "the " and the bold "manual" with one target come back as the
    // single entry "the manual". Runs without a link add nothing.
    std::vector<std::pair<QString, QString>> result;
    for (const Json& block : model::capture(document, previous).blocks)
        for (const Json& run : block["runs"]) {
            const std::optional<QString> link = model::links::of_run(run);
            if (!link) continue;
            if (!result.empty() && result.back().second == *link) result.back().first += json_text(run, "text");
            else result.emplace_back(json_text(run, "text"), *link);
        }
    return result;
}

// The first paragraph reads "Read the manual now." in three runs, with "manual" bold, and the
// third is a heading. The record is edited before it is installed and then stays as the picture of
// the starting state: tests take block ids from it, and links() hands it to capture as the
// previous record.
class LinkCommands : public CoreTest {
protected:
    model::ProjectRecord project = make_record(3, 6);
    void SetUp() override {
        CoreTest::SetUp();
        project.blocks[0]["runs"] = Json::array({Json{{"text", "Read the "}}, Json{{"text", "manual"}, {"bold", true}},
                                                 Json{{"text", " now."}}});
        project.blocks[2]["paragraph"]["style"] = "Heading 1";
        project.blocks[2]["paragraph"]["styleId"] = "heading1";
        install(project);
    }
    // The anchor goes to from and the caret to to. Positions count from the start of the document,
    // so in the first paragraph they equal offsets in its text.
    void select(int from, int to) {
        cursor().setPosition(from);
        cursor().setPosition(to, QTextCursor::KeepAnchor);
    }
    std::vector<std::pair<QString, QString>> links() const { return links_of(document(), project); }
};

// The steps run in order on one document, each starting from what the one before left. Every act
// calls apply_link once, so the loop at the end can expect one undo per step.
TEST_F(LinkCommands, AddChangeAndRemoveEachOneUndoStep) {
    const QString web = QStringLiteral("https://example.org/manual");
    const QString heading = model::links::to_block(json_text(project.blocks[2], "id"));
    using Links = std::vector<std::pair<QString, QString>>;
    struct Step {
        const char* name;
        std::function<void()> act;
        Links after;
    };
    const Step steps[] = {
        {"a selection across runs becomes one link, its formatting kept",
         [&] {
             select(5, 15);  // "the manual"
             const LinkEdit edit = link_edit(*core);
             EXPECT_EQ(edit.text, "the manual");
             EXPECT_EQ(edit.link, "");
             EXPECT_TRUE(apply_link(*core, edit, edit.text, web));
             // The link starts in the middle of the first run and splits it: "Read ", "the ",
             // "manual", " now.". The bold word is therefore run 2 now.
             EXPECT_EQ(model::capture(document(), project).blocks[0]["runs"][2]["bold"], true);
         },
         {{"the manual", web}}},
        {"the caret inside it finds the whole link; new text and target replace both",
         [&] {
             // Nothing is selected, so 5 and 15 come from the extent of the link around the caret,
             // across both of its runs.
             cursor().setPosition(6);
             const LinkEdit edit = link_edit(*core);
             EXPECT_EQ(edit.from, 5);
             EXPECT_EQ(edit.to, 15);
             EXPECT_EQ(edit.link, web);
             EXPECT_TRUE(apply_link(*core, edit, QStringLiteral("the guide"), heading));
         },
         {{"the guide", heading}}},
        {"removing leaves the text",
         [&] {
             // Position 5 is the leading edge of the link, and the edit must find the link from
             // there too. The empty target is what asks for removal.
             cursor().setPosition(5);
             EXPECT_TRUE(apply_link(*core, link_edit(*core), QStringLiteral("the guide"), QString()));
         },
         {}},
        {"at a caret outside any link, the text is inserted linked",
         [&] {
             cursor().setPosition(0);
             const LinkEdit edit = link_edit(*core);
             // An empty range leaves nothing to replace, so "Home" is inserted at position 0.
             EXPECT_EQ(edit.from, edit.to);
             EXPECT_TRUE(apply_link(*core, edit, QStringLiteral("Home"), QStringLiteral("mailto:a@example.org")));
         },
         {{"Home", "mailto:a@example.org"}}},
    };
    // texts[n] is the text before step n; the starting text is entry 0.
    std::vector<QString> texts{text()};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(links(), step.after);
        texts.push_back(text());
    }
    // Undo walks back one step at a time, text and links alike.
    for (size_t n = std::size(steps); n-- > 0;) {
        // n takes 3, 2, 1, 0: the condition compares before it decrements, so the unsigned index
        // is not used after wrapping. With step n undone, the links must be those step n - 1 left,
        // or none when n is 0.
        core->undo();
        EXPECT_EQ(text(), texts[n]) << n;
        EXPECT_EQ(links(), n == 0 ? Links{} : steps[n - 1].after) << n;
    }
}

TEST_F(LinkCommands, NothingHappensReadOnlyOrWithoutText) {
    cursor().setPosition(3);
    // At a caret in plain text, an empty text leaves nothing that could carry the link.
    EXPECT_FALSE(apply_link(*core, link_edit(*core), QString(), QStringLiteral("https://example.org")));
    select(0, 4);
    // The selection, text and target would do for a link, so the refusal comes from the read-only
    // state alone.
    core->set_read_only(true);
    EXPECT_FALSE(apply_link(*core, link_edit(*core), QStringLiteral("Read"), QStringLiteral("https://example.org")));
    EXPECT_TRUE(links().empty());
}

TEST_F(LinkCommands, PlacesAreHeadingsAndTheParagraphsLinksGoTo) {
    const QString heading_id = json_text(project.blocks[2], "id");
    const QString plain_id = json_text(project.blocks[1], "id");
    ASSERT_EQ(link_places(document()).size(), 1u);
    EXPECT_EQ(link_places(document())[0].block_id, heading_id);
    select(0, 4);
    // The second paragraph is no heading; it becomes a place only because a link now goes to it.
    apply_link(*core, link_edit(*core), QStringLiteral("Read"), model::links::to_block(plain_id));
    const std::vector<LinkPlace> places = link_places(document());
    ASSERT_EQ(places.size(), 2u);
    // Places come in document order: the linked paragraph is block 1, the heading block 2.
    EXPECT_EQ(places[0].block_id, plain_id);
    EXPECT_EQ(places[1].block_id, heading_id);
    // Following goes to the place's paragraph.
    EXPECT_TRUE(go_to_block(*core, heading_id));
    EXPECT_EQ(cursor().position(), block(2).position());
    // No paragraph has this id, so there is nowhere to go.
    EXPECT_FALSE(go_to_block(*core, QStringLiteral("0b7c4f0e-3f1d-4f7e-8a55-2c3b9d2e6a10")));
}

// Pasted or inserted paragraphs get new ids; links among them follow, links elsewhere stay.
TEST(LinkIdentities, LinksAmongRenewedRecordsFollowTheirNewIds) {
    Json records = Json::array({{{"id", "a"}, {"runs", Json::array({{{"text", "Heading"}}})}},
                                {{"id", "b"},
                                 {"runs", Json::array({{{"text", "in"}, {"link", "#a"}}, {{"text", "out"}, {"link", "#z"}},
                                                       {{"text", "web"}, {"link", "https://example.org/"}}})}}});
    renew_identities(records);
    // Without a new id here the next check would prove nothing, since "#a" would match without
    // being rewritten.
    ASSERT_NE(records[0]["id"], "a");
    EXPECT_EQ(records[1]["runs"][0]["link"], "#" + records[0]["id"].get<std::string>());
    EXPECT_EQ(records[1]["runs"][1]["link"], "#z");
    EXPECT_EQ(records[1]["runs"][2]["link"], "https://example.org/");
}

}  // namespace
}  // namespace evrelle::editor::testing
