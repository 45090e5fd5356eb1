#include "format_workspace/ui/review_status_label.h"

#include <QStringList>

namespace evrelle::format_workspace {

ReviewStatusLabel::ReviewStatusLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    // Status texts carry manuscript titles and failure texts: never rich text.
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setMinimumWidth(0);
    setText(text);
}

const QStringList& ReviewStatusLabel::normal_copy() {
    static const QStringList copy{
        QStringLiteral("Resolve blocking items before designing."),
        QStringLiteral("Manuscript reviewed. Your source remains unchanged."),
        QStringLiteral("Your manuscript stays unchanged. Publishing editions are derived from it."),
    };
    return copy;
}

void ReviewStatusLabel::setText(const QString& text) {
    QLabel::setText(text);
    update_visibility();
}

void ReviewStatusLabel::set_review_mode(bool on) {
    review_mode_ = on;
    update_visibility();
}

void ReviewStatusLabel::set_away(bool away) {
    away_ = away;
    update_visibility();
}

void ReviewStatusLabel::update_visibility() {
    const bool hidden = away_ || (review_mode_ && normal_copy().contains(text()));
    // A label not yet placed in a window must not pop up as a window of its own.
    if (hidden) hide();
    else if (parentWidget()) show();
}

}  // namespace evrelle::format_workspace
