// The author's own templates: saving, listing and making documents from them.
#include "common/error.h"
#include "common/ids.h"
#include "common/json.h"
#include "fixtures/paragraph_records.h"
#include "model/storage/package.h"
#include "support/hostile_corpus.h"
#include "support/test_support.h"
#include "templates/user_templates.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace evrelle::workspace::templates {
namespace {

using evrelle::testing::error_of;

// Checks how a manuscript becomes a reusable template and how a template becomes a document,
// working on real package files in a temporary folder. `manuscript()` builds a record that mixes
// what a template should keep with what it should drop, and the tests save it, load the stored
// file back and compare the two. Others put altered or broken files beside valid ones to see what
// the listing accepts. GoogleTest builds a new fixture for each test, so the folder starts without
// templates. The two image ids are filled in by `manuscript()`, which must therefore run before
// they are read.
class UserTemplates : public ::testing::Test {
protected:
    QTemporaryDir location;

    QString folder() { return template_directory(location.path()); }
    // Counts packages on disk by extension alone, valid or not, so it also shows whether a refused
    // save left something behind.
    QStringList files() { return QDir(folder()).entryList({QStringLiteral("*.pmq")}, QDir::Files); }

    // A manuscript with working state, a book identity, a body picture and a master-page picture.
    model::ProjectRecord manuscript() {
        model::ProjectRecord project = evrelle::testing::make_record(3, 10);
        project.manifest["title"] = "The Long Road";
        // A book's identity belongs to one manuscript. The tests expect it to be absent from the
        // template and from documents made from it.
        project.manifest["book_id"] = to_std(uid());
        project.manifest["edition_id"] = to_std(uid());
        project.manifest["importSourceType"] = "docx";
        project.manifest["importSourceFilename"] = "draft.docx";
        // The four settings from here to `editingCopies` are working state that a saved template
        // drops. `publishing` and `inside` below describe the book and must survive.
        project.settings["writingGoals"] = {{"daily", 500}};
        project.settings["crutchWords"] = Json::array({"very"});
        project.settings["crutchEnabled"] = true;
        project.settings["editingCopies"] = Json::array();
        project.settings["publishing"] = {{"subtitle", "A Novel"}};
        project.settings["inside"] = 1800;
        project.notes = Json::array({{{"id", to_std(uid())}, {"text", "fix"}}});
        project.tombstones = Json::array({{{"id", to_std(uid())}, {"kind", "block"}, {"modified", "2026-01-01T00:00:00Z"}}});
        // New ids on each call, so the fields match only the record made last.
        body_image = uid();
        master_image = uid();
        // Both pictures are stored the same way, under `images/` and their id. What separates them
        // is that the master page definition below names `master_image`, which is why that one
        // stays when content is left out.
        project.extra.set("images/" + to_std(body_image), QByteArray("body"));
        project.extra.set("images/" + to_std(master_image), QByteArray("master"));
        project.extra.set("author-snapshots/index.json", QByteArray("{}"));
        project.settings["masterPages"] = {
            {"version", 1},
            {"definitions",
             {{"first", {{"id", to_std(uid())}, {"objects", Json::array({{{"id", to_std(uid())}, {"type", "image"},
                                                                          {"imageId", to_std(master_image)},
                                                                          {"x", 72}, {"y", 72}, {"width", 96},
                                                                          {"height", 96}}})}}}}}};
        return project;
    }
    QString body_image;
    QString master_image;
};

TEST_F(UserTemplates, NameAndDescriptionAreNormalisedAndCheckedBeforeWriting) {
    // Exactly the longest name allowed; the cases below go one character past it or pad it with
    // spaces.
    const QString hundred = QString(100, QLatin1Char('n'));
    // Limits apply after normalising. A space, 100 letters and a space make 102 characters as
    // typed but 100 once trimmed, so that name is saved, while 101 letters are refused. In the
    // first case runs of spaces, tabs and line breaks shrink to single spaces, giving "My Story
    // Template".
    const struct {
        QString name;
        QString description;
        QString error;  // empty: saved under `saved`
        QString saved;
    } cases[] = {
        {QStringLiteral("  My \t  Story\nTemplate  "), QStringLiteral(" a  b "), {}, QStringLiteral("My Story Template")},
        {QStringLiteral("   "), {}, QStringLiteral("Template name is required"), {}},
        {QStringLiteral(" ") + hundred + QStringLiteral(" "), {}, {}, hundred},
        {hundred + QStringLiteral("n"), {}, QStringLiteral("Template name must be 100 characters or fewer"), {}},
        {QStringLiteral("Fine"), QString(281, QLatin1Char('d')),
         QStringLiteral("Template description must be 280 characters or fewer"), {}},
    };
    const model::ProjectRecord project = manuscript();
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name.toStdString());
        // Taken afresh for each case, because the files of earlier successful cases stay in the
        // folder.
        const qsizetype before = files().size();
        if (!item.error.isEmpty()) {
            EXPECT_EQ(error_of([&] { save_user_template(location.path(), project, item.name, item.description); }),
                      item.error);
            // A refused name must be caught before writing, so the count has not moved.
            EXPECT_EQ(files().size(), before);
            continue;
        }
        const UserTemplate saved = save_user_template(location.path(), project, item.name, item.description);
        EXPECT_EQ(saved.name, item.saved);
        EXPECT_EQ(files().size(), before + 1);
    }
    // Two cases were saved, and the listing is sorted by name: "My Story Template" comes before
    // the name made of n's. The front entry is thus the one with the description " a  b ", stored
    // as "a b".
    EXPECT_EQ(list_user_templates(location.path()).front().description, QStringLiteral("a b"));
}

TEST_F(UserTemplates, SavedCopyIsStrippedAndTheManuscriptUnchanged) {
    const model::ProjectRecord project = manuscript();
    // A full copy to compare with, so a change anywhere in the record that its equality covers
    // would show.
    const model::ProjectRecord before = project;
    const UserTemplate saved = save_user_template(location.path(), project, QStringLiteral("Novel"));
    EXPECT_EQ(project, before);
    EXPECT_TRUE(saved.id.startsWith(QStringLiteral("user:")));
    EXPECT_TRUE(saved.has_content);
    // `mid(5)` cuts off the five characters of "user:", leaving the bare id that also names the
    // file.
    EXPECT_EQ(QFileInfo(saved.path).fileName(), saved.id.mid(5) + QStringLiteral(".pmq"));

    const model::ProjectRecord stored = model::load(saved.path);
    // The template is a project in its own right: new id, neutral title, revision 0 and no parent,
    // so it does not continue the manuscript's history.
    EXPECT_NE(stored.manifest["projectId"], project.manifest["projectId"]);
    EXPECT_EQ(stored.manifest["title"], "Untitled");
    EXPECT_EQ(stored.manifest["revision"], 0);
    EXPECT_TRUE(stored.manifest["parentRevisionId"].is_null());
    for (const char* key : {"book_id", "edition_id", "importSourceType", "importSourceFilename"})
        EXPECT_FALSE(stored.manifest.contains(key)) << key;
    for (const char* key : {"writingGoals", "crutchWords", "crutchEnabled", "editingCopies"})
        EXPECT_FALSE(stored.settings.contains(key)) << key;
    EXPECT_TRUE(stored.notes.empty());
    EXPECT_TRUE(stored.tombstones.empty());
    EXPECT_FALSE(stored.extra.contains("author-snapshots/index.json"));
    // What describes the book is kept as it was: publishing details, the inside margin setting
    // and, since content is included by default, the blocks.
    EXPECT_EQ(stored.settings["publishing"], project.settings["publishing"]);
    EXPECT_EQ(stored.settings["inside"], 1800);
    EXPECT_EQ(stored.blocks, project.blocks);
    const Json& entry = stored.manifest["userTemplate"];
    EXPECT_EQ(entry["version"], 1);
    // The manifest holds the bare id; the "user:" prefix belongs only to the id handed to callers.
    EXPECT_EQ(json_text(entry, "id"), saved.id.mid(5));
    EXPECT_EQ(entry["includeContent"], true);
    EXPECT_EQ(entry["created"], stored.manifest["created"]);
}

TEST_F(UserTemplates, WithoutContentOnlyTheMasterPagePictureStays) {
    // The call to `manuscript()` in the arguments also sets the two image ids that the checks
    // below read. The last argument leaves the content out.
    const UserTemplate saved = save_user_template(location.path(), manuscript(), QStringLiteral("Layout"), {}, false);
    EXPECT_FALSE(saved.has_content);
    const model::ProjectRecord stored = model::load(saved.path);
    EXPECT_TRUE(stored.blocks.empty());
    EXPECT_TRUE(stored.extra.contains("images/" + to_std(master_image)));
    EXPECT_FALSE(stored.extra.contains("images/" + to_std(body_image)));
    EXPECT_EQ(stored.manifest["userTemplate"]["includeContent"], false);
    // The flag must also come back through the listing, which reads it from the stored file and
    // not from the value returned by the save.
    const auto listed = list_user_templates(location.path());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_FALSE(listed[0].has_content);
}

TEST_F(UserTemplates, ListingKeepsOnlyValidTemplatesSortedByName) {
    const model::ProjectRecord project = manuscript();
    // Saved first although it sorts last, so the order of saving cannot pass for sorting by name.
    const UserTemplate zebra = save_user_template(location.path(), project, QStringLiteral("zebra"));
    save_user_template(location.path(), project, QStringLiteral("Apple"));
    save_user_template(location.path(), project, QStringLiteral("apple"));
    // Copied under another name, without the entry, of another version, not a package at all.
    QFile::copy(zebra.path, QDir(folder()).filePath(uid() + QStringLiteral(".pmq")));
    // The manuscript saved as an ordinary package: it loads, but has no `userTemplate` entry.
    model::ProjectRecord plain = project;
    model::safe_save(QDir(folder()).filePath(uid() + QStringLiteral(".pmq")), plain);
    model::ProjectRecord future = model::load(zebra.path);
    const QString future_id = uid();
    future.manifest["userTemplate"]["version"] = 2;
    // The entry's id is made to match the new file name, so the version is what rules this file
    // out and not a mismatch like that of the copied one.
    future.manifest["userTemplate"]["id"] = to_std(future_id);
    model::safe_save(QDir(folder()).filePath(future_id + QStringLiteral(".pmq")), future);
    evrelle::testing::write_bytes(QDir(folder()).filePath(uid() + QStringLiteral(".pmq")), "not a package");

    QStringList names;
    for (const UserTemplate& listed : list_user_templates(location.path())) names << listed.name;
    // Names equal under case folding stay next to each other, in no promised order.
    ASSERT_EQ(names.size(), 3);
    EXPECT_EQ(names[0].toLower(), QStringLiteral("apple"));
    EXPECT_EQ(names[1].toLower(), QStringLiteral("apple"));
    EXPECT_EQ(names[2], QStringLiteral("zebra"));
}

// Every kept hostile package, put in the folder under a template's name, is simply not listed.
TEST_F(UserTemplates, HostilePackagesAreLeftOutOfTheListing) {
    const auto packages = evrelle::testing::hostile_files(QStringLiteral("package"));
    // Without samples the loop would write nothing and the empty listing would pass without
    // testing a thing.
    ASSERT_FALSE(packages.empty());
    // Each sample gets a fresh id as its file name, the form a real template has, so the name
    // gives no reason to skip it and the content has to.
    for (const auto& [name, bytes] : packages)
        evrelle::testing::write_bytes(QDir(folder()).filePath(uid() + QStringLiteral(".pmq")), bytes);
    EXPECT_TRUE(list_user_templates(location.path()).empty());
}

TEST_F(UserTemplates, DocumentsFromATemplateGetIdentitiesOfTheirOwn) {
    model::ProjectRecord project = manuscript();
    const UserTemplate saved = save_user_template(location.path(), project, QStringLiteral("Novel"));
    // An older or hand-made template may still carry working state and a book's identity.
    model::ProjectRecord stale = model::load(saved.path);
    // Puts back what saving had removed, to show that making a document strips it again and does
    // not rely on the template having been cleaned.
    stale.manifest["book_id"] = to_std(uid());
    stale.manifest["edition_id"] = to_std(uid());
    stale.settings["editingCopies"] = Json::array();
    stale.notes = project.notes;
    stale.extra.set("author-snapshots/index.json", QByteArray("{}"));
    // Written over the same path, so the file name and the id in the manifest still agree.
    model::safe_save(saved.path, stale);

    // Two documents from one template, to show that each gets its own project id and not one
    // stored in the template.
    const model::ProjectRecord first = create_user_document(location.path(), saved.id);
    const model::ProjectRecord second = create_user_document(location.path(), saved.id);
    EXPECT_NE(first.manifest["projectId"], second.manifest["projectId"]);
    EXPECT_NE(first.manifest["projectId"], stale.manifest["projectId"]);
    for (const model::ProjectRecord* made : {&first, &second}) {
        EXPECT_EQ(made->manifest["title"], "Untitled");
        // `userTemplate` must go as well; otherwise the new document would still carry the mark of
        // a template.
        for (const char* key : {"userTemplate", "book_id", "edition_id"}) EXPECT_FALSE(made->manifest.contains(key)) << key;
        EXPECT_FALSE(made->settings.contains("editingCopies"));
        EXPECT_TRUE(made->notes.empty());
        EXPECT_TRUE(made->tombstones.empty());
        EXPECT_FALSE(made->extra.contains("author-snapshots/index.json"));
        EXPECT_EQ(made->blocks, project.blocks);
        EXPECT_EQ(made->settings["publishing"], project.settings["publishing"]);
    }
    // Another spelling of the same id names the same file.
    const QString braced = QStringLiteral("user:{") + saved.id.mid(5).toUpper() + QLatin1Char('}');
    EXPECT_EQ(create_user_document(location.path(), braced).blocks, project.blocks);
}

TEST_F(UserTemplates, UnknownIdsFailAndCreateNothing) {
    // Well formed but never saved, so it gets past the identifier check and fails because there is
    // no such file.
    const QString missing = uid();
    const struct {
        QString id;
        QString error;
    } cases[] = {
        {QStringLiteral("blank"), QStringLiteral("Unknown user template")},
        {QStringLiteral("user:../../etc/passwd"), QStringLiteral("Invalid user template identifier")},
        {QStringLiteral("user:not-a-uuid"), QStringLiteral("Invalid user template identifier")},
    };
    for (const auto& item : cases)
        EXPECT_EQ(error_of([&] { create_user_document(location.path(), item.id); }), item.error);
    // Only the presence of an error is checked here, not its wording; "(no error)" is what
    // `error_of` gives when the call succeeds.
    EXPECT_NE(error_of([&] { create_user_document(location.path(), QStringLiteral("user:") + missing); }),
              QStringLiteral("(no error)"));
    // The failed calls must not leave a package behind in the template folder.
    EXPECT_TRUE(files().isEmpty());
}

}  // namespace
}  // namespace evrelle::workspace::templates
