/*
 * Turns palette colours into one style sheet and keeps a widget's sheet in step with the palette.
 * use_help_style() sets the sheet once and attaches an event filter that builds it again on
 * palette events. The filter is a child of the widget it watches, so it lives exactly as long as
 * it is needed.
 */
#include "help/help_style.h"

#include <QApplication>
#include <QEvent>
#include <QPalette>
#include <QWidget>

namespace evrelle::help {

namespace {

// Gives its widget the help style again when the palette changes. Only a changed sheet is set,
// so the palette change that setting a sheet itself sends ends here.
class StyleFollower : public QObject {
public:
    explicit StyleFollower(QWidget& widget) : QObject(&widget), widget_(widget) { widget.installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &widget_ &&
            (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)) {
            const QString sheet = STYLE();
            if (widget_.styleSheet() != sheet) widget_.setStyleSheet(sheet);
        }
        // The event is passed on, so the widget still does its own handling of the palette change.
        return false;
    }

private:
    QWidget& widget_;
};

// Taking the Active group keeps the sheet the same whether or not the window has the focus.
QString color(const QPalette& palette, QPalette::ColorRole role) { return palette.color(QPalette::Active, role).name(); }

}  // namespace

QString STYLE(const QPalette& palette) {
    const QString base = color(palette, QPalette::Base);
    const QString text = color(palette, QPalette::Text);
    const QString midlight = color(palette, QPalette::Midlight);
    const QString button = color(palette, QPalette::Button);
    const QString button_text = color(palette, QPalette::ButtonText);
    const QString highlight = color(palette, QPalette::Highlight);
    const QString highlighted_text = color(palette, QPalette::HighlightedText);
    const QString disabled_text = palette.color(QPalette::Disabled, QPalette::ButtonText).name();
    // The single arg() call below fills %1 to %8 in one pass by position, so a new colour must be
    // added at the matching place in its list.
    return QStringLiteral(
               "QLineEdit, QListView, QTextEdit, QPlainTextEdit, QComboBox { background: %1; color: %2; "
               "border: 1px solid %3; border-radius: 7px; padding: 6px; }\n"
               "QPushButton { min-height: 24px; padding: 7px 12px; border: 1px solid %3; border-radius: 7px; "
               "background: %4; color: %5; }\n"
               "QPushButton:hover { border-color: %6; }\n"
               // The sheet's own button colours would otherwise draw a disabled Back like an enabled one.
               "QPushButton:disabled { color: %8; }\n"
               "QPushButton:focus, QLineEdit:focus, QListView:focus { border: 2px solid %6; }\n"
               "QListView::item { padding: 6px; }\n"
               "QListView::item:selected { background: %6; color: %7; }\n")
        .arg(base, text, midlight, button, button_text, highlight, highlighted_text, disabled_text);
}

QString STYLE() { return STYLE(QApplication::palette()); }

// Call this once per widget, as each call adds another follower. A widget styled here must not
// extend its own sheet: at the next palette change the follower sees a difference and puts the
// bare help sheet back.
void use_help_style(QWidget& widget) {
    widget.setStyleSheet(STYLE());
    new StyleFollower(widget);
}

}  // namespace evrelle::help
