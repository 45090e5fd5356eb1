/*
 * Checks how compose joins a manuscript's book with the pages an edition adds, and how roman
 * writes lower-case numerals. Each case in the table supplies one edition; the shared manuscript
 * book is composed with it, and either the resulting sections or the error text is checked.
 * Default values, section order and generated ids are covered by that one table. After each case
 * the inputs are compared with their original state, because compose must leave both untouched.
 */
#include "publishing/composition.h"
#include "publishing/book_helpers.h"
#include "support/test_support.h"

#include <QDate>
#include <gtest/gtest.h>

#include <functional>

using namespace evrelle;
using namespace evrelle::publishing;
using evrelle::publishing::testing::NO_SYSTEM_FONTS;
using evrelle::publishing::testing::ids;
using evrelle::publishing::testing::texts;

namespace {


Book manuscript_book() {
    Book book;
    book.source_revision = "rev";
    // The introduction stands before the dedication here, yet the composed order is dedication
    // first, so the cases can see that compose reorders front matter rather than keeping the input
    // order.
    for (const auto& [block, kind, region] : {std::tuple{"i", "Introduction", "front"}, std::tuple{"d", "Dedication", "front"},
                                              std::tuple{"c", "Chapter", "body"}, std::tuple{"a", "Acknowledgments", "back"}}) {
        Section section;
        section.id = QStringLiteral("section:") + block;
        section.kind = kind;
        section.region = region;
        section.heading.id = QStringLiteral("source:") + block;
        section.heading.kind = "ChapterHeading";
        book.sections.push_back(section);
    }
    return book;
}

// The id is built from the kind with its spaces kept, so Title page gives p-Title page, which then
// shows up inside the section ids.
Json page(const char* kind, const Json& fields = Json::object(), bool enabled = true) {
    return {{"id", std::string("p-") + kind}, {"kind", kind}, {"enabled", enabled}, {"fields", fields}};
}

// The title carries spaces on both sides to show where composing trims it, and the creation time
// supplies the year 2026.
Json edition(const std::vector<Json>& front, const std::vector<Json>& back = {}) {
    return {{"id", "ed"},
            {"createdAt", "2026-03-01T10:00:00+00:00"},
            {"setup", {{"title", " Night Roads "}, {"author", "R. Vale"}}},
            {"frontMatter", Json(front)},
            {"backMatter", Json(back)}};
}

const QString NOTICE = QStringLiteral(
    "No part of this publication may be reproduced, stored in a retrieval system, or transmitted in any form or by any "
    "means without prior written permission from the copyright holder, except for brief quotations in reviews and other "
    "uses permitted by applicable law.");
const QString FICTION = QStringLiteral(
    u"This is a work of fiction. Names, characters, places, and incidents are products of the author\u2019s imagination "
    u"or are used fictitiously. Any resemblance to actual persons, living or dead, or actual events is coincidental.");

}  // namespace

TEST(Composition, GeneratedPages) {
    // A case that leaves out error expects success; the failing ones pass nullptr for check and
    // give the exact message.
    struct Case {
        const char* name;
        Json edition;
        std::function<void(const Book&)> check;
        QString error = "(no error)";
    };
    const Case cases[] = {
        {"title page first", edition({page("Title page")}),
         [](const Book& b) {
             // Metadata gets the trimmed title, while the page heading below keeps the surrounding
             // spaces.
             EXPECT_EQ(b.metadata.title, "Night Roads");
             const Section& s = b.sections[0];
             EXPECT_EQ(s.id, "edition:ed:front:p-Title page");
             EXPECT_EQ(s.kind, "Title page");
             EXPECT_EQ(s.region, "front");
             EXPECT_EQ(s.origin, "edition");
             EXPECT_EQ(s.provenance, "edition_generated");
             EXPECT_EQ(s.heading.id, "edition:ed:front:p-Title page:heading");
             EXPECT_EQ(s.heading.text, " Night Roads ");
             EXPECT_EQ(s.heading.runs, Json::array());
             EXPECT_EQ(texts(s), QStringList{"R. Vale"});
             EXPECT_EQ(s.elements[0].id, "edition:ed:front:p-Title page:paragraph:0");
             EXPECT_EQ(s.elements[0].kind, "SectionOpeningParagraph");
         }},
        {"disabled copyright", edition({page("Copyright", Json::object(), false)}),
         [](const Book& b) { EXPECT_EQ(ids(b), (QStringList{"section:d", "section:i", "section:c", "section:a"})); }},
        {"copyright with no fields", edition({page("Copyright")}),
         [](const Book& b) {
             // With no fields set, the year comes from createdAt, the holder from the author, and
             // the edition line reads First Edition. A later case with an empty edition field
             // expects five lines instead of these six: empty drops the line, absent gives the
             // default.
             EXPECT_EQ(texts(b.sections[0]),
                       (QStringList{QStringLiteral(u"\u00A9 2026 R. Vale"), "All rights reserved.", NOTICE, FICTION,
                                    "First Edition", "Formatted with Evrelle"}));
             EXPECT_EQ(b.sections[0].heading.text, "");
         }},
        {"copyright with every field",
         edition({page("Copyright", {{"year", "1999"}, {"holder", "Owl House"}, {"imprint", "Owl"}, {"edition", "Second"},
                                     {"isbn", "978-1"}, {"website", "owl.example"}})}),
         [](const Book& b) {
             // The optional lines keep a fixed order between the fiction notice and the closing
             // line, and of these only the ISBN gains a label.
             EXPECT_EQ(texts(b.sections[0]),
                       (QStringList{QStringLiteral(u"\u00A9 1999 Owl House"), "All rights reserved.", NOTICE, FICTION,
                                    "Owl", "Second", "ISBN: 978-1", "owl.example", "Formatted with Evrelle"}));
         }},
        {"edition line hidden", edition({page("Copyright", {{"showEdition", false}})}),
         [](const Book& b) { EXPECT_FALSE(texts(b.sections[0]).contains("First Edition")); }},
        {"edition field empty", edition({page("Copyright", {{"edition", ""}})}),
         [](const Book& b) { EXPECT_EQ(texts(b.sections[0]).size(), 5); }},
        {"no year, no holder, no creation time",
         [] {
             // erase needs a statement of its own, so the edition is built in a lambda called on
             // the spot. With an empty holder, the notice falls back to the author.
             Json e = edition({page("Copyright", {{"year", ""}, {"holder", ""}})});
             e.erase("createdAt");
             return e;
         }(),
         [](const Book& b) {
             // An undated edition's notice carries this year.
             EXPECT_EQ(b.sections[0].elements[0].text,
                       QStringLiteral(u"\u00A9 %1 R. Vale").arg(QDate::currentDate().year()));
         }},
        {"blank dedication", edition({page("Dedication", {{"dedication", "  "}})}), nullptr,
         "Enter text for the selected Dedication page, or turn that page off."},
        {"dedication",
         edition({page("Dedication", {{"dedication", "For M.\n\n\n\nAlways."}})}),
         [](const Book& b) {
             const Section& s = b.sections[0];
             EXPECT_EQ(s.heading.text, "");
             EXPECT_EQ(texts(s), (QStringList{"For M.", "Always."}));
             // The number counts pieces before empty ones are dropped: four newlines split the
             // text into "For M.", an empty piece and "Always.", numbered 0, 1 and 2.
             EXPECT_EQ(s.elements[1].id, "edition:ed:front:p-Dedication:paragraph:2");
             // A generated dedication comes before the manuscript's own.
             EXPECT_EQ(b.sections[1].id, "section:d");
         }},
        {"front kind among back pages", edition({}, {page("Also By", {{"alsoBy", "x"}})}), nullptr,
         "This edition contains an unsupported book-matter page. Review its saved details."},
        {"half-title font not installed", edition({page("Half-title", {{"halfTitleFont", "Arial"}})}), nullptr,
         "Choose an available font for the title or author name."},
        {"copyright before the manuscript introduction", edition({page("Copyright")}),
         [](const Book& b) {
             EXPECT_EQ(ids(b), (QStringList{"edition:ed:front:p-Copyright", "section:d", "section:i", "section:c",
                                            "section:a"}));
         }},
        {"generated back pages after the manuscript's",
         edition({}, {page("About the Author", {{"aboutAuthor", "Lives by a river."}})}),
         [](const Book& b) {
             EXPECT_EQ(b.sections.back().id, "edition:ed:back:p-About the Author");
             EXPECT_EQ(b.sections.back().heading.text, "About the Author");
         }},
        {"page without an id",
         [] {
             Json p = page("Custom", {{"custom", "More."}});
             p.erase("id");
             return edition({p});
         }(),
         [](const Book& b) {
             // With no page id the kind takes its place in the section id, and this custom page
             // gets a standard heading.
             EXPECT_EQ(b.sections[2].id, "edition:ed:front:Custom");
             EXPECT_EQ(b.sections[2].heading.text, "Additional front matter");
         }},
    };
    const Book book = manuscript_book();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Json before = c.edition;
        Book result;
        EXPECT_EQ(evrelle::testing::error_of([&] { result = compose(book, c.edition, "print", NO_SYSTEM_FONTS); }), c.error);
        // An empty std::function throws when called, so the cases without a check must be skipped.
        if (c.check && c.error == QLatin1String("(no error)")) c.check(result);
        // The same book serves all cases, so a change made by compose would leak into the ones
        // that follow.
        EXPECT_EQ(book, manuscript_book());
        EXPECT_EQ(c.edition, before);
    }
}

TEST(Composition, RomanNumerals) {
    // Numerals cover 1 to 3999: 1994 is m, cm, xc and iv. Zero and negatives give an empty string,
    // and from 4000 on plain digits are used, so a huge number cannot produce an endless row of m.
    const std::pair<qint64, const char*> cases[] = {{1, "i"},     {4, "iv"},      {9, "ix"},          {14, "xiv"},
                                                    {40, "xl"},   {90, "xc"},     {400, "cd"},        {1994, "mcmxciv"},
                                                    {3999, "mmmcmxcix"}, {0, ""}, {-3, ""},           {4000, "4000"},
                                                    {1'000'000'000, "1000000000"}};
    for (const auto& [number, text] : cases) EXPECT_EQ(roman(number), text) << number;
}
