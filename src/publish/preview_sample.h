#pragma once
// The free sample of a paid novel in the Preview step: the status strip beside the tabs and the
// "Preview Free Sample" dialog that confirms a boundary.
#include "common/json.h"

class QWidget;

namespace evrelle::shell {
class MainWindow;
}

namespace evrelle::publish {

// The strip: the book icon, where the sample ends now and "Change", which opens the dialog.
QWidget* sample_strip(shell::MainWindow& window, QWidget* dialog);

// Runs the dialog over `parent`; true when the author chose a boundary, which then stands in the
// wizard's `readEdition.sampleBoundary`. Shows the reason in a "Free Sample" box when the reading
// stream cannot be built.
bool choose_sample_boundary(shell::MainWindow& window, QWidget* parent);

}  // namespace evrelle::publish
