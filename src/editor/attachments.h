#pragma once

#include "common/json.h"

#include <QAbstractTextDocumentLayout>
#include <QColor>
#include <QPoint>
#include <QRect>
#include <QTextCursor>
#include <exception>
#include <functional>
#include <map>
#include <optional>

class QMenu;
class QPainter;
class QWidget;

namespace evrelle::editor {

class PagedEditor;

using Selections = QList<QAbstractTextDocumentLayout::Selection>;

// Appends the selections of `layer` that touch the document positions `from`..`to`: what the
// painted pages show of a layer that may cover the whole book.
inline void append_between(Selections& out, const Selections& layer, int from, int to) {
    for (const auto& selection : layer)
        if (selection.cursor.selectionEnd() >= from && selection.cursor.selectionStart() <= to) out.append(selection);
}

// Whether two lists of selections cover the same ranges with the same formats, in the same order:
// what lets a layer computed again after an edit skip a repaint when it shows nothing new.
inline bool same_selections(const Selections& a, const Selections& b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].cursor.selectionStart() != b[i].cursor.selectionStart() ||
            a[i].cursor.selectionEnd() != b[i].cursor.selectionEnd() || a[i].format != b[i].format)
            return false;
    return true;
}

// The table commands of a later subsystem, attached to the editor as its `tables`.
class TableCommands {
public:
    virtual ~TableCommands() = default;
    // A cursor for a viewport point over a table, or no value.
    virtual std::optional<QTextCursor> cursor_at(const QPoint& point) = 0;
    // Moves the caret to the next (or previous) cell; false when the caret is in no table.
    virtual bool navigate(bool backwards) = 0;
    // Fills the context menu's "Table" submenu, all of it disabled outside a table or read-only.
    virtual void menu(QMenu& menu) = 0;
    // The table properties dialog for the caret's table; nothing outside one or read-only.
    virtual void properties() = 0;
    // Asks for a size and inserts a new table at the caret; nothing in a table or read-only.
    virtual void insert_dialog() {}
};

// Screen-only highlight layers of the writing aids, attached as the editor's `overlays`. Nothing
// in a layer reaches the document, its undo history or the record. A selection that sets only a
// background gets the editor's readable text colour when painted.
class OverlayLayers {
public:
    virtual ~OverlayLayers() = default;
    // Replaces one layer's selections; repaints the viewport unless `repaint` is false.
    virtual void set(const QString& name, const Selections& selections, bool repaint = true) = 0;
    // Replaces every layer the mapping names, then repaints once.
    virtual void set_many(const std::map<QString, Selections>& layers) = 0;
    virtual void clear() = 0;
    // Every layer's selections in their fixed order.
    virtual Selections selections() const = 0;
    // The same, only those touching the document positions `from`..`to`, appended to `out`.
    virtual void append_between(Selections& out, int from, int to) const = 0;
};

// The workspace painted behind the pages, set on the editor by whoever owns it (the document
// session). Besides painting, its owner feeds it the manuscript's goal progress, the screen's
// canvas colour and night flag, opens its settings and closes it.
class WorkspaceBackground {
public:
    virtual ~WorkspaceBackground() = default;
    // Paints the viewport area `rect`; never blurs or decodes here.
    virtual void paint(QPainter& painter, const QRect& rect) = 0;
    // The manuscript's progress: its project id, word count and manuscript goal (null: none).
    virtual void set_goal(const QString& project_id, const Json& words, const Json& goal) = 0;
    // Forgets the goal baseline, so a newly installed manuscript is never taken as reaching its goal.
    virtual void reset_goal() = 0;
    // The canvas colour and the night flag of the screen; the cached canvas is composed again.
    virtual void set_canvas(const QColor& color, bool night) = 0;
    // The modal settings dialog.
    virtual void settings_dialog(QWidget* parent) = 0;
    // Stops for good, waiting for a picture being prepared.
    virtual void close() = 0;
};

// Factories with which later subsystems (or the shell at start-up) equip every new editor,
// installed in the program's registry. Each is optional: without it the editor works with the
// part left out.
struct Attachments {
    std::function<QWidget*(PagedEditor&)> ruler;           // horizontal ruler, 44 px high
    std::function<QWidget*(PagedEditor&)> vertical_ruler;  // vertical ruler, 44 px wide
    std::function<TableCommands*(PagedEditor&)> tables;    // owned by the editor
    std::function<OverlayLayers*(PagedEditor&)> overlays;  // owned by the editor
    // The program's handler of errors that escape an event handler or a timer (such as a failed
    // repagination started by the reflow timer); without it they are logged as warnings.
    std::function<void(const std::exception&)> report_exception;
};

}  // namespace evrelle::editor
