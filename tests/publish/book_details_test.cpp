// The book-details pages on records built here: where the copyright record is found or made, the
// page texts (the copyright page as the Format engine composes it), their sections and reading
// blocks, the hash drafts store, and putting a draft's copyright record back.
#include "common/json.h"
#include "model/record/project.h"
#include "publish/book_details.h"

#include <QDate>
#include <gtest/gtest.h>

using namespace evrelle;
using namespace evrelle::publish;

namespace {

// The three texts below are expected output. The cases compare whole paragraph lists, so changing
// one character of the composed page makes a case fail.
const QString RESERVED = "All rights reserved.";
const QString REPRODUCTION =
    "No part of this publication may be reproduced, stored in a retrieval system, or transmitted in any form or by any "
    "means without prior written permission from the copyright holder, except for brief quotations in reviews and "
    "other uses permitted by applicable law.";
const QString FICTION = QString::fromUtf8(
    "This is a work of fiction. Names, characters, places, and incidents are products of the author’s imagination or "
    "are used fictitiously. Any resemblance to actual persons, living or dead, or actual events is coincidental.");
const QString FORMATTED = "Formatted with Evrelle";

model::ProjectRecord manuscript(const Json& format_record = Json()) {
    model::ProjectRecord project;
    project.manifest = {{"projectId", "own-book"}, {"title", "Manifest Title"}, {"author", "N"}};
    if (!format_record.is_null()) project.settings["publishing"] = format_record;
    return project;
}

// By default "enabled" is present but empty, so no page is switched on or off and the default
// choice for each kind applies. Passing an object without "enabled" is a different case: it yields
// no pages.
Json wizard(const Json& details = {{"enabled", Json::object()}}) {
    return {{"bookDetails", details}, {"workDetails", {{"title", "Night Tide"}}}, {"authorProfile", {{"name", "N"}}}};
}

Json format_with_copyright(const Json& copyright) {
    return {{"version", 1}, {"setup", Json::object()}, {"frontMatter", Json::array({copyright})}};
}

// Takes the first page of the kind. A missing page and a page with empty text both come back as an
// empty string, so tests about which pages exist compare the list of kinds instead.
QString page_text(std::vector<book_details::Page> pages, const QString& kind) {
    for (const auto& page : pages)
        if (page.kind == kind) return page.text;
    return {};
}

// Pages join their paragraphs with one blank line. Splitting an empty text gives a list with one
// empty string, so a page that is missing fails the comparison.
QStringList paragraphs(const QString& text) { return text.split("\n\n"); }

TEST(BookDetails, TheCopyrightRecordIsFoundOrMadeWhereTheReadEditionLooks) {
    const QString year = QString::number(QDate::currentDate().year());
    {
        model::ProjectRecord project = manuscript();
        const Json& made = book_details::copyright_entry(project, wizard());
        EXPECT_EQ(made, Json({{"id", "publish-copyright"}, {"kind", "Copyright"}, {"enabled", true},
                              {"fields", {{"year", to_std(year)}}}}));
        const Json& record = project.settings["publishing"];
        EXPECT_EQ(record["publishMatterOnly"], true);
        EXPECT_EQ(record["frontMatter"].size(), 1u);
        EXPECT_EQ(record["setup"]["author"], "N");
    }
    {
        // The chosen edition has none: the new record goes into that edition, not the top level.
        const Json top_copyright = {{"id", "top"}, {"kind", "Copyright"}, {"fields", Json::object()}};
        Json record = format_with_copyright(top_copyright);
        record["editions"] = Json::array({{{"id", "print"}, {"label", "Print"}}});
        model::ProjectRecord project = manuscript(record);
        Json steps = wizard();
        steps["readEdition"] = {{"formatEditionId", "print"}};
        EXPECT_EQ(book_details::copyright_entry(project, steps)["id"], "publish-copyright");
        EXPECT_EQ(project.settings["publishing"]["editions"][0]["frontMatter"].size(), 1u);
        EXPECT_EQ(project.settings["publishing"]["frontMatter"], Json::array({top_copyright}));
        // Only the record made from nothing above carries this flag. Adding an entry to a
        // publishing record that already exists must leave the flag out.
        EXPECT_FALSE(project.settings["publishing"].contains("publishMatterOnly"));
        // A deleted edition falls back to the top level; a text-form record wins over the front matter.
        steps["readEdition"]["formatEditionId"] = "gone";
        EXPECT_EQ(book_details::copyright_entry(project, steps)["id"], "top");
        project.settings["publishing"]["matterSections"] = Json::array({{{"id", "text"}, {"kind", "Copyright"}, {"content", "x"}}});
        EXPECT_EQ(book_details::copyright_entry(project, steps)["id"], "text");
    }
}

TEST(BookDetails, TheCopyrightPageIsTheFormatEnginesPageWordForWord) {
    // Two text-form cases share these fields. The number is added as a last "ISBN: 978-1"
    // paragraph only if the text does not hold that line already, so the first case must not show
    // it twice.
    const Json isbn_fields = {{"isbn", "978-1"}};
    // An absent field and an empty one can mean different things. Without "edition" the page says
    // "First Edition", while an empty "edition" drops the line, as "showEdition" false does. An
    // empty year, however, falls back to the current one. Without "holder" the author name N is
    // used.
    const struct {
        const char* name;
        Json record;
        QStringList expected;
    } cases[] = {
        {"year only", {{"kind", "Copyright"}, {"fields", {{"year", "2024"}}}},
         {QString::fromUtf8("© 2024 N"), RESERVED, REPRODUCTION, FICTION, "First Edition", FORMATTED}},
        {"empty year: this year", {{"kind", "Copyright"}, {"fields", {{"year", ""}}}},
         {QString::fromUtf8("© %1 N").arg(QDate::currentDate().year()), RESERVED, REPRODUCTION, FICTION, "First Edition",
          FORMATTED}},
        {"edition hidden", {{"kind", "Copyright"}, {"fields", {{"year", "2024"}, {"showEdition", false}}}},
         {QString::fromUtf8("© 2024 N"), RESERVED, REPRODUCTION, FICTION, FORMATTED}},
        {"edition empty", {{"kind", "Copyright"}, {"fields", {{"year", "2024"}, {"edition", ""}, {"holder", "H"}}}},
         {QString::fromUtf8("© 2024 H"), RESERVED, REPRODUCTION, FICTION, FORMATTED}},
        {"text form with its ISBN line",
         {{"kind", "Copyright"}, {"content", "Line one\n\nISBN: 978-1"}, {"fields", isbn_fields}, {"sourceBlockId", "b1"}},
         {"Line one", "ISBN: 978-1"}},
        {"text form without it", {{"kind", "Copyright"}, {"content", "Line one\n\n\n\nLine two"}, {"fields", isbn_fields}},
         {"Line one", "Line two", "ISBN: 978-1"}},
    };
    for (const auto& c : cases) {
        // Each case gets its own project, so nothing a call writes into the publishing settings
        // can reach the next case.
        model::ProjectRecord project = manuscript(format_with_copyright(c.record));
        EXPECT_EQ(paragraphs(page_text(book_details::pages(project, wizard()), "Copyright")), c.expected) << c.name;
    }
}

TEST(BookDetails, PagesKeepOnlyIncludedPagesWithText) {
    model::ProjectRecord project = manuscript(format_with_copyright({{"kind", "Copyright"}, {"fields", {{"year", "2024"}}}}));
    // Acknowledgments and Also By have no entry under "enabled" and still appear, because they
    // have text. The titles are trimmed, then blanks and the book's own title are dropped: " Night
    // Tide " and "" go, and "Dawn" and "Dusk" remain.
    Json steps = wizard({{"enabled", {{"Copyright", false}, {"Dedication", true}}},
                         {"dedication", "  "},
                         {"acknowledgments", "Thanks, all."},
                         {"titles", {" Night Tide ", "", "  Dawn  ", "Dusk"}}});
    steps["workDetails"]["subtitle"] = "A Novel";
    // Collects the kinds in page order, so the comparison checks the sequence as well as the
    // selection.
    const auto listed = [&] {
        QStringList kinds;
        for (const auto& page : book_details::pages(project, steps)) kinds << page.kind;
        return kinds;
    };
    // No bio: the name alone makes no About the Author page; an empty dedication makes none either.
    EXPECT_EQ(listed(), QStringList({"Title page", "Acknowledgments", "Also By"}));
    EXPECT_EQ(page_text(book_details::pages(project, steps), "Title page"), "Night Tide\n\nA Novel\n\nN");
    EXPECT_EQ(page_text(book_details::pages(project, steps), "Also By"), "Dawn\n\nDusk");
    steps["authorProfile"]["bio"] = "Writes at night.";
    EXPECT_EQ(page_text(book_details::pages(project, steps), "About the Author"), "N\n\nWrites at night.");
    // There is no "enabled" key at all here, and not even a title page is made.
    EXPECT_TRUE(book_details::pages(project, wizard(Json::object())).empty());

    // The bio added above brings in About the Author as the fourth page. Ids come from the page
    // kind in lower case with hyphens, so "Title page" gives "title-page". The title page uses its
    // first paragraph, "Night Tide", as the heading, which leaves the subtitle and the author as
    // its two elements.
    const auto sections = book_details::sections(project, steps);
    ASSERT_EQ(sections.size(), 4u);
    EXPECT_EQ(sections[0].id, "book-details:title-page");
    EXPECT_EQ(sections[0].heading.id, "book-details:title-page:heading");
    EXPECT_EQ(sections[0].heading.text, "Night Tide");
    ASSERT_EQ(sections[0].elements.size(), 2u);
    EXPECT_EQ(sections[0].elements[1].id, "book-details:title-page:1");
    EXPECT_EQ(sections[2].id, "book-details:also-by");
    // The heading a reader sees can differ from the kind, while the id still follows the kind:
    // "Also By" keeps "also-by" under "More by This Author".
    EXPECT_EQ(sections[2].heading.text, "More by This Author");
    EXPECT_EQ(sections[2].region, "back");
    EXPECT_EQ(sections[1].heading.text, "Acknowledgements");
    EXPECT_EQ(sections[1].origin, "edition");
    EXPECT_EQ(sections[1].elements[0].runs, Json::array({{{"text", "Thanks, all."}}}));
}

TEST(BookDetails, BlockPiecesCountBlankPiecesAndReadBlocksRenumber) {
    // The text splits into piece 0 "For A", piece 1 of a single space, and piece 2 "and B". The
    // blank piece makes no element but uses up its number, so the second element's id ends in 2.
    const auto sections = book_details::sections_of({{"Dedication", "Dedication", "For A\n\n \n\nand B"}});
    ASSERT_EQ(sections[0].elements.size(), 2u);
    EXPECT_EQ(sections[0].elements[1].id, "book-details:dedication:2");
    EXPECT_EQ(sections[0].heading.text, "");

    model::ProjectRecord project = manuscript();
    const Json steps = wizard({{"enabled", {{"Title page", false}, {"Copyright", false}}}, {"dedication", "For A"}});
    Json manuscript_blocks = Json::array();
    for (int index = 0; index < 3; ++index)
        manuscript_blocks.push_back({{"id", "p" + std::to_string(index)}, {"kind", "paragraph"}, {"sourceIndex", index}});
    const Json blocks = book_details::read_blocks(project, steps, manuscript_blocks);
    ASSERT_EQ(blocks.size(), 5u);
    EXPECT_EQ(blocks[0]["kind"], "sectionOpening");
    EXPECT_EQ(blocks[0]["text"], "Dedication");  // the kind stands for an empty heading
    EXPECT_FALSE(blocks[1].contains("manuscriptSourceIndex"));
    // Every block is numbered by its place in the combined list, and a manuscript block keeps its
    // old number in a second field. The first paragraph, p0, moves from 0 to 2 and keeps 0 as
    // "manuscriptSourceIndex". A block made from a page lacks that field, which tells the two
    // sorts apart.
    for (int index = 2; index < 5; ++index) {
        EXPECT_EQ(blocks[index]["sourceIndex"], index);
        EXPECT_EQ(blocks[index]["manuscriptSourceIndex"], index - 2);
    }
}

TEST(BookDetails, ApplyReplacesFrontAndBackMatterButNoBodySection) {
    model::ProjectRecord project = manuscript();
    publishing::Book book;
    const auto section = [](const char* id, const char* kind, const char* region) {
        publishing::Section made;
        made.id = id;
        made.kind = kind;
        made.region = region;
        return made;
    };
    // One section for each outcome. The title page is replaced, and the epigraph stays because the
    // wizard has no such page. The dedication in the body stays despite its kind. The thanks are
    // removed with nothing in their place, since the wizard holds no acknowledgments text.
    book.sections = {section("title", "Title Page", "front"), section("epigraph", "Epigraph", "front"),
                     section("body-dedication", "Dedication", "body"), section("thanks", "Acknowledgements", "back")};
    const publishing::Book applied = book_details::apply(book, project, wizard({{"enabled", {{"Copyright", false}}},
                                                                                {"dedication", "For A"}}));
    QStringList ids;
    for (const auto& each : applied.sections) ids << each.id;
    EXPECT_EQ(ids, QStringList({"book-details:title-page", "book-details:dedication", "epigraph", "body-dedication"}));
}

TEST(BookDetails, TheRecordHashIsFrozen) {
    const Json record = {{"id", "publish-copyright"},
                         {"kind", "Copyright"},
                         {"enabled", true},
                         {"fields", {{"year", "2024"}, {"holder", "Zoë Ørn"}}}};
    EXPECT_EQ(book_details::record_hash(record), "aedd7b223fea684a24da9db709d2fdf51b8762efb305fdcc47a6b8ce8c9a8dd9");
}

TEST(BookDetails, DefaultsKeepSavedChoicesAndRenewTheBaseline) {
    model::ProjectRecord project = manuscript(
        {{"version", 1},
         {"matterSections", Json::array({{{"kind", "Dedication"}, {"content", "From Format"}}})},
         {"backMatter", Json::array({{{"kind", "Acknowledgments"}, {"fields", {{"acknowledgments", "Format thanks"}}}}})}});
    // Both saved values disagree with what the Format record would suggest: the dedication is off
    // although text for it exists, and the acknowledgments are empty although the record has some.
    // Each must survive defaults().
    Json steps = wizard({{"enabled", {{"Dedication", false}}}, {"acknowledgments", ""}});
    steps["authorProfile"] = {{"name", "Wizard Name"}};
    // Two of the five books qualify as other titles. The status is compared without regard to
    // case, and the book with this project's id, the draft and the book without a title are left
    // out.
    const std::vector<book_details::LibraryBook> library = {
        {"other-1", "Dawn", "Published"}, {"own-book", "Night Tide", "published"}, {"other-2", "Draft", "Draft"},
        {"other-3", "", "Published"}, {"other-4", "Dusk", "PUBLISHED"}};
    // The call works in two directions: it returns the filled-in details and also changes the
    // author profile inside steps.
    const Json state = book_details::defaults(project, steps, {{"name", "Stored"}, {"bio", ""}}, library);
    EXPECT_EQ(steps["authorProfile"]["name"], "Stored");
    EXPECT_EQ(state["enabled"]["Dedication"], false);
    EXPECT_EQ(state["enabled"]["Also By"], true);
    EXPECT_EQ(state["dedication"], "From Format");
    EXPECT_EQ(state["acknowledgments"], "");  // saved, even empty
    EXPECT_EQ(state["titles"], Json::array({"Dawn", "Dusk"}));
    EXPECT_EQ(json_text(state, "copyrightBaseline"), book_details::record_hash(book_details::copyright_entry(project, steps)));

    // An absent library still gives an empty array for the titles, not null, so code that walks
    // the list needs no extra check.
    Json no_library = wizard(Json::object());
    EXPECT_EQ(book_details::defaults(project, no_library, {{"name", ""}}, std::nullopt)["titles"], Json::array());
    EXPECT_EQ(no_library["authorProfile"]["name"], "N");  // the stored profile is empty
}

TEST(BookDetails, RestoringACopyrightKeepsAFormatWorkspaceChange) {
    // The first three records share an id and differ only in the year, so a change can be noticed
    // only through the content hash, not through the id.
    const Json original = {{"id", "c"}, {"kind", "Copyright"}, {"fields", {{"year", "2020"}}}};
    const Json saved = {{"id", "c"}, {"kind", "Copyright"}, {"fields", {{"year", "2024"}}}};
    const Json format_change = {{"id", "c"}, {"kind", "Copyright"}, {"fields", {{"year", "1999"}}}};
    const Json saved_text = {{"id", "c"}, {"kind", "Copyright"}, {"content", "Mine"}};
    // A null expected_matter means that the restore must not create a "matterSections" key.
    const struct {
        const char* name;
        Json live;       // the record in the manuscript now; null: none
        Json saved;
        Json expected_front;
        Json expected_matter;
    } cases[] = {
        {"unchanged since the baseline", original, saved, Json::array({saved}), Json()},
        {"changed in the Format workspace", format_change, saved, Json::array({format_change}), Json()},
        {"text form moves to the matter sections", original, saved_text, Json::array(), Json::array({saved_text})},
        {"no record: the saved one comes back", Json(), saved, Json::array({saved}), Json()},
    };
    for (const auto& c : cases) {
        Json record = {{"version", 1}, {"frontMatter", c.live.is_null() ? Json::array() : Json::array({c.live})}};
        model::ProjectRecord project = manuscript(record);
        // The baseline is the hash of the 2020 record in every case. A live record that still
        // matches it gives way to the saved 2024 one, while the live 1999 record has another hash
        // and is kept, so the later edit is not overwritten by the draft.
        Json steps = wizard({{"copyrightBaseline", to_std(book_details::record_hash(original))}});
        book_details::restore_copyright(project, steps, c.saved);
        const Json& result = project.settings["publishing"];
        EXPECT_EQ(result["frontMatter"], c.expected_front) << c.name;
        EXPECT_EQ(json_member(result, "matterSections", null_json()), c.expected_matter) << c.name;
    }
}

}  // namespace
