#pragma once

#include <functional>

namespace evrelle::editor {
class PagedEditor;
}

namespace evrelle::shell {

// The writing-analysis overlays each document session makes after its crutch-word highlighter.
// The session only resets them when it installs a project and closes them when it shuts down;
// the writing aids reach the rest through the editor.
class SessionAnalysis {
public:
    virtual ~SessionAnalysis() = default;
    // Every layer off, every hit and ignored instance forgotten.
    virtual void reset() = 0;
    // Stops for good without waiting for a running analysis.
    virtual void close() = 0;
};

// Installed in the program's registry by the writing aids, beside `CrutchHooks`; without it a
// session has no analysis overlays.
struct AnalysisHooks {
    std::function<SessionAnalysis*(editor::PagedEditor& editor)> make;  // owned by the editor
};

}  // namespace evrelle::shell
