/*
 * Supplies the common frame of the publishing wizard: step lookup, the numbered step bar, shared
 * styling and the modal dialog that covers a running check. The step table feeds both step_index
 * and the tabs, so a step's index is also its tab index. The bar packs number and title into one
 * tab text, and its sizing and painting split that text again. run_check_dialog prepares on the
 * calling thread, runs the check on a worker and polls a shared flag from a local event loop until
 * it is set.
 */
#include "publish/wizard_frame.h"

#include "common/workers.h"
#include "theme/author_theme.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QEventLoop>
#include <QFont>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariant>
#include <atomic>

namespace evrelle::publish {

namespace {

constexpr int CHECK_POLL_MS = 30;

const char* const PUBLISH_SHEET = R"(
QDialog { background: #f8f5f1; color: #2f342f; }
QLineEdit, QTextEdit, QPlainTextEdit, QListWidget, QListView, QComboBox, QSpinBox, QDoubleSpinBox {
    background: white; border: 1px solid #d8d0c7; border-radius: 6px;
    selection-background-color: #e66f28;
}
QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QListWidget:focus, QListView:focus, QComboBox:focus,
QSpinBox:focus, QDoubleSpinBox:focus { border: 1px solid #e66f28; }
QGroupBox { background: white; border-radius: 8px; }
QPushButton { background: white; border: 1px solid #d8d0c7; border-radius: 6px; min-height: 30px; padding: 0 12px; }
QPushButton:disabled { color: #a39a90; background: #f1ece6; }
QPushButton[primary="true"] { background: #e66f28; color: white; font-weight: bold; border-color: #e66f28; }
)";

// The busy dialog of a check: Escape and the window's close do nothing while the check runs.
class CheckProgressDialog : public QDialog {
public:
    using QDialog::QDialog;
    // QDialog routes both Escape and a close request through reject, so this one override covers
    // them. run_check_dialog takes the dialog down by hiding and deleting it, which does not pass
    // through here.
    void reject() override {}
};

}  // namespace

// Gives the zero-based position of the key, or no value when no step has it.
std::optional<int> step_index(const QString& key) {
    for (std::size_t i = 0; i < _PUBLISH_STEPS.size(); ++i) {
        if (key == QLatin1String(_PUBLISH_STEPS[i].key)) return int(i);
    }
    return std::nullopt;
}

WorkDetailsStepper::WorkDetailsStepper(QWidget* parent) : QTabBar(parent) {
    setObjectName(QStringLiteral("PublishStepTabs"));
    // Tabs keep the width from tabSizeHint instead of stretching to fill the bar; scroll buttons
    // appear when they do not all fit.
    setExpanding(false);
    setUsesScrollButtons(true);
    setDrawBase(false);
    for (std::size_t i = 0; i < _PUBLISH_STEPS.size(); ++i) {
        // The two spaces separate number from title, and tabSizeHint and paintEvent split on
        // exactly that, so change the format in all three places together.
        const QString text = QStringLiteral("%1  %2").arg(i + 1).arg(QString::fromUtf8(_PUBLISH_STEPS[i].title));
        addTab(text);
        setAccessibleTabName(int(i), text);
    }
}

QSize WorkDetailsStepper::tabSizeHint(int index) const {
    // Takes everything after the first separator, so a title that itself holds two spaces stays
    // whole. The number is left out because it is drawn in the circle and takes no width beside
    // the title.
    const QString title = tabText(index).section(QStringLiteral("  "), 1);
    return {fontMetrics().horizontalAdvance(title) + 24, 62};
}

// The base class does not paint here, so whatever the bar should show has to be drawn in this
// method.
void WorkDetailsStepper::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent("#b9501b");
    const QColor muted("#756452");
    for (int i = 0; i < count(); ++i) {
        const QRect tab = tabRect(i);
        const QPointF centre(tab.center().x() + 0.5, 16 + 13);
        if (i + 1 < count()) {
            const QRect next = tabRect(i + 1);
            // Crisp: an antialiased 1-pixel line on a whole row would smear over two.
            painter.setRenderHint(QPainter::Antialiasing, false);
            painter.setPen(QPen(QColor("#ded2c2"), 1));
            // Runs from 14 pixels right of this centre to 14 pixels left of the next, one pixel
            // clear of each circle of radius 13. Centres at 60.5 and 180.5 give a line from 74.5
            // to 166.5.
            painter.drawLine(QPointF(centre.x() + 14, centre.y()), QPointF(next.center().x() + 0.5 - 14, centre.y()));
            painter.setRenderHint(QPainter::Antialiasing);
        }
        const bool current = i == currentIndex();
        // Without a pen the circle is a plain fill; each text below sets its own pen again.
        painter.setPen(Qt::NoPen);
        painter.setBrush(current ? accent : QColor("#eee4d8"));
        painter.drawEllipse(centre, 13, 13);
        const QString number = tabText(i).section(QStringLiteral("  "), 0, 0);
        painter.setPen(current ? QColor("#fffdfa") : muted);
        // The 26-pixel square is the circle's bounding box, so centring in it centres the number
        // in the circle.
        painter.drawText(QRectF(centre.x() - 13, centre.y() - 13, 26, 26), Qt::AlignCenter, number);
        painter.setPen(current ? accent : muted);
        painter.drawText(QRect(tab.left(), 34, tab.width(), 22), Qt::AlignCenter,
                         tabText(i).section(QStringLiteral("  "), 1));
    }
}

void _apply_publish_dialog_style(QWidget* dialog) {
    dialog->setStyleSheet(QString::fromLatin1(PUBLISH_SHEET));
    workspace::author_theme::apply_workflow_theme(dialog);
}

void _style_publish_heading(QLabel* label) {
    label->setObjectName(QStringLiteral("publishHeading"));
    QFont font = label->font();
    font.setPixelSize(24);
    font.setWeight(QFont::Bold);
    label->setFont(font);
    // Size and weight stand both in the font above and in this sheet, so change them together.
    label->setStyleSheet(QStringLiteral("color: #302820; font-size: 24px; font-weight: 700;"));
}

void _make_primary(QPushButton* button) {
    // Matches the primary="true" selector in PUBLISH_SHEET; renaming the property on one side
    // loses the accent look.
    button->setProperty("primary", true);
    // The property only takes effect when the style sheet is applied again.
    button->style()->unpolish(button);
    button->style()->polish(button);
}

void _set_combo_data(QComboBox* combo, const std::optional<QVariant>& value) {
    // With no value the current choice stays, as it also does when no item matches. Among items
    // with equal data the first one wins.
    if (!value || !value->isValid()) return;
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemData(i) == *value) {
            combo->setCurrentIndex(i);
            return;
        }
    }
}

// The wait ends only after check has returned, so check must not throw. It runs off the interface
// thread and must touch no widget; prepare runs on the caller's thread and may.
void run_check_dialog(QWidget* parent, const QString& title, const std::function<void()>& prepare,
                      const std::function<void()>& check) {
    auto dialog = std::make_unique<CheckProgressDialog>(parent);
    dialog->setObjectName(QStringLiteral("PublishingCheckProgress"));
    dialog->setWindowTitle(title);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setWindowFlags((dialog->windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint) &
                           ~Qt::WindowCloseButtonHint & ~Qt::WindowContextHelpButtonHint);
    dialog->setMinimumWidth(380);
    auto* layout = new QVBoxLayout(dialog.get());
    auto* text = new QLabel(QStringLiteral("Running checks… Longer manuscripts may take a little time."), dialog.get());
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* bar = new QProgressBar(dialog.get());
    // An empty range makes the bar a moving busy indicator, as the check reports no progress.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    layout->addWidget(bar);
    _apply_publish_dialog_style(dialog.get());

    // Declared before the guard below, which holds references to it and to the dialog; locals die
    // in reverse order, so both still exist when the guard runs. That also covers prepare
    // throwing.
    QTimer poll;
    // Whatever happens below, the dialog is gone before the caller sees the outcome.
    struct Dispose {
        QTimer& poll;
        std::unique_ptr<CheckProgressDialog>& dialog;
        ~Dispose() {
            poll.stop();
            dialog->hide();
            dialog.reset();
        }
    } dispose{poll, dialog};

    dialog->show();
    // Gives the dialog a chance to paint before prepare blocks this thread. User input is held
    // back so that no click or key starts something else meanwhile.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    prepare();

    auto done = std::make_shared<std::atomic<bool>>(false);
    WorkerPool pool(QStringLiteral("publishing-check"), 1);
    // Both captures are copies, so the job holds its own function and a share of the flag.
    pool.submit([check, done] {
        check();
        // The release store pairs with the acquire loads below: once the flag is seen, everything
        // check wrote is visible to this thread.
        done->store(true, std::memory_order_release);
    });
    QEventLoop loop;
    poll.setInterval(CHECK_POLL_MS);
    // The loop is the context object and is destroyed before the timer, which drops the connection
    // before its reference to the loop could dangle.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done->load(std::memory_order_acquire)) loop.quit();
    });
    poll.start();
    // A check that has already finished skips the loop. One that finishes just after this test is
    // caught by the next tick, at most about 30 ms later.
    if (!done->load(std::memory_order_acquire)) loop.exec();
    pool.shutdown();
}

}  // namespace evrelle::publish
