#pragma once

#include <QSize>
#include <QString>
#include <optional>

class QDialog;

namespace evrelle::workspace {

// The shared look of the program's small pop-up dialogs, keyed by object names ("evrellePopup",
// "popupPrimary", "popupInput", …).
extern const QString EVRELLE_POPUP_STYLE;

// Gives `dialog` the pop-up look: object name "evrellePopup", the title and size when given, the
// pop-up style sheet and then the author workflow theme, whose later rules win. Returns `dialog`.
QDialog* _style_evrelle_popup(QDialog* dialog, const QString& title = {}, const std::optional<QSize>& size = {});

}  // namespace evrelle::workspace
