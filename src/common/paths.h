#pragma once

#include <QString>

namespace evrelle {

// The resource root: the folder under which the data shipped with the program lies
// (assets/fonts, assets/icons, …). It is the executable's folder, where the build links assets.
QString resource_root();
// A path below the resource root's "assets" folder.
QString asset_path(const QString& relative);

// Where the program's file dialogs start: the folder the author last chose a file in during this
// run, else the documents folder, else home; never the folder the program was started from.
// UI thread only.
QString dialog_folder();
// Remembers the folder of a file the author chose in a file dialog; an empty path changes nothing.
void remember_dialog_choice(const QString& path);

}  // namespace evrelle
