// The second reference book, the illustrated manual: a valid record of the shape its benchmark
// promises (pictures of several sizes, tables, some holding a picture, listings, links).
#include "fixtures/illustrated_manual.h"
#include "model/record/links.h"

#include <QImage>
#include <gtest/gtest.h>
#include <set>
#include <string>

using namespace evrelle;

TEST(IllustratedManual, HoldsThePicturesTablesListingsAndLinksItPromises) {
    const model::ProjectRecord manual = evrelle::testing::generate_illustrated_manual();
    EXPECT_NO_THROW(model::validate(manual));

    std::set<std::string> pictures_used, table_pictures, tables, pictured_tables, headings;
    int listings = 0, web_links = 0, book_links = 0;
    bool in_listing = false;
    std::set<int> widths;
    for (const Json& block : manual.blocks) {
        const bool listing = block["paragraph"].value("styleId", "") == "code";
        listings += listing && !in_listing;
        in_listing = listing;
        if (block["paragraph"].value("outlineLevel", 0) > 0) headings.insert(block["id"].get<std::string>());
        const std::string table = block.contains("tableCell") ? block["tableCell"]["tableId"].get<std::string>() : "";
        if (!table.empty()) tables.insert(table);
        for (const Json& run : block["runs"]) {
            if (run.contains("image")) {
                const std::string id = run["image"]["id"];
                pictures_used.insert(id);
                widths.insert(run["image"]["width"].get<int>());
                if (!table.empty()) {
                    table_pictures.insert(id);
                    pictured_tables.insert(table);
                }
            }
            if (const std::optional<QString> link = model::links::of_run(run)) {
                ++(model::links::is_internal(*link) ? book_links : web_links);
            }
        }
    }
    EXPECT_EQ(pictures_used.size(), 400u);
    EXPECT_EQ(table_pictures.size(), 300u);
    EXPECT_EQ(tables.size(), 500u);
    EXPECT_EQ(pictured_tables.size(), 300u);
    EXPECT_EQ(listings, 200);
    EXPECT_EQ(web_links + book_links, 4000);
    EXPECT_EQ(book_links, 2000);
    // Every link into the book goes to a heading.
    for (const std::string& target : model::links::targets(manual.blocks)) EXPECT_TRUE(headings.count(target)) << target;
    // Several sizes on the page, and every picture stored and readable.
    EXPECT_GE(widths.size(), 5u);
    for (const std::string& id : pictures_used) {
        const QByteArray* bytes = manual.extra.get("images/" + id);
        ASSERT_TRUE(bytes) << id;
        EXPECT_FALSE(QImage::fromData(*bytes).isNull()) << id;
    }
}
