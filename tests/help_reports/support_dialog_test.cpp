// Voluntary support: the amounts from the catalog, their labels and checks, and the dialog
// offscreen, where nothing ever reaches a payment.
#include "accounts/catalog.h"
#include "help/core/support.h"
#include "help/support_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace evrelle::help {
namespace {

TEST(SupportAmounts, ThePolicyComesFromTheCatalog) {
    const SupportPolicy& policy = support_policy();
    EXPECT_EQ(policy.ONE_TIME_OPTIONS[0].cents, 500);
    EXPECT_EQ(policy.ONE_TIME_OPTIONS[1].cents, 1000);
    EXPECT_EQ(policy.ONE_TIME_OPTIONS[2].cents, 2500);
    EXPECT_EQ(policy.MONTHLY_AMOUNT_CENTS, 500);
    EXPECT_EQ(policy.MIN_SUPPORT_CENTS, 100);
    EXPECT_EQ(policy.MAX_SUPPORT_CENTS, 100000);
    // The product is removed from a copy, so the other tests still find monthly support in the
    // shared catalog.
    accounts::Catalog without = accounts::catalog();
    without.PRODUCTS.erase(QStringLiteral("support_monthly"));
    // Caught by hand because the message matters as well as the type. Without the ADD_FAILURE, a
    // call that throws nothing would pass unnoticed.
    try {
        support_policy(without);
        ADD_FAILURE() << "a catalog without monthly support gave a policy";
    } catch (const ValueError& refusal) {
        EXPECT_EQ(refusal.message(), QStringLiteral("Unknown Evrelle product."));
    }
}

TEST(SupportAmounts, LabelsAndTypedAmounts) {
    // Amounts are whole cents: 5 must be padded to "$0.05", and 100000 gets no thousands
    // separator.
    for (const auto& [cents, label] : std::vector<std::pair<long long, const char*>>{
             {250, "$2.50"}, {0, "$0.00"}, {5, "$0.05"}, {100000, "$1000.00"}})
        EXPECT_EQ(amount_label(cents), QString::fromLatin1(label));
    const SupportPolicy& policy = support_policy();
    const QString format = QStringLiteral("Enter a USD amount such as 5.00, using no more than two decimal places.");
    const QString range = QStringLiteral("Choose an amount between $1.00 and $1000.00.");
    // The cents of an accepted amount, or the sentence of a refused one.
    struct Case {
        // An empty refusal marks an amount that must be accepted. In refused rows the cents are
        // only a filler, since validate_amount throws before they are compared.
        const char* text;
        long long cents;
        QString refusal;
    };
    // The form is judged before the range. "0.1" is well formed but only 10 cents, so it gets the
    // range sentence. Nine digits before the point still count as an amount, ten do not. "7.5"
    // means 750 cents, spaces around a number are dropped, and a digit outside ASCII is refused.
    const std::vector<Case> cases{
        {"7.5", 750, {}},     {" 12 ", 1200, {}},  {"1", 100, {}},        {"1000.00", 100000, {}}, {"0.1", 0, range},
        {"7.", 0, format},    {".5", 0, format},   {"7.555", 0, format},  {"1e3", 0, format},      {"", 0, format},
        {"0.99", 0, range},   {"1000.01", 0, range}, {"123456789.12", 0, range}, {"1234567890.12", 0, format},
        {"٣", 0, format},
    };
    for (const Case& expected : cases) {
        try {
            // The last row is not ASCII, so the text has to be decoded as UTF-8.
            const long long cents = validate_amount(QString::fromUtf8(expected.text), policy);
            EXPECT_TRUE(expected.refusal.isEmpty()) << expected.text;
            EXPECT_EQ(cents, expected.cents) << expected.text;
        } catch (const ValueError& refusal) {
            EXPECT_EQ(refusal.message(), expected.refusal) << expected.text;
        }
    }
}

class SupportWindow : public ::testing::Test {
protected:
    // Built anew for each test and never shown. Its status request may still be running when a
    // test begins, so tests that depend on the settled state wait for busy() to end.
    SupportDialog dialog{nullptr, support_policy()};
};

TEST_F(SupportWindow, OpensOnTheOptionsWithTheMonthlyCard) {
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Support Evrelle"));
    EXPECT_EQ(dialog.minimumSize(), QSize(760, 660));
    EXPECT_EQ(dialog.pages()->currentIndex(), 0);
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("monthlyTitle"))->text(), QStringLiteral("Become an Evrelle Supporter"));
    EXPECT_EQ(dialog.monthly_button()->text(), QStringLiteral("Support Monthly"));
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("monthlyPrice"))->text(), QStringLiteral("$5.00/month"));
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("supportNotice"))->text(), QStringLiteral("Test Mode · Payments disabled"));
    EXPECT_EQ(dialog.tiers()[1]->accessibleName(), QStringLiteral("$10.00 — Help us build, one-time support"));
    EXPECT_EQ(dialog.tiers()[2]->toolTip(), QStringLiteral("Help us keep building new tools for writers and readers."));
    EXPECT_EQ(dialog.custom_amount()->accessibleName(), QStringLiteral("Custom support amount in USD"));
    // In a QDialog, Enter can press an auto-default button. With none, Enter in the amount field
    // cannot set off a button by accident.
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) EXPECT_FALSE(button->autoDefault()) << button->text().toStdString();
    // The status request runs on the worker and leaves the dialog as built.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.busy(); }, 5000));
    // isVisible() would be false here in any case, because the dialog is not shown. isHidden()
    // tells whether the label itself was hidden.
    EXPECT_TRUE(dialog.status()->isHidden());
    EXPECT_TRUE(dialog.pages()->isEnabled());
}

TEST_F(SupportWindow, ReviewsTypedPresetAndMonthlyAmountsAndNeverPays) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.busy(); }, 5000));
    dialog.custom_amount()->setText(QStringLiteral("0.99"));
    dialog.review_custom();
    EXPECT_EQ(dialog.pages()->currentIndex(), 0);
    EXPECT_EQ(dialog.status()->text(), QStringLiteral("Choose an amount between $1.00 and $1000.00."));
    EXPECT_EQ(dialog.status()->accessibleDescription(), dialog.status()->text());
    EXPECT_FALSE(dialog.status()->isHidden());
    // "10" is 1000 cents, the same as the second preset, so that tier becomes checked although the
    // amount was typed.
    dialog.custom_amount()->setText(QStringLiteral("10"));
    dialog.review_custom();
    EXPECT_EQ(dialog.pages()->currentIndex(), 1);
    // An accepted amount also clears the refusal left by the attempt before it.
    EXPECT_TRUE(dialog.status()->isHidden());
    EXPECT_EQ(dialog.amount_line()->text(), QStringLiteral("One-time support: $10.00"));
    EXPECT_TRUE(dialog.tiers()[1]->isChecked());
    EXPECT_FALSE(dialog.tiers()[0]->isChecked());
    // Continuing only explains that payments are off, and the review page stays open.
    dialog.continue_button()->click();
    EXPECT_EQ(dialog.status()->text(), QStringLiteral("Payment processing is not enabled yet. You can review support options, "
                                                      "but no payment has been created."));
    EXPECT_EQ(dialog.pages()->currentIndex(), 1);
    dialog.back_button()->click();
    EXPECT_EQ(dialog.pages()->currentIndex(), 0);
    EXPECT_TRUE(dialog.status()->isHidden());
    dialog.monthly_button()->click();
    EXPECT_EQ(dialog.amount_line()->text(), QStringLiteral("Monthly support: $5.00/month"));
    EXPECT_EQ(dialog.explanation()->text(), QStringLiteral("This support will renew monthly until canceled. Cancel anytime."));
    // The monthly amount equals the first preset, 500 cents, yet no tier may be checked, and the
    // second one loses its earlier mark.
    for (QPushButton* tier : dialog.tiers()) EXPECT_FALSE(tier->isChecked());
    dialog.back_button()->click();
    dialog.tiers()[2]->click();
    EXPECT_EQ(dialog.amount_line()->text(), QStringLiteral("One-time support: $25.00"));
    EXPECT_TRUE(dialog.tiers()[2]->isChecked());
}

TEST_F(SupportWindow, CompactBelowEitherLimit) {
    // Compact starts below a width of 1000 or a height of 780, and either is enough. The pairs 999
    // and 1000, 780 and 779 sit on both sides of each limit. All the sizes exceed the dialog's
    // minimum, so resize() does not adjust them.
    const std::vector<std::pair<QSize, bool>> sizes{
        {QSize(1100, 800), false}, {QSize(999, 800), true}, {QSize(1000, 780), false}, {QSize(1000, 779), true}};
    for (const auto& [size, compact] : sizes) {
        dialog.resize(size);
        // Qt holds back resize events for a hidden widget, so the density is updated by a direct
        // call.
        dialog.update_density();
        EXPECT_EQ(dialog.compact(), compact) << size.width() << "x" << size.height();
        EXPECT_EQ(dialog.styleSheet().contains(QStringLiteral("QLabel#supportTitle { font-size: 30px; }")), compact);
    }
}

}  // namespace
}  // namespace evrelle::help
