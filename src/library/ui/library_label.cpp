/*
 * Delegates label creation to the author theme's wrapping label, passing the arguments through
 * unchanged.
 */
#include "library/ui/library_label.h"

#include "theme/author_components.h"

namespace evrelle::library {

QLabel* label(const QString& value, const QString& name, QWidget* parent) {
    return workspace::author_theme::wrapping_label(value, name, parent);
}

}  // namespace evrelle::library
