/*
 * Seats the content of a publishing step in its dialog, re-arranges that content by width and
 * supplies the small field helpers. Placement asks hub_showing whether the author hub is on
 * screen, then either hands the page to the body directly or wraps it in its own scroll area.
 * ArrangedContent turns each resize into a band number and calls relayout only when that number
 * changes; a derived class makes the first arrangement from its own constructor. Confirmation
 * re-wraps its sentence on resize, and its size hints follow the wrapped text.
 */
#include "publish/step_base.h"

#include "common/paths.h"
#include "common/text.h"
#include "publish/wizard_steps.h"
#include "shell/main_window.h"
#include "theme/scrolled_page.h"

#include <QDir>
#include <QFontMetrics>
#include <QBoxLayout>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace evrelle::publish {

// Climbs from the widget itself through its parents and lets the first MainWindow it meets decide.
// A null widget, or a chain without such a window, gives false.
bool hub_showing(QWidget* widget) {
    for (QWidget* each = widget; each; each = each->parentWidget()) {
        auto* window = qobject_cast<shell::MainWindow*>(each);
        if (!window) continue;
        // Both pointers are tested before the comparison; otherwise a missing hub would equal a
        // workspace with no current widget and count as showing.
        return window->author_hub() && window->main_workspace() &&
               window->main_workspace()->currentWidget() == window->author_hub();
    }
    return false;
}

void place_step_content(StepDialog& dialog, QWidget* content) { place_step_content(dialog, dialog.body(), content); }

void place_step_content(QDialog& dialog, QBoxLayout* body, QWidget* content) {
    dialog.setProperty("layoutPrepared", true);
    workspace::scroll_page_on_wheel(content);
    // The hub scrolls a hosted step as a whole, except one that keeps its footer in view: that one
    // is held to the page's height, so its body scrolls on its own or its cards would be squeezed
    // over one another.
    if (hub_showing(dialog.parentWidget()) && !dialog.property("stickyWorkflowFooter").toBool()) {
        body->addWidget(content);
        return;
    }
    auto* scroll = new QScrollArea(&dialog);
    scroll->setObjectName(QStringLiteral("PublishStepScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, and those resizes are what drive ArrangedContent
    // and Confirmation. Without this the page would stay at its own size.
    scroll->setWidgetResizable(true);
    // With no horizontal bar, content whose minimum width exceeds the viewport is cut off at the
    // side, so keep minimum widths small.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    body->addWidget(scroll, 1);
    give_body_the_height(body);
}

// A nested layout has the enclosing layout as its parent, so the cast finds the dialog's outer
// box. If the body is the dialog's own top layout, its parent is the widget, the cast gives null
// and nothing changes.
void give_body_the_height(QBoxLayout* body) {
    // The step's page takes the dialog's height, not the stretch that keeps a short page's buttons
    // at the bottom.
    if (auto* outer = qobject_cast<QBoxLayout*>(body->parent())) {
        for (int index = 0; index < outer->count(); ++index) {
            QLayoutItem* item = outer->itemAt(index);
            // Only the body and plain spacers are touched; a row of buttons or a heading keeps the
            // stretch it had.
            if (item->layout() == body) outer->setStretch(index, 1);
            else if (item->spacerItem()) outer->setStretch(index, 0);
        }
    }
}

// No first arrangement is made here, because relayout is pure virtual and the derived members do
// not exist yet.
ArrangedContent::ArrangedContent(std::vector<int> thresholds, QWidget* parent)
    : QWidget(parent), thresholds_(std::move(thresholds)) {
    std::sort(thresholds_.begin(), thresholds_.end());
}

bool ArrangedContent::arrange(int width) {
    // A width equal to a threshold reaches it: with 600 and 900, a width of 599 gives band 0, 600
    // gives 1 and 900 gives 2.
    const int band = int(std::count_if(thresholds_.begin(), thresholds_.end(), [width](int t) { return width >= t; }));
    if (band == band_) return false;
    // Stored before relayout, so a resize set off by the new layout stops at the check above when
    // it falls into the same band.
    band_ = band;
    relayout(band);
    return true;
}

void ArrangedContent::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange(event->size().width());
}

ColumnsContent::ColumnsContent(int threshold, QWidget* first, QWidget* second, int first_stretch, int second_stretch,
                               QWidget* parent)
    : ArrangedContent({threshold}, parent),
      columns_(new QBoxLayout(QBoxLayout::LeftToRight, this)),
      first_(first),
      second_(second),
      first_stretch_(first_stretch),
      second_stretch_(second_stretch) {
    columns_->setContentsMargins(0, 0, 0, 0);
    columns_->setSpacing(18);
    columns_->addWidget(first, 0, Qt::AlignTop);
    columns_->addWidget(second, 0, Qt::AlignTop);
    // Must come last, since relayout uses the layout and both columns. The band is still -1, so
    // this call lays out even for band 0: a threshold of 900 starts side by side, one of 1200
    // starts stacked.
    arrange(FIRST_WIDTH);
}

void ColumnsContent::relayout(int band) {
    const bool side_by_side = band > 0;
    columns_->setDirection(side_by_side ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    // Stretch shares out width while the columns stand side by side. Once stacked it would share
    // out height instead, so both factors drop to 0.
    columns_->setStretchFactor(first_, side_by_side ? first_stretch_ : 0);
    columns_->setStretchFactor(second_, side_by_side ? second_stretch_ : 0);
}

void limit_field(QLineEdit* field, int limit) {
    // UTF-16 units bound it first; the code-point rule trims what a pair of units lets through.
    field->setMaxLength(limit * 2);
    // For a limit of 10 the field admits 20 units: ten characters of two units each pass whole,
    // while twenty plain letters get this far and are cut to ten.
    QObject::connect(field, &QLineEdit::textChanged, field, [field, limit](const QString& text) {
        if (code_point_count(text) <= limit) return;
        const int cursor = field->cursorPosition();
        const QString cut = first_code_points(text, limit);
        // This emits textChanged again; the nested run finds the text within the limit and returns
        // at once.
        field->setText(cut);
        // setText leaves the cursor at the end, so its earlier position is put back, held to the
        // length of the shortened text.
        field->setCursorPosition(std::min<int>(cursor, int(cut.size())));
    });
}

void set_limited(QLineEdit* field, const QString& value, int limit) { field->setText(first_code_points(value, limit)); }

QLabel* caption(const QString& text, QWidget* control, QWidget* parent) {
    auto* made = new QLabel(text, parent);
    made->setTextFormat(Qt::PlainText);
    made->setWordWrap(true);
    QFont bold = made->font();
    bold.setBold(true);
    made->setFont(bold);
    made->setStyleSheet(QStringLiteral("font-weight: 600;"));
    made->setBuddy(control);
    // The asterisk is for the eye only: "Title *" is announced as "Title".
    QString name = text;
    if (name.endsWith(QLatin1String(" *"))) name.chop(2);
    control->setAccessibleName(name);
    return made;
}

QStringList wrapped_lines(const QString& sentence, const QFontMetrics& metrics, int width) {
    QStringList lines;
    QString line;
    for (const QString& word : sentence.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        if (line.isEmpty() || metrics.horizontalAdvance(longer) <= width) {
            line = longer;
        } else {
            lines << line;
            line = word;
        }
    }
    if (!line.isEmpty()) lines << line;
    return lines;
}

QString check_mark_path() {
    // The path ends up inside url() in a style sheet, where a backslash is an escape character, so
    // it needs forward slashes.
    return QDir::fromNativeSeparators(
        QDir(resource_root()).filePath(QStringLiteral("publishing/resources/ui/publish-check.svg")));
}

// Every confirmation of the steps is required, and shows the asterisk the required fields carry.
Confirmation::Confirmation(const QString& sentence, QWidget* parent)
    : QCheckBox(shown(sentence), parent), sentence_(sentence) {
    setAccessibleName(sentence);
    setAccessibleDescription(QStringLiteral("Required"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setStyleSheet(QStringLiteral("QCheckBox::indicator { width: 18px; height: 18px; border: 1px solid #d8d0c7;"
                                 " border-radius: 4px; background: white; }\n"
                                 "QCheckBox::indicator:checked { background: #e66f28; border-color: #e66f28;"
                                 " image: url(%1); }")
                      .arg(check_mark_path()));
}

// A width of 600 leaves 570 for text; 150, the minimum width reported below, gives exactly the
// floor of 120.
int Confirmation::line_width(int width) { return std::max(120, width - 30); }

QString Confirmation::shown(const QString& sentence) { return sentence + QStringLiteral(" *"); }

// Asks for the minimum width rather than that of the text, so a long sentence cannot push the page
// wider. The height comes from the text as currently wrapped.
QSize Confirmation::sizeHint() const { return {minimumSizeHint().width(), QCheckBox::sizeHint().height()}; }

QSize Confirmation::minimumSizeHint() const { return {150, QCheckBox::sizeHint().height()}; }

void Confirmation::resizeEvent(QResizeEvent* event) {
    // Wraps the stored sentence, not the current text, so line breaks from an earlier width never
    // carry over.
    const QString wrapped = wrapped_lines(shown(sentence_), fontMetrics(), line_width(event->size().width())).join(QLatin1Char('\n'));
    // Setting the text only when the wrapping differs lets the chain of resize, new height and
    // resize settle.
    if (wrapped != text()) {
        setText(wrapped);
        setAccessibleName(sentence_);
        updateGeometry();
    }
    QCheckBox::resizeEvent(event);
}

}  // namespace evrelle::publish
