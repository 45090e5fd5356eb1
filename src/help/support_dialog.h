#pragma once
// "Support Evrelle": voluntary one-time or monthly support with amounts from the product catalog.
// Payments are switched off: the dialog shows so, and nothing it does leaves the computer.

#include "common/workers.h"
#include "help/core/support.h"

#include <QDialog>
#include <QFuture>
#include <QLabel>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace evrelle::shell {
class MainWindow;
}

namespace evrelle::help {

// The account id of the window's current profile when it is ready for Author features; nobody is
// asked to sign in.
std::optional<QString> optional_account_id(const shell::MainWindow& window);

// A status line shown only while it holds text; its text is also its accessible description.
class SupportStatusLabel : public QLabel {
public:
    explicit SupportStatusLabel(QWidget* parent = nullptr);
    void show_text(const QString& text);
};

class SupportDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int POLL_MS = 50;
    static constexpr int COMPACT_WIDTH = 1000;
    static constexpr int COMPACT_HEIGHT = 780;

    // The policy is the catalog's (`support_policy()` unless given); the service the program's
    // own unless given.
    SupportDialog(QWidget* parent, const SupportPolicy& policy,
                  std::shared_ptr<SupportPaymentService> service = std::make_shared<SupportPaymentService>());
    ~SupportDialog() override;

    struct Selection {
        long long cents = 0;
        bool monthly = false;
    };

    void review(long long cents, bool monthly);
    void review_custom();
    void go_back();
    void continue_to_payment();
    // Runs `operation` on the worker and hands its result to `completion` here; nothing while busy.
    void run(std::function<SupportStatus()> operation, std::function<void(const SupportStatus&)> completion);
    void poll();
    void shutdown();
    void update_density();

    const std::optional<Selection>& selection() const { return selection_; }
    bool busy() const { return busy_; }
    std::optional<bool> compact() const { return compact_; }
    QStackedWidget* pages() const { return pages_; }
    const std::array<QPushButton*, 3>& tiers() const { return tiers_; }
    QLineEdit* custom_amount() const { return custom_amount_; }
    QPushButton* custom_button() const { return custom_button_; }
    QPushButton* monthly_button() const { return monthly_button_; }
    QPushButton* continue_button() const { return continue_button_; }
    QPushButton* back_button() const { return back_button_; }
    QLabel* amount_line() const { return amount_line_; }
    QLabel* explanation() const { return explanation_; }
    SupportStatusLabel* status() const { return status_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* options_page();
    QWidget* review_page();
    QPushButton* tier_button(const SupportTier& tier, bool popular);
    void apply_styles();

    SupportPolicy policy_;
    std::shared_ptr<SupportPaymentService> service_;
    std::optional<Selection> selection_;
    bool busy_ = false;
    QFuture<SupportStatus> future_;
    std::function<void(const SupportStatus&)> completed_;
    WorkerPool pool_{QStringLiteral("evrelle-support"), 1};
    QTimer timer_;
    std::optional<bool> compact_;
    QString workflow_style_;
    bool styled_ = false;

    QVBoxLayout* root_ = nullptr;
    QVBoxLayout* options_layout_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    std::array<QPushButton*, 3> tiers_{};
    QLineEdit* custom_amount_ = nullptr;
    QPushButton* custom_button_ = nullptr;
    QPushButton* monthly_button_ = nullptr;
    QPushButton* continue_button_ = nullptr;
    QPushButton* back_button_ = nullptr;
    QLabel* amount_line_ = nullptr;
    QLabel* explanation_ = nullptr;
    SupportStatusLabel* status_ = nullptr;
};

}  // namespace evrelle::help
