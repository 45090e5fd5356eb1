#pragma once

class QWidget;

namespace evrelle::shell {

class MainWindow;

// The window's feature commands on the active session: dialogs, toggles and inserts. Each does
// nothing on a read-only manuscript unless it says otherwise.
class WindowDialogs {
public:
    explicit WindowDialogs(MainWindow& window) : window_(window) {}

    // Asks for a picture file and embeds it at the active editor's caret; a failure is shown
    // and leaves the manuscript as it was.
    void insert_image();
    // The character picker; characters go to the active editor's caret.
    void special_character_dialog();
    // "Link": adds a link to the selection, or changes or removes the one under the caret; one
    // undo step.
    void link_dialog();
    void page_setup();
    void paragraph_dialog();
    // Space before and after become 0 in the selected paragraphs, or all with `whole`.
    void remove_paragraph_spacing(bool whole = false);
    void header_dialog();
    // Adds or removes the page-number token; on a read-only manuscript only the check mark is
    // put back.
    void toggle_page_numbers(bool checked);
    // "Project details": the title and author.
    void metadata_dialog();
    // The active session's personal spelling dictionary.
    void personal_dictionary();
    // Turns the active session's spell checking on or off.
    void toggle_spelling(bool checked);
    // Shows or hides the active editor's formatting marks.
    void toggle_markers(bool checked);
    // Opens the Find dialog for the active session (`replace`: the Find and Replace form).
    void find_dialog(bool replace);

private:
    MainWindow& window_;
};

}  // namespace evrelle::shell
