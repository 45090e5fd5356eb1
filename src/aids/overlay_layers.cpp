#include "aids/overlay_layers.h"

#include "aids/engine/analysis.h"
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "layout/book_layout.h"

#include <vector>

namespace evrelle::aids {

const QStringList& PAINT_ORDER() {
    static const QStringList order = [] {
        QStringList names;
        for (const char* name : LAYER_NAMES) names << QString::fromLatin1(name);
        names << QStringLiteral("crutch") << QStringLiteral("publishing_check");
        return names;
    }();
    return order;
}

std::optional<std::pair<double, double>> visible_body(editor::PagedEditor& editor) {
    const auto [first, last] = editor.visible_pages();
    if (last <= first) return std::nullopt;
    std::vector<int> pages;
    for (int page = first; page < last; ++page) pages.push_back(page);
    return editor.core().page_layout().source_bounds(pages);
}

// A layer computed again after an edit mostly shows what it showed: the text moved, and its
// selections with it. Then nothing is repainted, so a keystroke keeps its paint to its paragraph.
void OverlayLayers::set(const QString& name, const editor::Selections& selections, bool repaint_now) {
    editor::Selections& layer = layers_[name];
    const bool same = editor::same_selections(layer, selections);
    layer = selections;
    if (repaint_now && !same) repaint();
}

void OverlayLayers::set_many(const std::map<QString, editor::Selections>& layers) {
    bool same = true;
    for (const auto& [name, selections] : layers) {
        editor::Selections& layer = layers_[name];
        same = same && editor::same_selections(layer, selections);
        layer = selections;
    }
    if (!same) repaint();
}

void OverlayLayers::clear() {
    layers_.clear();
    repaint();
}

editor::Selections OverlayLayers::selections() const {
    editor::Selections all;
    for (const QString& name : PAINT_ORDER())
        if (const auto found = layers_.find(name); found != layers_.end()) all += found->second;
    return all;
}

void OverlayLayers::append_between(editor::Selections& out, int from, int to) const {
    for (const QString& name : PAINT_ORDER())
        if (const auto found = layers_.find(name); found != layers_.end())
            editor::append_between(out, found->second, from, to);
}

editor::Selections OverlayLayers::layer(const QString& name) const {
    const auto found = layers_.find(name);
    return found == layers_.end() ? editor::Selections{} : found->second;
}

// The viewport's update is coalesced by the toolkit into the next paint.
void OverlayLayers::repaint() { editor_.viewport()->update(); }

}  // namespace evrelle::aids
