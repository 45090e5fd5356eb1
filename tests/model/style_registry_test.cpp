// The paragraph-style registry as plain data: ids, resolution, completion, order, names, and the
// merge of styles that arrive with pasted paragraphs.
#include "model/record/project.h"
#include "model/record/style_registry.h"

#include "common/error.h"
#include "common/ids.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace evrelle;
using namespace evrelle::model;

namespace {

// Checks the paragraph-style registry by handing it plain settings JSON and comparing what comes
// back. The helper builds those settings: it starts from a new project's, sets the font size and
// adds stored styles, and a null argument leaves the project's own styles entry alone. The tests
// then follow a style from raw name to id, from id to completed definition, and on to outline
// level, listing and name validation. The last test merges definitions that arrive with pasted
// blocks, a call that also rewrites the blocks it is given.
Json settings_with(const Json& styles, double font_size = 11) {
    Json settings = new_project().settings;
    settings["fontSize"] = font_size;
    if (!styles.is_null()) settings["styles"] = styles;
    return settings;
}

}  // namespace

// Display names of built-ins map to ids by exact spelling: "Heading 2" gives heading2, while
// "heading 2" comes back unchanged as if it were an id of its own. Null resolves to normal.
TEST(StyleRegistry, IdentityOfValues) {
    const std::pair<Json, const char*> cases[] = {
        {"Heading 2", "heading2"}, {"heading 2", "heading 2"}, {nullptr, "normal"}, {"", "normal"},
        {"noSpacing", "noSpacing"}, {"custom-abc", "custom-abc"}, {"No Spacing", "noSpacing"},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(styles::identity(value), expected) << value.dump();
    EXPECT_TRUE(styles::is_builtin("Heading 3"));
    EXPECT_TRUE(styles::is_builtin(""));
    EXPECT_FALSE(styles::is_builtin("heading 3"));
}

TEST(StyleRegistry, NewProjectHoldsTheNineBuiltinsAtItsFontSize) {
    const Json registry = styles::registry(settings_with(nullptr, 11));
    ASSERT_EQ(registry.size(), 9u);
    const std::pair<const char*, double> sizes[] = {
        {"normal", 11},   {"noSpacing", 11}, {"heading1", 20}, {"heading2", 16}, {"heading3", 14},
        {"heading4", 13}, {"heading5", 12},  {"heading6", 11}, {"code", 11}};
    // The sizes step down from 20 to 11 for a font size of 11, so heading6 ends at the size of
    // Normal. The id is held twice, as registry key and as paragraph styleId, and the two must
    // agree.
    for (const auto& [id, size] : sizes) {
        EXPECT_EQ(registry[id]["size"], size) << id;
        EXPECT_EQ(registry[id]["paragraph"]["styleId"], id);
    }
    EXPECT_EQ(registry["noSpacing"]["paragraph"]["lineSpacing"], 100);
    EXPECT_EQ(registry["heading2"]["outlineLevel"], 2);
    EXPECT_EQ(registry["heading6"]["outlineLevel"], 6);
    // Code: the monospace face, single spaced, left aligned, kept on one page.
    EXPECT_EQ(registry[styles::CODE_STYLE_ID]["font"], "DejaVu Sans Mono");
    EXPECT_EQ(registry[styles::CODE_STYLE_ID]["outlineLevel"], 0);
    EXPECT_EQ(registry[styles::CODE_STYLE_ID]["paragraph"]["lineSpacing"], 100);
    EXPECT_EQ(registry[styles::CODE_STYLE_ID]["paragraph"]["alignment"], 1);
    EXPECT_EQ(registry[styles::CODE_STYLE_ID]["paragraph"]["keepTogether"], true);
    EXPECT_EQ(styles::identity("Code"), styles::CODE_STYLE_ID);
    // The key has to be absent, not merely false.
    EXPECT_FALSE(registry["heading1"]["paragraph"].contains("keepNext"));
}

TEST(StyleRegistry, StoredEntriesOverlayAndComplete) {
    // Four kinds of stored entry: a partial override of a built-in, a named custom style, an
    // unnamed one whose paragraph carries a stale name and id, and a value that is no object.
    const Json settings = settings_with({{"heading1", {{"size", 18}}},
                                         {"custom-a", {{"displayName", "Chapter Title"}, {"italic", true}}},
                                         {"custom-b", {{"paragraph", {{"style", "Stale"}, {"styleId", "other"}}}}},
                                         {"custom-c", "not a record"}});
    const Json heading = styles::definition("Heading 1", settings);
    // Only the size was stored; bold and the space before still come from the built-in, so an
    // override replaces single fields and not the whole definition.
    EXPECT_EQ(heading["size"], 18);
    EXPECT_EQ(heading["bold"], true);
    EXPECT_EQ(heading["paragraph"]["before"], 240);

    // A custom style is found by its display name regardless of case, and its missing size is
    // filled in from the font size of 11.
    const Json chapter = styles::definition("chapter title", settings);
    EXPECT_EQ(chapter["id"], "custom-a");
    EXPECT_EQ(chapter["italic"], true);
    EXPECT_EQ(chapter["size"], 11);

    const Json unnamed = styles::definition("custom-b", settings);
    EXPECT_EQ(unnamed["displayName"], "Custom Style");
    // The name and id inside the paragraph are rewritten from the entry itself, so "Stale" and
    // "other" do not survive.
    EXPECT_EQ(unnamed["paragraph"]["style"], "Custom Style");
    EXPECT_EQ(unnamed["paragraph"]["styleId"], "custom-b");

    const Json missing = styles::definition("Nothing Like It", settings);
    EXPECT_EQ(missing["id"], "normal");
    // Nine built-ins plus custom-a and custom-b make 11; the heading1 override adds no entry.
    EXPECT_EQ(styles::registry(settings).size(), 11u) << "a stored entry that is no record is ignored";
}

// The level alone is read without building the definition; it must be the definition's own.
TEST(StyleRegistry, OutlineLevelIsTheDefinitions) {
    const Json plain = settings_with(nullptr);
    // Inputs on which a shortcut could drift from the full definition: a stored 0 over a built-in
    // 2, a level held as a string, an entry without a level, and one that is no record.
    const Json stored = settings_with({{"heading2", {{"outlineLevel", 0}}},
                                       {"normal", {{"outlineLevel", "4"}}},
                                       {"custom-a", {{"displayName", "Part Title"}, {"outlineLevel", 1}}},
                                       {"custom-b", {{"italic", true}}},
                                       {"custom-c", "not a record"}});
    for (const Json& settings : {plain, stored})
        for (const Json& name : {Json("Heading 2"), Json("heading3"), Json(nullptr), Json(""), Json("normal"),
                                 Json("part title"), Json("custom-a"), Json("custom-b"), Json("custom-c"),
                                 Json("Nothing Like It"), Json(3)})
            EXPECT_EQ(styles::outline_level(name, settings), styles::definition(name, settings)["outlineLevel"])
                << name.dump() << " in " << settings.value("styles", Json()).dump();
}

TEST(StyleRegistry, EntriesListBuiltinsThenCustomByFoldedName) {
    // The ids run opposite to the expected order, and a plain byte comparison would put "Banana"
    // before "apple", so only case-folded sorting gives this list.
    const Json settings = settings_with({{"custom-1", {{"displayName", "cherry"}}},
                                         {"custom-2", {{"displayName", "Banana"}}},
                                         {"custom-3", {{"displayName", "apple"}}}});
    std::vector<std::string> names;
    for (const Json& entry : styles::style_entries(settings)) names.push_back(entry["displayName"]);
    EXPECT_EQ(names, (std::vector<std::string>{"Normal", "No Spacing", "Heading 1", "Heading 2", "Heading 3",
                                               "Heading 4", "Heading 5", "Heading 6", "Code", "apple", "Banana",
                                               "cherry"}));
}

TEST(StyleRegistry, StyleNames) {
    const Json settings = settings_with({{"custom-1", {{"displayName", "Straße"}}}});
    // The limit counts characters, not UTF-16 units: these 80 characters take 160 units and must
    // still pass.
    const QString astral80 = QString::fromUtf8("\U0001D538").repeated(80);  // 160 UTF-16 units, 80 characters
    const std::tuple<QString, std::optional<QString>, const char*> cases[] = {
        {QStringLiteral("  Title \u3000"), std::nullopt, "(no error)"},
        {QString(80, QLatin1Char('x')), std::nullopt, "(no error)"},
        {astral80, std::nullopt, "(no error)"},
        {QString(81, QLatin1Char('x')), std::nullopt, "Enter a style name between 1 and 80 characters."},
        {QStringLiteral(" \t\u2003"), std::nullopt, "Enter a style name between 1 and 80 characters."},
        {QStringLiteral("normal"), std::nullopt, "Another style in this document already uses that name."},
        {QStringLiteral("NO SPACING"), std::nullopt, "Another style in this document already uses that name."},
        {QStringLiteral("STRASSE"), std::nullopt, "Another style in this document already uses that name."},
        {QStringLiteral("STRASSE"), QStringLiteral("custom-1"), "(no error)"},
    };
    // A name is compared case-folded with built-in and custom names alike, so "STRASSE" collides
    // with "Straße" unless custom-1, the style being renamed, is excluded. The bindings go through
    // init-captures because not every C++ standard lets a lambda capture them directly.
    for (const auto& [name, excluding, expected] : cases)
        EXPECT_EQ(evrelle::testing::error_of([&, &name = name, &excluding = excluding] { styles::validate_name(settings, name, excluding); }), expected) << name.toStdString();
    // The returned name is trimmed, and the ideographic space U+3000 counts as white space.
    EXPECT_EQ(styles::validate_name(settings, QStringLiteral("  Title \u3000")), "Title");
}

TEST(StyleRegistry, PastedHeadingThatDiffersBecomesOneCustomStyle) {
    const Json target = settings_with(nullptr);
    Json source = settings_with({{"heading1", {{"size", 24}}}});
    const Json incoming = {{"heading1", styles::definition("heading1", source)},
                           {"normal", styles::definition("normal", source)},
                           {"custom-unused", {{"displayName", "Unused"}}}};
    Json blocks = Json::array();
    for (int i = 0; i < 2; ++i) blocks.push_back({{"paragraph", {{"style", "Heading 1"}, {"styleId", "heading1"}}}});
    // This block names its style without an id; the merge has to write the id into it.
    blocks.push_back({{"paragraph", {{"style", "Normal"}}}});

    const Json merged = styles::pasted_registry(target, blocks, incoming);
    // Nine built-ins plus one: both headings share a single new style, and custom-unused is left
    // out because no block uses it.
    ASSERT_EQ(merged.size(), 10u);
    const std::string custom = blocks[0]["paragraph"]["styleId"];
    ASSERT_EQ(custom.rfind("custom-", 0), 0u);
    // Skips the seven characters of "custom-"; the rest must be a UUID.
    EXPECT_TRUE(is_uuid(QString::fromStdString(custom.substr(7))));
    EXPECT_EQ(blocks[1]["paragraph"]["styleId"], custom);
    EXPECT_EQ(blocks[0]["paragraph"]["style"], "Heading 1");
    EXPECT_EQ(merged[custom]["size"], 24);
    EXPECT_EQ(merged[custom]["outlineLevel"], 1);
    EXPECT_EQ(merged[custom]["paragraph"]["styleId"], custom);
    // The target's own Heading 1 keeps its size of 20; the pasted 24 lives only in the new style.
    EXPECT_EQ(merged["heading1"]["size"], 20);
    // Normal's incoming definition equals the target's: shared, not copied.
    EXPECT_EQ(blocks[2]["paragraph"]["styleId"], "normal");

    // When each used definition equals the target's, the merge returns the target registry
    // unchanged.
    Json same = Json::array({{{"paragraph", {{"styleId", "normal"}}}}});
    EXPECT_EQ(styles::pasted_registry(target, same, {{"normal", styles::definition("normal", target)}}),
              styles::registry(target));
}
