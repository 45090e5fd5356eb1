// The help articles: which files are read and in what order, which records count, which of two
// colliding records wins, and the hostile files a help folder may hold.
#include "help/content/help_content.h"
#include "support/hostile_corpus.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace evrelle::help {
namespace {

// Merges `extra` over the defaults with update, so a key in it replaces the default, even the id:
// article("a", {{"id", 3}}) carries the number 3 as its id.
Json article(const std::string& id, Json extra = Json::object()) {
    Json record = {{"id", id}, {"title", "Title " + id}, {"category", "Writing"}, {"summary", "About " + id}};
    record.update(extra);
    return record;
}

class HelpFolder : public ::testing::Test {
protected:
    QTemporaryDir folder;
    // The file is flushed and closed when `file` goes out of scope, so a HelpContent built
    // afterwards reads the whole of it. A failed ASSERT here returns from this helper only; the
    // calling test goes on.
    void write(const QString& name, const QByteArray& bytes) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    void write(const QString& name, const Json& list) { write(name, QByteArray::fromStdString(list.dump())); }
    // Turns a missing article into "(none)", so one string comparison covers both which record won
    // and whether there is one at all.
    QString title(const HelpContent& content, const QString& ident) {
        const std::optional<Json> found = content.get(ident);
        return found ? json_text(*found, "title") : QStringLiteral("(none)");
    }
};

TEST_F(HelpFolder, MissingOrEmptyFolderGivesNoArticlesAndOneIssue) {
    // The first path does not exist and the second is the fixture's folder, which is still empty.
    // Both must give the same single issue.
    for (const QString& path : {folder.filePath(QStringLiteral("absent")), folder.path()}) {
        const HelpContent content(path);
        EXPECT_EQ(content.issues(), QStringList{NO_RESOURCES});
        EXPECT_FALSE(content.get(QStringLiteral("welcome")));
    }
}

TEST_F(HelpFolder, ReadsOnlyJsonFilesOfTheFolderInCodePointOrder) {
    // "b.json" sorts before "é.json" by code point; "B.json" before both; the subfolder, the
    // ".JSON" and the ".txt" file are not read.
    write(QStringLiteral("é.json"), Json::array({article("shared", {{"title", "from e-acute"}})}));
    // Defines "shared" as é.json does. This file is read first, so its record is kept and the
    // later one is dropped.
    write(QStringLiteral("b.json"), Json::array({article("shared", {{"title", "from b"}}), article("only_b")}));
    write(QStringLiteral("B.json"), Json::array({article("upper_b")}));
    write(QStringLiteral("c.JSON"), Json::array({article("ignored_case")}));
    write(QStringLiteral("notes.txt"), Json::array({article("ignored_text")}));
    // A folder whose own name ends in .json: the suffix alone must not get it opened as a file,
    // nor its contents read.
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("more.json")));
    write(QStringLiteral("more.json/inner.json"), Json::array({article("ignored_inner")}));

    const HelpContent content(folder.path());
    EXPECT_EQ(title(content, QStringLiteral("shared")), QStringLiteral("from b"));
    // The ids follow reading order, not the alphabet: B.json gives upper_b, then b.json gives
    // shared and only_b in the order of its array. The second "shared" adds nothing.
    EXPECT_EQ(content.ids(), (std::vector<QString>{"upper_b", "shared", "only_b"}));
    // The list is compared whole, so the files and the folder that are passed over must not raise
    // an issue of their own.
    EXPECT_EQ(content.issues(), QStringList{DUPLICATE_ARTICLE});
}

TEST_F(HelpFolder, ContextsResolveFirstAndCollideWholeRecords) {
    // An id and a context may be equal across records: "second" has the context "first", which is
    // also the id of the record before it, and both are kept. An empty context counts as none, so
    // "fourth" and "fifth" do not collide.
    write(QStringLiteral("a.json"),
          Json::array({article("first", {{"context_id", "editor.page"}}),
                       article("second", {{"context_id", "first"}}),
                       article("third", {{"context_id", "editor.page"}}),  // context taken: skipped whole
                       article("fourth", {{"context_id", ""}}), article("fifth", {{"context_id", ""}})}));
    const HelpContent content(folder.path());
    EXPECT_EQ(title(content, QStringLiteral("editor.page")), QStringLiteral("Title first"));
    EXPECT_EQ(title(content, QStringLiteral("first")), QStringLiteral("Title second"));  // the context wins
    // Its id is free, but the taken context drops the whole record, so it cannot be found by id
    // either.
    EXPECT_EQ(title(content, QStringLiteral("third")), QStringLiteral("(none)"));
    EXPECT_EQ(title(content, QStringLiteral("fifth")), QStringLiteral("Title fifth"));
    EXPECT_EQ(content.issues(), QStringList{DUPLICATE_ARTICLE});
}

// Together the cases fix the rules: an id is made of lower-case letters, digits and underscores,
// title and summary need more than white space, and an unknown key such as "other" does no harm.
// The id "a\n" has its own case because `$` in a regular expression can also match just before a
// final line break.
TEST(HelpArticle, ValidRecords) {
    const struct {
        const char* name;
        Json record;
        bool valid;
    } cases[] = {
        {"complete", article("terms_of_service", {{"body", {"a"}}, {"keywords", Json::array()}, {"related", {"x"}},
                                                  {"context_id", "c"}, {"markdown", "# T"}, {"other", {1, 2}}}),
         true},
        {"markdown of any type", article("a", {{"markdown", 7}}), true},
        {"digits and underscore", article("a_1"), true},
        {"upper-case id", article("Welcome"), false},
        {"hyphen in id", article("a-b"), false},
        {"dot in id", article("a.b"), false},
        {"empty id", article(""), false},
        {"trailing newline in id", article("a\n"), false},
        {"numeric id", article("a", {{"id", 3}}), false},
        {"body as one string", article("a", {{"body", "text"}}), false},
        {"body with a number", article("a", {{"body", {"a", 1}}}), false},
        {"null keywords", article("a", {{"keywords", nullptr}}), false},
        {"numeric context", article("a", {{"context_id", 1}}), false},
        {"title of spaces", article("a", {{"title", "   "}}), false},
        {"summary of a line break", article("a", {{"summary", "\n"}}), false},
        {"missing category", Json{{"id", "a"}, {"title", "T"}, {"summary", "S"}}, false},
        {"not an object", Json::array({"a"}), false},
    };
    for (const auto& each : cases) EXPECT_EQ(HelpContent::valid(each.record), each.valid) << each.name;
}

TEST(HelpHostile, EveryKeptFileEndsAsItsCaseSays) {
    const auto files = evrelle::testing::hostile_files(QStringLiteral("help"));
    // Without a lower bound, a corpus that was not found would give an empty list and the loop
    // would pass without checking anything.
    ASSERT_GE(files.size(), 10u);
    for (const auto& [name, bytes] : files) {
        // A new folder for each case, so that the articles and issues seen below can come from
        // this one file only.
        QTemporaryDir folder;
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        const HelpContent content(folder.path());
        // The file name carries the expected result. A "valid-" file must yield its article and
        // may raise other issues, but not INVALID_RESOURCE; with the other names the file gives no
        // article and exactly that one issue.
        if (name.startsWith(QLatin1String("valid-"))) {
            EXPECT_EQ(content.ids(), std::vector<QString>{"terms_of_service"}) << name.toStdString();
            EXPECT_FALSE(content.issues().contains(QString::fromLatin1(INVALID_RESOURCE))) << name.toStdString();
        } else {
            EXPECT_TRUE(content.ids().empty()) << name.toStdString();
            EXPECT_EQ(content.issues(), QStringList{INVALID_RESOURCE}) << name.toStdString();
        }
    }
}

TEST(HelpShipped, TermsOfServiceCarriesMarkdown) {
    const HelpContent content(QStringLiteral(EVRELLE_FIXTURES_DIR "/../../assets/help"));
    EXPECT_TRUE(content.issues().isEmpty()) << content.issues().join(u',').toStdString();
    const std::optional<Json> terms = content.get(QStringLiteral("terms_of_service"));
    // ASSERT rather than EXPECT, because the next line dereferences the optional.
    ASSERT_TRUE(terms);
    EXPECT_FALSE(json_text(*terms, "markdown").trimmed().isEmpty());
}

}  // namespace
}  // namespace evrelle::help
