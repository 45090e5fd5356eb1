#pragma once

#include <optional>

namespace evrelle::editor {

// What the editor asks of the window that hosts it. Every operation is optional: the defaults
// say "not offered", and the editor then takes its own fallback. The window that makes an editor
// gives it its host; an editor in a plain dialog has none.
class EditorHost {
public:
    virtual ~EditorHost() = default;
    // Moves the host's zoom list one entry (+1 up, −1 down) and zooms the editor; false when the
    // host keeps no zoom list (the editor then steps its own zoom by 10 percent).
    virtual bool step_zoom(int direction) {
        (void)direction;
        return false;
    }
    // The night flag of the host's page appearance; no value when it has none (day colours).
    virtual std::optional<bool> night_mode() const { return std::nullopt; }
};

}  // namespace evrelle::editor
