#pragma once

#include "common/json.h"

#include <QString>
#include <QTextBlock>
#include <memory>
#include <optional>
#include <vector>

class QTextCursor;
class QTextDocument;

namespace evrelle::model::styles {

// What the paragraph-style commands need of an editor: the manuscript's editing core, or a text
// box being edited on the page (which then stands in for the manuscript during one command).
class StyleEditor {
public:
    virtual ~StyleEditor() = default;

    virtual QTextDocument& document() = 0;
    // Commands may move it and set its typing format; read it again each time.
    virtual QTextCursor& cursor() = 0;
    // The settings of the project being edited; `sync_registry` writes its `styles` here.
    virtual Json& settings() = 0;
    virtual bool read_only() const = 0;
    // The registry text copied into the settings last; none forces the next copy.
    virtual std::optional<QString>& style_registry_key() = 0;
    // A style change never joins the typed text's undo step.
    virtual void end_typing_undo_group() = 0;
    // The paragraphs a command acts on: by default those the cursor touches.
    virtual std::vector<QTextBlock> selected_blocks();
    // The end of every command: the caret and everything that shows its formatting catch up.
    virtual void cursor_updated() = 0;
    virtual void focus() = 0;
    // While a text box is open for editing, the stand-in over the box's document and styles that
    // every command acts on instead; none otherwise.
    virtual std::unique_ptr<StyleEditor> text_box_context() { return nullptr; }
};

}  // namespace evrelle::model::styles
