/*
 * Pins down what a version's content is made of: how words are counted, which text a record
 * yields, and which view of it is hashed into the fingerprint. The records are built in memory and
 * no store is involved.
 */
#include "common/ids.h"
#include "common/json_writer.h"
#include "model/storage/history_payload.h"
#include "model/record/word_pattern.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

using namespace evrelle;
using namespace evrelle::model;
using namespace evrelle::model::history;

TEST(HistoryWords, WordPattern) {
    const std::pair<const char*, int> cases[] = {
        {"", 0},
        {"One two  three.", 3},
        {"don't rock’n’roll well-known co\u00ADoperate", 4},  // joiners keep a word whole
        {"a--b 'quoted' trailing- -leading", 5},             // doubled, leading and trailing joiners do not join
        {"snake_case stays_out", 0},                          // the underscore is a word character but no letter
        {"route 66, 3.14", 4},
        {"Straße Ünïcödé Ελληνικά кириллица", 4},
        {"日本語の本", 1},
        {"tab\there\nnewline", 3},
    };
    // A full stop is not a joiner, so "3.14" counts as two words and the route line as four. Text
    // without spaces, like the Japanese line, is one word.
    for (const auto& [text, expected] : cases) EXPECT_EQ(count_words(QString::fromUtf8(text)), expected) << text;
}

TEST(HistoryWords, TextAndContentView) {
    ProjectRecord project = new_project();
    auto block = [](const char* type, Json runs) {
        return Json{{"id", uid().toStdString()}, {"type", type}, {"runs", std::move(runs)}, {"importBoundary", {{"id", "x"}}}};
    };
    project.blocks.push_back(block("paragraph", Json::array({{{"text", "Hello "}}, {{"image", {{"id", "i"}}}}, {{"text", "world"}}})));
    project.blocks.push_back(block("sceneBreak", Json::array()));
    project.blocks.push_back(block("paragraph", Json::array()));
    project.blocks.push_back(block("paragraph", Json::array({{{"text", "End."}}})));
    // The image between the two runs adds no character, so "Hello " and "world" meet directly.
    EXPECT_EQ(text(project), "Hello world\n\nEnd.");

    const Json view = manuscript(project);
    // The block's id and import boundary are missing from the view, so changing them leaves the
    // fingerprint as it was.
    EXPECT_EQ(view["blocks"][0], Json({{"type", "paragraph"}, {"runs", project.blocks[0]["runs"]}}));
    EXPECT_EQ(view["mode"], "book");
    EXPECT_EQ(view["title"], "Untitled");
    EXPECT_EQ(view["settings"].size(), 18u);
    EXPECT_TRUE(view["settings"]["styles"].is_null());
    EXPECT_EQ(view["settings"]["width"], 12240);
    EXPECT_FALSE(view["settings"].contains("layoutVersion"));

    // The fingerprint hashes the view's canonical bytes without building them whole.
    project.blocks[0]["list"] = {{"id", "l1"}, {"level", 0}};
    project.manifest["author"] = "Zoë";
    project.settings["styles"] = {{"normal", {{"displayName", "Normal"}}}};
    EXPECT_EQ(fingerprint(project),
              QString::fromLatin1(QCryptographicHash::hash(encoded(manuscript(project)), QCryptographicHash::Sha256).toHex()));
}
