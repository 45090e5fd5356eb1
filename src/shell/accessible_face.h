#pragma once

#include <QAccessible>
#include <QAccessibleInterface>

namespace evrelle::shell {

// Puts `factory`, which answers with faces of type `Face`, in front of the toolkit's own, once.
template <typename Face>
void install_face_factory(QAccessible::InterfaceFactory factory) {
    static const bool installed = [factory] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

// Has `factory` answer for `object` from now on. While assistive technology is active the toolkit
// may already have given the object its plain face (a constructor announces its widget): that one
// gives way to ours.
template <typename Face>
void answer_with(QAccessible::InterfaceFactory factory, QObject* object) {
    install_face_factory<Face>(factory);
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(object);
    if (face && !dynamic_cast<Face*>(face)) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(face));
        QAccessible::queryAccessibleInterface(object);
    }
}

}  // namespace evrelle::shell
