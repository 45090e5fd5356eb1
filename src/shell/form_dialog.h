#pragma once

#include <QDialog>
#include <QToolButton>

class QDialogButtonBox;
class QFormLayout;

namespace evrelle::shell {

// The modal form dialog of the window's settings dialogs: the caller fills `form` with rows, then
// `finish` adds the OK/Cancel row and runs it.
class FormDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int MINIMUM_WIDTH = 520;

    FormDialog(const QString& title, QWidget* parent = nullptr);

    QFormLayout* form = nullptr;
    QDialogButtonBox* buttons = nullptr;

    // Adds the buttons as the last row, fits the dialog to its rows (at least 520 px wide), runs it
    // modally and tells whether it was accepted.
    bool finish();
    // The fitting part of `finish`, without running the dialog; the keyboard starts in the first
    // field.
    void prepare();
    // The first enabled field of the rows that takes keys (a check box counts, a push button
    // does not); null when there is none.
    QWidget* first_field() const;
};

// The narrow checkable handle at the inner edge of a side panel; its arrow shows which way the
// panel moves when the handle is toggled.
class SidePanelTab : public QToolButton {
    Q_OBJECT
public:
    static constexpr int WIDTH = 24;
    static constexpr int HEIGHT = 52;
    static constexpr int TOP_OFFSET = 36;

    // `side` is "left" or "right"; `name` names the panel for assistive technology.
    SidePanelTab(const QString& side, const QString& name, QWidget* parent = nullptr);

    const QString side;
    const QString panel_name;

    void update_arrow();
};

}  // namespace evrelle::shell
