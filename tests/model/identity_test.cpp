// Book and edition identity: agreeing with the saved file, committing new ids once, refusals,
// and a save that lands while the ids are being committed.
#include "model/package_fixture.h"
#include "model/storage/identity.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace evrelle;
using namespace evrelle::testing;

namespace {

// The three ids are distinct and well formed. A case that pits OTHER against BOOK or EDITION is
// therefore refused for the mismatch and not for the format.
const char* const BOOK = "6f1c7d2e-0a4b-4c3d-9e8f-1a2b3c4d5e6f";
const char* const EDITION = "0d9e8f7a-6b5c-4d3e-8f2a-1b0c9d8e7f6a";
const char* const OTHER = "9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d";

// Both mismatch cases, book and edition, expect this one message. It is compared whole, so a
// change of wording has to be made here as well.
const QString DIFFERENT_BOOK = QStringLiteral(
    "The saved file belongs to a different book or edition than the open manuscript. Return to Rudiz and "
    "choose Save As to save this copy separately, or reopen the intended saved manuscript before publishing.");

// The kind is "book" or "edition" and fills %1. The same text is expected from ensure_identity and
// from ensure_edition_id.
QString invalid(const char* kind) {
    return QStringLiteral("The manuscript has an invalid %1 identity. Its existing identifier has been preserved. "
                          "Reopen the intended saved manuscript; if the problem remains, contact Evrelle support "
                          "with this message.")
        .arg(QLatin1String(kind));
}

// The manifest is taken by value, so the caller's stays as it was. Keys in ids replace those of
// the same name and the rest are kept; an empty object changes nothing.
Json with_ids(Json manifest, const Json& ids) {
    for (const auto& [key, value] : ids.items()) manifest[key] = value;
    return manifest;
}

class Identity : public ::testing::Test {
protected:
    // The hook is set through a free function and outlives the test body, while the lambdas given
    // to it capture locals by reference. Clearing it here keeps a later save from calling into a
    // finished test.
    void TearDown() override { model::detail::set_save_step_hook({}); }

    // The open manuscript and a saved file of the same manuscript with other, unsaved text.
    QString save(const Json& ids) {
        // The file starts from the open manifest, so it has the same project id and inherits any
        // ids open already holds unless the argument overrides them. Set up open.manifest before
        // calling this.
        model::ProjectRecord saved = open;
        saved.manifest = with_ids(saved.manifest, ids);
        saved.blocks = manuscript_of({QStringLiteral("The saved text.")}).blocks;
        model::safe_save(path, saved);
        return path;
    }

    QTemporaryDir folder;
    // This is initialised from folder, so folder must stay declared before it.
    const QString path = folder.filePath(QStringLiteral("book.pmq"));
    model::ProjectRecord open = manuscript_of({QStringLiteral("Unsaved writing in the open manuscript.")});
};

TEST_F(Identity, IdsAreAgreedAndCommittedOnlyWhenTheFileLacksThem) {
    struct Case {
        const char* name;
        std::optional<Json> saved;  // none: no file
        Json open;
        // Whether the call must change the bytes of the saved file.
        bool written;
        std::optional<Json> expected;  // none: new ids
    };
    // The last case needs both sides: the file's empty book id overrides the one inherited from
    // open and counts as lacking, so BOOK comes from open and EDITION from the file. The file is
    // rewritten because its book id was missing.
    const Case cases[] = {
        {"never saved", std::nullopt, Json::object(), false, std::nullopt},
        {"neither has ids", Json::object(), Json::object(), true, std::nullopt},
        {"saved ids", Json{{"book_id", BOOK}, {"edition_id", EDITION}}, Json::object(), false,
         Json{{"book_id", BOOK}, {"edition_id", EDITION}}},
        {"in agreement", Json{{"book_id", BOOK}, {"edition_id", EDITION}}, Json{{"book_id", BOOK}, {"edition_id", EDITION}},
         false, Json{{"book_id", BOOK}, {"edition_id", EDITION}}},
        {"open book, saved edition", Json{{"edition_id", EDITION}, {"book_id", ""}}, Json{{"book_id", BOOK}}, true,
         Json{{"book_id", BOOK}, {"edition_id", EDITION}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one path, and the case that was never saved later checks that no file
        // exists there.
        QFile::remove(path);
        open.manifest = with_ids(manuscript_of({}).manifest, c.open);
        // The project id is set before save() copies the manifest. Set afterwards, the two sides
        // would differ and the call would be refused like the recovered copy in the next test.
        open.manifest["projectId"] = to_std(uid());
        if (c.saved) save(*c.saved);
        const QByteArray before = read_bytes(path);
        const model::ProjectRecord unsaved = open;

        const model::BookIdentity identity = model::ensure_identity(open, c.saved ? std::optional(path) : std::nullopt);
        EXPECT_TRUE(is_uuid(identity.book_id) && is_uuid(identity.edition_id));
        EXPECT_NE(identity.book_id, identity.edition_id);
        if (c.expected) {
            EXPECT_EQ(identity.to_json(), *c.expected);
        }
        EXPECT_EQ(open.manifest["book_id"], to_std(identity.book_id));
        EXPECT_EQ(open.manifest["edition_id"], to_std(identity.edition_id));
        // The call takes open by reference but may add only ids to it; the unsaved writing has to
        // come through untouched.
        EXPECT_EQ(open.blocks, unsaved.blocks);
        if (!c.saved) {
            EXPECT_FALSE(QFileInfo::exists(path));
            continue;
        }
        // This checks both directions: a file lacking an id must change, and one that already has
        // both must keep its exact bytes.
        EXPECT_EQ(read_bytes(path) != before, c.written);
        const model::ProjectRecord file = model::load(path);
        EXPECT_EQ(file.manifest["book_id"], to_std(identity.book_id));
        EXPECT_EQ(file.manifest["edition_id"], to_std(identity.edition_id));
        EXPECT_EQ(file.blocks[0]["runs"][0]["text"], "The saved text.") << "never the open writing";

        // A second call agrees, writes nothing and gives the same ids.
        const QByteArray committed = read_bytes(path);
        EXPECT_EQ(model::ensure_identity(open, path), identity);
        EXPECT_EQ(read_bytes(path), committed);
    }
}

TEST_F(Identity, RefusalsChangeNeitherSide) {
    struct Case {
        const char* name;
        Json saved;
        Json open;
        // When set, open gets a new project id after the file was saved, so only the project ids
        // disagree.
        bool other_project;
        QString message;
    };
    const Case cases[] = {
        {"different book", Json{{"book_id", BOOK}}, Json{{"book_id", OTHER}}, false, DIFFERENT_BOOK},
        {"different edition", Json{{"edition_id", EDITION}}, Json{{"edition_id", OTHER}}, false, DIFFERENT_BOOK},
        {"recovered copy", Json::object(), Json::object(), true,
         QStringLiteral("The open manuscript and the saved .pmq file have different project identities. This can "
                        "happen with a recovered copy or a separate editing copy. Return to Rudiz and choose Save As "
                        "to save the open copy as a new .pmq file, then continue publishing. The original file has "
                        "not been overwritten.")},
        {"stored book is no uuid", Json{{"book_id", "book-1"}}, Json::object(), false, invalid("book")},
        {"open edition is no uuid", Json::object(), Json{{"edition_id", 42}}, false, invalid("edition")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open.manifest = with_ids(manuscript_of({}).manifest, c.open);
        // Saving comes before the project id is replaced, so the file keeps the old one.
        save(c.saved);
        if (c.other_project) open.manifest["projectId"] = to_std(uid());
        const QByteArray before = read_bytes(path);
        // A copy is needed because ensure_identity edits open in place; comparing with it shows
        // that no id was added before the refusal.
        const Json manifest = open.manifest;
        EXPECT_EQ(error_of([&] { model::ensure_identity(open, path); }), c.message);
        EXPECT_EQ(open.manifest, manifest);
        EXPECT_EQ(read_bytes(path), before);
    }
}

TEST_F(Identity, EditionIdOfAPublicationRecord) {
    Json record = {{"title", "Edition"}};
    const QString made = model::ensure_edition_id(record);
    EXPECT_TRUE(is_uuid(made));
    EXPECT_EQ(record["edition_id"], to_std(made));
    EXPECT_EQ(model::ensure_edition_id(record), made);
    // An empty id counts as absent and is replaced, whereas the malformed one below is refused and
    // left in the record.
    record["edition_id"] = "";
    EXPECT_NE(model::ensure_edition_id(record), made);
    record["edition_id"] = "not-a-uuid";
    EXPECT_EQ(error_of([&] { model::ensure_edition_id(record); }), invalid("edition"));
    EXPECT_EQ(record["edition_id"], "not-a-uuid");
}

TEST_F(Identity, ASaveLandingDuringTheCommitSurvivesAndGetsTheIds) {
    save(Json::object());
    // Loaded before any id is committed, this revision has none. It can only end up with ids if
    // the commit is redone on top of it.
    model::ProjectRecord newer = model::load(path);
    newer.blocks = manuscript_of({QStringLiteral("A newer revision saved meanwhile.")}).blocks;
    newer.manifest["revisionId"] = to_std(uid());
    newer.manifest["revision"] = 2;

    // The newer revision is saved after the identity's copy is written and verified, right before
    // it would replace the file.
    bool landed = false;
    model::detail::set_save_step_hook([&](model::detail::SaveStep step) {
        if (step != model::detail::SaveStep::TEMPORARY_VERIFIED || landed) return;
        // The flag is set before the nested save, because that save reaches the same step and
        // would enter this hook again without end.
        landed = true;
        model::safe_save(path, newer);
    });
    const model::BookIdentity identity = model::ensure_identity(open, path);
    model::detail::set_save_step_hook({});
    ASSERT_TRUE(landed);

    const model::ProjectRecord file = model::load(path);
    EXPECT_EQ(file.blocks, newer.blocks);
    EXPECT_EQ(file.manifest["revisionId"], newer.manifest["revisionId"]);
    EXPECT_EQ(file.manifest["book_id"], to_std(identity.book_id));
    EXPECT_EQ(file.manifest["edition_id"], to_std(identity.edition_id));
}

TEST_F(Identity, AFileThatKeepsChangingIsGivenUpWithoutWriting) {
    save(Json::object());
    int saves = 0;
    model::detail::set_save_step_hook([&](model::detail::SaveStep step) {
        // Unlike the one-time flag in the test above, this is reset after each nested save, so
        // every new attempt meets another fresh revision.
        static bool nested = false;
        if (step != model::detail::SaveStep::TEMPORARY_VERIFIED || nested) return;
        nested = true;
        model::ProjectRecord newer = model::load(path);
        newer.manifest["revisionId"] = to_std(uid());
        // Removing the ids keeps the file in need of them, so no attempt can finish by finding
        // them already there.
        newer.manifest.erase("book_id");
        newer.manifest.erase("edition_id");
        model::safe_save(path, newer);
        ++saves;
        nested = false;
    });
    const Json manifest = open.manifest;
    EXPECT_EQ(error_of([&] { model::ensure_identity(open, path); }),
              "The saved file kept changing while its publication identity was recorded. Try again.");
    // More than one nested save shows that the commit was retried before it gave up.
    EXPECT_GT(saves, 1);
    EXPECT_EQ(open.manifest, manifest);
    EXPECT_FALSE(model::load(path).manifest.contains("book_id"));
}

}  // namespace
