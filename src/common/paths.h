#pragma once

#include <QString>

namespace evrelle {

// The resource root: the folder under which the data shipped with the program lies
// (assets/fonts, assets/icons, …). It is the executable's folder, where the build links assets.
QString resource_root();
// A path below the resource root's "assets" folder.
QString asset_path(const QString& relative);

}  // namespace evrelle
