#pragma once
// The Pricing step: free or paid, the planned price in US dollars and when the title becomes
// available, with the presentation that lays its three rows out in cards beside the help texts.
#include "common/json.h"
#include "common/money.h"

#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

class QComboBox;
class QFormLayout;
class QFrame;
class QLabel;
class QLineEdit;
class QPixmap;

namespace evrelle::shell {
class MainWindow;
}

namespace evrelle::publish {

class ColumnsContent;

inline constexpr const char* PRICING_TITLE = "Pricing & Availability";

// The 24 by 24 line icon of the step in the accent colour: "coins", "calendar", "globe", "clock",
// and a megaphone for any other kind.
QPixmap pricing_icon(const QString& kind, qreal ratio = 1.0);

// The amount a sale type and a typed price stand for: 0.00 for "free"; for "paid" the text trimmed,
// without "$" and ",", rounded half up to cents, when that is a number above zero (no upper
// limit); nothing otherwise.
std::optional<Money> normalised_price(const QString& sale_type, const QString& typed);

// The author's share as shown: the catalog's `author_share_bps` divided by 100, rounded down;
// nothing when the catalog cannot be read or holds no whole number there.
std::optional<long long> author_share_percent();

// The help beside the price for a work that may be paid; the sentences naming the share are left
// out when it is unknown.
QString paid_price_help(std::optional<long long> share);

// Opens the step; Continue goes on to the Rights step, Back to the Cover step.
void show_pricing(shell::MainWindow& window, const Json& account);

// The step's rows in two columns of cards ("Pricing Details" beside "How pricing works" and
// "Availability options", 57 : 43, the second under the first below 950 px) above the full-width
// "Free stories & reader discovery" card. Holds no state of its own.
class PricingContent : public QWidget {
public:
    // `form` holds the three rows in order (reader price, price, availability); the share is
    // shown as "—" when unknown.
    PricingContent(QFormLayout* form, const QString& price_help, const QString& availability_help, const QString& note,
                   std::optional<long long> author_share, QWidget* parent = nullptr);
    QComboBox* sale_type() const { return sale_type_; }
    QLineEdit* price() const { return price_; }
    QComboBox* availability() const { return availability_; }
    QLabel* share() const { return share_; }
    QLabel* price_help() const { return price_help_; }
    QFrame* earnings() const { return earnings_; }
    ColumnsContent* columns() const { return columns_; }
    // The option rows, one per availability choice, in list order.
    const std::vector<QFrame*>& options() const { return options_; }

private:
    void highlight_availability();

    QComboBox* sale_type_ = nullptr;
    QLineEdit* price_ = nullptr;
    QComboBox* availability_ = nullptr;
    QLabel* share_ = nullptr;
    QLabel* price_help_ = nullptr;
    QFrame* earnings_ = nullptr;
    ColumnsContent* columns_ = nullptr;
    std::vector<QFrame*> options_;
};

}  // namespace evrelle::publish
