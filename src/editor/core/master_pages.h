#pragma once

#include "common/json.h"

#include <QString>
#include <optional>

namespace evrelle::editor {

class EditingCore;

// The three texts of the header or footer `key` ("header" or "footer") of the settings or of a
// master; three empty texts when it holds no list.
const Json& region_texts(const Json& holder, const char* key);

// The master-page commands on the core's document: read and change the master state as one undo
// step, capture a page's objects into a master, assign, detach and delete masters. Every command
// refuses (false) in a read-only core. What they produce is drawn by the page layout.
class MasterPages {
public:
    explicit MasterPages(EditingCore& core) : core_(core) {}

    // The master state of the document, parsed once per change (the page layout keeps the parse);
    // valid until the next change of the document.
    const Json& master_state() const;
    // Writes the state as one undo step and repaginates; false when read-only.
    bool change_masters(const Json& state);
    // Makes the page's text boxes and images the objects of the master `name`, in one undo step:
    // floating images and boxes leave the text, an inline image leaves a transparent spacer of its
    // size so that the text does not reflow. `following`, when given, becomes the "following" master.
    bool capture_master(int page, const QString& name, const std::optional<Json>& following = std::nullopt);
    // Assigns a defined master to the page, or none (the page then has no master).
    bool apply_master(int page, const std::optional<QString>& name);
    // Gives the page a layout of its own, a copy of its master with every field frozen at its
    // current value; false when the page has no master.
    bool detach_master(int page);
    // Deletes a master; assignments naming it become none.
    bool clear_master(const QString& name);

private:
    EditingCore& core_;
};

}  // namespace evrelle::editor
