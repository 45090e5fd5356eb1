/*
 * Each function allocates one widget, sets it up and returns a raw pointer, owned by `parent` or,
 * while that is null, by the caller.
 */
#include "content_checks/ui/result_builders.h"

#include "theme/icons.h"

#include <QFrame>
#include <QLabel>
#include <QSizePolicy>
#include <QVBoxLayout>

namespace evrelle::content_checks {

QLabel* copy(const QString& text, const QString& object_name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(object_name);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setMinimumWidth(0);
    // A policy replaces the one word wrap set: keep asking for the height of a given width.
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    label->setSizePolicy(policy);
    return label;
}

std::pair<QFrame*, QVBoxLayout*> card(const QString& object_name, QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(object_name);
    frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    // Constructing the layout on the frame installs it there, so the frame owns it and callers
    // only add their rows to it.
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(20, 18, 20, 18);
    layout->setSpacing(12);
    return {frame, layout};
}

QLabel* glyph(const QString& name, const QString& color, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFixedSize(size, size);
    // `QIcon::pixmap` may give a smaller image than asked for, so centring keeps it in the middle
    // of the fixed square.
    label->setAlignment(Qt::AlignCenter);
    label->setPixmap(workspace::icon(name, color).pixmap(size, size));
    return label;
}

}  // namespace evrelle::content_checks
