#pragma once

#include "common/json.h"

#include <QRectF>
#include <QSizeF>
#include <optional>

namespace evrelle::editor {

class EditingCore;

// A rectangle brought inside a page of `page` size: moved, and shrunk with its proportions kept
// only when it is larger than the page.
QRectF fit_inside_page(const QRectF& rect, const QSizeF& page);

// New page settings (size, orientation, margins, …) for the manuscript. Applying them is one undo
// step together with every floating image and text box that the new page would leave hanging
// off its page, brought back inside it; undo gives the old settings and places back.
class PageSetupCommands {
public:
    explicit PageSetupCommands(EditingCore& core) : core_(core) {}

    // False when read-only; the pages are laid out again.
    bool apply(const Json& settings);
    // Installs the settings that an undo or redo of a page-setup step brought back; the core
    // calls it once the document's own step is done (the document cannot be laid out again in
    // the middle of its undo).
    void settle();

private:
    // Puts settings into the record and the document and lays the pages out again.
    void install(const Json& settings);
    void restore_later(const Json& settings);
    friend class SettingsUndo;

    EditingCore& core_;
    std::optional<Json> pending_;
};

}  // namespace evrelle::editor
