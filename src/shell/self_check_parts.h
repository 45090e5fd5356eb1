#pragma once

#include "common/registry.h"
#include "shell/self_check.h"

#include <QString>

namespace evrelle::shell {

class MainWindow;

// The split-view check on the window's first session, with its files in `folder`: the flags whose
// commands exist (bold and strikethrough routing and focus mode come with their commands).
SelfCheckValues split_view_check(MainWindow& window, const QString& folder);

// The release check in `folder` on a stand-alone editor: clipboard, recovery slots with their
// handles closed, and text wrapping around a picture. Throws when a verification fails.
SelfCheckValues release_check(const QString& folder, const Registry& registry);

}  // namespace evrelle::shell
