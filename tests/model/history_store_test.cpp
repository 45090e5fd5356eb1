/*
 * Exercises a manuscript history kept in an SQLite database: when an append stores a version, what
 * can be read back, and which versions survive thinning. The fixture gives each test its own
 * temporary folder, a settable clock and a store opened on that folder. Tests build a record,
 * append it while changing its text between calls, and judge the result through the listing,
 * through read, or through a separate SQL connection to the same database. Time comes either from
 * the stamp passed to append or from the shared clock, so ages and bucket edges are exact and
 * nothing waits on real time.
 */
#include "common/error.h"
#include "common/ids.h"
#include "model/storage/history_payload.h"
#include "model/storage/history_store.h"
#include "model/records_fixture.h"
#include "support/test_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <SQLiteCpp/SQLiteCpp.h>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

using namespace evrelle;
using namespace evrelle::model;
using namespace evrelle::testing;

namespace {

// An epoch-aligned week boundary, so hour, day and week buckets all start at "now".
constexpr double NOW = 2800.0 * 604800;
constexpr double HOUR = 3600, DAY = 86400;

// Joins count copies of one word with spaces, so words(3, "old") is "old old old" and adds exactly
// three to a word count. A count of 0 gives an empty text, which the threshold cases use for a
// paragraph that starts out blank.
QString words(int count, const char* word = "word") {
    QStringList list;
    for (int i = 0; i < count; ++i) list << QString::fromLatin1(word);
    return list.join(u' ');
}

// Each append is a durable commit; a memory-backed folder, where there is one, keeps the long
// series fast without changing what is tested.
QString scratch_template() {
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    const QString base = shm.isDir() && shm.isWritable() ? shm.filePath() : QDir::tempPath();
    // QTemporaryDir replaces the trailing XXXXXX with characters that make the name unique, so
    // test processes running at once do not share a folder.
    return base + QStringLiteral("/evrelle-history-XXXXXX");
}

// Member order matters here. The store is built from the folder's path and from a lambda that
// reads clock through this, so both must be declared before it. Destruction runs the other way:
// the store goes first, and only then is the folder under its database removed.
struct History : ::testing::Test {
    QTemporaryDir dir{scratch_template()};
    double clock = NOW;
    HistoryStore store{dir.path() + "/history", HistoryOptions{20000, [this] { return clock; }}};

    // Changes the database behind the store's back through a second connection. The connection is
    // a temporary that closes at the end of the statement, so it holds no lock when the store is
    // used next.
    void exec(const std::string& sql) {
        SQLite::Database(store.database_path().toStdString(), SQLite::OPEN_READWRITE).exec(sql);
    }
    // Keeps the order of the listing, which is newest first; expected lists compared with this
    // result have to be written in that order too.
    std::vector<double> created(const QString& ident) {
        std::vector<double> times;
        for (const auto& version : store.listing(ident)) times.push_back(version.created);
        return times;
    }
};

TEST_F(History, EmptyManuscriptsLeaveNoHistoryUntilTheyHaveWords) {
    ProjectRecord project = new_project();
    EXPECT_EQ(store.append(project), std::nullopt);
    EXPECT_TRUE(store.listing(project_id_of(project)).empty());

    ProjectRecord noted = new_project();
    // A note alone is enough for a version: this record has no blocks, yet the append stores it.
    noted.notes.push_back({{"id", uid().toStdString()}, {"text", "Remember the cat."}});
    EXPECT_TRUE(store.append(noted).has_value());

    project.blocks.push_back(paragraph_of("Once"));
    const auto first = store.append(project);
    ASSERT_TRUE(first);
    const auto listing = store.listing(project_id_of(project));
    ASSERT_EQ(listing.size(), 1u);
    EXPECT_EQ(listing[0].id, *first);
    EXPECT_EQ(listing[0].words, 1);
    EXPECT_TRUE(listing[0].important);  // the first version of a manuscript
    // With no earlier version to compare against, the first one reports no change at all, rather
    // than its single word as added.
    EXPECT_EQ(listing[0].added + listing[0].removed, 0);
    EXPECT_EQ(listing[0].fingerprint, history::fingerprint(project));

    ProjectRecord empty = new_project();
    // The fourth argument forces a version even for a record that was refused without it at the
    // start of this test.
    EXPECT_TRUE(store.append(empty, {}, {}, true).has_value());  // forced
}

TEST_F(History, UnchangedContentIsStoredOnce) {
    ProjectRecord project = manuscript_of({"The same words.", "Every time."});
    project.blocks[0]["runs"].push_back({{"image", {{"id", IMAGE_ID}}}});
    project.extra.set(std::string("images/") + IMAGE_ID, QByteArray("first bytes"));
    const auto first = store.append(project);
    ASSERT_TRUE(first);

    // Each entry changes one part of the record that does not count as content. The append has to
    // answer with the id of the version already stored, which shows that no new one was written.
    const std::pair<const char*, std::function<void(ProjectRecord&)>> outside_the_content[] = {
        {"nothing", [](ProjectRecord&) {}},
        {"notes", [](ProjectRecord& p) { p.notes.push_back({{"id", uid().toStdString()}, {"text", "n"}}); }},
        {"master pages", [](ProjectRecord& p) { p.settings["masterPages"] = Json::object(); }},
        {"image bytes", [](ProjectRecord& p) { p.extra.set(std::string("images/") + IMAGE_ID, QByteArray("other bytes")); }},
        {"revision", [](ProjectRecord& p) { p.manifest["revisionId"] = uid().toStdString(); p.manifest["revision"] = 9; }},
        {"block ids", [](ProjectRecord& p) { p.blocks[1]["id"] = uid().toStdString(); }},
    };
    for (const auto& [what, change] : outside_the_content) {
        // Every case starts from a fresh copy of the stored record, so a failure points at one
        // change and not at the sum of the earlier ones.
        ProjectRecord changed = project;
        change(changed);
        EXPECT_EQ(store.append(changed), first) << what;
    }
    // The id in another spelling is the same history.
    ProjectRecord spelled = project;
    // Braces and upper case here, and the urn:uuid: prefix below, must all lead to the same
    // manuscript; otherwise one document would split into several histories.
    spelled.manifest["projectId"] = ("{" + project_id_of(project).toUpper() + "}").toStdString();
    EXPECT_EQ(store.append(spelled), first);
    EXPECT_EQ(store.listing("urn:uuid:" + project_id_of(project)).size(), 1u);

    // The title does count as content, so changing it alone makes a new version.
    ProjectRecord retitled = project;
    retitled.manifest["title"] = "A Title";
    const auto second = store.append(retitled);
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(store.append(project, {}, {}, true).has_value(), true);
    // The three are the first version, the retitled one and the forced one. The seven unchanged
    // appends in between added nothing.
    EXPECT_EQ(store.listing(project_id_of(project)).size(), 3u);
}

TEST_F(History, DamagedLatestVersionGetsASoundSuccessor) {
    const ProjectRecord project = manuscript_of({"Worth keeping."});
    const auto first = store.append(project);
    // Only one version exists at this point, so the statement without a WHERE clause damages just
    // that one.
    exec("UPDATE versions SET payload = X'00112233'");
    const auto second = store.append(project);
    ASSERT_TRUE(second);
    // Returning the first id for the same content would leave the manuscript with no readable
    // version. The append therefore has to notice the damage and write the content again.
    EXPECT_NE(second, first);
    EXPECT_EQ(store.read(project_id_of(project), *second), project);
    try {
        store.read(project_id_of(project), *first);
        // Reached only when read did not throw. FAIL() records the failure and returns from the
        // test; it is not itself caught by the handler below.
        FAIL();
    } catch (const Error& error) {
        EXPECT_EQ(error.message(), "This historical version failed its integrity check. Current writing is unchanged.");
    }
}

TEST_F(History, ReadBackAndItsFailures) {
    ProjectRecord project = manuscript_of({"Read me back."});
    project.extra.set("author-snapshots/one.json", QByteArray("{}"));
    project.extra.set("format/covers/front.jpg", QByteArray("cover"));
    const QString version = *store.append(project);
    ProjectRecord expected = project;
    // Author snapshots are left out of a version while other extra entries, such as the cover,
    // stay in it. The expected record is therefore the original without its snapshot.
    expected.extra.remove("author-snapshots/one.json");
    EXPECT_EQ(store.read(project_id_of(project), version), expected);

    const ProjectRecord other = manuscript_of({"Another book."});
    const QString others = *store.append(other);
    // The first pair names a version that does exist, but under another manuscript; the second
    // names an id that was never stored. Both must give the same answer, so a version is found
    // only together with its own document.
    const std::pair<QString, QString> gone[] = {{project_id_of(project), others}, {project_id_of(project), uid()}};
    for (const auto& [ident, id] : gone) {
        try {
            store.read(ident, id);
            FAIL();
        } catch (const Error& error) {
            EXPECT_EQ(error.message(), "This version is no longer available.");
        }
    }
    const QByteArray payload = history::pack(project).payload;
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(payload, QCryptographicHash::Sha256).toHex());
    const QByteArray truncated = payload.left(payload.size() / 2);
    // The shortened payload gets a digest of its own. With the digest of the full payload it would
    // already be stopped by the checksum, and the case would never reach the unpacking it is meant
    // to test.
    const QString truncated_digest = QString::fromLatin1(QCryptographicHash::hash(truncated, QCryptographicHash::Sha256).toHex());
    // Each case breaks one thing and leaves the rest valid: the owner, the digest, or the
    // compressed data. The second swaps the last of the 64 hex digits for "0", or for "1" if it
    // already was "0", so the digest is sure to differ.
    const std::tuple<QByteArray, QString, QString, const char*> cases[] = {
        {payload, digest, project_id_of(other), "This version belongs to a different document."},
        {payload, digest.left(63) + (digest.endsWith(u'0') ? "1" : "0"), project_id_of(project), "This historical version failed its integrity check. Current writing is unchanged."},
        {truncated, truncated_digest, project_id_of(project), "Historical version exceeds the safe size limit."},
    };
    for (const auto& [bytes, sum, owner, message] : cases) {
        try {
            history::unpack(bytes, sum, owner);
            FAIL() << message;
        } catch (const Error& error) {
            EXPECT_EQ(error.message(), message);
        }
    }
    EXPECT_EQ(history::unpack(payload, digest, "{" + project_id_of(project).toUpper() + "}"), expected);
}

TEST_F(History, WordsAddedAndRemovedByBlock) {
    // The paragraphs hold 100, 7 and 3 words, 110 together. Those sizes let the sums below show
    // which blocks were counted.
    ProjectRecord project = manuscript_of({words(100), words(7, "image"), "Untouched paragraph here."});
    project.blocks[1]["runs"].push_back({{"image", {{"id", IMAGE_ID}}}});
    project.extra.set(std::string("images/") + IMAGE_ID, QByteArray("png"));
    store.append(project, {}, {}, false, NOW);

    project.blocks[0]["runs"][0]["text"] = (words(99) + " changed").toStdString();
    store.append(project, {}, {}, false, NOW + 1);
    auto latest = store.listing(project_id_of(project))[0];
    // Words are counted by whole block, not by comparing word with word: one replaced word in a
    // paragraph of 100 reports 100 removed and 100 added. The two unchanged paragraphs add nothing
    // to either number.
    EXPECT_EQ(latest.added, 100);
    EXPECT_EQ(latest.removed, 100);
    EXPECT_EQ(latest.words, 110);

    // After a restart the previous version is read back from the database instead.
    HistoryStore restarted(dir.path() + "/history");
    // Run 0 holds the text and run 1 the image, so only the words change and the picture stays in
    // the block.
    project.blocks[1]["runs"][0]["text"] = words(6, "image").toStdString();
    project.blocks.erase(2);
    project.blocks.push_back(paragraph_of("Brand new ending"));
    restarted.append(project, {}, {}, false, NOW + 2);
    latest = store.listing(project_id_of(project))[0];
    // The shortened image paragraph counts as 6 added and 7 removed. The erased paragraph and the
    // new ending, three words each, count as one removal and one addition rather than as an edit.
    EXPECT_EQ(latest.added, 6 + 3);
    EXPECT_EQ(latest.removed, 7 + 3);
    EXPECT_FALSE(latest.important);
}

// A change is important once the words added and removed reach a fifth of the manuscript's new
// length, but never below 500. At 10,000 words the limit is 2,000, so 1,999 falls short; at 1,000
// words a fifth would be 200, and the floor of 500 decides instead. Reaching the limit exactly is
// enough.
TEST_F(History, ImportanceThresholdGrowsWithTheManuscript) {
    struct Case {
        int kept, before, after;  // words of an unchanged paragraph, and of the changed one before and after
        bool important;
    };
    const Case cases[] = {
        {9000, 999, 1000, false},  // 1,999 of 10,000 words
        {9000, 1000, 1000, true},  // 2,000 of 10,000
        {501, 0, 499, false},      // 499 of 1,000: the floor of 500 applies
        {500, 0, 500, true},
    };
    for (const Case& c : cases) {
        ProjectRecord project = manuscript_of({words(c.kept), words(c.before, "old")});
        // This version is only the baseline. The first version of a manuscript is important
        // whatever its size, so the threshold can be seen only on the second.
        store.append(project, {}, {}, true);
        // The new text shares no word with the old one, and its block is counted whole, so the
        // change is exactly before plus after. The first paragraph stays identical and contributes
        // nothing.
        project.blocks[1]["runs"][0]["text"] = words(c.after, "new").toStdString();
        store.append(project);
        const auto latest = store.listing(project_id_of(project))[0];
        EXPECT_EQ(latest.added + latest.removed, c.before + c.after);
        EXPECT_EQ(latest.important, c.important) << c.kept + c.after << " words, " << c.before + c.after << " changed";
    }
}

TEST_F(History, ThinningKeepsTheNewestVersionOfEachBucket) {
    // Versions two days old at 10:05, 10:20 and 10:50, with older and newer ones around them.
    const double day = NOW - 2 * DAY;
    // All three fall into the hour from 10:00 to 11:00. At two days old they are in the range
    // where one version per hour is kept, so they compete for a single place.
    const double at_1005 = day + 10 * HOUR + 5 * 60, at_1020 = day + 10 * HOUR + 20 * 60, at_1050 = day + 10 * HOUR + 50 * 60;
    struct Case {
        const char* name;
        bool with_oldest;
        const char* name_at_1020;
        bool damage_1050;
        std::vector<double> kept;
    };
    // In the plain case 10:50 wins the hour as its newest version. A name saves 10:20 as well.
    // Without the version from three days ago, 10:05 is the oldest and stays for that reason,
    // while 10:20 goes. With 10:50 damaged, that version is still listed but does not count for
    // the hour, so 10:20 is kept as the newest sound one.
    const Case cases[] = {
        {"one per hour", true, "", false, {NOW - HOUR, at_1050, NOW - 3 * DAY}},
        {"a named version stays", true, "Draft two", false, {NOW - HOUR, at_1050, at_1020, NOW - 3 * DAY}},
        {"the oldest stays", false, "", false, {NOW - HOUR, at_1050, at_1005}},
        {"a damaged version claims no bucket", true, "", true, {NOW - HOUR, at_1050, at_1020, NOW - 3 * DAY}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new manuscript for each case: the store is shared by the whole loop, and histories are
        // kept apart by document id.
        ProjectRecord project = manuscript_of({"Version zero"});
        std::vector<std::pair<double, const char*>> plan;
        if (c.with_oldest) plan.push_back({NOW - 3 * DAY, ""});
        plan.insert(plan.end(), {{at_1005, ""}, {at_1020, c.name_at_1020}, {at_1050, ""}, {NOW - HOUR, ""}});
        int n = 0;
        for (const auto& [stamp, name] : plan) {
            // The number changes the content each time; an unchanged text would return the
            // previous id and store nothing for that stamp.
            project.blocks[0]["runs"][0]["text"] = ("Version " + std::to_string(++n));
            const auto id = store.append(project, QString::fromUtf8(name), {}, false, stamp);
            ASSERT_TRUE(id);
            // Damaged before the next append thins the hour.
            if (c.damage_1050 && stamp == at_1050) exec("UPDATE versions SET checksum = 'x' WHERE id = '" + id->toStdString() + "'");
        }
        store.consolidate(project_id_of(project), NOW);
        // Exact equality checks both directions: what had to stay is there, and what had to go is
        // gone.
        EXPECT_EQ(created(project_id_of(project)), c.kept);
    }
}

TEST_F(History, OldVersionsKeepOnePerWeekOrPerDayWhenImportant) {
    for (bool important : {false, true}) {
        SCOPED_TRACE(important ? "important" : "unimportant");
        // Each important step replaces 600 words; an unimportant one changes a single word.
        ProjectRecord project = manuscript_of({words(600, "start"), "a b c"});
        store.append(project, {}, {}, false, NOW - 200 * DAY);
        for (int age = 100; age >= 92; --age) {
            // Switching between "odd" and "even" makes consecutive versions differ in the whole
            // paragraph, which gives 600 words removed and 600 added. That is over the 500 floor
            // that applies to a text of 603 words. Without this line only the short paragraph
            // changes, counted as 3 and 3.
            if (important) project.blocks[0]["runs"][0]["text"] = words(600, age % 2 ? "odd" : "even").toStdString();
            project.blocks[1]["runs"][0]["text"] = ("a b " + std::to_string(age));
            store.append(project, {}, {}, false, NOW - age * DAY);
        }
        project.blocks[1]["runs"][0]["text"] = "a b newest";
        store.append(project, {}, {}, false, NOW - HOUR);
        store.consolidate(project_id_of(project), NOW);
        // Weeks begin at NOW - 98 days: days 100 and 99 share one, 98 to 92 the next.
        std::vector<double> expected{NOW - HOUR};
        // Important versions keep one per day, and these are a day apart, so all nine remain.
        // Otherwise the newest of each week wins: day 92 for the later week and day 99 for the
        // earlier one.
        if (important)
            for (int age = 92; age <= 100; ++age) expected.push_back(NOW - age * DAY);
        else
            expected.insert(expected.end(), {NOW - 92 * DAY, NOW - 99 * DAY});
        // The version from 200 days ago is the oldest of its manuscript and stays in both runs.
        expected.push_back(NOW - 200 * DAY);
        EXPECT_EQ(created(project_id_of(project)), expected);
    }
}

// Months of automatic versions every six hours, thinned as they are written (at most hourly)
// and then as of the end: every bucket holds at most one version, and what must stay stays.
TEST_F(History, LongSeriesThinsToItsBuckets) {
    ProjectRecord project = manuscript_of({"Chapter one", "x"});
    const double start = NOW - 100 * DAY;
    int named = 0;
    for (double stamp = start; stamp <= NOW; stamp += 6 * HOUR) {
        // No stamp is passed to append here, so each version takes its time from the clock. It has
        // to move before the append.
        clock = stamp;
        project.blocks[1]["runs"][0]["text"] = ("x " + std::to_string(stamp));
        // Every tenth day gets a name, counting both ends of the 100 days, which makes 11
        // milestones. The stamps are whole seconds that a double holds exactly, so comparing the
        // remainder with zero is reliable.
        const bool milestone = std::fmod(stamp - start, 10 * DAY) == 0;
        named += milestone;
        ASSERT_TRUE(store.append(project, milestone ? QStringLiteral("Milestone") : QString()));
    }
    // One second past the last stamp puts the version from exactly a day earlier just outside the
    // last day. The four left inside are those at NOW and 6, 12 and 18 hours before it.
    clock = NOW + 1;
    store.consolidate(project_id_of(project));
    const auto listing = store.listing(project_id_of(project));
    ASSERT_FALSE(listing.empty());
    const auto young = std::count_if(listing.begin(), listing.end(), [&](const auto& v) { return v.created > clock - DAY; });
    EXPECT_EQ(young, 4);  // the last day is never thinned
    EXPECT_EQ(listing.front().created, NOW);
    EXPECT_EQ(listing.back().created, start);
    std::map<std::pair<double, double>, int> buckets;
    int kept_named = 0;
    for (size_t i = 0; i < listing.size(); ++i) {
        const auto& version = listing[i];
        if (!version.name.isEmpty()) ++kept_named;
        const double age = clock - version.created;
        // The newest, the oldest, named and less than a day old versions stay regardless of
        // buckets, so they may share one with another version and are not counted.
        if (i == 0 || i + 1 == listing.size() || !version.name.isEmpty() || age < DAY) continue;
        const double length = age < 7 * DAY ? HOUR : age < 90 * DAY ? DAY : version.important ? DAY : 7 * DAY;
        // The bucket's length is part of the key. An hour and a day could otherwise have the same
        // number and be taken for one bucket.
        const std::pair bucket{length, std::floor(version.created / length)};
        EXPECT_EQ(++buckets[bucket], 1) << "two versions in one bucket at " << version.created;
    }
    EXPECT_EQ(kept_named, named);
    // Hours of the last week, days back to 90 days, weeks before: far fewer than the 401 written.
    EXPECT_LE(listing.size(), size_t(4 + 6 * 4 + 84 + 3 + named + 2));
}

TEST_F(History, NamesCatalogDeleteAndForget) {
    ProjectRecord project = manuscript_of({"Named at last."});
    const QString first = *store.append(project, {}, {}, false, NOW - 10);
    project.blocks[0]["runs"][0]["text"] = "Named at last, again.";
    const QString second = *store.append(project, {}, {}, false, NOW);
    try {
        // A name of spaces alone is refused, because names are trimmed before they are judged. The
        // call below shows the same trimming on the name and the note it stores.
        store.name(project_id_of(project), first, "   ");
        FAIL();
    } catch (const Error& error) {
        EXPECT_EQ(error.message(), "Enter a name for this milestone.");
    }
    store.name(project_id_of(project), first, "  First draft ", " sent to Ann ");
    auto listing = store.listing(project_id_of(project));
    ASSERT_EQ(listing.size(), 2u);
    EXPECT_EQ(listing[0].id, second);
    EXPECT_EQ(listing[1].name, "First draft");
    EXPECT_EQ(listing[1].note, "sent to Ann");

    const ProjectRecord other = manuscript_of({"Older book."});
    // Appended last but stamped earliest, so the catalog check below shows that manuscripts are
    // ordered by their newest version and not by when they were written.
    store.append(other, {}, {}, false, NOW - 100);
    const auto catalog = store.catalog();
    ASSERT_EQ(catalog.size(), 2u);
    EXPECT_EQ(catalog[0].id, project_id_of(project));
    EXPECT_EQ(catalog[0].versions, 2);
    EXPECT_GT(catalog[0].bytes, 0);
    EXPECT_EQ(catalog[0].newest, NOW);
    EXPECT_EQ(catalog[1].id, project_id_of(other));

    store.delete_version(project_id_of(other), first);  // another manuscript's version: nothing happens
    store.delete_version(project_id_of(project), first);
    EXPECT_EQ(store.listing(project_id_of(project)).size(), 1u);
    store.forget(project_id_of(project));
    EXPECT_TRUE(store.listing(project_id_of(project)).empty());
    // What remains is the other manuscript: forgetting one history leaves the rest alone, and the
    // deletion attempted with the wrong owner took nothing from it.
    EXPECT_EQ(store.catalog().size(), 1u);
}

TEST_F(History, RegistrationKeepsMovedFilesAndForksCopies) {
    ProjectRecord project = manuscript_of({"Where do I live?"});
    project.manifest["book_id"] = uid().toStdString();
    project.manifest["edition_id"] = uid().toStdString();
    project.settings["editingCopies"] = Json::array();
    project.extra.set("author-snapshots/s1.json", QByteArray("{}"));
    project.extra.set("format/covers/front.jpg", QByteArray("cover"));
    // The canonical path resolves any symbolic link in the temporary folder's location, so that
    // the paths built here can be compared with the stored ones as plain text.
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    const QString a = root + "/a.pmq", b = root + "/b.pmq", c = root + "/c.pmq", d = root + "/d.pmq";
    auto stored_path = [&](const QString& id) {
        SQLite::Database database(store.database_path().toStdString(), SQLite::OPEN_READONLY);
        SQLite::Statement query(database, "SELECT path FROM documents WHERE id = ?");
        query.bind(1, id.toStdString());
        return query.executeStep() ? QString::fromStdString(query.getColumn(0).getString()) : QStringLiteral("<none>");
    };
    // Passed wherever the document must keep its identity. Being asked about a fork at all is then
    // a failure, even if the answer would change nothing.
    auto never = [](const ProjectRecord&) -> bool { ADD_FAILURE() << "no fork expected"; return false; };
    // The record to continue with: the given one, registered in place, or its copy.
    auto registered = [&](ProjectRecord given, const QString& path, const std::optional<QString>& previous,
                          const HistoryStore::BeforeFork& fork) -> std::optional<ProjectRecord> {
        // register_file rewrites the record it is given when it forks. Taking the record by value
        // leaves the caller's project as it was, so both can be compared afterwards.
        if (!store.register_file(given, path, previous, fork)) return std::nullopt;
        return given;
    };

    // Creates an empty file and closes it at once. Registration tells a moved file from a copied
    // one, so the rename and the copy below need a real file on disk.
    QFile(a).open(QIODevice::WriteOnly);
    EXPECT_EQ(registered(project, a, std::nullopt, never), project);
    ASSERT_TRUE(QFile::rename(a, b));  // moved: the same file
    EXPECT_EQ(registered(project, b, std::nullopt, never), project);
    EXPECT_EQ(stored_path(project_id_of(project)), b);

    ASSERT_TRUE(QFile::copy(b, c));  // a copy elsewhere
    int asked = 0;
    ProjectRecord declined = project;
    // A refused fork must have no effect: the call returns false, the record keeps its id, and the
    // original stays registered at its own path.
    EXPECT_FALSE(store.register_file(declined, c, std::nullopt, [&](const ProjectRecord&) { ++asked; return false; }));
    EXPECT_EQ(declined, project);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(stored_path(project_id_of(project)), b);

    const auto copy = registered(project, c, std::nullopt, [](const ProjectRecord&) { return true; });
    ASSERT_TRUE(copy);
    // A copy begins a history of its own, with a new project id, a new revision without a parent,
    // and a count from 0. Book and edition ids, editing copies and author snapshots belong to the
    // original and are dropped; the text and the cover go along.
    EXPECT_NE(project_id_of(*copy), project_id_of(project));
    EXPECT_NE(copy->manifest["revisionId"], project.manifest["revisionId"]);
    EXPECT_TRUE(copy->manifest["parentRevisionId"].is_null());
    EXPECT_EQ(copy->manifest["revision"], 0);
    EXPECT_FALSE(copy->manifest.contains("book_id") || copy->manifest.contains("edition_id"));
    EXPECT_FALSE(copy->settings.contains("editingCopies"));
    EXPECT_FALSE(copy->extra.contains("author-snapshots/s1.json"));
    EXPECT_TRUE(copy->extra.contains("format/covers/front.jpg"));
    EXPECT_EQ(copy->blocks, project.blocks);
    EXPECT_EQ(stored_path(project_id_of(*copy)), c);
    EXPECT_EQ(stored_path(project_id_of(project)), b);

    // Save As from the registered file keeps the identity, even before the new file exists.
    EXPECT_EQ(registered(project, d, b, never), project);
    EXPECT_EQ(stored_path(project_id_of(project)), d);

    // The file it left is known as such; a copy or the file it lives in is not.
    EXPECT_EQ(store.left_for(project_id_of(project), b), d);
    EXPECT_EQ(store.left_for(project_id_of(project), c), std::nullopt);
    EXPECT_EQ(store.left_for(project_id_of(project), d), std::nullopt);
    EXPECT_EQ(store.left_for(project_id_of(*copy), b), std::nullopt);
    // Saved back to it, the manuscript lives there again.
    EXPECT_EQ(registered(project, b, d, never), project);
    EXPECT_EQ(store.left_for(project_id_of(project), b), std::nullopt);
    EXPECT_EQ(store.left_for(project_id_of(project), d), b);
}

TEST_F(History, TablesSeenBySqlite3) {
    const QString sqlite3 = evrelle::testing::find_tool("sqlite3");
    if (sqlite3.isEmpty()) GTEST_SKIP() << "sqlite3 is not installed; the outside check of the history schema was skipped";
    const ProjectRecord project = manuscript_of({"Schema words."});
    // The spaces around the name must be gone in the table, as the row compared at the end shows.
    store.append(project, " Launch ", "", false, NOW);
    QProcess process;
    process.start(sqlite3, {store.database_path(), ".schema",
                            "SELECT document || '|' || words || '|' || name || '|' || important || '|' || length(fingerprint) FROM versions;"});
    ASSERT_TRUE(process.waitForFinished(10000));
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    EXPECT_TRUE(out.contains("CREATE TABLE documents (id TEXT PRIMARY KEY, path TEXT, filekey TEXT, seen REAL)")) << out.toStdString();
    EXPECT_TRUE(out.contains("CREATE TABLE versions (id TEXT PRIMARY KEY, document TEXT NOT NULL, created REAL NOT NULL")) << out.toStdString();
    EXPECT_TRUE(out.contains("CREATE INDEX version_document ON versions (document, created)")) << out.toStdString();
    // The row reads two words, the trimmed name, important because it is a first version, and a
    // fingerprint of 64 hex digits. In SQL a NULL in any part of the joined expression makes the
    // whole result NULL, so this also shows that none of these columns is empty in that sense.
    EXPECT_TRUE(out.contains(project_id_of(project) + "|2|Launch|1|64")) << out.toStdString();
}

}  // namespace
