// Merged files put into the open manuscript: where the paragraphs land, which paragraph keeps which
// format and id, refused places, one undo step that gives the text back exactly, and the same
// document whether the files go in at once or a stretch at a time.
#include "core_fixture.h"

#include "editor/core/merge_commands.h"
#include "model/mapping/document.h"

#include <QBuffer>
#include <QImage>
#include <QTextList>
#include <QTextTable>
#include <limits>

namespace evrelle::editor::testing {
namespace {

class MergeCommandsTest : public CoreTest {
protected:
    // Two merged files: "One" (centred, with a boundary) and "Two" after it, and a picture.
    model::ProjectRecord incoming() {
        model::ProjectRecord project = model::new_project();
        Json first = paragraph_block("One", {{"alignment", 4}});
        first["importBoundary"] = {{"id", to_std(uid())}, {"filename", "one.docx"}, {"position", 1}, {"imported", "x"}};
        Json second = paragraph_block("Two");
        second["importBoundary"] = {{"id", to_std(uid())}, {"filename", "two.docx"}, {"position", 2}, {"imported", "x"}};
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        picture = to_std(uid());
        project.extra.set("images/" + picture, png);
        second["runs"].push_back({{"image", {{"id", picture}, {"width", 300}, {"height", 300}}}});
        project.blocks = Json::array({first, second});
        return project;
    }
    model::ProjectRecord captured() const { return model::capture(document(), core->project()); }
    QStringList texts() const {
        QStringList list;
        for (QTextBlock b = document().begin(); b.isValid(); b = b.next()) list << b.text().remove(QChar::ObjectReplacementCharacter);
        return list;
    }
    std::string picture;
};

TEST_F(MergeCommandsTest, ParagraphsLandWholeAtAParagraphStartOrTheEnd) {
    struct Case {
        const char* what;
        QStringList before;
        int at;  // -1: the end
        QStringList after;
    };
    const Case cases[] = {
        {"an empty manuscript", {}, 0, {"One", "Two"}},
        {"the end", {"Old", "Text"}, -1, {"Old", "Text", "One", "Two"}},
        {"the beginning", {"Old", "Text"}, 0, {"One", "Two", "Old", "Text"}},
        {"before a heading", {"Intro", "Chapter"}, 6, {"Intro", "One", "Two", "Chapter"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        model::ProjectRecord before = evrelle::testing::manuscript_of(c.before);
        if (c.before.contains("Chapter"))
            before.blocks[1]["paragraph"] = Json{{"style", "Heading 1"}, {"styleId", "heading1"}};
        install(before);
        const model::ProjectRecord old = captured();
        const int at = c.at < 0 ? document().characterCount() - 1 : c.at;
        const model::ProjectRecord merged = incoming();
        ASSERT_TRUE(core->merges().insert_project(merged, at));
        EXPECT_EQ(texts(), c.after);
        EXPECT_EQ(cursor().position(), at);

        const model::ProjectRecord now = captured();
        const int first = int(c.after.indexOf("One"));
        const Json& one = now.blocks[first];
        EXPECT_EQ(one["id"], merged.blocks[0]["id"]);
        EXPECT_EQ(one["importBoundary"], merged.blocks[0]["importBoundary"]);
        EXPECT_EQ(one["paragraph"]["alignment"], 4);
        EXPECT_EQ(now.blocks[first + 1]["importBoundary"], merged.blocks[1]["importBoundary"]);
        EXPECT_TRUE(core->project().extra.contains("images/" + picture));
        // Every paragraph that was there keeps its id and style.
        for (const Json& block : old.blocks) {
            if (block["runs"].empty()) continue;
            const auto kept = std::find_if(now.blocks.begin(), now.blocks.end(), [&](const Json& b) { return b["id"] == block["id"]; });
            ASSERT_NE(kept, now.blocks.end());
            EXPECT_EQ((*kept)["runs"], block["runs"]);
            EXPECT_EQ(json_member((*kept)["paragraph"], "styleId", null_json()), json_member(block["paragraph"], "styleId", null_json()));
        }

        core->undo();
        EXPECT_EQ(document().toPlainText(), c.before.join(QLatin1Char('\n')));
        const model::ProjectRecord undone = captured();
        EXPECT_EQ(undone.blocks.size(), std::max<size_t>(1, old.blocks.size()));
        for (size_t i = 0; i < old.blocks.size(); ++i) {
            EXPECT_EQ(undone.blocks[i]["id"], old.blocks[i]["id"]);
            EXPECT_EQ(undone.blocks[i]["paragraph"], old.blocks[i]["paragraph"]);
        }
    }
}

// Files whose lists run across other paragraphs and whose table sits between paragraphs: copied a
// stretch at a time, they must keep one list per list and one table, as one copy of the whole does.
model::ProjectRecord lists_and_a_table(const model::ProjectRecord& base) {
    model::ProjectRecord project = base;
    const Json numbered = {{"id", to_std(uid())}, {"level", 0}, {"style", "number"}, {"numberFormat", "decimal"}};
    const Json bullets = {{"id", to_std(uid())}, {"level", 0}, {"style", "bullet"}};
    const Json single = {{"id", to_std(uid())}, {"level", 1}, {"style", "bullet"}};
    Json blocks = Json::array({base.blocks[0]});
    for (const char* text : {"a1", "a2"}) {
        blocks.push_back(paragraph_block(QString::fromLatin1(text)));
        blocks.back()["list"] = numbered;
    }
    blocks.push_back(paragraph_block("plain"));
    for (const char* text : {"b1", "between", "b2"}) {
        blocks.push_back(paragraph_block(QString::fromLatin1(text)));
        if (text[0] == 'b' && text[1] != 'e') blocks.back()["list"] = bullets;
    }
    blocks.push_back(paragraph_block("before the table"));
    for (const Json& cell : evrelle::testing::table_blocks({{"rows", 2}, {"columns", 2}})) blocks.push_back(cell);
    blocks.push_back(paragraph_block("after the table"));
    blocks.push_back(base.blocks[1]);
    blocks.push_back(paragraph_block("last"));
    blocks.back()["list"] = single;
    project.blocks = std::move(blocks);
    project.manifest["schemaVersion"] = 2;
    return project;
}

// What a reader sees of each paragraph: its text, its place in its list (the list named by its
// first paragraph) and the table it sits in (named by its start).
QStringList shape(const QTextDocument& document) {
    QStringList rows;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QString row = block.text();
        if (const QTextList* list = block.textList())
            row += QStringLiteral(" list@%1 #%2/%3").arg(list->item(0).blockNumber()).arg(list->itemNumber(block)).arg(list->count());
        if (const QTextTable* table = QTextCursor(block).currentTable())
            row += QStringLiteral(" table@%1 %2x%3").arg(table->firstPosition()).arg(table->rows()).arg(table->columns());
        rows << row;
    }
    return rows;
}

// The captured blocks without the stamps a capture gives the paragraphs it meets for the first time.
Json unstamped(model::ProjectRecord record) {
    for (Json& block : record.blocks) {
        for (const char* stamp : {"created", "modified", "revisionId"}) block.erase(stamp);
    }
    return record.blocks;
}

TEST_F(MergeCommandsTest, AStretchAtATimeMakesTheDocumentOneCopyMakesInOneUndoStep) {
    const model::ProjectRecord merged = lists_and_a_table(incoming());
    model::ProjectRecord before = evrelle::testing::manuscript_of({"Intro", "Chapter"});
    before.blocks[1]["paragraph"] = Json{{"style", "Heading 1"}, {"styleId", "heading1"}};
    for (const int place : {0, 6, -1}) {
        SCOPED_TRACE(place);
        install(before);
        const int at = place < 0 ? document().characterCount() - 1 : place;
        ASSERT_TRUE(core->merges().insert_project(merged, at, {}, std::numeric_limits<double>::infinity()));
        const QStringList at_once = shape(document());
        const Json at_once_blocks = unstamped(captured());

        install(before);
        int preparing = 0, inserting = 0;
        // The shortest stretches there are: every place a stretch may end is used.
        ASSERT_TRUE(core->merges().insert_project(
            merged, at,
            [&](MergeCommands::Stage stage, const std::function<bool()>& step) {
                do ++(stage == MergeCommands::Stage::preparing ? preparing : inserting);
                while (!step());
            },
            0));
        EXPECT_GE(inserting, 5);
        EXPECT_EQ(shape(document()), at_once);
        EXPECT_EQ(unstamped(captured()), at_once_blocks);
        EXPECT_EQ(cursor().position(), at);

        core->undo();
        EXPECT_EQ(text(), "Intro\nChapter");
        EXPECT_FALSE(document().isUndoAvailable());
    }
}

TEST_F(MergeCommandsTest, RefusesPlacesInsideParagraphsTablesAndReadOnlyManuscripts) {
    model::ProjectRecord project = evrelle::testing::manuscript_of({"Before"});
    project.manifest["schemaVersion"] = 2;
    for (Json& cell : evrelle::testing::table_blocks({{"rows", 1}, {"columns", 2}})) project.blocks.push_back(cell);
    project.blocks.push_back(paragraph_block("After"));
    install(project);
    const QString text = document().toPlainText();
    const int cell = document().findBlockByNumber(1).position();
    for (int at : {3, cell, -1, document().characterCount()}) {
        SCOPED_TRACE(at);
        EXPECT_FALSE(core->merges().insert_project(incoming(), at));
    }
    core->set_read_only(true);
    EXPECT_FALSE(core->merges().insert_project(incoming(), 0));
    EXPECT_EQ(document().toPlainText(), text);
    EXPECT_FALSE(core->project().extra.contains("images/" + picture));
}

}  // namespace
}  // namespace evrelle::editor::testing
