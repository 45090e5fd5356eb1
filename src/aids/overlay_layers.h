#pragma once

#include "editor/attachments.h"

#include <QString>
#include <map>
#include <optional>
#include <utility>

namespace evrelle::editor {
class PagedEditor;
}

namespace evrelle::aids {

// The paint order of the named layers: the nine analysis layers, then crutch words, then the
// publishing findings. A layer under any other name is held but never painted.
const QStringList& PAINT_ORDER();

// The vertical range of the continuous text body that the editor's visible pages show, or none
// when no page is visible.
std::optional<std::pair<double, double>> visible_body(editor::PagedEditor& editor);

// The named, screen-only highlight layers of one editor.
class OverlayLayers final : public editor::OverlayLayers {
public:
    explicit OverlayLayers(editor::PagedEditor& editor) : editor_(editor) {}

    void set(const QString& name, const editor::Selections& selections, bool repaint = true) override;
    void set_many(const std::map<QString, editor::Selections>& layers) override;
    void clear() override;
    editor::Selections selections() const override;
    void append_between(editor::Selections& out, int from, int to) const override;

    // One layer's selections as set; empty when none.
    editor::Selections layer(const QString& name) const;

private:
    void repaint();

    editor::PagedEditor& editor_;
    std::map<QString, editor::Selections> layers_;
};

}  // namespace evrelle::aids
