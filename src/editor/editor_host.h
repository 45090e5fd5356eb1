#pragma once

#include "common/json.h"
#include "editor/core/move_commands.h"

#include <QString>
#include <QTextCursor>
#include <optional>

class QMenu;

namespace evrelle::editor {

class PagedEditor;

// The author's personal style library ("My Evrelle Styles") as the editor reads it.
class PersonalStyleLibrary {
public:
    virtual ~PersonalStyleLibrary() = default;
    // The styles by id. Throws Error when the library cannot be read.
    virtual Json read() = 0;
};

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

    // The live note cursors of the manuscript, which a moved selection carries along; null when
    // the host keeps no notes.
    virtual NoteCursors* note_cursors() { return nullptr; }
    // Shows the notes again after the editor replaced some of their cursors.
    virtual void refresh_notes() {}

    // The paragraph settings dialog of the context menu, offered when the host has one.
    virtual bool has_paragraph_dialog() const { return false; }
    virtual void paragraph_dialog() {}
    // Refreshes the host's toolbars after the context menu applied a style.
    virtual void sync_toolbar() {}
    // Asks for a note on the selection the cursor holds, offered when the host keeps notes.
    virtual bool has_add_note() const { return false; }
    virtual void add_note(const QTextCursor& selection) { (void)selection; }
    // The Author Tools entries for a document position: adds them to `menu` and returns true,
    // or returns false when there are none.
    virtual bool add_context_actions(QMenu& menu, PagedEditor& editor, int position) {
        (void)menu, (void)editor, (void)position;
        return false;
    }
    // Shows a warning through the host's own way of asking the author; false when it has none
    // (the editor then shows a plain message box).
    virtual bool warn(const QString& title, const QString& text) {
        (void)title, (void)text;
        return false;
    }
    // Opens a link's web address after asking the author (a Ctrl+click on linked text). A host
    // without one opens nothing.
    virtual void open_link(const QString& address) { (void)address; }
    // The personal style library of the host's application data folder; null without one.
    virtual PersonalStyleLibrary* library() { return nullptr; }
};

}  // namespace evrelle::editor
