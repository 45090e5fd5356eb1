#pragma once
// F1 and the "?" buttons: a widget names its topic in the property `help_context`; F1 opens the
// help centre at the topic of the focused widget, and a wrapped form field gets a "?" beside it
// that opens a small quick help.

#include <QDialog>
#include <QObject>
#include <QString>

class QEvent;
class QPushButton;
class QWidget;

namespace evrelle::help {

class HelpService;

inline constexpr const char* QUICK_HELP_UNAVAILABLE = "This help topic is currently unavailable.";

// The help topic of `widget`: its own `help_context`, else the first of its parents' (a dialog's
// parent is its owner), else "welcome".
QString context_for(const QWidget* widget);

// The F1 filter of one main window, on the application object: F1 in any window that belongs to
// the main window opens help there at the topic of the focused widget.
class ContextHelp : public QObject {
    Q_OBJECT
public:
    // Installs itself on the application; a child of the service, so it goes with the window.
    explicit ContextHelp(HelpService& service);
    ~ContextHelp() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    HelpService& service_;
};

// A small window with one topic's title and summary and a way on into the full article.
class QuickHelp : public QDialog {
    Q_OBJECT
public:
    QuickHelp(HelpService& service, const QString& ident, QWidget* parent = nullptr);

    QPushButton* learn_more_button() const { return learn_more_; }

private:
    QPushButton* learn_more_ = nullptr;
};

// The host widget that stands in a form for `control`: the control beside a "?" button that opens
// the topic's quick help. The control keeps its value, signals, focus and the name its form row
// gives it.
QWidget* with_help(QWidget* control, HelpService& service, const QString& ident);

}  // namespace evrelle::help
