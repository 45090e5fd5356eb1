// Publishing findings belong to the text they were placed on: an edit clears them, a change of
// settings keeps them, a new manuscript clears them and drops the paused review.
#include "editor/core/editing_core.h"
#include "shell_fixture.h"

#include "shell/document_session.h"

namespace evrelle::testing {
namespace {

class PublishingFindingsTest : public ShellTest {
protected:
    static void place(shell::DocumentSession& session) {
        shell::PublishingFindings& findings = session.publishing();
        findings.notes = Json::array({Json{{"id", "f"}, {"type", "publishing_check"}}});
        findings.cursors = {{"f", QTextCursor(session.editor()->core().document())}};
        findings.revision = session.editor()->core().document()->revision();
        findings.deferred = true;
        findings.review = shell::PausedPublishing{Json::object(), Json::object(), false, "quality_check"};
    }
};

TEST_F(PublishingFindingsTest, AnEditClearsASettingsChangeKeeps) {
    shell::MainWindow& window = make_window();
    shell::DocumentSession& session = *window.active_session();
    place(session);
    session.editor()->core().project().settings["repeated_word_exemptions"] = Json::array({"is is"});
    session.on_change();
    EXPECT_EQ(session.publishing().notes.size(), 1u);

    type(session, "x");
    session.on_change();
    EXPECT_TRUE(session.publishing().notes.empty());
    EXPECT_TRUE(session.publishing().cursors.empty());
    EXPECT_FALSE(session.publishing().revision.has_value());
    EXPECT_FALSE(session.publishing().deferred);
    EXPECT_TRUE(session.publishing().review.has_value());

    place(session);
    session.install_project(model::new_project(), std::nullopt);
    EXPECT_TRUE(session.publishing().notes.empty());
    EXPECT_FALSE(session.publishing().review.has_value());
}

}  // namespace
}  // namespace evrelle::testing
