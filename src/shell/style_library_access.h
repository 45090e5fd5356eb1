#pragma once

namespace evrelle::model {
class StyleLibrary;
}

namespace evrelle::shell {

class MainWindow;

// The window's one personal style library ("My Evrelle Styles"), made on first use over the
// window's application data folder and kept as long as the window. Throws Error when the window
// has no data folder; callers then offer no personal styles.
model::StyleLibrary& library(MainWindow& window);

}  // namespace evrelle::shell
