// The window's personal style library: one per window, over its data folder.
#include "shell_fixture.h"

#include "model/storage/style_library.h"
#include "shell/style_library_access.h"

#include <QDir>

using namespace evrelle;
using namespace evrelle::shell;
using namespace evrelle::testing;

// Asks one window twice for its style library and compares addresses, so a second object over the
// same styles.json would fail; a window built with an empty data folder must make the call throw
// Error.
TEST_F(ShellTest, TheWindowKeepsOneStyleLibraryOverItsDataFolder) {
    MainWindow& window = make_window();
    model::StyleLibrary& first = library(window);
    EXPECT_EQ(&library(window), &first);
    EXPECT_EQ(first.path(), QDir(data()).filePath(QStringLiteral("styles.json")));

    MainWindow homeless(QString(), false, WindowOptions{manual_timings(), prompts});
    EXPECT_THROW(library(homeless), Error);
}
