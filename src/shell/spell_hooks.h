#pragma once

#include <QString>
#include <functional>

namespace evrelle::editor {
class PagedEditor;
class Spellchecker;
}  // namespace evrelle::editor

namespace evrelle::shell {

// Installed in the program's registry by the writing aids, beside `CrutchHooks`: makes a session's
// spell checker for its editor and the application data folder. The checker belongs to the editor
// and registers itself there. Throws Error when the dictionary cannot be opened; the session then
// has none. Without the hook a session has no spell checker.
struct SpellHooks {
    std::function<editor::Spellchecker*(editor::PagedEditor& editor, const QString& location)> make;
};

}  // namespace evrelle::shell
