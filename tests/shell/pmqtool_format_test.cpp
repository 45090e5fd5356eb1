// `pmqtool edit`'s formatting commands and its state record, and `pmqtool marks`, run from outside.
#include "shell_fixture.h"

#include "common/json.h"
#include "editor/core/formatting_marks.h"
#include "fixtures/paragraph_records.h"
#include "layout/book_layout.h"
#include "model/mapping/document.h"
#include "model/storage/package.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTextDocument>

namespace evrelle::testing {
namespace {

// The status of -1 stands for a tool that did not start or finish. It differs from the codes 0, 1
// and 2 that the tests expect, so such a run cannot pass for an ordinary result.
struct ToolRun {
    int status = -1;
    QByteArray output;
};

ToolRun pmqtool(const QStringList& args) {
    QProcess process;
    process.start(QCoreApplication::applicationDirPath() + "/pmqtool", args);
    // False both when the program cannot be started and when it is still running after 60 seconds.
    // The default ToolRun is returned for either.
    if (!process.waitForFinished(60000)) return {};
    return {process.exitCode(), process.readAllStandardOutput()};
}

class PmqtoolFormatTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // The base set-up has to come first, since file() below belongs to it. The skip leaves
        // SetUp() at once and the test body does not run.
        if (!QFileInfo::exists(QCoreApplication::applicationDirPath() + "/pmqtool")) GTEST_SKIP() << "pmqtool not built";
        project = make_record(0);
        project.blocks.push_back(paragraph_block(QStringLiteral("Alpha beta\tgamma")));
        // The page break gives the project its second page, which the marks test counts on.
        project.blocks.push_back(paragraph_block(QStringLiteral("Second"), Json{{"pageBreakBefore", true}}));
        record = file("in.json");
        write_bytes(record, QByteArray::fromStdString(model::record_to_json(project).dump()));
    }

    // Each call reads the same in.json and overwrites out.json, so commands do not add up from one
    // call to the next. Output that cannot be parsed becomes a null Json, and the caller's
    // comparison then fails.
    Json edited(const QStringList& args) {
        QStringList all{"edit", record, file("out.json")};
        all += args;
        const ToolRun run = pmqtool(all);
        EXPECT_EQ(run.status, 0) << args.join(' ').toStdString();
        return parse_json(read_bytes(file("out.json")).toStdString(), model::RECORD_JSON_DEPTH).value_or(Json());
    }

    model::ProjectRecord project;
    QString record;
};

TEST_F(PmqtoolFormatTest, EditCommandsFormatAndStateReportsInOrder) {
    // A selection is written block.offset:block.offset, counted from 0. "0.0:0.5" covers "Alpha",
    // so the first run is split and the rest of the paragraph becomes run 1, which is not bold.
    const Json bold = edited({"--select", "0.0:0.5", "format", "bold"});
    EXPECT_EQ(bold["blocks"][0]["runs"][0]["bold"], true);
    EXPECT_EQ(bold["blocks"][0]["runs"][1]["bold"], false);
    EXPECT_EQ(edited({"--select", "0.0:0.5", "format", "color", "#aa0000"})["blocks"][0]["runs"][0]["color"], "#aa0000");
    // The selection ends inside the second paragraph, so the size must reach that paragraph's
    // first run as well.
    EXPECT_EQ(edited({"--select", "0.0:1.2", "format", "size", "14"})["blocks"][1]["runs"][0]["size"], 14.0);
    EXPECT_EQ(edited({"--select", "0.0:0.5", "size-step", "-1"})["blocks"][0]["runs"][0]["size"], 11.0);
    EXPECT_EQ(edited({"indent", "1"})["blocks"][0]["paragraph"]["left"], 720);
    EXPECT_EQ(edited({"align", "right"})["blocks"][0]["paragraph"]["alignment"], 2);
    // The two exit codes differ in kind: 1 for a well-formed command with a value that is not
    // accepted, 2 for a command with too many arguments.
    EXPECT_EQ(pmqtool({"edit", record, file("out.json"), "align", "middle"}).status, 1);
    EXPECT_EQ(pmqtool({"edit", record, file("out.json"), "format", "bold", "x", "y"}).status, 2);

    // Writes out.json afresh, because the next command reads it as its input. There the selection
    // 0.0:0.10 covers "Alpha beta", half bold and half not, and the state reports "mixed".
    edited({"--select", "0.0:0.5", "format", "bold"});
    ASSERT_EQ(pmqtool({"edit", file("out.json"), file("state.json"), "--select", "0.0:0.10", "state"}).status, 0);
    EXPECT_EQ(read_bytes(file("state.json")),
              R"({"font":"EB Garamond","size":12.0,"bold":"mixed","italic":false,"underline":false,"strike":false,)"
              R"("vertical":null,"color":null,"highlight":null,"code":false,"style":"normal","alignment":1,"list":null})");
}

TEST_F(PmqtoolFormatTest, CleanupPrintsItsChangesAndCleansTheSelectionOrTheWhole) {
    // Three space changes are waiting: the double space and the trailing space in the first
    // paragraph, and the triple space in the third. The empty paragraph between them counts as a
    // fourth change only with --blanks.
    project.blocks = Json::array({paragraph_block(QStringLiteral("Two  words ")), paragraph_block(QString()),
                                  paragraph_block(QStringLiteral("Three   more"))});
    write_bytes(record, QByteArray::fromStdString(model::record_to_json(project).dump()));
    const auto texts = [&](const QStringList& args, const QByteArray& printed) {
        QStringList all{"edit", record, file("out.json")};
        const ToolRun run = pmqtool(all + args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output.trimmed(), printed) << args.join(' ').toStdString();
        const Json out = parse_json(read_bytes(file("out.json")).toStdString(), model::RECORD_JSON_DEPTH).value_or(Json());
        QStringList found;
        for (const Json& block : out.value("blocks", Json::array())) {
            // An empty paragraph may have no runs and is listed as an empty string, so blank
            // paragraphs stay visible in the result. Reading the first run is enough, as these
            // paragraphs have one format throughout.
            const Json runs = block.value("runs", Json::array());
            found << (runs.empty() ? QString() : json_text(runs[0], "text"));
        }
        return found;
    };
    EXPECT_EQ(texts({"cleanup"}, "3"), (QStringList{"Two words", "", "Three more"}));
    EXPECT_EQ(texts({"cleanup", "--blanks"}, "4"), (QStringList{"Two words", "Three more"}));
    EXPECT_EQ(texts({"cleanup", "--blanks", "--no-spaces"}, "1"), (QStringList{"Two  words ", "Three   more"}));
    // The selection ends after "Two  w". It takes in the double space but not the trailing one, so
    // one change is printed and the space after "words" stays.
    EXPECT_EQ(texts({"--select", "0.0:0.6", "cleanup"}, "1"), (QStringList{"Two words ", "", "Three   more"}));
}

TEST_F(PmqtoolFormatTest, MarksListsThePageAsTheEditorDrawsIt) {
    const QString package = file("marks.pmq");
    model::safe_save(package, project);
    // The same project is laid out in this process, and the tool's list must match it mark by
    // mark, in the same order.
    QTextDocument document;
    model::populate(document, project);
    layout::BookLayout book(document, project);
    ASSERT_EQ(book.pages(), 2);
    for (int page = 0; page < 2; ++page) {
        const ToolRun run = pmqtool({"marks", package, QString::number(page)});
        ASSERT_EQ(run.status, 0);
        const Json listed = parse_json(run.output.toStdString()).value_or(Json());
        const auto marks = editor::formatting_marks::items(book, page);
        // Sizes are compared first and end the test if they differ, since the loop indexes both
        // lists with the same number.
        ASSERT_EQ(listed.size(), marks.size()) << page;
        for (size_t i = 0; i < marks.size(); ++i) {
            EXPECT_EQ(listed[i]["text"], to_std(marks[i].text));
            EXPECT_DOUBLE_EQ(listed[i]["x"].get<double>(), marks[i].point.x());
            EXPECT_DOUBLE_EQ(listed[i]["y"].get<double>(), marks[i].point.y());
            EXPECT_DOUBLE_EQ(listed[i]["size"].get<double>(), marks[i].size);
        }
    }
    // Pages are counted from 0, so page 2 is just past the end of a two-page book.
    EXPECT_EQ(pmqtool({"marks", package, "2"}).status, 1);
}

}  // namespace
}  // namespace evrelle::testing
