// The formatting-marks toggle and the Find dialog of the active session.
#include "shell/window_dialogs.h"

#include "editor/paged_editor.h"
#include "shell/main_window.h"

namespace evrelle::shell {

void WindowDialogs::toggle_markers(bool checked) {
    window_.editor()->look().markers = checked;
    window_.editor()->viewport()->update();
}

void WindowDialogs::find_dialog(bool replace) {
    if (const auto& search = window_.chrome().search_dialog) search(window_, replace);
}

}  // namespace evrelle::shell
