#pragma once

#include <QDialog>
#include <array>
#include <functional>

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace evrelle::shell {

struct CharacterGroup {
    const char* name;
    const char16_t* characters;
};

// The picker's groups, in the order of its category list; each character is one button.
extern const std::array<CharacterGroup, 5> CHARACTER_GROUPS;

// "Special Characters": a grid of common characters by group and a field for any other text. A
// choice is inserted only by "Insert", and the dialog stays open for more.
class SpecialCharactersDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int COLUMNS = 11;

    // `insert` puts the text at the caret (or into the text box being edited).
    explicit SpecialCharactersDialog(std::function<bool(const QString&)> insert, QWidget* parent = nullptr);

    QComboBox* category = nullptr;
    QGridLayout* grid = nullptr;
    QLineEdit* custom = nullptr;
    QLabel* preview = nullptr;
    QPushButton* insert_button = nullptr;
    QPushButton* close_button = nullptr;

    // What "Insert" would insert; empty when nothing is selected.
    const QString& selected() const { return selected_; }
    // The grid's buttons, in character order.
    QList<QPushButton*> buttons() const;

    void build_group(int index);
    void insert_selected();

private:
    void select(const QString& value);
    void custom_edited(const QString& text);

    std::function<bool(const QString&)> insert_;
    QString selected_;
    QWidget* grid_holder_ = nullptr;
};

}  // namespace evrelle::shell
