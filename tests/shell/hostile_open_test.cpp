// Opening a hostile package from the program: the author sees why, and keeps writing in the
// manuscript that was open, whose unsaved text stays as it was.
#include "shell_fixture.h"

#include "support/hostile_corpus.h"

namespace evrelle::testing {
namespace {

TEST_F(ShellTest, DeeplyNestedPackageIsRefusedAndTheOpenManuscriptStays) {
    const QString path = file(QStringLiteral("deep.pmq"));
    const QByteArray hostile = hostile_files(QStringLiteral("package")).at(QStringLiteral("deep-block-key.pmq"));
    write_bytes(path, hostile);
    shell::MainWindow& window = make_window();
    shell::DocumentSession& session = *window.active_session();
    type(session, QStringLiteral("Unsaved words"));
    const QString before = ident(session.project());

    prompts->answers.push_back(QMessageBox::Discard);
    EXPECT_EQ(window.open_file(path), std::nullopt);
    EXPECT_EQ(prompts->titles().last(), "Unable to open — original preserved");
    EXPECT_EQ(ident(session.project()), before);
    EXPECT_EQ(text_of(session), "Unsaved words");
    EXPECT_EQ(read_bytes(path), hostile);
}

}  // namespace
}  // namespace evrelle::testing
