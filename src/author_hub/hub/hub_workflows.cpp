#include "author_hub/hub/hub_workflows.h"

#include "author_hub/hub/author_hub.h"
#include "author_hub/hub/hub_window.h"
#include "shell/author_hub_hooks.h"
#include "shell/command_registry.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/prompts.h"
#include "theme/author_theme.h"
#include "theme/scrolled_page.h"

#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QFormLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

namespace evrelle::author_hub {

namespace {

const char LAYOUT_PREPARED[] = "layoutPrepared";
const char STICKY_FOOTER[] = "stickyWorkflowFooter";
const char STEP_TABS[] = "PublishStepTabs";
const char FORMAT_WINDOW[] = "FormatterWindow";

// Qt 6.4's form layout miscounts its rows' heights when it wraps long rows itself (through
// height-for-width a row gets little more than its label's height and the fields overlap), so the
// wrap is decided here: the fields go below their labels once the form is held at the narrowest
// it can be with label and field side by side, and come back beside them when it is given more.
class FormRowWrap : public QObject {
public:
    FormRowWrap(QFormLayout& form, QWidget& owner) : QObject(&owner), form_(&form) {
        form.setRowWrapPolicy(QFormLayout::DontWrapRows);
        owner.installEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* event) override {
        const QEvent::Type type = event->type();
        // The form's own geometry follows the owner's once the event is handled.
        if (type == QEvent::Resize || type == QEvent::Show || type == QEvent::LayoutRequest)
            QTimer::singleShot(0, this, [this] { apply(); });
        return false;
    }

private:
    void apply() {
        if (!form_) return;
        const int width = form_->geometry().width();
        if (width <= 0) return;
        if (form_->rowWrapPolicy() == QFormLayout::DontWrapRows) {
            side_by_side_ = form_->minimumSize().width();
            if (width <= side_by_side_) form_->setRowWrapPolicy(QFormLayout::WrapAllRows);
        } else if (width > side_by_side_) {
            form_->setRowWrapPolicy(QFormLayout::DontWrapRows);
        }
    }

    QPointer<QFormLayout> form_;
    int side_by_side_ = 0;  // the narrowest the form is with its rows unwrapped
};

void wrap_form_rows(QDialog& dialog) {
    for (QFormLayout* form : dialog.findChildren<QFormLayout*>()) {
        if (QWidget* owner = form->parentWidget()) new FormRowWrap(*form, *owner);
        for (int row = 0; row < form->rowCount(); ++row) {
            QLayoutItem* item = form->itemAt(row, QFormLayout::LabelRole);
            if (auto* label = item ? qobject_cast<QLabel*>(item->widget()) : nullptr) label->setTextFormat(Qt::PlainText);
        }
    }
}

// Moves every item of `top` between the header and the footer into a scroll area that takes
// their place.
void scroll_body(QDialog& dialog, QVBoxLayout& top) {
    QLayoutItem* last = top.itemAt(top.count() - 1);
    const bool footer = last->layout() || qobject_cast<QPushButton*>(last->widget());
    const int header = dialog.findChild<QWidget*>(QString::fromLatin1(STEP_TABS)) ? 2 : 0;
    const int end = top.count() - (footer ? 1 : 0);
    if (header >= end) return;

    auto* content = new QWidget;
    auto* body = new QVBoxLayout(content);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(top.spacing());
    for (int moved = header; moved < end; ++moved) {
        QLayoutItem* item = top.takeAt(header);
        if (QWidget* widget = item->widget()) {
            body->addWidget(widget, 0, item->alignment());
            delete item;
        } else if (QLayout* layout = item->layout()) {
            layout->setParent(nullptr);
            body->addLayout(layout);
        } else {
            body->addItem(item);
        }
    }
    body->addStretch();
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);
    workspace::scroll_page_on_wheel(scroll);
    top.insertWidget(header, scroll, 1);
}

void fit_to_screen(QDialog& dialog) {
    dialog.setMinimumHeight(std::min(dialog.minimumHeight(), 320));
    const QScreen* screen = dialog.screen();
    if (!screen) return;
    const QRect available = screen->availableGeometry();
    const QSize size = dialog.size();
    const QSize fitted(std::min(size.width(), available.width() - 60), std::min(size.height(), available.height() - 100));
    if (fitted != size) dialog.resize(fitted);
}

// The leave hook of one embedded workflow; its `token` tells whether the hub still holds it.
struct LeaveHook {
    std::shared_ptr<int> token;
    QPointer<QDialog> dialog;
    std::function<void()> on_navigate;
    std::shared_ptr<bool> finished;

    bool operator()(int index) const {
        if (on_navigate) {
            // Going to Publish from a Publish step is no navigation.
            if (index == AuthorHub::PAGE_PUBLISH) return false;
            on_navigate();
        } else if (dialog) {
            dialog->reject();
        }
        return *finished;
    }
};

bool holds(const AuthorHub& hub, const std::shared_ptr<int>& token) {
    const LeaveHook* held = hub.workflow_leave().target<LeaveHook>();
    return held && held->token == token;
}

}  // namespace

AuthorHub* active_hub(QWidget* widget) {
    for (QWidget* each = widget; each; each = each->parentWidget()) {
        auto* window = qobject_cast<shell::MainWindow*>(each);
        if (!window || !window->author_hub() || !window->main_workspace()) continue;
        auto* hub = qobject_cast<AuthorHub*>(window->author_hub());
        return hub && window->main_workspace()->currentWidget() == hub ? hub : nullptr;
    }
    return nullptr;
}

void prepare_workflow_layout(QDialog& dialog) {
    if (dialog.property(LAYOUT_PREPARED).toBool()) return;
    dialog.setProperty(LAYOUT_PREPARED, true);
    wrap_form_rows(dialog);
    auto* top = qobject_cast<QVBoxLayout*>(dialog.layout());
    if (!top) return;
    if (dialog.findChildren<QScrollArea*>().isEmpty() && top->count() > 1) scroll_body(dialog, *top);
    fit_to_screen(dialog);
}

int exec_workflow(QDialog& dialog, std::function<void()> on_navigate) {
    workspace::author_theme::apply_workflow_theme(&dialog);
    prepare_workflow_layout(dialog);
    QPointer<AuthorHub> hub = active_hub(dialog.parentWidget());
    shell::MainWindow* window = shell::main_window_of(dialog.parentWidget());
    if (!hub) return window ? window->prompts().run(dialog) : dialog.exec();

    keep_window_keys(*window);
    QStackedWidget* stack = hub->stack();
    QPointer<QWidget> remembered = stack->currentWidget();
    QPointer<QWidget> original_parent = dialog.parentWidget();
    const Qt::WindowFlags original_flags = dialog.windowFlags();

    QPointer<QWidget> page = new QWidget;
    page->setObjectName(QStringLiteral("AuthorWorkflowPage"));
    // Hosted, the dialog is no window: screen readers learn its title from the page instead.
    page->setAccessibleName(dialog.windowTitle());
    page->setAttribute(Qt::WA_TranslucentBackground);
    page->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(page);
    QPointer<QDialog> hosted = &dialog;
    if (!on_navigate) {
        auto* back = new QPushButton(QStringLiteral("← Back"));
        back->setObjectName(QStringLiteral("SecondaryButton"));
        QObject::connect(back, &QPushButton::clicked, back, shell::guarded(QStringLiteral("Back"), [hosted] {
                             if (hosted) hosted->reject();
                         }));
        layout->addWidget(back, 0, Qt::AlignLeft);
    }

    dialog.setModal(false);
    dialog.setWindowModality(Qt::NonModal);
    if (dialog.property(STICKY_FOOTER).toBool()) {
        dialog.setParent(page, Qt::Widget);
        dialog.setMinimumHeight(0);
        layout->addWidget(&dialog, 1);
    } else {
        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        dialog.setParent(nullptr, Qt::Widget);
        scroll->setWidget(&dialog);
        workspace::scroll_page_on_wheel(scroll);
        layout->addWidget(scroll, 1);
    }
    stack->addWidget(page);
    stack->setCurrentWidget(page);
    // Only Publish's steps bring their own navigation: each marks Publish, whatever a dialog
    // before it (a wait, the account check) gave the entry back to.
    if (on_navigate) {
        AuthorHub::set_page_entry(*page, AuthorHub::PAGE_PUBLISH);
        hub->check_shown();
    }

    QPointer<QMenuBar> menu_bar = window->menuBar();
    const bool menu_enabled = menu_bar->isEnabled();
    menu_bar->setEnabled(false);

    QEventLoop loop;
    auto finished = std::make_shared<bool>(false);
    int result = QDialog::Rejected;
    const auto reject = [hosted] {
        if (hosted) hosted->reject();
    };
    QMetaObject::Connection replaced;
    if (shell::DocumentSession* session = window->active_session()) {
        replaced = QObject::connect(session, &shell::DocumentSession::replacing, &dialog,
                                    shell::guarded(QStringLiteral("Close workflow"), reject));
    }
    const QMetaObject::Connection ended =
        QObject::connect(&dialog, &QDialog::finished, &loop, [&loop, finished, &result](int code) {
            *finished = true;
            result = code;
            loop.quit();
        });
    QPointer<QStackedWidget> workspace = window->main_workspace();
    const QMetaObject::Connection left = QObject::connect(
        workspace, &QStackedWidget::currentChanged, &dialog, shell::guarded(QStringLiteral("Close workflow"), [workspace, hub, reject] {
            if (workspace && workspace->currentWidget() != hub) reject();
        }));
    // Should the hub or the page go away under it, the loop must still end.
    const QMetaObject::Connection gone = QObject::connect(page, &QObject::destroyed, &loop, &QEventLoop::quit);

    auto token = std::make_shared<int>(0);
    const std::function<bool(int)> previous = hub->workflow_leave();
    hub->set_workflow_leave(LeaveHook{token, hosted, std::move(on_navigate), finished});

    dialog.show();
    if (!*finished && page) loop.exec();

    QObject::disconnect(replaced);
    QObject::disconnect(ended);
    QObject::disconnect(left);
    QObject::disconnect(gone);
    if (menu_bar) menu_bar->setEnabled(menu_enabled);
    if (hub && holds(*hub, token)) hub->set_workflow_leave(previous);
    if (hub && page && stack->currentWidget() == page) {
        if (remembered && stack->indexOf(remembered) >= 0) stack->setCurrentWidget(remembered);
        else stack->setCurrentIndex(AuthorHub::PAGE_HOME);
        // The entry that started the workflow (Publish, say) gives way to the page shown again.
        hub->check_shown();
    }
    // The dialog belongs to the caller: it goes back to its own parent before the page goes.
    if (hosted) {
        hosted->hide();
        hosted->setParent(original_parent, original_flags);
    }
    if (page) {
        if (hub) stack->removeWidget(page);
        page->deleteLater();
    }
    return result;
}

void show_workflow(QWidget& widget, QWidget* window) {
    AuthorHub* hub = active_hub(window);
    if (!hub) {
        widget.show();
        widget.raise();
        widget.activateWindow();
        return;
    }
    QStackedWidget* stack = hub->stack();
    if (widget.parentWidget() != stack) widget.setParent(stack, Qt::Widget);
    workspace::author_theme::apply_workflow_theme(&widget);
    if (stack->indexOf(&widget) < 0) stack->addWidget(&widget);
    stack->setCurrentWidget(&widget);
    if (widget.objectName() == QLatin1String(FORMAT_WINDOW)) AuthorHub::set_page_entry(widget, AuthorHub::PAGE_FORMAT);
    // A window that names its entry marks it; any other keeps the entry that opened it.
    hub->check_shown();
    widget.show();
}

}  // namespace evrelle::author_hub
