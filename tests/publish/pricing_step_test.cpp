// The Pricing step offscreen: the price as typed turned into cents, the price-state rule, the
// free-to-read lock, Continue's refusals and what Back and Continue store.
#include "publish/pricing_step.h"
#include "publish/step_base.h"
#include "step_screen_fixture.h"

#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>

using namespace evrelle;
using namespace evrelle::publish;

namespace {

// Each row gives a sale type, the typed text and the expected amount. Currency signs, commas and
// outer spaces are dropped, and the value is rounded to cents before it is tested against zero:
// "0.005" becomes 0.01 and passes, while "0.004" becomes 0.00 and is refused. "$," has nothing
// left to read. A free title gives 0.00 whatever is typed, and an unchosen sale type gives no
// amount.
TEST(NormalisedPrice, TurnsWhatIsTypedIntoCentsOrNothing) {
    struct Case {
        const char* sale;
        const char* typed;
        const char* amount;  // null: refused
    };
    const Case cases[] = {
        {"paid", "$1,234.5", "1234.50"}, {"paid", " 12.5 ", "12.50"},  {"paid", "0.005", "0.01"},
        {"paid", "0.004", nullptr},      {"paid", "0", nullptr},        {"paid", "-3", nullptr},
        {"paid", "abc", nullptr},        {"paid", "nan", nullptr},      {"paid", "inf", nullptr},
        {"paid", "", nullptr},           {"paid", "$,", nullptr},       {"paid", "98765432109.99", "98765432109.99"},
        {"free", "4.99", "0.00"},        {"", "4.99", nullptr},
    };
    for (const Case& c : cases) {
        const std::optional<Money> amount = normalised_price(QString::fromUtf8(c.sale), QString::fromUtf8(c.typed));
        // The null in the table tells a refusal apart from an amount, so "0.00" for a free title
        // is still a value to compare.
        if (c.amount) {
            ASSERT_TRUE(amount) << c.typed;
            EXPECT_EQ(amount->text(), c.amount) << c.typed;
        } else {
            // The streamed text is evaluated when the expectation fails, which is exactly when an
            // amount exists, so reading it here doesn't touch an empty optional.
            EXPECT_FALSE(amount) << c.typed << " gave " << amount->text();
        }
    }
}

// The share is optional because it may not be known. With 70 it must appear in both sentences that
// mention it; without it, a missing percent sign proves that neither sentence was left with a gap.
TEST(PaidPriceHelp, NamesTheShareTwiceOrLeavesBothSentencesOut) {
    const QString known = paid_price_help(70);
    EXPECT_EQ(known.count(QStringLiteral("70%")), 2);
    EXPECT_TRUE(known.startsWith(QStringLiteral("Flash fiction, individual poems")));
    const QString unknown = paid_price_help(std::nullopt);
    EXPECT_FALSE(unknown.contains(QLatin1Char('%')));
    EXPECT_TRUE(unknown.endsWith(QStringLiteral("until payment setup is complete.")));
}

// Adds access to the step's own content widget and to the stored pricing section, on top of the
// scripted dialogs of the base fixture.
class PricingStepTest : public evrelle::testing::StepScreenTest {
protected:
    // EXPECT is used since a fatal assertion can't be placed in a function that returns a value.
    // If the widget is not found, the failure is recorded and null is returned.
    static PricingContent* content(QDialog& dialog) {
        auto* found = dynamic_cast<PricingContent*>(dialog.findChild<QWidget*>("PricingLayout"));
        EXPECT_TRUE(found);
        return found;
    }
    // Returned by value, so a test sees the section as it was at the call and can't alter the
    // draft through it.
    Json section() { return state().sections["pricing"]; }
};

TEST_F(PricingStepTest, ContinueRefusesThenStoresTheNormalisedPrice) {
    const auto open = [&] { show_pricing(window(), ACCOUNT); };
    // Each entry pairs what is done in the dialog with the refusal Continue must give: nothing
    // chosen, paid with no price, and paid with a price that rounds to zero cents. The last two
    // share one message.
    expect_refusals(
        PRICING_TITLE, [](QDialog&) {},
        {{[](QDialog&) {}, "Choose whether this title will be free or paid."},
         {[](QDialog& dialog) { choose(dialog, "Reader price", "paid"); }, "Enter a valid price greater than $0.00."},
         {[](QDialog& dialog) {
              choose(dialog, "Reader price", "paid");
              content(dialog)->price()->setText("0.004");
          },
          "Enter a valid price greater than $0.00."}},
        open);

    // A key the step knows nothing about is planted to show that Continue updates the section and
    // doesn't replace it.
    state().sections["pricing"] = {{"kept", "yes"}};
    expect(PRICING_TITLE, [&](QDialog& dialog) {
        choose(dialog, "Reader price", "paid");
        choose(dialog, "Availability", "unreleased");
        content(dialog)->price()->setText("$1,234.5");
        click(dialog, "Continue");
        // The field itself is rewritten to the normalised amount, so what the author last sees
        // equals what is stored.
        EXPECT_EQ(content(dialog)->price()->text(), "1234.50");
    });
    // Continue opens the Rights step next, so that dialog needs a script too, even an empty one,
    // before the wizard is started.
    expect("Rights", [](QDialog&) {});
    open();
    EXPECT_EQ(section(), (Json{{"kept", "yes"},
                               {"saleType", "paid"},
                               {"currency", "USD"},
                               {"price", "1234.50"},
                               {"availability", "unreleased"}}));
}

TEST_F(PricingStepTest, TheSaleTypeDrivesThePriceFieldAndTheCallout) {
    expect(PRICING_TITLE, [&](QDialog& dialog) {
        PricingContent* shown = content(dialog);
        // The share is read at run time and the expectation follows it, so this passes whether or
        // not a percentage is available.
        const std::optional<long long> share = author_share_percent();
        EXPECT_EQ(shown->share()->text(), share ? QString::number(*share) + "%" : QStringLiteral("—"));
        EXPECT_EQ(shown->sale_type()->currentIndex(), 0);
        EXPECT_FALSE(shown->price()->isEnabled());
        EXPECT_TRUE(shown->earnings()->isHidden());
        choose(dialog, "Reader price", "paid");
        EXPECT_TRUE(shown->price()->isEnabled());
        EXPECT_FALSE(shown->earnings()->isHidden());
        shown->price()->setText("4.99");
        shown->sale_type()->setCurrentIndex(0);  // "Select one…" disables without emptying
        EXPECT_FALSE(shown->price()->isEnabled());
        EXPECT_EQ(shown->price()->text(), "4.99");
        // Choosing free empties the price, in contrast to going back to the unselected entry,
        // which kept "4.99" above.
        choose(dialog, "Reader price", "free");
        EXPECT_TRUE(shown->price()->text().isEmpty());
        EXPECT_TRUE(shown->earnings()->isHidden());

        // The option rows follow the list; nothing else changes them.
        const auto highlighted = [shown] {
            // The highlight is held in a dynamic property of each row, which is read here in place
            // of colours or pixels.
            return std::vector<bool>{shown->options()[0]->property("selected").toBool(),
                                     shown->options()[1]->property("selected").toBool()};
        };
        EXPECT_EQ(highlighted(), (std::vector<bool>{true, false}));
        choose(dialog, "Availability", "unreleased");
        EXPECT_EQ(highlighted(), (std::vector<bool>{false, true}));
        expect_columns_switch_at(dialog, "PricingContent", 950);
        click(dialog, "Back");
    });
    expect("Cover", [](QDialog&) {});
    show_pricing(window(), ACCOUNT);
    EXPECT_EQ(section()["saleType"], "free");
    // The price field is empty for a free title, yet the stored price is "0.00". Back must write
    // the amount that belongs to the sale type, not the field's text.
    EXPECT_EQ(section()["price"], "0.00");
}

TEST_F(PricingStepTest, BackKeepsIncompleteChoicesAndAFreeDraftReopensEmpty) {
    expect(PRICING_TITLE, [&](QDialog& dialog) {
        choose(dialog, "Reader price", "paid");
        // An unreadable price doesn't hold the author back on Back. The sale type is kept and the
        // price is stored as null, so the bad text is not carried on as if it were an amount.
        content(dialog)->price()->setText("lots");
        click(dialog, "Back");
    });
    expect("Cover", [](QDialog&) {});
    show_pricing(window(), ACCOUNT);
    EXPECT_EQ(section()["saleType"], "paid");
    EXPECT_TRUE(section()["price"].is_null());

    // The stored "0.00" must not reappear as typed text when the step is reopened: the field is
    // empty and disabled, as it is right after choosing free.
    state().sections["pricing"] = {{"saleType", "free"}, {"price", "0.00"}, {"availability", "immediate"}};
    expect(PRICING_TITLE, [&](QDialog& dialog) {
        EXPECT_EQ(content(dialog)->sale_type()->currentData().toString(), "free");
        EXPECT_TRUE(content(dialog)->price()->text().isEmpty());
        EXPECT_FALSE(content(dialog)->price()->isEnabled());
        click(dialog, "Cancel");
    });
    show_pricing(window(), ACCOUNT);
}

TEST_F(PricingStepTest, AFreeToReadWorkTypeIsLockedToFree) {
    // The draft holds a paid price together with a work type that is free to read. The type wins
    // when the step opens, and saving replaces the old "paid" and "3.00" with "free" and "0.00".
    state().sections["workDetails"] = {{"type", "essay"}};
    state().sections["pricing"] = {{"saleType", "paid"}, {"price", "3.00"}};
    expect(PRICING_TITLE, [&](QDialog& dialog) {
        QComboBox* sale = content(dialog)->sale_type();
        EXPECT_EQ(sale->currentData().toString(), "free");
        EXPECT_FALSE(sale->isEnabled());
        EXPECT_EQ(sale->toolTip(), "This work type is Free to Read. A paid price is not available for this category.");
        EXPECT_TRUE(content(dialog)->price_help()->text().startsWith("Free to Read — Help Readers Discover Your Writing"));
        EXPECT_TRUE(content(dialog)->price()->text().isEmpty());
        click(dialog, "Save && Exit");
    });
    show_pricing(window(), ACCOUNT);
    EXPECT_EQ(section()["saleType"], "free");
    EXPECT_EQ(section()["price"], "0.00");
}

TEST(PricingContentLayout, AnUnreadableCatalogShowsADash) {
    // The form is assembled by hand to test the content widget without a dialog or a wizard. The
    // labels carry the trailing asterisk of a required field, which must be gone from the
    // accessible name checked below.
    auto* form = new QFormLayout;
    auto* sale = new QComboBox;
    sale->addItem("Select one…");
    auto* availability = new QComboBox;
    availability->addItem("Available when published", "immediate");
    form->addRow("Reader price *", sale);
    form->addRow("Price (USD) *", new QLineEdit);
    form->addRow("Availability *", availability);
    PricingContent content(form, paid_price_help(std::nullopt), "about availability", "note", std::nullopt);
    // Deleting a QFormLayout doesn't delete the widgets it arranged, so the combo box is still
    // valid and must be the same object the content hands back.
    delete form;
    EXPECT_EQ(content.share()->text(), "—");
    EXPECT_EQ(content.sale_type(), sale);
    EXPECT_EQ(content.sale_type()->accessibleName(), "Reader price");
    // One availability entry gives one option row, so the rows are built from the list and not
    // from a fixed pair.
    EXPECT_EQ(content.options().size(), 1u);
    const auto cards = content.findChildren<QFrame*>("WorkDetailsCard");
    // The help text may sit on whichever card holds the availability, so the search accepts a
    // match on one of them and doesn't depend on their order.
    const bool described = std::any_of(cards.begin(), cards.end(), [](QFrame* card) {
        return card->accessibleDescription() == "about availability";
    });
    EXPECT_TRUE(described);
}

}  // namespace
