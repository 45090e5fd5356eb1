#pragma once
// A choice list that assistive technology can focus as well as open: the toolkit's own accessible
// face of a combo box offers only to show its list, so a screen reader's focus action (AT-SPI
// GrabFocus) did nothing.
#include <QComboBox>

namespace evrelle::beta {

class FocusableChoice : public QComboBox {
    Q_OBJECT
public:
    explicit FocusableChoice(QWidget* parent = nullptr);
};

}  // namespace evrelle::beta
