// The publication identity of an open manuscript: committed on the storage worker, never over a
// newer save, and nothing changed when it is refused.
#include "editor/core/editing_core.h"
#include "model/storage/identity.h"
#include "shell_fixture.h"

#include <QThread>

namespace evrelle::testing {
namespace {

using shell::DocumentSession;
using shell::MainWindow;

// Opens a saved manuscript, makes the file and the open book differ, and calls ensure_identity. In
// the first test a save hook slips a newer revision into the file during the commit, and both the
// file and the open record must end with the same ids. In the second the ids conflict, and neither
// may change.
class SessionIdentity : public ShellTest {
protected:
    // Runs even when an assertion leaves a test early. The hook captures the test's locals by
    // reference, so it must not stay set for later saves.
    void TearDown() override {
        model::detail::set_save_step_hook({});
        ShellTest::TearDown();
    }
};

TEST_F(SessionIdentity, CommitRunsOnTheStorageWorkerAndANewerSaveSurvivesWithTheIds) {
    const QString path = saved_manuscript("novel.pmq", "Saved words");
    MainWindow& window = make_window();
    DocumentSession& session = *window.active_session();
    ASSERT_EQ(window.open_file(path), true);
    type(session, " and unsaved ones");

    // Another writer saves a newer revision right before the identity would replace the file.
    model::ProjectRecord newer = model::load(path);
    newer.blocks[0]["runs"][0]["text"] = "Newer words from elsewhere";
    newer.manifest["revisionId"] = to_std(uid());
    QStringList threads;
    bool landed = false;
    model::detail::set_save_step_hook([&](model::detail::SaveStep step) {
        threads << QThread::currentThread()->objectName();
        // Acts once, at the moment the backup has been replaced. The flag is set before the nested
        // save, so any step that save reports returns here instead of saving again.
        if (step != model::detail::SaveStep::BACKUP_REPLACED || landed) return;
        landed = true;
        model::safe_save(path, newer);
    });
    const model::BookIdentity identity = session.ensure_identity();
    model::detail::set_save_step_hook({});
    ASSERT_TRUE(landed);
    // value(0) gives an empty string if no step was reported, which fails the comparison without
    // an out-of-range access.
    EXPECT_EQ(threads.value(0), QString::fromLatin1(DocumentSession::STORAGE_WORKER));

    const model::ProjectRecord file = model::load(path);
    EXPECT_EQ(file.blocks[0]["runs"][0]["text"], "Newer words from elsewhere");
    EXPECT_EQ(file.manifest["book_id"], to_std(identity.book_id));
    EXPECT_EQ(file.manifest["edition_id"], to_std(identity.edition_id));
    EXPECT_EQ(session.project().manifest["book_id"], to_std(identity.book_id));
    EXPECT_EQ(session.project().manifest["edition_id"], to_std(identity.edition_id));
    EXPECT_EQ(text_of(session), "Saved words and unsaved ones") << "the open writing stays open, unsaved";
    EXPECT_TRUE(session.dirty());
}

TEST_F(SessionIdentity, ARefusalLeavesTheOpenManifestAsItWas) {
    const QString path = saved_manuscript("novel.pmq", "Saved words");
    model::ProjectRecord saved = model::load(path);
    saved.manifest["book_id"] = to_std(uid());
    model::safe_save(path, saved);
    MainWindow& window = make_window();
    DocumentSession& session = *window.active_session();
    ASSERT_EQ(window.open_file(path), true);
    // The file and the open record now carry different random book ids, the conflict that has to
    // be refused.
    session.editor()->core().project().manifest["book_id"] = to_std(uid());
    // Copied after the conflicting id was set, so the manifest must come back with that id still
    // in it.
    const Json manifest = session.project().manifest;
    const QByteArray before = read_bytes(path);

    // Caught by hand so that the message can be checked too; returning normally is recorded as a
    // failure.
    try {
        session.ensure_identity();
        ADD_FAILURE() << "a different book is refused";
    } catch (const Error& error) {
        EXPECT_TRUE(error.message().startsWith("The saved file belongs to a different book or edition"));
    }
    EXPECT_EQ(session.project().manifest, manifest);
    EXPECT_EQ(read_bytes(path), before);
}

}  // namespace
}  // namespace evrelle::testing
