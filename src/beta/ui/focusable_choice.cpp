#include "beta/ui/focusable_choice.h"

#include "shell/accessible_face.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeySequence>
#include <QLineEdit>

namespace evrelle::beta {

namespace {

// The toolkit's combo box face (its list as the child, the current entry as the value, show and
// press toggling the list), with the widget's focus action kept.
class ChoiceAccessible : public QAccessibleWidget {
public:
    explicit ChoiceAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    int childCount() const override { return box()->isEditable() ? 2 : 1; }
    QAccessibleInterface* child(int index) const override {
        if (index == 0) return QAccessible::queryAccessibleInterface(box()->view());
        if (index == 1 && box()->isEditable()) return QAccessible::queryAccessibleInterface(box()->lineEdit());
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child) return -1;
        if (child->object() == box()->view()) return 0;
        if (box()->isEditable() && child->object() == box()->lineEdit()) return 1;
        return -1;
    }
    QString text(QAccessible::Text kind) const override {
        const QString current = box()->isEditable() ? box()->lineEdit()->text() : box()->currentText();
        if (kind == QAccessible::Value) return current;
        if (kind == QAccessible::Name && box()->accessibleName().isEmpty() && !current.isEmpty()) return current;
        return QAccessibleWidget::text(kind);
    }
    QStringList actionNames() const override {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (name != showMenuAction() && name != pressAction()) {
            QAccessibleWidget::doAction(name);
        } else if (box()->isEnabled()) {
            if (box()->view()->isVisible()) box()->hidePopup();
            else box()->showPopup();
        }
    }
    QStringList keyBindingsForAction(const QString& name) const override {
        if (name == showMenuAction() || name == pressAction())
            return {QKeySequence(Qt::Key_Down).toString(QKeySequence::NativeText)};
        return QAccessibleWidget::keyBindingsForAction(name);
    }

private:
    QComboBox* box() const { return static_cast<QComboBox*>(widget()); }
};

QAccessibleInterface* choice_accessible(const QString&, QObject* object) {
    auto* box = dynamic_cast<FocusableChoice*>(object);
    return box ? new ChoiceAccessible(box) : nullptr;
}

}  // namespace

FocusableChoice::FocusableChoice(QWidget* parent) : QComboBox(parent) {
    shell::answer_with<ChoiceAccessible>(choice_accessible, this);
}

}  // namespace evrelle::beta
