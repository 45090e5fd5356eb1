// Prepare Manuscript on a live session: the standard body formatting in one undoable step, kept
// with a protective snapshot, and a checkpoint of the manuscript as it was.
#include "editor/core/editing_core.h"
#include "common/workers.h"
#include "model/mapping/record_snapshot.h"
#include "shell_fixture.h"

#include "fixtures/manuscript.h"
#include "model/storage/recovery_store.h"
#include "model/storage/snapshots.h"
#include "publishing/book.h"
#include "publishing/preparation/preparation.h"
#include "shell/main_window.h"

#include <QDir>
#include <QFile>
#include <QProgressDialog>
#include <QTextDocument>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>

namespace evrelle::testing {
namespace {

// Each call makes a new id, so a test keeps the block it built in order to find it again. The
// "paragraph" key is left out when there are no properties, and readers need a default for it.
Json block(const Json& runs, const Json& paragraph = Json::object()) {
    Json b = {{"id", uid().toStdString()}, {"type", "paragraph"}, {"runs", runs}};
    if (!paragraph.empty()) b["paragraph"] = paragraph;
    return b;
}

// "italic" is written only when true, so an upright run has no such key.
Json run(const char* text, const char* font, double size, bool italic = false) {
    Json r = {{"text", text}, {"font", font}, {"size", size}};
    if (italic) r["italic"] = true;
    return r;
}

// The heading is always block 0 and the body follows it. The main font is set both in the settings
// and on the heading, because preparation tells special fonts apart by comparing with the main
// one.
model::ProjectRecord manuscript(const char* main_font, const std::vector<Json>& body) {
    model::ProjectRecord project = model::new_project(QStringLiteral("book"));
    project.settings["font"] = main_font;
    project.blocks = Json::array({block(Json::array({run("Chapter One", main_font, 20)}), {{"styleId", "heading1"}})});
    for (const Json& b : body) project.blocks.push_back(b);
    return project;
}

// Looks up by id, so a block is found after its text format has changed. The pointer leads into
// the given project, which must outlive it. The result is null when no block has that id.
const Json* find_block(const model::ProjectRecord& project, const Json& wanted) {
    for (const Json& b : project.blocks)
        if (b["id"] == wanted["id"]) return &b;
    return nullptr;
}

class Preparation : public ShellTest {
protected:
    shell::DocumentSession& open(const model::ProjectRecord& project) {
        shell::DocumentSession& session = *make_window().active_session();
        session.install_project(project, file("book.pmq"));
        return session;
    }
};

TEST_F(Preparation, BodyParagraphsTakeTheStandardFormatInOneUndoableStep) {
    // These values differ from the standard format where it has a say: alignment 4 becomes 1, the
    // indent 720 becomes 432 and the exact spacing gives way to 120. keepNext is there to show
    // that an unrelated property survives.
    const Json centred = {{"alignment", 4}, {"firstLine", 720}, {"left", 0}, {"lineSpacingExact", 300}, {"keepNext", true}};
    struct Case {
        const char* main_font;
        const char* passage_font;
        const char* expected_font;
    };
    // A passage font that differs from the main font is a special font and stays; the main font
    // never is one.
    for (const Case& c : {Case{"Lora", "Lora", "EB Garamond"}, Case{"EB Garamond", "Inter", "Inter"}}) {
        // The italic word in the middle keeps the passage in three runs, so the test can see that
        // a new font and size do not flatten the emphasis.
        const Json prose = block(Json::array({run("It was ", c.passage_font, 14), run("late", c.passage_font, 14, true),
                                                  run(" again.", c.passage_font, 14)}),
                                 centred);
        shell::DocumentSession& session = open(manuscript(c.main_font, {prose}));
        // Taken from the session and not from the input, so that both sides of the later
        // comparison have passed through the same capture.
        const model::ProjectRecord before = session.snapshot().record();

        // The result is the number of paragraphs changed. The heading is not counted.
        EXPECT_EQ(publishing::apply_to_manuscript(session), 1) << c.passage_font;
        const model::ProjectRecord after = session.snapshot().record();
        const Json& changed = *find_block(after, prose);
        const Json& paragraph = changed["paragraph"];
        EXPECT_EQ(paragraph["alignment"], 1);
        EXPECT_EQ(paragraph["firstLine"], 432);
        EXPECT_EQ(paragraph["lineSpacing"], 120);
        EXPECT_FALSE(paragraph.contains("lineSpacingExact"));
        EXPECT_EQ(paragraph.value("keepNext", false), true) << "other paragraph properties stay";
        ASSERT_EQ(changed["runs"].size(), 3u);
        for (const Json& r : changed["runs"]) {
            EXPECT_EQ(json_text(r, "font"), c.expected_font) << c.main_font << " / " << c.passage_font;
            EXPECT_EQ(r["size"], 12);
        }
        EXPECT_EQ(changed["runs"][1].value("italic", false), true);
        EXPECT_EQ(publishing::block_text(changed), "It was late again.");
        EXPECT_EQ(after.blocks[0]["paragraph"]["styleId"], "heading1") << "headings are not touched";
        EXPECT_EQ(model::snapshots::listing(after).size(), 1u);
        EXPECT_EQ(json_text(model::snapshots::listing(after)[0], "name"), publishing::PREPARATION_SNAPSHOT);
        EXPECT_TRUE(session.dirty());
        // save(true) asks for a file name, and this queues the answer.
        prompts->save_names.push_back(file("saved.pmq"));
        ASSERT_TRUE(session.save(true)) << (prompts->shown.empty() ? "" : prompts->shown.back().text.toStdString());
        EXPECT_EQ(model::snapshots::listing(model::load(file("saved.pmq"))).size(), 1u) << "the snapshot is saved";

        // One undo() must bring back the paragraph properties and the runs together. The snapshot
        // is not part of the undo history, so it is still listed afterwards.
        session.editor()->core().document()->undo();
        const model::ProjectRecord undone = session.snapshot().record();
        for (const char* key : {"paragraph", "runs"})
            EXPECT_EQ((*find_block(undone, prose))[key], (*find_block(before, prose))[key]) << "one Undo restores the paragraph";
        EXPECT_EQ(model::snapshots::listing(undone).size(), 1u) << "the protective snapshot stays";
        // The loop opens a new window for each case, so this session is ended before the next one
        // starts.
        session.shutdown();
    }
}

// On a generated book of many chapters (headings, scene breaks, speech): every body paragraph and
// nothing else takes the standard format, and one Undo gives back every paragraph as it was.
TEST_F(Preparation, AWholeBookChangesItsBodyParagraphsInOneUndoableStep) {
    shell::DocumentSession& session = open(generate_manuscript({.chapters = 4, .words = 5000, .speech = true}));
    const model::ProjectRecord before = session.snapshot().record();
    // The ids are collected from the record before the change, so what counts as body text is
    // settled on the untouched book.
    std::set<std::string> targets;
    for (const Json& target : publishing::body_blocks(before)) targets.insert(json_text(target, "id").toStdString());
    // Without enough targets the counts below could agree while showing very little.
    ASSERT_GT(targets.size(), 40u);
    // What a paragraph shows; its time stamps and revision follow every capture of an edit.
    auto shown = [](const Json& block) {
        // A missing "paragraph" or "runs" is read as null or default on both sides, so two blocks
        // that lack it compare as equal.
        return Json{{"type", block["type"]}, {"paragraph", block.value("paragraph", Json())}, {"runs", block.value("runs", Json())}};
    };

    EXPECT_EQ(publishing::apply_to_manuscript(session), int(targets.size()));
    const model::ProjectRecord after = session.snapshot().record();
    // Blocks are paired by index from here on, which holds only if none was added or removed.
    ASSERT_EQ(after.blocks.size(), before.blocks.size());
    int changed = 0, kept = 0;
    for (std::size_t i = 0; i < before.blocks.size(); ++i) {
        const Json& was = before.blocks[i];
        const Json& now = after.blocks[i];
        ASSERT_EQ(publishing::block_text(now), publishing::block_text(was)) << i;
        if (targets.count(json_text(was, "id").toStdString())) {
            // Adds 1 when both values are standard. The sums are checked once after the loop,
            // which spares a large book one failure message per paragraph.
            changed += now["paragraph"]["firstLine"] == 432 && now["runs"][0]["size"] == 12;
        } else {
            kept += shown(now) == shown(was);
        }
    }
    EXPECT_EQ(changed, int(targets.size()));
    EXPECT_EQ(kept, int(before.blocks.size() - targets.size())) << "headings and scene breaks are not touched";

    session.editor()->core().document()->undo();
    const model::ProjectRecord undone = session.snapshot().record();
    ASSERT_EQ(undone.blocks.size(), before.blocks.size());
    int restored = 0;
    for (std::size_t i = 0; i < before.blocks.size(); ++i) restored += shown(undone.blocks[i]) == shown(before.blocks[i]);
    EXPECT_EQ(restored, int(before.blocks.size()));
    // After a single undo() nothing may be left to undo, or the change was made in more than one
    // step.
    EXPECT_FALSE(session.editor()->core().document()->isUndoAvailable()) << "a single undo step";
    session.shutdown();
}

// The snapshot and the checkpoint are written behind the operation on the storage worker: a close
// right after it still leaves the manuscript as it was, with its snapshot, in the recovery slot.
TEST_F(Preparation, ACloseRightAfterKeepsTheCheckpointOfTheManuscriptAsItWas) {
    const Json prose = block(Json::array({run("Prose.", "Lora", 14)}));
    shell::DocumentSession& session = open(manuscript("EB Garamond", {prose}));
    const Json was = *find_block(session.snapshot().record(), prose);
    EXPECT_EQ(publishing::apply_to_manuscript(session), 1);
    // The checkpoint may still be waiting on the worker at this point, so shutdown() has to let
    // queued work finish. Dropping it would leave the slot without the old manuscript.
    session.shutdown();
    const std::optional<model::ProjectRecord> slot =
        session.recovery().unresolved(json_text(session.project().manifest, "projectId"));
    ASSERT_TRUE(slot);
    // The slot must hold the runs from before the change, in Lora at 14, although the open
    // document already had the new format when it closed.
    EXPECT_EQ((*find_block(*slot, prose))["runs"], was["runs"]);
    ASSERT_EQ(model::snapshots::listing(*slot).size(), 1u);
    EXPECT_EQ(json_text(model::snapshots::listing(*slot)[0], "name"), publishing::PREPARATION_SNAPSHOT);
}

// A checkpoint that fails behind the operation says so in the status line, as an autosave does.
TEST_F(Preparation, ACheckpointThatFailsBehindTheOperationSaysSo) {
    shell::DocumentSession& session = open(manuscript("EB Garamond", {block(Json::array({run("Prose.", "Lora", 14)}))}));
    const QString slot = session.recovery().path(json_text(session.project().manifest, "projectId"));
    // A file left at this path would stop mkpath() from making the folder. With a folder there,
    // the checkpoint cannot be written as a file.
    QFile::remove(slot);
    ASSERT_TRUE(QDir().mkpath(slot)) << "a folder where the recovery slot goes";
    // The formatting still counts as done. A failed checkpoint is reported but does not take the
    // change back, unlike a failed snapshot in the next test.
    EXPECT_EQ(publishing::apply_to_manuscript(session), 1);
    // The failure comes from the worker after the call has returned, so the status is polled and
    // not read once.
    EXPECT_TRUE(wait_until([&] { return session.save_status().text().startsWith("Recovery failed — "); }))
        << session.save_status().text().toStdString();
    session.shutdown();
}

// The change is made while the worker makes the snapshot; when the snapshot fails, the change is
// taken back whole and nothing is left to undo or redo.
TEST_F(Preparation, ASnapshotThatCannotBeMadeLeavesTheManuscriptAsItWas) {
    const Json prose = block(Json::array({run("Prose.", "Lora", 14)}));
    model::ProjectRecord project = manuscript("EB Garamond", {prose});
    // The snapshot index is given a string where a list is expected, which makes the snapshot fail
    // while the formatting itself could succeed.
    project.extra.set(model::snapshots::INDEX_ENTRY, "not a list");
    shell::DocumentSession& session = open(project);
    const Json was = *find_block(session.snapshot().record(), prose);
    EXPECT_EQ(error_of([&] { publishing::apply_to_manuscript(session); }),
              "The snapshot index of this manuscript is damaged.");
    const Json now = *find_block(session.snapshot().record(), prose);
    // This block was built without paragraph properties, so the key may be missing and is read
    // with a default on both sides.
    for (const char* key : {"paragraph", "runs"}) EXPECT_EQ(now.value(key, Json()), was.value(key, Json())) << key;
    QTextDocument& document = *session.editor()->core().document();
    EXPECT_FALSE(document.isUndoAvailable());
    // Taking a change back with an ordinary undo would leave it open to redo. That must be gone
    // too, or the author could bring back formatting that has no snapshot behind it.
    EXPECT_FALSE(document.isRedoAvailable());
    session.shutdown();
}

TEST_F(Preparation, NothingToChangeStoresNothing) {
    // Neither block counts as body text: this run carries a text box and no text, and the next one
    // holds nothing but spaces.
    const Json text_box = block(Json::array({{{"textBox", {{"id", "t1"}}}}}));
    const Json blank = block(Json::array({run("   ", "EB Garamond", 12)}));
    model::ProjectRecord project = manuscript("EB Garamond", {blank});
    EXPECT_TRUE(publishing::body_blocks(project).empty());
    EXPECT_TRUE(publishing::body_blocks(manuscript("EB Garamond", {text_box})).empty());

    shell::DocumentSession& session = open(project);
    // With no paragraph to change the result is 0, and no snapshot or undo step may be left
    // behind.
    EXPECT_EQ(publishing::apply_to_manuscript(session), 0);
    EXPECT_TRUE(model::snapshots::listing(session.snapshot().record()).empty());
    EXPECT_FALSE(session.editor()->core().document()->isUndoAvailable());
}

// While the storage worker is still busy after a moment, a busy dialog shows that the work goes
// on; it is gone when the operation ends.
TEST_F(Preparation, AWaitLongerThanAMomentShowsProgress) {
    shell::DocumentSession& session =
        open(manuscript("EB Garamond", {block(Json::array({run("Prose.", "Lora", 14)}))}));
    // The job below reads this flag by reference from the worker thread, so it is atomic and must
    // outlive the job.
    std::atomic<bool> go = false;
    session.io().submit([&go] {
        // Keeps the worker busy until a dialog has been seen. The limit of 1000 rounds of 10 ms,
        // about 10 seconds, lets the test fail instead of hanging when no dialog appears.
        for (int i = 0; i < 1000 && !go; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    const auto visible_dialogs = [&] {
        int count = 0;
        // Counts by visibility, as a closed dialog may still exist as a child of the window.
        for (const QProgressDialog* dialog : session.window().findChildren<QProgressDialog*>()) count += dialog->isVisible();
        return count;
    };
    // The progress dialog runs as the author would see it.
    prompts->steps[QStringLiteral("Prepare Manuscript")] = [](QDialog& dialog) { return dialog.exec(); };
    bool shown = false;
    QTimer watch;
    watch.setInterval(10);
    // apply_to_manuscript() holds up the test until it is done, so the check has to run from a
    // timer while the operation waits. Seeing the dialog releases the worker, which in turn lets
    // the operation finish and close the dialog.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        shown = shown || visible_dialogs() > 0;
        if (shown) go = true;
    });
    watch.start();

    EXPECT_EQ(publishing::apply_to_manuscript(session), 1);
    EXPECT_TRUE(shown);
    EXPECT_EQ(visible_dialogs(), 0);
    session.shutdown();
}

TEST_F(Preparation, ReadOnlyManuscriptIsRefused) {
    shell::DocumentSession& session =
        open(manuscript("EB Garamond", {block(Json::array({run("Prose.", "EB Garamond", 12)}))}));
    // Set after the project is installed, so the refusal concerns the formatting and not the
    // opening.
    session.editor()->core().set_read_only(true);
    EXPECT_EQ(error_of([&] { publishing::apply_to_manuscript(session); }),
              "Return to an editable manuscript before applying formatting.");
    // The refusal must come before any snapshot is made, so a read-only manuscript is left with
    // none.
    EXPECT_TRUE(model::snapshots::listing(session.snapshot().record()).empty());
}

}  // namespace
}  // namespace evrelle::testing
