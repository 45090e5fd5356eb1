#pragma once

#include <QWidget>
#include <utility>
#include <vector>

class QCheckBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

namespace evrelle::shell {

class MainWindow;

// The crutch-words panel: the master switch and ten rows of a check box and one word, stored in
// the active manuscript's settings on every keystroke and toggle once every row is valid.
class CrutchPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* NORMAL_MESSAGE = "Uncheck a word to hide its highlights. Clear a row to remove it.";

    CrutchPanel(MainWindow& window, QWidget* parent = nullptr);

    QCheckBox* crutch_master = nullptr;
    std::vector<std::pair<QCheckBox*, QLineEdit*>> crutch_rows;
    QLabel* crutch_message = nullptr;
    QPushButton* done = nullptr;

    // Fills the panel from the active manuscript without reporting the controls' changes.
    void load_crutch_options();
    // Validates the rows and stores them with the master switch; nothing in a read-only pane.
    void save_crutch_options();
    // Closes the menu that shows the panel and every menu that opened it ("Done" and Escape).
    void close_menus();

protected:
    // Tab and Shift+Tab go round the panel's own controls: the menu around it would otherwise
    // take the keyboard to its next entry, and the rows could not be reached without a mouse.
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    MainWindow& window_;
};

// Makes the window's crutch-words menu (its one entry the panel, reloaded each time it opens) and
// the tool-bar button "Crutch words" that opens it.
void build_crutch_menu(MainWindow& window);

}  // namespace evrelle::shell
