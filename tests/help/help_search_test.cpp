// Search over the help articles: the ranks, their order and what is never searched; and the shipped
// folder: the articles the program names, the contexts it sets and links that resolve.
#include "help/content/help_content.h"

#include <QFile>
#include <QTemporaryDir>
#include <iterator>
#include <map>
#include <gtest/gtest.h>

namespace evrelle::help {
namespace {

Json entry(const std::string& id, const std::string& title, const std::string& category, Json extra = Json::object()) {
    Json record = {{"id", id}, {"title", title}, {"category", category}, {"summary", "A summary."}};
    record.update(extra);
    return record;
}

std::vector<std::string> ids(const std::vector<const Json*>& found) {
    std::vector<std::string> result;
    for (const Json* article : found) result.push_back((*article)["id"].get<std::string>());
    return result;
}

TEST(HelpSearch, RanksOrdersAndFilters) {
    QTemporaryDir folder;
    const Json list = Json::array({
        entry("margins", "Margins", "Formatting", {{"keywords", {"gutter"}}}),
        entry("page_margins", "Page margins and gutter", "Formatting"),
        entry("street", "Straße names", "Writing"),
        entry("summary_only", "Zebra", "Writing", {{"summary", "About margins in general."}}),
        entry("body_only", "Apple", "Writing", {{"body", {"First.", "Set the MARGINS here."}}}),
        entry("hidden", "Hidden", "Editing",
              {{"related", {"quasar"}}, {"context_id", "nebula.x"}, {"markdown", "# quasar nebula"}}),
        entry("astral", "astral", "Writing"),
        entry("astral_b", "Astral", "Writing"),
    });
    QFile file(folder.filePath(QStringLiteral("a.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(list.dump()));
    file.close();
    const HelpContent content(folder.path());
    ASSERT_TRUE(content.issues().isEmpty());
    EXPECT_EQ(content.categories(), (QStringList{"Editing", "Formatting", "Writing"}));

    const struct {
        QString query;
        QString category;
        std::vector<std::string> expected;
    } cases[] = {
        // Whole title (rank 0) before a title that contains it (1), a keyword (2), the summary (3)
        // and a body paragraph (4); surrounding space and capitals do not count.
        {QStringLiteral("  MARGINS \t"), {}, {"margins", "page_margins", "summary_only", "body_only"}},
        {QStringLiteral("gutter"), {}, {"page_margins", "margins"}},
        // Full case folding: the sharp s matches a double s.
        {QStringLiteral("STRASSE"), {}, {"street"}},
        // Equal folded titles fall back to the id.
        {QStringLiteral("astral"), {}, {"astral", "astral_b"}},
        // An empty query lists a category by folded title.
        {QString(), QStringLiteral("Writing"), {"body_only", "astral", "astral_b", "street", "summary_only"}},
        {QStringLiteral("\u3000"), QStringLiteral("Editing"), {"hidden"}},
        {QStringLiteral("margins"), QStringLiteral("Writing"), {"summary_only", "body_only"}},
        {QString(), QStringLiteral("Nothing"), {}},
        // Related ids, help contexts and Markdown are never searched.
        {QStringLiteral("quasar"), {}, {}},
        {QStringLiteral("nebula"), {}, {}},
    };
    for (const auto& each : cases)
        EXPECT_EQ(ids(content.search(each.query, each.category)), each.expected) << each.query.toStdString();
}

TEST(HelpSearch, NoArticlesFindNothing) {
    QTemporaryDir folder;
    const HelpContent content(folder.path());
    EXPECT_TRUE(content.categories().isEmpty());
    EXPECT_TRUE(content.search().empty());
}

// The ids the program opens by name and the contexts its controls carry.
const char* const NAMED_ARTICLES[] = {"welcome",           "help_basics",        "report_problem", "formatting_guide",
                                      "master_pages_guide", "keyboard_shortcuts", "author_dashboard", "publish_workflow",
                                      "device_sync_help",   "terms_of_service"};
const char* const HELP_CONTEXTS[] = {"formatter.trim_size",      "formatter.margins",        "formatter.gutter",
                                     "formatter.line_spacing",   "formatter.widows_orphans", "formatter.page_numbers",
                                     "formatter.running_headers", "formatter.body_font",     "formatter.font_size",
                                     "formatter.chapter_opening", "layout.master_headers",   "layout.master_commands"};

TEST(HelpShipped, NamedArticlesContextsAndLinksResolve) {
    const HelpContent content(QStringLiteral(EVRELLE_FIXTURES_DIR "/../../assets/help"));
    EXPECT_TRUE(content.issues().isEmpty()) << content.issues().join(u',').toStdString();
    for (const char* id : NAMED_ARTICLES) {
        const std::optional<Json> article = content.get(QString::fromLatin1(id));
        EXPECT_TRUE(article && json_text(*article, "id") == QLatin1String(id)) << id;
    }
    std::map<std::string, int> carried;
    for (const QString& id : content.ids()) {
        const Json article = *content.get(id);
        const std::string context = json_text(article, "context_id").toStdString();
        if (!context.empty()) ++carried[context];
        for (const Json& related : article.value("related", Json::array()))
            EXPECT_TRUE(content.get(json_text(related))) << id.toStdString() << " names " << related;
    }
    for (const char* context : HELP_CONTEXTS) EXPECT_EQ(carried[context], 1) << context;
    EXPECT_EQ(carried.size(), std::size(HELP_CONTEXTS));
}

// What authors search for finds the article that answers it, first.
TEST(HelpShipped, SearchFindsTheCommandsAddedSince) {
    const HelpContent content(QStringLiteral(EVRELLE_FIXTURES_DIR "/../../assets/help"));
    const std::pair<const char*, const char*> cases[] = {
        {"link", "links_guide"},         {"Ctrl+K", "links_guide"},       {"code", "code_guide"},
        {"table in print", "tables_in_print"}, {"heading 5", "headings_guide"}, {"footnote", "files_and_saving"},
        {"recovery timing", "recovery"},
    };
    for (const auto& [query, expected] : cases) {
        const std::vector<const Json*> found = content.search(QString::fromUtf8(query));
        ASSERT_FALSE(found.empty()) << query;
        EXPECT_EQ(json_text(*found.front(), "id"), QLatin1String(expected)) << query;
    }
}

}  // namespace
}  // namespace evrelle::help
