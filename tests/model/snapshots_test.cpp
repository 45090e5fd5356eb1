// Snapshots inside the package: listing, creating, restoring, their failures and the size limit.
#include "model/package_fixture.h"
#include "model/record/workflow_hooks.h"
#include "model/storage/snapshots.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace evrelle;
using namespace evrelle::testing;
namespace snapshots = evrelle::model::snapshots;

namespace {

// The temporary folders snapshots make; every operation removes its own.
QSet<QString> snapshot_folders() {
    // The patterns are looked up under QDir::tempPath(), which follows TMPDIR on Unix, so the
    // answer depends on what SetUp has already put in the environment.
    const QStringList found = QDir(QDir::tempPath()).entryList({QStringLiteral("pagora-snapshot-*"), QStringLiteral("pagora-restore-*")},
                                                               QDir::Dirs | QDir::Hidden);
    return QSet<QString>(found.begin(), found.end());
}

// The record saved in a snapshot's package entry.
model::ProjectRecord snapshot_package(const model::ProjectRecord& project, const Json& record) {
    // The index record only carries the id. The package bytes lie in a separate entry of extra
    // whose name is built from that id.
    const QByteArray* bytes = project.extra.get(snapshots::package_entry(json_text(record["id"])));
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value. A missing entry is then written as an empty file, so the null pointer is never
    // followed.
    EXPECT_NE(bytes, nullptr);
    // The folder deletes itself on return, which is soon enough for the check in TearDown.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("s.pmq"));
    write_bytes(path, bytes ? *bytes : QByteArray());
    return model::load(path);
}

// Names come in the order extra yields them, so comparing two results compares the order as well.
// The index entry is counted too: two snapshots give three names.
std::vector<std::string> snapshot_entries(const model::ProjectRecord& project) {
    std::vector<std::string> names;
    for (const auto& [name, data] : project.extra)
        if (model::is_snapshot_entry(name)) names.push_back(name);
    return names;
}

// Each test gets a fresh fixture, and with it a fresh two-paragraph project and an empty temporary
// folder. TearDown turns every test into a check for leftover folders, including the tests in
// which an operation fails halfway.
class Snapshots : public ::testing::Test {
protected:
    // A temporary folder of the test's own: other test programs running beside it make snapshot
    // folders in the shared one.
    void SetUp() override {
        ASSERT_TRUE(own_temp.isValid());
        // Read before it is overwritten. qgetenv gives a null array for an unset variable and an
        // empty one for a variable set to nothing, and TearDown relies on that difference.
        shared_temp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(own_temp.path()));
        // Taken after TMPDIR has changed, so that this listing and the one in TearDown look at the
        // same folder.
        folders_before = snapshot_folders();
    }
    void TearDown() override {
        // Compared while TMPDIR still points at the test's own folder; once it is put back, the
        // listing would cover the shared one.
        EXPECT_EQ(snapshot_folders(), folders_before) << "temporary folders left behind";
        // A variable that was unset has to be removed again, because setting it to an empty value
        // is a different state.
        if (shared_temp.isNull()) qunsetenv("TMPDIR");
        else qputenv("TMPDIR", shared_temp);
    }

    // Members are destroyed after TearDown, so the folder still exists while it is being checked.
    QTemporaryDir own_temp;
    QByteArray shared_temp;
    QSet<QString> folders_before;
    model::ProjectRecord project = manuscript_of({QStringLiteral("Call me Ishmael."), QStringLiteral("Some years ago.")});
};

TEST_F(Snapshots, CreateAppendsNamedRecordsAndCompletePackagesWithoutSnapshots) {
    // A manuscript without an index entry has an empty history; that is not an error.
    EXPECT_EQ(snapshots::listing(project), Json::array());
    const model::ProjectRecord original = project;

    // Both name and description carry white space at their ends, which must be gone from the
    // stored record.
    const model::ProjectRecord once = snapshots::create(project, QStringLiteral("  First draft \n"), QStringLiteral(" before edits "));
    EXPECT_EQ(project, original) << "the argument is never changed";
    // A name of nothing but white space counts as no name and gets the placeholder. This call also
    // gives a purpose, where the first left it out.
    const model::ProjectRecord twice = snapshots::create(once, QStringLiteral(" \t "), {}, QStringLiteral("review"));

    const Json records = snapshots::listing(twice);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["name"], "First draft");
    EXPECT_EQ(records[0]["description"], "before edits");
    // An absent purpose leaves the key out altogether, while an absent description is stored as an
    // empty string.
    EXPECT_FALSE(records[0].contains("purpose"));
    EXPECT_EQ(records[1]["name"], "Untitled snapshot");
    EXPECT_EQ(records[1]["description"], "");
    EXPECT_EQ(records[1]["purpose"], "review");
    // Less or equal, because two snapshots made in quick succession can carry the same time.
    EXPECT_LE(records[0]["timestamp"].get<std::string>(), records[1]["timestamp"].get<std::string>());
    for (const Json& record : records) {
        EXPECT_TRUE(is_uuid(json_text(record["id"])));
        // Taking a snapshot does not move the manuscript to a new revision, so both records name
        // the same one.
        EXPECT_EQ(record["revisionId"], project.manifest["revisionId"]);
    }
    EXPECT_EQ(*twice.extra.get(snapshots::INDEX_ENTRY), encoded(records)) << "canonical JSON";
    // Two packages and the index.
    EXPECT_EQ(snapshot_entries(twice).size(), 3u);

    // Each package is the whole manuscript and holds no snapshots of its own.
    const model::ProjectRecord inside = snapshot_package(twice, records[1]);
    // This is the second snapshot, taken when the record already held the first one, so an empty
    // list here means the earlier history was left out of the package.
    EXPECT_EQ(inside.blocks, project.blocks);
    EXPECT_EQ(inside.manifest, project.manifest);
    EXPECT_TRUE(snapshot_entries(inside).empty());
}

TEST_F(Snapshots, AnEditingCopySnapshotKeepsNoEditingCopyRounds) {
    project.settings["editingCopies"] = Json::array({{{"id", "round-1"}}});
    // The purpose is what sets this snapshot apart from the plain one below; both are taken from a
    // record that holds an editing-copy round.
    const model::ProjectRecord taken = snapshots::create(project, QStringLiteral("Editing Copy 1"), {},
                                                         QString::fromLatin1(snapshots::EDITING_COPY));
    const model::ProjectRecord plain = snapshots::create(taken, QStringLiteral("Plain"));
    const Json records = snapshots::listing(plain);
    EXPECT_EQ(records[0]["purpose"], "editing_copy");
    EXPECT_FALSE(snapshot_package(plain, records[0]).settings.contains("editingCopies"));
    EXPECT_TRUE(snapshot_package(plain, records[1]).settings.contains("editingCopies"));
    // The rounds are dropped from the package alone; the record that create returns still has
    // them.
    EXPECT_TRUE(plain.settings.contains("editingCopies"));
}

TEST_F(Snapshots, RestoreMakesTheSnapshotTheNextRevisionWithEverySnapshot) {
    const model::ProjectRecord first = snapshots::create(project, QStringLiteral("Before"));
    model::ProjectRecord current = first;
    current.blocks = manuscript_of({QStringLiteral("Rewritten entirely.")}).blocks;
    current.settings["fontSize"] = 14;
    // A number well away from the snapshot's own, so the 8 expected below can only come from
    // counting on from the current record: 7 + 1.
    current.manifest["revision"] = 7;
    // A snapshot younger than the one to be restored. It must still be listed afterwards, although
    // the restored package knows nothing of it.
    current = snapshots::create(current, QStringLiteral("After"));
    const model::ProjectRecord before_restore = current;

    const QString id = json_text(snapshots::listing(current)[0]["id"]);
    // The stored id is matched without regard to case.
    const model::ProjectRecord restored = snapshots::restore(current, id.toUpper());
    EXPECT_EQ(current, before_restore);
    EXPECT_EQ(restored.blocks, project.blocks);
    // The font size of 14 set after the snapshot is gone again, so settings come from the package
    // as the blocks do.
    EXPECT_EQ(restored.settings, project.settings);
    EXPECT_EQ(snapshots::listing(restored), snapshots::listing(current));
    EXPECT_EQ(snapshot_entries(restored), snapshot_entries(current));
    EXPECT_EQ(restored.manifest["revision"], 8);
    // History runs on from the state being replaced, not from the revision the snapshot was taken
    // at.
    EXPECT_EQ(restored.manifest["parentRevisionId"], current.manifest["revisionId"]);
    EXPECT_NE(restored.manifest["revisionId"], current.manifest["revisionId"]);
    // The restored text equals an old revision but gets an id of its own, so the two can be told
    // apart.
    EXPECT_NE(restored.manifest["revisionId"], project.manifest["revisionId"]);
    EXPECT_NE(restored.manifest["modified"], project.manifest["modified"]);
    // Throws on a record that breaks the rules, which fails the test.
    model::validate(restored);
}

TEST_F(Snapshots, RestoreKeepsCurrentEditingCopiesAndImportedNotesReanchored) {
    // Ascending ids: a package lists its notes in id order.
    const std::string n0 = "10000000-0000-4000-8000-000000000000", n1 = "20000000-0000-4000-8000-000000000000",
                      n2 = "30000000-0000-4000-8000-000000000000", n3 = "40000000-0000-4000-8000-000000000000";
    const Json old_import = {{"id", n1}, {"source", "editor_import"}, {"text", "old wording"}};
    // The snapshot holds n0 and the old n1. The current record will hold the new n1, n3 and n2,
    // and the restore must give n0, the new n1 and n2: imported notes come from the current
    // record, the others from the snapshot.
    project.notes = Json::array({{{"id", n0}, {"text", "author note"}}, old_import});
    const model::ProjectRecord taken = snapshots::create(project);

    model::ProjectRecord current = taken;
    // The presence of this setting is what makes restore merge notes and call the hook; the plain
    // case below takes it out again.
    current.settings["editingCopies"] = Json::array({{{"id", "round-2"}}});
    const Json new_import = {{"id", n1}, {"source", "editor_import"}, {"text", "new wording"}};
    const Json added_import = {{"id", n2}, {"source", "editor_import"}, {"text", "added"}};
    // The notes are deliberately out of id order, and n3 has no import source, so it must not
    // survive.
    current.notes = Json::array({new_import, {{"id", n3}, {"text", "not imported"}}, added_import});

    Registry registry;
    int calls = 0;
    // Anchors each imported note to the first block of the record it is handed, and counts its
    // calls.
    registry.install(model::WorkflowHooks{[&](model::ProjectRecord& record) {
        ++calls;
        for (Json& note : record.notes)
            if (json_text(note, "source") == QLatin1String("editor_import")) note["anchor"] = {{"blockId", record.blocks[0]["id"]}};
    }});
    const QString id = json_text(snapshots::listing(taken)[0]["id"]);
    const model::ProjectRecord restored = snapshots::restore(current, id, registry);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(restored.settings["editingCopies"], current.settings["editingCopies"]);
    std::vector<std::string> order;
    for (const Json& note : restored.notes) order.push_back(note["id"]);
    EXPECT_EQ(order, (std::vector<std::string>{n0, n1, n2}));
    EXPECT_EQ(restored.notes[1]["text"], "new wording");
    EXPECT_EQ(restored.notes[1]["anchor"]["blockId"], project.blocks[0]["id"]);
    // The hook passes over notes without the import source, so the author's note stays as it was
    // saved.
    EXPECT_FALSE(restored.notes[0].contains("anchor"));

    // Without editing copies nothing is merged and the routine is not asked.
    calls = 0;
    model::ProjectRecord plain = current;
    plain.settings.erase("editingCopies");
    // The notes are exactly the snapshot's, so n1 is back to its old wording and n2 is gone.
    EXPECT_EQ(snapshots::restore(plain, id, registry).notes, project.notes);
    EXPECT_EQ(calls, 0);

    // A damaged editing-copy history fails the restore.
    Registry failing;
    failing.install(model::WorkflowHooks{[](model::ProjectRecord&) {
        throw Error("The editing-copy history is damaged. Recover an earlier version before proceeding.");
    }});
    const model::ProjectRecord kept = current;
    // The hook's own message reaches the caller unchanged.
    EXPECT_EQ(error_of([&] { snapshots::restore(current, id, failing); }),
              "The editing-copy history is damaged. Recover an earlier version before proceeding.");
    EXPECT_EQ(current, kept);
}

TEST_F(Snapshots, FailuresLeaveTheRecordAsItWas) {
    const model::ProjectRecord taken = snapshots::create(project, QStringLiteral("One"));
    const QString id = json_text(snapshots::listing(taken)[0]["id"]);

    model::ProjectRecord missing_entry = taken;
    // The index still lists the snapshot; only its package is gone. The message is the same as for
    // an id that was never there.
    missing_entry.extra.remove(snapshots::package_entry(id));

    // Another manuscript's snapshot placed in this one's index.
    const model::ProjectRecord stranger = snapshots::create(manuscript_of({QStringLiteral("Elsewhere")}));
    model::ProjectRecord foreign = taken;
    // This overwrites the index as well, so the stranger's snapshot is listed and its package is
    // found. What remains to refuse it is the project it belongs to.
    for (const auto& [name, data] : stranger.extra) foreign.extra.set(name, data);
    const QString foreign_id = json_text(snapshots::listing(stranger)[0]["id"]);

    model::ProjectRecord damaged_package = taken;
    damaged_package.extra.set(snapshots::package_entry(id), QByteArray("not a zip"));

    struct Case {
        const char* name;
        // A reference to one of the records above, so the comparison after the call looks at the
        // very object that was passed in.
        const model::ProjectRecord& record;
        QString ident;
        QString message;  // empty: any failure
    };
    const Case cases[] = {
        {"unknown id", taken, uid(), QStringLiteral("Snapshot not found")},
        {"no entry", missing_entry, id, QStringLiteral("Snapshot not found")},
        {"other project", foreign, foreign_id, QStringLiteral("Snapshot belongs to a different project")},
        {"damaged package", damaged_package, id, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const model::ProjectRecord before = c.record;
        const QString message = error_of([&] { snapshots::restore(c.record, c.ident); });
        // error_of answers "(no error)" when the call returns normally. For a damaged package any
        // message will do.
        if (c.message.isEmpty()) { EXPECT_NE(message, QStringLiteral("(no error)")); }
        else EXPECT_EQ(message, c.message);
        EXPECT_EQ(c.record, before);
    }

    // In turn: no JSON at all, an object in place of the list, a list item that is no object, and
    // a record without an id.
    for (const QByteArray& index : {QByteArray("not json"), QByteArray("{}"), QByteArray("[1]"), QByteArray("[{\"name\":\"x\"}]")}) {
        SCOPED_TRACE(index.toStdString());
        model::ProjectRecord damaged = taken;
        damaged.extra.set(snapshots::INDEX_ENTRY, index);
        const QString expected = QStringLiteral("The snapshot index of this manuscript is damaged.");
        EXPECT_EQ(error_of([&] { snapshots::listing(damaged); }), expected);
        // Creating reads the existing index first, so it stops here instead of replacing a damaged
        // history with a new one.
        EXPECT_EQ(error_of([&] { snapshots::create(damaged); }), expected);
        EXPECT_EQ(error_of([&] { snapshots::restore(damaged, id); }), expected);
    }

    // A snapshot that cannot be saved (a record that fails validation) creates nothing.
    model::ProjectRecord invalid = project;
    // The same block twice, and so the same block id twice.
    invalid.blocks.push_back(invalid.blocks[0]);
    EXPECT_NE(error_of([&] { snapshots::create(invalid); }), QStringLiteral("(no error)"));
}

TEST_F(Snapshots, SnapshotHistoryStopsBelowTheProjectSizeLimit) {
    // Earlier snapshots already fill the limit; the new snapshot's own save stays small.
    const std::string filler_entry = std::string(model::SNAPSHOT_PREFIX) + "earlier.quirn";
    long long used = 0;
    for (const auto& [name, data] : model::components(project)) used += data.size();
    // With the rest of the record this comes to 100 bytes under the limit, too little room for
    // another package.
    project.extra.set(filler_entry, QByteArray(int(snapshots::SIZE_LIMIT - used - 100), '\0'));
    const model::ProjectRecord before = project;
    EXPECT_EQ(error_of([&] { snapshots::create(project); }),
              "Snapshot history would exceed the project size limit. Save a separate copy instead.");
    EXPECT_EQ(project, before);

    // Replaces the same entry. Half the limit leaves ample room, and the filler is not listed
    // because it has no record in the index.
    project.extra.set(filler_entry, QByteArray(int(snapshots::SIZE_LIMIT / 2), '\0'));
    EXPECT_EQ(snapshots::listing(snapshots::create(project)).size(), 1u);
}

}  // namespace
