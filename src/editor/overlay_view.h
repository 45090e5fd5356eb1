#pragma once

#include "editor/paged_editor.h"

namespace evrelle::editor {

// What the editor paints over the text for the writing aids: the overlay layers, the spell
// checker that registers itself with the editor and the crutch-word highlights. A light handle
// on the editor (`editor.overlay_view()`).
class OverlayView {
public:
    explicit OverlayView(PagedEditor& editor) : editor_(editor) {}

    OverlayLayers* overlays() const { return editor_.overlays(); }
    // The spell checker of the writing aids, which registers itself here; none before.
    Spellchecker* spellchecker() const { return editor_.spellchecker(); }
    void set_spellchecker(Spellchecker* checker) { editor_.set_spellchecker(checker); }
    // The crutch-word highlights last computed (also the "crutch" overlay layer); emptied when a
    // project is loaded.
    Selections& crutch_highlights() const { return editor_.crutch_highlights(); }
    // The spelling underlines of the spell checker's last finished pass, painted after the overlay
    // layers; emptied when a project is loaded.
    Selections& spelling() const { return editor_.spelling(); }

private:
    PagedEditor& editor_;
};

inline OverlayView PagedEditor::overlay_view() { return OverlayView(*this); }
// The queries of a const editor; the handle holds the editor itself.

}  // namespace evrelle::editor
