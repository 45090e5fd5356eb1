#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace evrelle::library {

// Plain text that wraps instead of widening the layout (the rule Publish's labels follow too);
// named when `name` is given.
QLabel* label(const QString& value, const QString& name = {}, QWidget* parent = nullptr);

}  // namespace evrelle::library
