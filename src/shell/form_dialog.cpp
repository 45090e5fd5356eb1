/*
 * Provides a modal form that its caller fills with rows, and a checkable handle that draws its own
 * arrow. The dialog's constructor creates the buttons but keeps them out of the layout, because
 * the caller's rows have to come first. prepare() then appends them, fits the size and places the
 * focus; finish() does the same and runs the dialog. The handle is independent of the dialog: its
 * side and checked state together decide the arrow.
 */
#include "shell/form_dialog.h"

#include "theme/style_tokens.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace evrelle::shell {

FormDialog::FormDialog(const QString& title, QWidget* parent) : QDialog(parent) {
    setWindowTitle(title);
    setModal(true);
    setMinimumWidth(MINIMUM_WIDTH);
    form = new QFormLayout(this);
    form->setContentsMargins(18, 16, 18, 14);
    form->setHorizontalSpacing(12);
    form->setVerticalSpacing(10);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    form->setFormAlignment(Qt::AlignLeft | Qt::AlignTop);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    for (QAbstractButton* button : buttons->buttons()) button->setMinimumSize(110, 32);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void FormDialog::prepare() {
    // Rows added after this point would land below the buttons, so the form must be filled first.
    // The test lets finish() follow an earlier prepare() without adding the buttons twice.
    if (form->indexOf(buttons) < 0) form->addRow(buttons);
    adjustSize();
    if (width() < MINIMUM_WIDTH) resize(MINIMUM_WIDTH, height());
    // The keyboard starts in the first field the author can change, never on OK, where a typed
    // space would accept the form unchanged.
    if (QWidget* first = first_field()) first->setFocus(Qt::OtherFocusReason);
}

QWidget* FormDialog::first_field() const {
    const auto takes_keys = [](QWidget* widget) {
        // isHidden() is used because this runs before the dialog is shown, when isVisible() would
        // still be false for every field.
        if (!widget->isEnabled() || widget->isHidden() || !(widget->focusPolicy() & Qt::TabFocus)) return false;
        if (const auto* line = qobject_cast<QLineEdit*>(widget); line && line->isReadOnly()) return false;
        return !qobject_cast<QAbstractButton*>(widget) || qobject_cast<QCheckBox*>(widget) ||
               qobject_cast<QRadioButton*>(widget);
    };
    for (int row = 0; row < form->rowCount(); ++row)
        for (const QFormLayout::ItemRole role : {QFormLayout::FieldRole, QFormLayout::SpanningRole}) {
            const QLayoutItem* item = form->itemAt(row, role);
            QWidget* field = item ? item->widget() : nullptr;
            if (!field || field == buttons) continue;
            if (takes_keys(field)) return field;
            // A row may hold a container that takes no keys itself, so its descendants are
            // searched before moving on to the next row.
            for (QWidget* child : field->findChildren<QWidget*>())
                if (takes_keys(child)) return child;
        }
    return nullptr;
}

bool FormDialog::finish() {
    prepare();
    return exec() == QDialog::Accepted;
}

SidePanelTab::SidePanelTab(const QString& side_name, const QString& name, QWidget* parent)
    : QToolButton(parent), side(side_name), panel_name(name) {
    setCheckable(true);
    setAutoRaise(true);
    // Without a focus policy, a click on the handle leaves the keyboard where it was.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(WIDTH, HEIGHT);
    setAccessibleName(name + QStringLiteral(" panel tab"));
    setToolTip(QStringLiteral("Show or hide ") + name);
    setObjectName(side == QLatin1String("left") ? QStringLiteral("leftSidePanelTab")
                                                : QStringLiteral("rightSidePanelTab"));
    setStyleSheet(workspace::SIDE_PANEL_TAB_STYLE);
    update_arrow();
}

// Reads the checked state at the moment of the call, and the constructor calls it just once; after
// a toggle it has to be called again. For the left side, checked gives "‹" and unchecked "›"; for
// the right side it is the reverse.
void SidePanelTab::update_arrow() {
    const bool left = side == QLatin1String("left");
    // Shown panels move back towards the window edge; hidden ones come out of it.
    const bool points_left = left == isChecked();
    setText(points_left ? QStringLiteral("‹") : QStringLiteral("›"));
}

}  // namespace evrelle::shell

#include "moc_form_dialog.cpp"
