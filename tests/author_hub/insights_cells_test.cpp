/*
 * Feeds JSON scalars to insights_cell() and compares the display text exactly. The table runs each
 * value through both the sorted and the ordered JSON type, and a second test changes Qt's default
 * locale to show that the separators stay put.
 */
#include "author_hub/insights_cells.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace evrelle::author_hub {
namespace {

TEST(InsightsCells, OneRuleForEveryValue) {
    struct Case {
        const char* json;
        bool percent;
        bool seconds;
        const char* text;
    };
    // Seconds become minutes with one decimal: 95 / 60 = 1.58… reads "1.6 min". Only
    // floating-point numbers get grouping and a decimal, so 1e3 is "1,000.0" while the integer
    // 1234567 stays bare.
    const Case cases[] = {
        {"null", false, false, "—"},
        {"null", true, false, "—"},
        {"0.125", true, false, "12%"},  // the exact tie goes to the even neighbour
        {"0.135", true, false, "14%"},  // 13.5000000000000017… is above the tie
        {"0.456", true, false, "46%"},
        {"1.25", true, false, "125%"},
        {"95", false, true, "1.6 min"},
        {"150", false, true, "2.5 min"},
        {"12.34", false, false, "12.3"},
        {"3.0", false, false, "3.0"},
        {"1e3", false, false, "1,000.0"},
        {"1234567.25", false, false, "1,234,567.2"},
        {"-1234.56", false, false, "-1,234.6"},
        {"1234567", false, false, "1234567"},
        {"true", false, false, "True"},
        {"false", true, false, "False"},
        {"\"A <b>text</b>\"", false, false, "A <b>text</b>"},
    };
    for (const Case& item : cases) {
        const Json value = parse_json(std::string_view(item.json)).value();
        EXPECT_EQ(insights_cell(value, item.percent, item.seconds), QString::fromUtf8(item.text)) << item.json;
        const OrderedJson ordered = parse_ordered_json(std::string_view(item.json)).value();
        EXPECT_EQ(insights_cell(ordered, item.percent, item.seconds), QString::fromUtf8(item.text)) << item.json;
    }
}

TEST(InsightsCells, SeparatorsDoNotFollowTheLocale) {
    const QLocale before;
    // The default locale belongs to the whole process, so it is put back below for later tests.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(insights_cell(Json(1234.5)), "1,234.5");
    EXPECT_EQ(insights_cell(Json(0.5), false, true), "0.0 min");
    QLocale::setDefault(before);
}

}  // namespace
}  // namespace evrelle::author_hub
