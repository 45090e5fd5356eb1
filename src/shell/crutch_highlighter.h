#pragma once

#include <functional>
#include <memory>

namespace evrelle::editor {
class PagedEditor;
}

namespace evrelle::shell {

// The crutch-word highlighter each document session makes after its editor. This stand-in keeps
// the session's switch and paints nothing; the writing aids install the real one.
class CrutchHighlighter {
public:
    explicit CrutchHighlighter(editor::PagedEditor& editor) : editor_(editor) {}
    virtual ~CrutchHighlighter() = default;

    // Whether this session highlights at all (books only); set at every install.
    bool session_enabled = true;
    // The session's switch and the manuscript's `crutchEnabled` (on when absent).
    bool is_enabled() const;
    // Recomputes the highlights shortly.
    virtual void schedule() {}
    // Recomputes the highlights of the visible pages now.
    virtual void refresh() {}

protected:
    editor::PagedEditor& editor_;
};

// Installed in the program's registry by the writing aids; without it sessions get the stand-in.
struct CrutchHooks {
    std::function<std::unique_ptr<CrutchHighlighter>(editor::PagedEditor& editor)> make;
};

}  // namespace evrelle::shell
