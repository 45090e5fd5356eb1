/*
 * Ties widgets to help topics through one dynamic property and turns F1 presses and "?" clicks
 * into help windows. An event filter on the application takes F1 in the windows of one main
 * window, looks from the focused widget upwards for the nearest topic and hands it to the help
 * service. A wrapped form field has the topic on both the control and its "?" button, so key and
 * button lead to the same article. The button opens a small non-modal dialog that can pass the
 * topic on.
 */
#include "help/context_help.h"

#include "common/json.h"
#include "help/help_service.h"
#include "help/help_style.h"
#include "shell/command_registry.h"
#include "shell/main_window.h"
#include "shell/settings_hooks.h"

#include <QAccessible>
#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace evrelle::help {

namespace {

const QString QUICK_HELP_TITLE = QStringLiteral("Quick Help — Evrelle");
// Marks a control whose accessible name the wrapper copied from its form row.
constexpr char NAMED_BY_ROW[] = "evrelleNamedByRow";

// Plain text is set outright because a label otherwise guesses the format and would render article
// text that looks like markup.
QLabel* plain_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// A form names the widget of a row by the row's label, and the host now takes the control's place
// there; so the control gets the label's text as its name, unless it has one of its own.
class RowName : public QObject {
public:
    RowName(QWidget& host, QWidget& control) : QObject(&host), host_(host), control_(control) { host.installEventFilter(this); }

    // The host is in no form yet when it is built, so the lookup waits for these events. It runs
    // again on each of them, and one that finds no row changes nothing.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &host_ && (event->type() == QEvent::Show || event->type() == QEvent::ParentChange)) name_control();
        return false;
    }

private:
    void name_control() {
        // A name set elsewhere is left alone. One that came from a row is marked and may be
        // replaced, so it follows the label when the host is shown again.
        if (!control_.accessibleName().isEmpty() && !control_.property(NAMED_BY_ROW).toBool()) return;
        QWidget* form_owner = host_.parentWidget();
        if (!form_owner) return;
        for (QFormLayout* form : form_owner->findChildren<QFormLayout*>()) {
            auto* label = qobject_cast<QLabel*>(form->labelForField(&host_));
            if (!label) continue;
            QString text = label->text();
            text.remove(u'&');
            control_.setAccessibleName(text);
            control_.setProperty(NAMED_BY_ROW, true);
            return;
        }
    }

    QWidget& host_;
    QWidget& control_;
};

}  // namespace

QString context_for(const QWidget* widget) {
    // An empty or non-text property does not end the search. A null widget skips the loop and gets
    // the fallback.
    for (const QWidget* at = widget; at; at = at->parentWidget()) {
        const QVariant topic = at->property(shell::HELP_CONTEXT);
        if (topic.typeId() == QMetaType::QString && !topic.toString().isEmpty()) return topic.toString();
    }
    return QStringLiteral("welcome");
}

ContextHelp::ContextHelp(HelpService& service) : QObject(&service), service_(service) {
    QApplication::instance()->installEventFilter(this);
}

ContextHelp::~ContextHelp() {
    if (QCoreApplication* application = QApplication::instance()) application->removeEventFilter(this);
}

bool ContextHelp::eventFilter(QObject* watched, QEvent* event) {
    // Qt sends ShortcutOverride ahead of the key press; accepting it makes F1 arrive as a plain
    // key instead of firing a shortcut.
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_F1) return false;
    // The first receiver may be a native window object rather than a widget; the focus widget then
    // stands in.
    QWidget* focused = qobject_cast<QWidget*>(watched);
    if (!focused) focused = QApplication::focusWidget();
    QWidget* window = focused ? focused->window() : QApplication::activeWindow();
    const QWidget* main = &service_.window();
    // A dialog leads to its owner here, so dialogs of the main window count as its own. Any other
    // window leaves `at` null and the event goes on untouched.
    const QWidget* at = window;
    while (at && at != main) at = at->parentWidget();
    if (!at) return false;
    event->accept();
    // The override and the repeats of a held key are swallowed without opening anything.
    if (event->type() == QEvent::KeyPress && !key->isAutoRepeat()) {
        const QString topic = context_for(focused);
        shell::run_guarded(QStringLiteral("Evrelle Help"), [&] { service_.open(topic, window); });
    }
    return true;
}

QuickHelp::QuickHelp(HelpService& service, const QString& ident, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QUICK_HELP_TITLE);
    resize(390, 200);
    use_help_style(*this);
    setProperty(shell::HELP_CONTEXT, ident);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    if (const std::optional<Json> article = service.content().get(ident)) {
        QLabel* title = plain_label(json_text(*article, "title"), this);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        layout->addWidget(title);
        layout->addWidget(plain_label(json_text(*article, "summary"), this));
    } else {
        layout->addWidget(plain_label(QString::fromUtf8(QUICK_HELP_UNAVAILABLE), this));
    }
    layout->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    learn_more_ = new QPushButton(QStringLiteral("Learn More"), this);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    buttons->addWidget(learn_more_);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    // The full article opens in a help centre of this window, so it closes with it.
    connect(learn_more_, &QPushButton::clicked, this,
            shell::guarded(QUICK_HELP_TITLE, [this, &service, ident] { service.open(ident, this); }));
    connect(close, &QPushButton::clicked, this, &QDialog::close);
}

// The host comes back without a parent, for the form to own, and the row layout moves the control
// into it. The click handler keeps a reference to the service, which must therefore outlive the
// host.
QWidget* with_help(QWidget* control, HelpService& service, const QString& ident) {
    control->setProperty(shell::HELP_CONTEXT, ident);
    auto* host = new QWidget;
    auto* row = new QHBoxLayout(host);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(control, 1);
    auto* button = new QPushButton(QStringLiteral("?"), host);
    button->setMaximumWidth(32);
    const std::optional<Json> article = service.content().get(ident);
    const QString name =
        QStringLiteral("Help about ") + (article ? json_text(*article, "title") : QStringLiteral("this setting"));
    button->setAccessibleName(name);
    button->setToolTip(name + QStringLiteral(" (F1)"));
    button->setProperty(shell::HELP_CONTEXT, ident);
    row->addWidget(button);
    // A row label's mnemonic reaches the control through the host.
    host->setFocusProxy(control);
    new RowName(*host, *control);
    QObject::connect(button, &QPushButton::clicked, host, shell::guarded(QUICK_HELP_TITLE, [host, &service, ident] {
                         // The owner is looked up on the click, because the host joins its final
                         // window only after this function returns.
                         auto* quick = new QuickHelp(service, ident, host->window());
                         quick->setAttribute(Qt::WA_DeleteOnClose);
                         quick->setModal(false);
                         quick->show();
                     }));
    return host;
}

}  // namespace evrelle::help

#include "moc_context_help.cpp"
