/*
 * Holds one style sheet for small dialogs and puts it on a dialog together with a name, a title
 * and a size. The sheet picks widgets by class and object name, so what a dialog contains gets
 * this look only where it carries the popup names; `_style_evrelle_popup` names the dialog itself
 * but none of its children. The author theme is applied last, on top of the sheet.
 */
#include "theme/popup_style.h"

#include "theme/author_theme.h"

#include <QDialog>

namespace evrelle::workspace {

// Class and name must both fit: a QLineEdit named popupCombo matches no rule here. The colours are
// fixed, so they do not follow the interface palette.
const QString EVRELLE_POPUP_STYLE = QStringLiteral(R"(
QDialog#evrellePopup { background: #f8f5f1; }
QLabel#popupTitle { font-size: 25px; font-weight: 700; color: #252525; }
QLabel#popupSubtitle, QLabel#popupMeta, QLabel#popupHint { font-size: 12px; color: #6f6963; }
QLabel#popupSectionTitle { font-size: 15px; font-weight: 700; color: #292929; }
QLabel#popupMessage { font-size: 13px; color: #4d4946; }
QLabel#popupAccentIcon { color: #e66f28; background: #fff2e8; border: 1px solid #f1d7c5; border-radius: 20px;
    font-size: 18px; font-weight: 700; }
QFrame#popupCard { background: white; border: 1px solid #ddd7d1; border-radius: 12px; }
QFrame#popupNotice { background: #fff7ef; border: 1px solid #efd7c4; border-radius: 9px; }
QFrame#popupSuccess { background: #eef7ee; border: 1px solid #cfe4cf; border-radius: 9px; }
QComboBox#popupCombo, QLineEdit#popupInput { min-height: 40px; border: 1px solid #cfc9c3; border-radius: 8px;
    background: white; color: #2d2d2d; padding: 0 11px; font-size: 13px; }
QComboBox#popupCombo:disabled { color: #8d8883; background: #f3f0ed; }
QPlainTextEdit#popupText, QTextEdit#popupText { background: #fbfaf8; color: #373432; border: 1px solid #ded8d2;
    border-radius: 8px; padding: 8px; font-size: 12px; selection-background-color: #f2b88f; }
QListWidget#popupList { background: white; color: #34312f; border: 1px solid #d8d2cc; border-radius: 9px;
    padding: 6px; outline: none; font-size: 13px; }
QListWidget#popupList::item { min-height: 34px; padding: 4px 7px; border-radius: 6px; }
QListWidget#popupList::item:selected { background: #fff0e5; color: #2f2b28; }
QPushButton#popupPrimary { min-height: 40px; background: #e66f28; border: 1px solid #d85f18; border-radius: 8px;
    color: white; font-size: 13px; font-weight: 700; padding: 0 20px; }
QPushButton#popupPrimary:hover { background: #d96520; }
QPushButton#popupPrimary:disabled { background: #d8b39b; border-color: #d8b39b; color: #fff8f3; }
QPushButton#popupSecondary { min-height: 38px; background: #f7f5f2; border: 1px solid #d3cdc7; border-radius: 8px;
    color: #34312f; font-size: 12px; font-weight: 600; padding: 0 16px; }
QPushButton#popupSecondary:hover { background: #efebe7; }
QPushButton#popupSecondary:disabled { background: #f1eeeb; border-color: #e3ded9; color: #aaa39c; }
QPushButton#popupTextButton { min-height: 34px; border: none; background: transparent; color: #6f6963;
    font-size: 12px; font-weight: 600; padding: 0 8px; }
QPushButton#popupTextButton:hover { color: #d96520; }
QPushButton#popupTextButton:disabled { color: #bcb6b0; }
)");

QDialog* _style_evrelle_popup(QDialog* dialog, const QString& title, const std::optional<QSize>& size) {
    // Replaces any name the dialog had; the sheet's first rule needs this one to paint the
    // background.
    dialog->setObjectName(QStringLiteral("evrellePopup"));
    // An empty title leaves the window title as it was.
    if (!title.isEmpty()) dialog->setWindowTitle(title);
    if (size) dialog->resize(*size);
    // setStyleSheet replaces the whole sheet, so rules put on the dialog earlier are lost and the
    // theme has to come after it.
    dialog->setStyleSheet(EVRELLE_POPUP_STYLE);
    author_theme::apply_workflow_theme(dialog);
    return dialog;
}

}  // namespace evrelle::workspace
