/*
 * Lets the author choose an amount and look it over, on two stacked pages. The tier buttons, the
 * custom field and the monthly button all lead to review(), which stores the selection and turns
 * to the second page; continuing from there only shows that payments are disabled. Service calls
 * go through run(), which submits one operation at a time to a pool, locks the pages and starts a
 * timer; poll() then delivers the result on the window's thread. Closing, finishing and
 * destruction all lead to shutdown(), which ends the polling and abandons the pool.
 */
#include "help/support_dialog.h"

#include "accounts/account_ready.h"
#include "common/paths.h"
#include "help/help_style.h"
#include "shell/author_hub_hooks.h"
#include "shell/main_window.h"
#include "theme/author_theme.h"

#include <QCloseEvent>
#include <QCursor>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace evrelle::help {

namespace {

// Most rules find their widgets by object name or by the supportTier property, both set in
// options_page() and tier_button(), so a name changed on one side silently loses its look. Equal
// minimum and maximum heights fix the size of the cards, such as 145px for a tier.
const char* const SUPPORT_STYLE = R"css(
* { font-family: "Inter"; }
QLabel { font-size: 16px; }
QPushButton { font-size: 15px; padding: 10px 18px; border-radius: 10px; }
QPushButton:focus, QLineEdit:focus { border: 2px solid #b9501b; }
QFrame#supportHero { background: #f4e8db; border: 1px solid #e4d3c2; border-radius: 14px; min-height: 150px; max-height: 150px; }
QLabel#supportTitle { font-size: 36px; font-weight: 700; color: #302820; }
QLabel#supportEyebrow { font-size: 12px; font-weight: 700; color: #a3471a; }
QLabel#supportSection { font-size: 24px; font-weight: 700; }
QLabel#supportSecondary { color: #756452; font-size: 14px; }
QLabel#supportNotice { background: #fff7ed; color: #805332; border: 1px solid #dec5ae; border-radius: 10px; padding: 5px 10px; font-size: 12px; }
QPushButton[supportTier="true"] { background: #fffdfa; border: 1px solid #d9ccbf; border-radius: 12px; padding: 0px; min-height: 145px; max-height: 145px; }
QPushButton[supportTier="true"]:hover { background: #fff5eb; border: 1px solid #b9501b; }
QPushButton[supportTier="true"]:checked { background: #fbe9db; border: 2px solid #b9501b; }
QPushButton[supportTier="true"]:focus { border: 2px solid #b9501b; }
QLabel#supportPrice { font-size: 28px; font-weight: 700; color: #a3471a; }
QLabel#supportCardTitle { font-size: 20px; font-weight: 600; }
QLabel#supportBadge { background: #f3dfcc; color: #824017; border-radius: 7px; padding: 4px 8px; font-size: 10px; font-weight: 700; }
QFrame#currencyField { background: #fffdfa; border: 1px solid #d6c9be; border-radius: 10px; }
QLineEdit#customAmount { border: none; background: transparent; font-size: 16px; padding: 8px 4px; }
QLineEdit#customAmount:focus { border: 2px solid #b9501b; border-radius: 6px; }
QFrame#supportMonthly { background: #f7ede2; border: 1px solid #dfbda0; border-radius: 12px; min-height: 110px; max-height: 110px; }
QLabel#monthlyTitle { font-size: 22px; font-weight: 700; }
QLabel#monthlyPrice { font-size: 24px; font-weight: 600; color: #a3471a; }
QPushButton#monthlyAction { background: #b9501b; color: white; border: 1px solid #b9501b; }
QPushButton#monthlyAction:hover { background: #9e4215; }
)css";

// Appended after SUPPORT_STYLE, so where the selectors are equal the later rule wins: the title
// shrinks from 36px to 30px and the tier cards from 145px to 130px. Properties not named here,
// such as colours and borders, keep their values.
const char* const COMPACT_STYLE = R"css(
QLabel { font-size: 14px; }
QLabel#supportTitle { font-size: 30px; }
QLabel#supportSection { font-size: 22px; }
QLabel#supportPrice { font-size: 25px; }
QLabel#supportCardTitle { font-size: 17px; }
QLabel#monthlyTitle { font-size: 20px; }
QLabel#monthlyPrice { font-size: 21px; }
QLabel#supportSecondary { font-size: 13px; }
QPushButton { font-size: 14px; padding: 8px 14px; }
QFrame#supportHero { min-height: 130px; max-height: 130px; }
QPushButton[supportTier="true"] { min-height: 130px; max-height: 130px; }
)css";

// Plain text keeps titles and descriptions that come from the policy from being read as markup.
// The object name, when given, is what the style sheets select by.
QLabel* text_label(const QString& text, const QString& name = {}) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (!name.isEmpty()) label->setObjectName(name);
    return label;
}

// For prices, badges and other short texts that must not break when the row gets narrow.
QLabel* one_line(const QString& text, const QString& name = {}) {
    QLabel* label = text_label(text, name);
    label->setWordWrap(false);
    return label;
}

QLabel* heading(const QString& text) {
    QLabel* label = text_label(text);
    QFont font = label->font();
    font.setPointSize(18);
    font.setBold(true);
    label->setFont(font);
    return label;
}

}  // namespace

// Gives no id when the profile hook is not installed or the account is not ready; the support
// dialog opens in either case.
std::optional<QString> optional_account_id(const shell::MainWindow& window) {
    const auto& profile = window.registry().get<shell::AuthorHubHooks>().account_profile;
    const std::optional<Json> current = profile ? profile(window) : std::nullopt;
    // The check also receives an empty optional and has to refuse it, because *current is read
    // right after it.
    if (!accounts::publishing_account_ready(current)) return std::nullopt;
    return json_text(json_member(*current, "account", null_json()), "accountId");
}

SupportStatusLabel::SupportStatusLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAccessibleName(QStringLiteral("Support status"));
    hide();
}

// Empty text hides the label, so show_text({}) both clears an old message and gives back its space
// in the layout.
void SupportStatusLabel::show_text(const QString& text) {
    setText(text);
    setAccessibleDescription(text);
    setVisible(!text.isEmpty());
}

SupportDialog::SupportDialog(QWidget* parent, const SupportPolicy& policy, std::shared_ptr<SupportPaymentService> service)
    : QDialog(parent), policy_(policy), service_(std::move(service)) {
    setWindowTitle(QStringLiteral("Support Evrelle"));
    setFont(QFont(QStringLiteral("Inter"), 10));
    setMinimumSize(760, 660);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1248, 914);
    resize(qMin(1200, available.width() - 48), qMin(850, available.height() - 64));

    root_ = new QVBoxLayout(this);
    root_->setContentsMargins(20, 20, 20, 20);
    pages_ = new QStackedWidget;
    // The order counts: review() and go_back() switch pages by number, with the options at 0 and
    // the review at 1.
    pages_->addWidget(options_page());
    pages_->addWidget(review_page());
    // The pages grow no taller than their content asks for; spare height goes to the stretch above
    // the footer.
    pages_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    root_->addWidget(pages_, 0, Qt::AlignTop);
    status_ = new SupportStatusLabel;
    root_->addWidget(status_);
    root_->addStretch(1);
    auto* footer = new QHBoxLayout;
    QLabel* made_for = text_label(QStringLiteral("Made for writers. Powered by your support."), QStringLiteral("supportSecondary"));
    footer->addWidget(made_for, 1);
    auto* close = new QPushButton(QStringLiteral("Close"));
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    footer->addWidget(close);
    root_->addLayout(footer);

    // The help style first, then the author look on top of it, then the support rules.
    setStyleSheet(STYLE());
    const QString before = styleSheet();
    workspace::author_theme::apply_workflow_theme(this);
    // Keeps just what the theme added, by skipping the length of the sheet that was there before.
    // This relies on the theme appending to the existing text. apply_styles() can then rebuild the
    // whole sheet without calling the theme again.
    workflow_style_ = styleSheet().mid(before.size());
    // Until now resizeEvent() left the density alone, because update_density() needs the layouts
    // and workflow_style_ to be in place.
    styled_ = true;
    update_density();
    // Runs after both pages and the footer are built, so that it reaches their buttons too. With
    // no default button, Enter in the amount field does just what its returnPressed connection
    // says.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setCursor(Qt::PointingHandCursor);
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    timer_.setInterval(POLL_MS);
    connect(&timer_, &QTimer::timeout, this, &SupportDialog::poll);
    connect(this, &QDialog::finished, this, &SupportDialog::shutdown);
    // The operation holds its own share of the service and does not touch the dialog, so the
    // service stays alive for as long as the operation is held, even if the dialog has gone. The
    // pages are locked until poll() has seen this first call finish.
    run([service = service_] { return service->get_support_status(); }, [](const SupportStatus&) {
        // Nothing is active in this program, so the monthly card stays as it is.
    });
}

SupportDialog::~SupportDialog() { shutdown(); }

QWidget* SupportDialog::options_page() {
    auto* page = new QWidget;
    options_layout_ = new QVBoxLayout(page);
    options_layout_->setContentsMargins(0, 0, 0, 0);
    options_layout_->setAlignment(Qt::AlignTop);

    auto* hero = new QFrame;
    hero->setObjectName(QStringLiteral("supportHero"));
    auto* hero_row = new QHBoxLayout(hero);
    hero_row->setContentsMargins(20, 16, 20, 16);
    hero_row->setSpacing(18);
    auto* logo = new QLabel;
    logo->setFixedWidth(64);
    const QImage picture(asset_path(QStringLiteral("branding/evrelle-logo.png")));
    // If the picture cannot be loaded, the label stays empty but keeps its width of 64, so the
    // text beside it does not move.
    if (!picture.isNull())
        logo->setPixmap(QPixmap::fromImage(picture.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    hero_row->addWidget(logo, 0, Qt::AlignTop);
    auto* text_column = new QVBoxLayout;
    text_column->setSpacing(6);
    auto* eyebrow = new QHBoxLayout;
    eyebrow->addWidget(one_line(QStringLiteral("SUPPORT EVRELLE"), QStringLiteral("supportEyebrow")));
    eyebrow->addStretch(1);
    if (!SupportPolicy::SUPPORT_PAYMENTS_ENABLED)
        eyebrow->addWidget(one_line(QStringLiteral("Test Mode · Payments disabled"), QStringLiteral("supportNotice")));
    text_column->addLayout(eyebrow);
    text_column->addWidget(text_label(QStringLiteral("Help good stories grow."), QStringLiteral("supportTitle")));
    text_column->addWidget(text_label(QStringLiteral("Evrelle Rudiz will always be free. Your support helps us keep improving "
                                                     "it for writers and readers."),
                                      QStringLiteral("supportIntro")));
    hero_row->addLayout(text_column, 1);
    options_layout_->addWidget(hero);

    options_layout_->addWidget(text_label(QStringLiteral("Give a little. Make a difference."), QStringLiteral("supportSection")));
    auto* tier_row = new QHBoxLayout;
    tier_row->setSpacing(14);
    // One index walks both lists, so the policy must offer at least as many one-time options as
    // there are tier buttons. The second one gets the badge.
    for (std::size_t index = 0; index < tiers_.size(); ++index) {
        tiers_[index] = tier_button(policy_.ONE_TIME_OPTIONS[index], index == 1);
        tier_row->addWidget(tiers_[index], 1);
    }
    options_layout_->addLayout(tier_row);

    auto* custom_row = new QHBoxLayout;
    custom_row->setSpacing(14);
    custom_row->addWidget(one_line(QStringLiteral("Or choose your own amount")));
    auto* currency = new QFrame;
    currency->setObjectName(QStringLiteral("currencyField"));
    auto* currency_row = new QHBoxLayout(currency);
    currency_row->setContentsMargins(12, 0, 8, 0);
    currency_row->addWidget(one_line(QStringLiteral("$")));
    custom_amount_ = new QLineEdit;
    custom_amount_->setObjectName(QStringLiteral("customAmount"));
    custom_amount_->setPlaceholderText(QStringLiteral("5.00"));
    custom_amount_->setAccessibleName(QStringLiteral("Custom support amount in USD"));
    // Limits typing to seven digits and two decimals: 1234567.89 fits, 1.234 does not. The pattern
    // also accepts an empty field and a lone point, so the real decision is left to
    // validate_amount() in review_custom().
    custom_amount_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,7}(\\.[0-9]{0,2})?")), custom_amount_));
    currency_row->addWidget(custom_amount_, 1);
    custom_row->addWidget(currency, 1);
    custom_button_ = new QPushButton(QStringLiteral("Support Evrelle"));
    custom_button_->setObjectName(QStringLiteral("PrimaryButton"));
    custom_row->addWidget(custom_button_);
    connect(custom_amount_, &QLineEdit::returnPressed, this, &SupportDialog::review_custom);
    connect(custom_button_, &QPushButton::clicked, this, &SupportDialog::review_custom);
    options_layout_->addLayout(custom_row);

    auto* monthly = new QFrame;
    monthly->setObjectName(QStringLiteral("supportMonthly"));
    auto* monthly_column = new QVBoxLayout(monthly);
    monthly_column->setContentsMargins(20, 14, 20, 14);
    monthly_column->setSpacing(18);
    monthly_column->addWidget(text_label(QStringLiteral("Become an Evrelle Supporter"), QStringLiteral("monthlyTitle")));
    auto* price_row = new QHBoxLayout;
    price_row->setSpacing(14);
    price_row->addWidget(one_line(amount_label(policy_.MONTHLY_AMOUNT_CENTS) + QStringLiteral("/month"), QStringLiteral("monthlyPrice")));
    price_row->addWidget(text_label(QStringLiteral("Help keep Evrelle growing. Cancel anytime."), QStringLiteral("supportSecondary")), 1);
    monthly_button_ = new QPushButton(QStringLiteral("Support Monthly"));
    monthly_button_->setObjectName(QStringLiteral("monthlyAction"));
    price_row->addWidget(monthly_button_);
    monthly_column->addLayout(price_row);
    connect(monthly_button_, &QPushButton::clicked, this, [this] { review(policy_.MONTHLY_AMOUNT_CENTS, true); });
    options_layout_->addWidget(monthly);

    options_layout_->addWidget(text_label(
        QStringLiteral("Support is completely optional. Evrelle Rudiz remains free whether you contribute or not."),
        QStringLiteral("supportSecondary")));
    return page;
}

// Builds a card out of a button with labels laid out inside it. The button has no text of its own,
// so price and title are joined into its accessible name.
QPushButton* SupportDialog::tier_button(const SupportTier& tier, bool popular) {
    auto* button = new QPushButton;
    button->setCheckable(true);
    // The style sheet matches this property as the text "true"; without it the card would look
    // like an ordinary button.
    button->setProperty("supportTier", true);
    button->setToolTip(tier.tooltip);
    button->setAccessibleName(amount_label(tier.cents) + QStringLiteral(" — ") + tier.title + QStringLiteral(", one-time support"));
    auto* inside = new QVBoxLayout(button);
    inside->setContentsMargins(18, 14, 18, 14);
    inside->setSpacing(6);
    auto* top = new QHBoxLayout;
    top->addWidget(one_line(amount_label(tier.cents), QStringLiteral("supportPrice")));
    top->addStretch(1);
    if (popular) top->addWidget(one_line(QStringLiteral("MOST POPULAR"), QStringLiteral("supportBadge")));
    inside->addLayout(top);
    inside->addWidget(text_label(tier.title, QStringLiteral("supportCardTitle")));
    inside->addWidget(text_label(tier.description, QStringLiteral("supportSecondary")));
    // The labels let the mouse through, so that hovering and clicking anywhere on the card reaches
    // the button beneath.
    for (QLabel* label : button->findChildren<QLabel*>()) label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Copied so that the lambda keeps a plain number and does not depend on the tier reference
    // after this call.
    const long long cents = tier.cents;
    // A click reviews the amount; the review decides which tier shows checked.
    connect(button, &QPushButton::clicked, this, [this, cents] { review(cents, false); });
    return button;
}

QWidget* SupportDialog::review_page() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(heading(QStringLiteral("You're supporting Evrelle")));
    // This heading and the explanation below start empty; review() fills them each time before the
    // page is shown.
    amount_line_ = heading(QString());
    column->addWidget(amount_line_);
    explanation_ = text_label(QString());
    column->addWidget(explanation_);
    continue_button_ = new QPushButton(QStringLiteral("Continue to Payment"));
    continue_button_->setObjectName(QStringLiteral("PrimaryButton"));
    back_button_ = new QPushButton(QStringLiteral("Go Back"));
    back_button_->setObjectName(QStringLiteral("SecondaryButton"));
    column->addWidget(continue_button_, 0, Qt::AlignLeft);
    column->addWidget(back_button_, 0, Qt::AlignLeft);
    column->addStretch(1);
    connect(continue_button_, &QPushButton::clicked, this, &SupportDialog::continue_to_payment);
    connect(back_button_, &QPushButton::clicked, this, &SupportDialog::go_back);
    return page;
}

// Replaces the whole sheet instead of adding to it, so repeated switches of density do not pile up
// rules. The order is fixed: each later part overrides the ones before it.
void SupportDialog::apply_styles() {
    setStyleSheet(STYLE() + workflow_style_ + QString::fromLatin1(SUPPORT_STYLE) +
                  (compact_.value_or(false) ? QString::fromLatin1(COMPACT_STYLE) : QString()));
}

void SupportDialog::update_density() {
    const bool compact = width() < COMPACT_WIDTH || height() < COMPACT_HEIGHT;
    // compact_ starts out empty and an empty optional equals neither value, so the first call
    // always goes through. Later calls do work only when a limit is crossed, which keeps dragging
    // the window edge cheap.
    if (compact_ == compact) return;
    // Stored before the styles are applied, so a resize that they set off and that leaves the
    // density as it is returns at the check above.
    compact_ = compact;
    apply_styles();
    root_->setContentsMargins(24, 22, 24, 22);
    root_->setSpacing(12);
    options_layout_->setSpacing(compact ? 14 : 24);
}

void SupportDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (styled_) update_density();
}

// The common end of every choice. The amount is in cents, and monthly changes both the wording and
// which tiers can be checked.
void SupportDialog::review(long long cents, bool monthly) {
    if (busy_) return;
    selection_ = Selection{cents, monthly};
    // A click has already toggled its button, so the checked state of each tier is worked out
    // again from the amount. A custom amount of 500 cents therefore also checks a tier of 500
    // cents, and a monthly choice clears them all.
    for (std::size_t index = 0; index < tiers_.size(); ++index)
        tiers_[index]->setChecked(!monthly && policy_.ONE_TIME_OPTIONS[index].cents == cents);
    const QString label = amount_label(cents);
    amount_line_->setText(monthly ? QStringLiteral("Monthly support: ") + label + QStringLiteral("/month")
                                  : QStringLiteral("One-time support: ") + label);
    explanation_->setText(monthly ? QStringLiteral("This support will renew monthly until canceled. Cancel anytime.")
                                  : QStringLiteral("This is a one-time payment. Support is optional and does not unlock "
                                                   "Rudiz features."));
    status_->show_text({});
    pages_->setCurrentIndex(1);
}

// A refused amount throws before review() is entered, so the page and the earlier selection stay
// as they are and only the reason is shown.
void SupportDialog::review_custom() {
    try {
        review(validate_amount(custom_amount_->text(), policy_), false);
    } catch (const ValueError& refusal) {
        status_->show_text(refusal.message());
    }
}

// selection_ and the checked tier are kept, so the options page still shows the last choice.
void SupportDialog::go_back() {
    pages_->setCurrentIndex(0);
    status_->show_text({});
}

void SupportDialog::continue_to_payment() {
    if (busy_ || !selection_) return;
    // Payments are switched off: nothing is created and nothing is sent.
    status_->show_text(support_message(QStringLiteral("disabled")));
}

// Does nothing when an operation is already running or the pool is closed; the completion is then
// not called at all. Only the pages are locked, so the Close button in the footer keeps working.
void SupportDialog::run(std::function<SupportStatus()> operation, std::function<void(const SupportStatus&)> completion) {
    if (busy_ || pool_.closed()) return;
    busy_ = true;
    pages_->setEnabled(false);
    future_ = pool_.submit(std::move(operation));
    completed_ = std::move(completion);
    timer_.start();
}

void SupportDialog::poll() {
    if (!future_.isFinished()) return;
    timer_.stop();
    busy_ = false;
    pages_->setEnabled(true);
    // The future and the completion are moved out, and busy_ is cleared, before the completion
    // runs. It may therefore start another run() without having its new state overwritten.
    const QFuture<SupportStatus> finished = std::exchange(future_, {});
    const std::function<void(const SupportStatus&)> completion = std::exchange(completed_, {});
    try {
        // result() rethrows what the operation threw, so failures of the operation and of the
        // completion end in the same handlers. A coded failure gets the message for its code, and
        // other exceptions the general one.
        completion(finished.result());
    } catch (const SupportPaymentError& failure) {
        status_->show_text(support_message(failure.code));
    } catch (const std::exception&) {
        status_->show_text(support_message(QStringLiteral("unavailable")));
    }
}

// One closing can come here several times, from closeEvent(), the finished signal and the
// destructor, so a pool that is already closed is left alone. With the timer stopped, a pending
// completion is never called.
void SupportDialog::shutdown() {
    timer_.stop();
    if (!pool_.closed()) pool_.abandon();
}

void SupportDialog::closeEvent(QCloseEvent* event) {
    shutdown();
    QDialog::closeEvent(event);
}

}  // namespace evrelle::help

#include "moc_support_dialog.cpp"
