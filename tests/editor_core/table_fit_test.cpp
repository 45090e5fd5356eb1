// Tables edited in the editor follow their content as a manuscript's tables do when it opens: a
// table made with Insert Table and typed into, a pasted table, a new column; the record keeps the
// widths it gave, widths the author set stay, and each fit undoes with the edit that caused it.
#include "core_fixture.h"

#include "editor/core/clipboard_commands.h"
#include "editor/core/merge_commands.h"
#include "editor/core/table_edits.h"
#include "editor/core/typing_commands.h"
#include "model/mapping/tables.h"

#include <QMimeData>
#include <QTextTable>
#include <limits>

namespace evrelle::editor::testing {
namespace {

class TableFitTest : public CoreTest {
protected:
    QTextTable* only_table() const {
        const std::vector<QTextTable*> found = model::tables(document());
        return found.size() == 1 ? found.front() : nullptr;
    }
    std::vector<double> shown_widths() const {
        std::vector<double> found;
        for (const QTextLength& length : only_table()->format().columnWidthConstraints()) found.push_back(length.rawValue());
        return found;
    }
    std::vector<double> record_widths() const {
        std::vector<double> found;
        const Json described = model::describe(*only_table());
        for (const Json& width : described["widths"]) found.push_back(width[1].get<double>());
        return found;
    }
    void type_in(int row, int column, const QString& text) {
        core->set_cursor(only_table()->cellAt(row, column).firstCursorPosition());
        for (const QChar c : text) {
            core->typing().insert_typing_text(QString(c));
            core->cursor_updated();
        }
    }
    // Waits, within a bound, for the fit that follows a pause in typing.
    bool fitted_after_pause() {
        return wait_until([&] { return shown_widths()[1] > shown_widths()[0] + 10; });
    }
};

TEST_F(TableFitTest, InsertTableThenTypingGivesContentWidthsAfterAPauseAsPartOfTheTypingStep) {
    install(make_record(2, 5));
    core->set_cursor(QTextCursor(block(1)));
    ASSERT_TRUE(core->table_edits().insert(3, 2));
    EXPECT_NEAR(shown_widths()[0], 50, 0.01) << "empty columns stay alike";

    type_in(0, 0, QStringLiteral("Id"));
    type_in(0, 1, QStringLiteral("A sentence long enough to need most of the page's width"));
    // Typing goes on unmeasured; the widths follow once it pauses.
    EXPECT_NEAR(shown_widths()[0], 50, 0.01);
    ASSERT_TRUE(fitted_after_pause()) << shown_widths()[0] << " / " << shown_widths()[1];
    EXPECT_NEAR(shown_widths()[0] + shown_widths()[1], 100, 0.01);
    // The record still gives the widths Insert Table gave.
    EXPECT_EQ(record_widths(), (std::vector<double>{50, 50}));

    // One Undo takes the typing and its widths back together, and leaves the new table.
    core->undo();
    ASSERT_NE(only_table(), nullptr);
    EXPECT_TRUE(only_table()->cellAt(0, 0).firstCursorPosition().block().text().isEmpty());
    EXPECT_TRUE(only_table()->cellAt(0, 1).firstCursorPosition().block().text().isEmpty());
    EXPECT_NEAR(shown_widths()[0], 50, 0.01);
}

TEST_F(TableFitTest, ANewCommandFitsTheTablesTypedIntoFirstAndWidthsTheAuthorSetStay) {
    install(make_record(2, 5));
    core->set_cursor(QTextCursor(block(1)));
    ASSERT_TRUE(core->table_edits().insert(2, 2));
    type_in(0, 1, QStringLiteral("A sentence long enough to need most of the page's width"));
    // A column added at once: the typing is fitted before the command, and the new column joins
    // the record's alike widths, so the table is fitted again with three columns.
    core->set_cursor(only_table()->cellAt(0, 1).firstCursorPosition());
    ASSERT_TRUE(core->table_edits().command(QStringLiteral("right")));
    ASSERT_EQ(shown_widths().size(), 3u);
    EXPECT_GT(shown_widths()[1], shown_widths()[0] + 10);
    EXPECT_NEAR(shown_widths()[0], shown_widths()[2], 0.01);
    EXPECT_NEAR(record_widths()[0], 100.0 / 3, 0.01);

    // Widths of her own are hers: typing no longer moves them.
    TableEdits::Properties shown = *core->table_edits().properties();
    TableEdits::Properties chosen = shown;
    chosen.weights = QStringLiteral("3, 1, 1");
    ASSERT_TRUE(core->table_edits().apply_properties(shown, chosen));
    const std::vector<double> hers = shown_widths();
    EXPECT_NEAR(hers[0], 60, 0.01);
    type_in(0, 2, QStringLiteral("Another sentence that would ask for a wide column of its own"));
    core->end_typing_undo_group();
    EXPECT_EQ(shown_widths(), hers);
    EXPECT_EQ(record_widths(), hers);
}

TEST_F(TableFitTest, APastedTableWithAlikeColumnsIsFittedWithThePaste) {
    install(make_record(2, 5));
    core->set_cursor(QTextCursor(block(1)));
    QMimeData data;
    data.setHtml(QStringLiteral("<table><tr><td width=\"50%\">Id</td>"
                                "<td width=\"50%\">A sentence long enough to need most of the page's width</td></tr></table>"));
    core->clipboard().paste(&data);
    ASSERT_NE(only_table(), nullptr);
    EXPECT_GT(shown_widths()[1], shown_widths()[0] + 10);
    document().undo();
    EXPECT_EQ(only_table(), nullptr) << "the paste and its widths are one step";
}

TEST_F(TableFitTest, TablesOfAddedFilesAreFittedInTheBookAndTheRecordKeepsTheirWidths) {
    // A table whose content asks for unequal columns, and one whose fitted widths are its own.
    struct Case {
        const char* name;
        QString second_cell;
        bool fitted;
    };
    for (const Case& c : {Case{"unequal content", QStringLiteral("A sentence long enough to need most of the page's width"), true},
                          Case{"equal content", QStringLiteral("r0c0"), false}}) {
        SCOPED_TRACE(c.name);
        install(make_record(2, 5));
        model::ProjectRecord incoming = evrelle::testing::table_record({{"rows", 1}, {"columns", 2}, {"widths", {{2, 50}, {2, 50}}}});
        Json& cell = incoming.blocks[2];
        ASSERT_EQ(cell["tableCell"]["column"], 1);
        cell["runs"][0]["text"] = to_std(c.second_cell);
        ASSERT_TRUE(core->merges().insert_project(incoming, document().characterCount() - 1, {},
                                                  std::numeric_limits<double>::infinity()));
        ASSERT_NE(only_table(), nullptr);
        if (c.fitted)
            EXPECT_GT(shown_widths()[1], shown_widths()[0] + 10);
        else
            EXPECT_NEAR(shown_widths()[1], shown_widths()[0], 0.5);
        EXPECT_EQ(record_widths(), std::vector<double>({50, 50}));
        document().undo();
        EXPECT_EQ(only_table(), nullptr) << "the files and their widths are one step";
    }
}

}  // namespace
}  // namespace evrelle::editor::testing
