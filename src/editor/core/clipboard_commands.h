#pragma once

#include "editor/core/notice.h"

#include <memory>
#include <optional>

class QMimeData;

namespace evrelle::editor {

class EditingCore;

// Copy, cut and paste. Copying carries the selection four ways: plain text and HTML for other
// programs, and the paragraph records with their style definitions for this one. Pasting turns
// every source into validated records with fresh identities and inserts them as one undo step.
class ClipboardCommands {
public:
    explicit ClipboardCommands(EditingCore& core) : core_(core) {}

    void copy();
    void cut();
    // The clipboard's plain text at the caret, its lines as paragraphs, in one step.
    void paste_plain();
    // New clipboard data for the text selection; null without one.
    std::unique_ptr<QMimeData> selection_mime();
    // Pastes `mime`, or the system clipboard's data when null. A paste the manuscript cannot take
    // leaves it unchanged and says why.
    std::optional<Notice> paste(const QMimeData* mime = nullptr);

private:
    // Inserts the data as records; no value when it did, else why not.
    std::optional<Notice> insert_records(const QMimeData& data);

    EditingCore& core_;
};

}  // namespace evrelle::editor
