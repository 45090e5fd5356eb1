#pragma once

#include <QString>

class QWidget;

namespace evrelle::shell {

class MainWindow;
class SidePanelTab;

// The window's view of the active editor: the page arrangements, the stepped zoom, the side
// panels around the panes and the view keys of the preferences file.
class WindowView {
public:
    explicit WindowView(MainWindow& window) : window_(window) {}

    // ---- view modes and zoom ----
    // "multiple", "writing" or "print", from the active editor.
    QString current_document_view() const;
    // Checks the current mode's command.
    void sync_view_mode_controls();
    // Switches the active editor to `mode`; anything unknown is "print", which fits one page and
    // selects (or inserts once, in order) the zoom entry of the fitted percent.
    void set_document_view(const QString& mode);
    // Moves the zoom list one entry in (direction > 0) or out, never past its ends.
    void step_zoom(int direction);
    // The view keys of the active session's preferences file, read once while the window is
    // built and written once when it closes.
    void load_view_preferences();
    void save_view_preferences();

    // ---- side panels ----
    // Builds the left panel's shell (the pane, once it exists, and the edge-tab rail).
    QWidget* build_navigation_shell();
    QWidget* navigation_shell() const { return navigation_shell_; }
    SidePanelTab* navigation_edge_tab() const { return navigation_edge_tab_; }
    // Where the notes panel's shell and tab and the navigation pane plug in once they are built.
    void set_notes_shell(QWidget* shell, SidePanelTab* tab);
    QWidget* notes_shell() const { return notes_shell_; }
    void set_navigation_pane(QWidget* pane);
    QWidget* navigation_pane() const { return navigation_pane_; }
    int notes_preferred_width() const { return notes_preferred_width_; }
    // The navigation pane's preferred width, kept between its minimum and maximum.
    int navigation_width() const { return navigation_width_; }
    void set_navigation_width(int width);
    bool navigation_visible() const { return navigation_visible_; }
    // Shows or hides the notes panel, then follows it with `notes_visibility_changed`.
    void toggle_notes(bool checked);
    // Check marks, tab and widths after the notes panel was shown or hidden by any means.
    void notes_visibility_changed(bool visible);
    void set_navigation_visible(bool visible);

private:
    MainWindow& window_;
    // The navigation pane's remembered width, kept until the pane exists.
    int navigation_width_ = 250;
    int notes_preferred_width_ = 270;
    bool navigation_visible_ = false;
    QWidget* navigation_shell_ = nullptr;
    QWidget* navigation_pane_ = nullptr;
    SidePanelTab* navigation_edge_tab_ = nullptr;
    QWidget* notes_shell_ = nullptr;
    SidePanelTab* notes_edge_tab_ = nullptr;
};

}  // namespace evrelle::shell
