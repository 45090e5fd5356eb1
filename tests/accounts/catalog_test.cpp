#include "accounts/catalog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace evrelle;
using namespace evrelle::accounts;

namespace {

Json row(const std::string& id, bool active, int price_cents = 500) {
    return {{"product_id", id},          {"display_name", id},   {"description", ""},
            {"price_cents", price_cents}, {"currency", "USD"},    {"billing_type", "one_time"},
            {"scope", "account"},         {"entitlement_type", "none"}, {"duration_days", nullptr},
            {"active", active},           {"metadata", {{"preset_cents", {300, 500, 1000}}}}};
}

Json policy(int platform_bps = 2000) {
    return {{"support_min_cents", 100}, {"support_max_cents", 50000}, {"author_share_bps", 8000},
            {"platform_share_bps", platform_bps}};
}

class CatalogFiles : public ::testing::Test {
protected:
    // Writes a catalog file under a fresh root and loads it.
    Catalog load(const QByteArray& text) {
        QDir(root_.path()).mkpath("assets");
        QFile file(root_.filePath("assets/pricing-catalog.json"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        return Catalog::load(root_.path());
    }
    Catalog load(const Json& document) { return load(QByteArray::fromStdString(document.dump())); }

    QTemporaryDir root_;
};

std::string catalog_error_of(const auto& call) {
    try {
        call();
    } catch (const Error& error) {
        return error.message().toStdString();
    }
    return "no error";
}


TEST_F(CatalogFiles, ProductsAndTheLaterRowWins) {
    const Catalog catalog = load(Json{{"products", {row("a", true, 100), row("b", false), row("a", true, 700)}},
                                      {"policy", policy()}});
    EXPECT_EQ(product(catalog, "a").price_cents, 700);
    EXPECT_EQ(product(catalog, "a").metadata.at("preset_cents").size(), 3u);
    EXPECT_EQ(catalog_error_of([&] { product(catalog, "b"); }), "This product is not available yet.");
    EXPECT_EQ(catalog_error_of([&] { product(catalog, "c"); }), "Unknown Evrelle product.");
}

TEST_F(CatalogFiles, RefusesMalformedCatalogs) {
    Json extra = row("a", true);
    extra["more"] = 1;
    Json missing = row("a", true);
    missing.erase("scope");
    Json no_id = row("a", true);
    no_id.erase("product_id");
    Json bad_metadata = row("a", true);
    bad_metadata["metadata"] = Json::array();
    for (const Json& document : {Json{{"products", {extra}}, {"policy", policy()}},
                                 Json{{"products", {missing}}, {"policy", policy()}},
                                 Json{{"products", {no_id}}, {"policy", policy()}},
                                 Json{{"products", {bad_metadata}}, {"policy", policy()}},
                                 Json{{"products", Json::array()}, {"policy", Json::array()}},
                                 Json{{"policy", policy()}}})
        EXPECT_NE(catalog_error_of([&] { load(document); }).find("The pricing catalog could not be read"), std::string::npos)
            << document.dump();
    EXPECT_NE(catalog_error_of([&] { load(QByteArray("{not json")); }), "no error");
    EXPECT_NE(catalog_error_of([&] { Catalog::load(root_.filePath("nowhere")); }), "no error");
}

TEST_F(CatalogFiles, SupportAmountsInWholeCentsWithinTheRange) {
    const Catalog catalog = load(Json{{"products", {row("a", true)}}, {"policy", policy()}});
    EXPECT_EQ(support_amount(catalog, 5.5), 550);
    EXPECT_EQ(support_amount(catalog, "5.50"), 550);
    EXPECT_EQ(support_amount(catalog, 1), 100);      // the lower bound itself
    EXPECT_EQ(support_amount(catalog, "500"), 50000);  // the upper bound itself
    EXPECT_EQ(catalog_error_of([&] { support_amount(catalog, 5.555); }), "Use whole cents for support amounts.");
    for (const Json& outside : {Json(0.99), Json("500.01")})
        EXPECT_EQ(catalog_error_of([&] { support_amount(catalog, outside); }), "Support amount is outside the allowed range.");
    EXPECT_EQ(catalog_error_of([&] { support_amount(catalog, "five"); }), "Invalid money amount.");
    EXPECT_EQ(catalog_error_of([&] { support_amount(catalog, true); }), "Invalid money amount.");
}

TEST_F(CatalogFiles, RevenueBreakdownGivesTheAuthorTheExactRemainder) {
    const struct {
        int bps;
        Json gross, taxes, fees, refunds;
        const char *net, *platform, *author;
    } cases[] = {
        {2000, "10.00", "1.00", 0.59, 0, "8.41", "1.68", "6.73"},
        {1500, "0.05", 0, 0, 0, "0.05", "0.01", "0.04"},
        {2000, "1.00", 0, 0, "3.00", "-2.00", "-0.40", "-1.60"},
    };
    for (const auto& c : cases) {
        const Catalog catalog = load(Json{{"products", Json::array()}, {"policy", policy(c.bps)}});
        const RevenueBreakdown split = revenue_breakdown(catalog, c.gross, 0, c.taxes, c.fees, c.refunds);
        EXPECT_EQ(split.net.text(), c.net);
        EXPECT_EQ(split.evrelle_share.text(), c.platform);
        EXPECT_EQ(split.author_earnings.text(), c.author);
        EXPECT_EQ(split.currency, "USD");
    }
    const Catalog catalog = load(Json{{"products", Json::array()}, {"policy", policy()}});
    EXPECT_EQ(catalog_error_of([&] { revenue_breakdown(catalog, "1.00", "-0.01"); }), "Use positive sale and adjustment amounts.");
}

TEST(ShippedCatalog, HasTheSupportRows) {
    const Catalog& shipped = catalog();
    EXPECT_GE(product(shipped, "support_one_time").metadata.at("preset_cents").size(), 3u);
    EXPECT_GT(product(shipped, "support_monthly").price_cents, 0);
}

}  // namespace
