// The wizard's sections follow the active manuscript: a pane installing another manuscript and a
// switch between panes each bring that manuscript's own draft, or none.
#include "common/json.h"
#include "common/json_writer.h"
#include "publish/draft_rules.h"
#include "publish/draft_store.h"
#include "publish/publish_plugins.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/split_view.h"
#include "support/window/window_test.h"

#include <QFile>
#include <gtest/gtest.h>
#include <utility>

using namespace evrelle;
using namespace evrelle::publish;

namespace {

// Each test gets a fresh window fixture with the publishing plugins installed. Drafts are written
// to disk as raw bytes beside a saved manuscript, and the tests then read the wizard's in-memory
// sections to see which draft the window picked up.
class ActiveDraftTest : public test_support::WindowTest<test_support::ScriptedPrompts> {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        install(registry);
    }
    // Saves the active manuscript as `name` with a draft whose rights name `territory`.
    QString save_with_draft(shell::MainWindow& window, const QString& name, const char* territory) {
        // The file name must be queued before save(true), which takes it from the scripted
        // prompts.
        prompts->save_names.push_back(file(name));
        EXPECT_TRUE(window.save(true));
        // The id and the state path are read only after the save, so the draft carries the id of
        // the book as saved.
        const QString id = ident(window.project());
        const Json draft = {{"projectId", to_std(id)}, {"rights", {{"territory", territory}}}};
        write_draft_bytes(_publish_state_path(window), encoded(draft));
        return id;
    }
    static Json sections(shell::MainWindow& window) { return wizard_state(window).sections; }
};

TEST_F(ActiveDraftTest, InstallingOrSwitchingPanesAppliesThatManuscriptsDraft) {
    shell::MainWindow& window = make_window();
    save_with_draft(window, QStringLiteral("first.pmq"), "world");
    window.new_book();
    EXPECT_EQ(sections(window), Json::object());  // the new book has no draft
    save_with_draft(window, QStringLiteral("second.pmq"), "europe");
    // This section lives only in memory. The comparisons below match the whole object, so they
    // would fail if "pricing" leaked into the first book or survived the reopening of the second.
    wizard_state(window).sections["pricing"] = {{"price", "1.00"}};

    ASSERT_EQ(window.open_file(file(QStringLiteral("first.pmq"))), true);
    EXPECT_EQ(sections(window), (Json{{"rights", {{"territory", "world"}}}}));

    // Kept so the test can switch back to this pane without loading the file again.
    shell::DocumentSession* first = window.active_session();
    shell::DocumentSession* second = window.split_view()->open_document(file(QStringLiteral("second.pmq")));
    ASSERT_NE(second, nullptr);
    window.split_view()->activate(second);
    EXPECT_EQ(sections(window), (Json{{"rights", {{"territory", "europe"}}}}));
    window.split_view()->activate(first);
    EXPECT_EQ(sections(window), (Json{{"rights", {{"territory", "world"}}}}));
}

TEST_F(ActiveDraftTest, ClearingAfterAPublicationDropsTheReviewAndItsFindings) {
    shell::MainWindow& window = make_window();
    save_with_draft(window, QStringLiteral("book.pmq"), "world");
    // The bytes need not be a real image, as only the file's existence is checked.
    write_draft_bytes(_publish_cover_path(window), "png");
    shell::DocumentSession& session = *window.active_session();
    session.publishing().notes = Json::array({{{"id", "finding-1"}, {"type", "publishing_check"}}});
    session.publishing().review = shell::PausedPublishing{};

    _clear_publication_draft(window);
    // std::as_const selects the const publishing(), so the checks only read, unlike the mutable
    // access used for the setup.
    EXPECT_EQ(std::as_const(session).publishing().notes, Json::array());
    EXPECT_FALSE(std::as_const(session).publishing().review);
    EXPECT_FALSE(QFile::exists(_publish_state_path(window)));
    EXPECT_FALSE(QFile::exists(_publish_cover_path(window)));
}

}  // namespace
