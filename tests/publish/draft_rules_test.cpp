// The publish draft's folder, file names, payload and merge rules, without a window.
#include "common/digest.h"
#include "common/error.h"
#include "common/json.h"
#include "common/json_writer.h"
#include "publish/draft_rules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace evrelle;
using namespace evrelle::publish;

namespace {

// WriteOnly truncates, so a caller can write one case after another to the same path. The ASSERT
// ends only this function, and the caller goes on.
void write_text(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

TEST(DraftFolder, ScopesDraftsByAccountAndCreatesTheFolder) {
    QTemporaryDir base;
    // Without an account the drafts lie directly in the shared folder, which the call itself
    // creates.
    const QString unscoped = publish_state_directory(base.path(), std::nullopt);
    EXPECT_EQ(unscoped, QDir(base.path()).filePath("publishing-drafts"));
    EXPECT_TRUE(QDir(unscoped).exists());

    const QString scoped = publish_state_directory(base.path(), QStringLiteral("acct-7"));
    // The folder of an account is named by the first 24 hex digits of the SHA-256 of its id. Any
    // id therefore makes a valid folder name of fixed length, and the id does not appear in the
    // path. It lies inside the shared folder.
    const QString expected = QString::fromLatin1(sha256_hex("acct-7").left(24));
    EXPECT_EQ(scoped, QDir(unscoped).filePath(expected));
    EXPECT_EQ(expected.size(), 24);
    EXPECT_TRUE(QDir(scoped).exists());
}

TEST(DraftFolder, StemKeepsOnlyLettersDigitsHyphensAndUnderscores) {
    // Outer spaces go, and a braced UUID loses its braces and becomes lower case, while the É of
    // the last row keeps its case. Dots and slashes are dropped, so an id such as
    // "../../etc/passwd" cannot lead out of the folder. Letters and digits are meant in the
    // Unicode sense: ½ counts as a number and stays, № is a symbol and goes.
    const struct {
        const char* project_id;
        const char* stem;
    } cases[] = {
        {"  book_1  ", "book_1"},
        {"{8C3B4F5E-1A2B-4C3D-8E9F-0A1B2C3D4E5F}", "8c3b4f5e-1a2b-4c3d-8e9f-0a1b2c3d4e5f"},
        {"../../etc/passwd", "etcpasswd"},
        {"Été 2024/№1½", "Été20241½"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(draft_stem(QString::fromUtf8(c.project_id)), QString::fromUtf8(c.stem)) << c.project_id;
    }
    // The draft and its cover share the stem and differ only in the ending, so each can be found
    // from the project id.
    EXPECT_EQ(draft_file_path("/d", "book_1"), "/d/book_1.json");
    EXPECT_EQ(draft_cover_path("/d", "book_1"), "/d/book_1.cover");
    // Nothing usable is left of these ids. An error is thrown instead of returning an empty stem,
    // with which all such projects would share one file.
    for (const char* none : {"", "   ", "/.:"}) {
        try {
            draft_stem(QString::fromUtf8(none));
            // Reached only if draft_stem() returned without throwing.
            ADD_FAILURE() << "no stem expected for '" << none << "'";
        } catch (const Error& error) {
            EXPECT_EQ(error.message(), QString::fromLatin1(NO_PROJECT_IDENTITY));
        }
    }
}

TEST(DraftFile, ReadsOnlyAJsonObjectOfTheSameProject) {
    QTemporaryDir folder;
    const QString path = folder.filePath("p.json");
    // The file must hold an object whose projectId equals the one asked for. A draft without an id
    // is treated like one of another project, and a list, a text cut short and bytes that are not
    // UTF-8 count as no draft.
    const struct {
        const char* bytes;
        bool found;
    } cases[] = {
        {R"({"projectId":"p","currentStep":"cover"})", true},
        {R"({"projectId":"other","currentStep":"cover"})", false},
        {R"({"currentStep":"cover"})", false},
        {R"(["projectId","p"])", false},
        {R"({"projectId":"p",)", false},
        {"\xff\xfe", false},
    };
    for (const auto& c : cases) {
        write_text(path, c.bytes);
        const Json draft = read_publication_draft(path, "p");
        EXPECT_EQ(!draft.empty(), c.found) << c.bytes;
        // A rejected file still gives an object, only an empty one, so callers can look up keys
        // without testing the type first. A missing file gives the same answer.
        EXPECT_TRUE(draft.is_object());
    }
    EXPECT_EQ(read_publication_draft(folder.filePath("missing.json"), "p"), Json::object());
}

DraftSource source_with(Json sections) {
    // The two empty strings are the cause of "Untitled Book" and the empty manuscriptPath that the
    // next test expects.
    return {QStringLiteral("p"), QString(), QString(), std::move(sections)};
}

TEST(DraftPayload, BuildsTheSavedDraftOverTheFile) {
    // The file holds one section that the window also holds (pricing), one that it does not
    // (rights) and one key that is no wizard section (publishingOperation), so each way of merging
    // is covered.
    const Json file = {{"projectId", "p"},
                       {"publishingOperation", {{"id", "op"}}},
                       {"rights", {{"territory", "world"}}},
                       {"pricing", {{"saleType", "paid"}, {"price", "4.99"}}}};
    // Three things must not be saved as they stand: the picture bytes under _bytes, a price beside
    // the sale type "free", and a section that the draft does not know.
    const Json sections = {{"cover", {{"alt", "A lake"}, {"_bytes", "PNGDATA"}}},
                           {"pricing", {{"saleType", "free"}, {"price", "9.99"}}},
                           {"unknownSection", {{"x", 1}}}};
    const Json payload = draft_payload(file, "cover", source_with(sections));

    EXPECT_EQ(payload["version"], 1);
    EXPECT_EQ(payload["currentStep"], "cover");
    EXPECT_EQ(payload["title"], "Untitled Book");
    EXPECT_EQ(payload["manuscriptPath"], "");
    EXPECT_EQ(payload["cover"], (Json{{"alt", "A lake"}}));
    // The window's pricing replaces the file's paid 4.99 as a whole. Because its sale type is
    // free, its own 9.99 is saved as "0.00".
    EXPECT_EQ(payload["pricing"]["price"], "0.00");
    // What the window does not hold keeps the file's value, and keys of others survive.
    EXPECT_EQ(payload["rights"], file["rights"]);
    EXPECT_EQ(payload["publishingOperation"], file["publishingOperation"]);
    // An unknown key is dropped when it comes from the window, whereas one already in the file is
    // kept.
    EXPECT_FALSE(payload.contains("unknownSection"));
    // The whole encoded text is searched, so the bytes would also be found under another key.
    EXPECT_EQ(encoded(payload).indexOf("PNGDATA"), -1);
}

TEST(DraftPayload, FirstStepCompleteOnceLeftTheAuthorStepAndNeverAgainFalse) {
    // The flag becomes true on a step other than author_profile, or stays true if the file already
    // says so. Going back to the author step therefore does not undo it. Only the boolean true
    // counts in the file: the text "yes" gives false.
    const struct {
        Json file;
        const char* step;
        bool complete;
    } cases[] = {
        {Json::object(), "author_profile", false},
        {Json::object(), "work_details", true},
        {Json{{"firstStepComplete", true}}, "author_profile", true},
        {Json{{"firstStepComplete", "yes"}}, "author_profile", false},
    };
    for (const auto& c : cases) {
        const Json payload = draft_payload(c.file, c.step, source_with(Json::object()));
        EXPECT_EQ(payload["firstStepComplete"], c.complete) << c.file.dump() << " " << c.step;
    }
}

TEST(DraftWrite, ConcurrentWritersLeaveOneWholeFileAndNoTemporaryFiles) {
    QTemporaryDir base;
    // Neither folder exists yet, so the writers must create them, and may try to at the same
    // moment.
    const QString path = QDir(base.path()).filePath("new/folder/p.json");
    std::vector<std::thread> writers;
    for (int i = 0; i < 4; ++i) {
        // The path is captured by reference, which holds because the threads are joined before it
        // goes away; i is copied because the loop changes it.
        writers.emplace_back([&path, i] {
            // Four threads write ten times each, 40 writes in all, and each thread fills its 4096
            // bytes with its own letter from a to d.
            for (int round = 0; round < 10; ++round) write_draft_bytes(path, QByteArray(4096, char('a' + i)));
        });
    }
    for (auto& writer : writers) writer.join();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // This must stop the test on a short file, since front() needs at least one byte.
    ASSERT_EQ(bytes.size(), 4096);
    // The count reaches 4096 only if a single writer's bytes fill the file. Half a's and half b's
    // would give 2048.
    EXPECT_EQ(bytes.count(bytes.front()), 4096);
    // Hidden files are listed too, so a leftover whose name begins with a dot would show.
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden), QStringList{"p.json"});
}

TEST(DraftSync, ReconnectRefusesAnotherOwnerRevisionOrLiveVersion) {
    // This is what the last sync recorded. Reconnecting is allowed only while the account still
    // shows the same revision and the same live version.
    const Json payload = {{"serverRevision", "r1"}, {"serverVersion", "v1"}};
    const Json copy = {{"ownerUserId", "me"}, {"revision", "r1"}};
    // currentVersion is preferred to version: if "old" were read here, the first row would be
    // refused. Where currentVersion is missing, version is used, as in the row with v2.
    const Json live = {{"currentVersion", "v1"}, {"version", "old"}};
    // A null refusal_start means that reconnecting is allowed. A copy or publication that has
    // vanished counts as changed, just like one with another revision or version.
    const struct {
        Json answer;
        const char* refusal_start;
    } cases[] = {
        {Json{{"draft", copy}, {"publication", live}}, nullptr},
        {Json{{"draft", Json{{"ownerUserId", "other"}, {"revision", "r1"}}}, {"publication", live}},
         "The signed-in account changed."},
        {Json{{"draft", Json{{"ownerUserId", "me"}, {"revision", "r2"}}}, {"publication", live}},
         "The account draft changed in another session."},
        {Json{{"draft", nullptr}, {"publication", live}}, "The account draft changed in another session."},
        {Json{{"draft", copy}, {"publication", Json{{"version", "v2"}}}}, "The live publication changed."},
        {Json{{"draft", copy}, {"publication", nullptr}}, "The live publication changed."},
    };
    for (const auto& c : cases) {
        const std::optional<QString> refusal = reconnect_refusal(payload, c.answer, "me");
        if (!c.refusal_start) {
            EXPECT_FALSE(refusal) << c.answer.dump();
        } else {
            // The ASSERT guards the dereference in the next line.
            ASSERT_TRUE(refusal) << c.answer.dump();
            EXPECT_TRUE(refusal->startsWith(QString::fromUtf8(c.refusal_start))) << refusal->toStdString();
        }
    }
    // A draft never synced matches an account with neither a copy nor a live publication.
    EXPECT_FALSE(reconnect_refusal(Json::object(), Json{{"draft", nullptr}, {"publication", nullptr}}, "me"));
}

TEST(DraftSync, SyncsOnAChangedFingerprintOrWhenForced) {
    const Json synced = {{"serverDraftFingerprint", "f"}};
    // Forcing overrides both the connection flag and an equal fingerprint, but not a missing
    // account. Without forcing, the connection must be ready and the fingerprint must differ from
    // the synced "f".
    const struct {
        bool remote_ready, retry_sync, has_account;
        const char* fingerprint;
        bool sync;
    } cases[] = {
        {true, false, true, "f", false},   // unchanged: nothing sent
        {true, false, true, "g", true},    // changed
        {false, false, true, "g", false},  // offline: the local copy only
        {false, true, true, "f", true},    // forced by publishing: always sent
        {false, true, false, "f", false},  // forced but signed out
        {true, true, true, "f", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sync_needed(synced, c.remote_ready, c.retry_sync, c.has_account, c.fingerprint), c.sync)
            << c.remote_ready << c.retry_sync << c.has_account << c.fingerprint;
    }
}

TEST(DraftStart, MergesTheAccountCopyOnlyOnItsRevision) {
    // workDetails is in both drafts, rights only in the account copy and pricing only in the local
    // draft, so the merge shows which side wins and what is filled in.
    const Json copy = {{"revision", "r2"},
                       {"ownerUserId", "me"},
                       {"workDetails", {{"title", "Account"}}},
                       {"rights", {{"territory", "world"}}}};
    const Json local = {{"serverRevision", "r2"}, {"workDetails", {{"title", "Local"}}}, {"pricing", {{"price", "1"}}}};

    const std::optional<Json> merged = merged_start_draft(local, copy);
    ASSERT_TRUE(merged);
    // Both sides stand on r2, so the local edits are newer than the copy and win section by
    // section; the copy supplies only what is absent locally.
    EXPECT_EQ((*merged)["workDetails"]["title"], "Local");
    EXPECT_EQ((*merged)["rights"], copy["rights"]);
    EXPECT_EQ((*merged)["pricing"], local["pricing"]);
    EXPECT_EQ((*merged)["serverRevision"], "r2");

    // After a publication the local draft is gone: the account copy is adopted.
    const std::optional<Json> adopted = merged_start_draft(Json::object(), copy);
    ASSERT_TRUE(adopted);
    EXPECT_EQ((*adopted)["workDetails"]["title"], "Account");
    EXPECT_EQ((*adopted)["serverRevision"], "r2");

    Json older = local;
    // The local draft is now based on r1 while the account is at r2. Neither side can be taken
    // silently, so there is no merged draft and the caller has to decide.
    older["serverRevision"] = "r1";
    EXPECT_FALSE(merged_start_draft(older, copy));
    // This takes the account copy without comparing revisions, and its revision becomes the
    // serverRevision on which the next sync is based.
    const Json taken = adopted_account_copy(copy);
    EXPECT_EQ(taken["workDetails"]["title"], "Account");
    EXPECT_EQ(taken["serverRevision"], "r2");
}

TEST(DraftStart, RecordsTheLivePublicationVersion) {
    // currentVersion goes before version, and a missing number is recorded as 0. Without a
    // publication the version is null, which later compares equal to an account with nothing live.
    const struct {
        Json publication;
        Json version;
        Json number;
    } cases[] = {
        {Json{{"currentVersion", "v3"}, {"version", "v1"}, {"versionNumber", 3}}, "v3", 3},
        {Json{{"version", "v1"}}, "v1", 0},
        {Json(nullptr), nullptr, 0},
    };
    for (const auto& c : cases) {
        Json draft = Json::object();
        set_server_version(draft, c.publication);
        EXPECT_EQ(draft["serverVersion"], c.version) << c.publication.dump();
        EXPECT_EQ(draft["serverVersionNumber"], c.number) << c.publication.dump();
    }
}

}  // namespace
