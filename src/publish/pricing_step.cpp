/*
 * Asks whether a title is free or paid, at what price, and whether readers get it on publication.
 * show_pricing builds the controls in a plain form; PricingContent moves them onto cards beside
 * the explanations, and the step goes on using the same controls through its own pointers. Answers
 * are read from the pricing section of the wizard state and written back to it. One function
 * decides what counts as a price, both for the check and for the stored value. A work type that
 * must be free overrides a saved paid answer.
 */
#include "publish/pricing_step.h"

#include "accounts/catalog.h"
#include "common/error.h"
#include "publish/draft_store.h"
#include "publish/engine/free_sample.h"
#include "publish/publish_look.h"
#include "publish/step_base.h"
#include "publish/wizard_frame.h"
#include "publish/wizard_steps.h"
#include "shell/main_window.h"

#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

namespace evrelle::publish {

namespace {

const char* const PRICE_HINT = "For paid titles, enter the price readers will see in USD.";
// Tooltip of the sale type box while it is locked to Free.
const char* const FREE_LOCK_TIP = "This work type is Free to Read. A paid price is not available for this category.";
const char* const AVAILABILITY_HELP =
    "Available when published activates the validated edition in Discover. Your current live edition stays available "
    "while an update is prepared. Keep unavailable blocks Discover and acquisition until you publish an available "
    "edition.";
const char* const NOTE_TAIL =
    "Featured placement, email promotion, and other optional marketing tools are managed after publication and are not "
    "part of your book's base price.";

// Takes the place of paid_price_help when the work type can only be free, so it mentions no share
// of receipts.
QString free_to_read_help() {
    return QStringLiteral("Free to Read — Help Readers Discover Your Writing\n\n") + QString::fromUtf8(FREE_READING_POLICY) +
           QStringLiteral("\n\nYour selected work type is free, so a paid price is not available. Readers can try your "
                          "writing without making a purchase.");
}

// Coordinates lie on the 24-unit square that pricing_icon asks for. A kind without a branch of its
// own is drawn as the megaphone, so a misspelt name shows a horn and raises no error.
void draw_pricing(QPainter& painter, const QString& kind) {
    if (kind == QLatin1String("coins")) {
        // The three ellipses share their outer edges at x = 5 and x = 19, where the side lines
        // join them into a stack.
        for (const qreal top : {13.0, 9.0, 5.0}) painter.drawEllipse(QRectF(5, top, 14, 5));
        painter.drawLine(QPointF(5, 7.5), QPointF(5, 15.5));
        painter.drawLine(QPointF(19, 7.5), QPointF(19, 15.5));
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock, so
        // this starts at the left edge and sweeps the lower half.
        painter.drawArc(QRectF(5, 17, 14, 5), 180 * 16, 180 * 16);
        painter.drawLine(QPointF(5, 15.5), QPointF(5, 19.5));
        painter.drawLine(QPointF(19, 15.5), QPointF(19, 19.5));
    } else if (kind == QLatin1String("calendar")) {
        painter.drawRoundedRect(QRectF(4, 6, 16, 14), 2, 2);
        painter.drawLine(QPointF(4, 10), QPointF(20, 10));
        painter.drawLine(QPointF(8.5, 4), QPointF(8.5, 8));
        painter.drawLine(QPointF(15.5, 4), QPointF(15.5, 8));
        painter.drawPoint(QPointF(9, 14.5));
        painter.drawPoint(QPointF(12, 14.5));
        painter.drawPoint(QPointF(15, 14.5));
    } else if (kind == QLatin1String("clock")) {
        painter.drawEllipse(QPointF(12, 12), 8.5, 8.5);
        painter.drawPolyline(QPolygonF({QPointF(12, 7), QPointF(12, 12), QPointF(15.5, 14)}));
    } else {
        QPainterPath horn;
        horn.moveTo(4, 10);
        horn.lineTo(8, 10);
        horn.lineTo(17, 5);
        horn.lineTo(17, 19);
        horn.lineTo(8, 14);
        horn.lineTo(4, 14);
        horn.closeSubpath();
        painter.drawPath(horn);
        painter.drawLine(QPointF(7, 14), QPointF(9, 20));
        painter.drawLine(QPointF(19.5, 10), QPointF(21, 9));
        painter.drawLine(QPointF(19.5, 14), QPointF(21, 15));
    }
}

QLabel* hint(const QString& text, QWidget* parent) { return label(text, QStringLiteral("WorkHint"), parent); }

// A card whose icon is one of the step's own, which the shared card does not draw.
std::pair<QFrame*, QVBoxLayout*> pricing_card(const QString& title, const QString& subtitle, const QString& kind,
                                              QWidget* parent) {
    // The card is built with a stock icon, which is then swapped in place. This relies on the
    // shared card's layout: first the heading row with the icon label at its front, then the
    // subtitle.
    auto made = card(title, subtitle, QStringLiteral("book"), parent);
    if (QLayout* heading = made.second->itemAt(0)->layout()) {
        if (auto* icon = qobject_cast<QLabel*>(heading->itemAt(0)->widget())) {
            icon->setPixmap(pricing_icon(kind, icon->devicePixelRatioF()));
        }
    }
    // An empty label would still take up a row and its spacing; a hidden one does not.
    if (subtitle.isEmpty()) made.second->itemAt(1)->widget()->hide();
    return made;
}

// Shows one availability choice and takes no input itself. The combo box holds the choice, and
// highlight_availability colours the rows to match.
QFrame* option_row(const QString& kind, const QString& title, const QString& description, QWidget* parent) {
    auto* row = new QFrame(parent);
    // The highlight's style sheets select by this name, which keeps their border off the labels
    // inside, as QLabel is a QFrame too.
    row->setObjectName(QStringLiteral("PricingOption"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(10);
    layout->addWidget(icon_label(pricing_icon(kind, row->devicePixelRatioF()), row), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(label(title, QStringLiteral("WorkCardTitle"), row));
    texts->addWidget(hint(description, row));
    layout->addLayout(texts, 1);
    return row;
}

}  // namespace

// The globe comes from the shared glyphs and the other kinds from draw_pricing, both in the same
// colour. The ratio is the device pixel ratio of the widget that shows the icon, so that it stays
// sharp on dense screens.
QPixmap pricing_icon(const QString& kind, qreal ratio) {
    if (kind == QLatin1String("globe")) return glyph(kind, QColor(GLYPH_COLOR), ratio);
    return line_pixmap(24, QColor(GLYPH_COLOR), ratio, [&](QPainter& painter) { draw_pricing(painter, kind); });
}

// Gives the amount to store, or nothing when there is none. Free is zero whatever is typed, and a
// sale type not chosen yet gives nothing. For paid, "$1,299.50" is read as 1299.50, while an empty
// field, zero or a negative amount gives nothing.
std::optional<Money> normalised_price(const QString& sale_type, const QString& typed) {
    if (sale_type == QLatin1String("free")) return Money();
    if (sale_type != QLatin1String("paid")) return std::nullopt;
    QString text = typed.trimmed();
    text.remove(QLatin1Char('$'));
    text.remove(QLatin1Char(','));
    if (text.isEmpty()) return std::nullopt;
    try {
        const Money amount = money(std::string_view(to_std(text)));
        if (amount <= Money()) return std::nullopt;
        return amount;
    } catch (const Error&) {
        // Text that is no amount ends like an empty field, so callers have one case to handle.
        return std::nullopt;
    }
}

// The policy holds the share in hundredths of a percent, so 7050 gives 70. An entry that is absent
// or no integer, or a catalogue that throws, gives nothing, and the step still opens without a
// figure.
std::optional<long long> author_share_percent() {
    try {
        const Json& bps = json_member(accounts::catalog().POLICY, "author_share_bps", null_json());
        if (!bps.is_number_integer()) return std::nullopt;
        // Integer division alone rounds toward zero, so negative values take their own path: -150
        // gives -((150 + 99) / 100) = -2, while -100 stays at -1.
        const long long value = bps.get<long long>();
        // Rounded down, also below zero.
        return value >= 0 ? value / 100 : -((-value + 99) / 100);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QString paid_price_help(std::optional<long long> share) {
    QString help = QString::fromUtf8(FREE_READING_POLICY) +
                   QStringLiteral("\n\nPaid purchases are not enabled yet. You can save a planned price now; readers "
                                  "cannot buy the title until payment setup is complete.");
    // Without a share the sentence on earnings is left out whole, so the help never shows a gap
    // where the figure belongs.
    if (share) {
        const QString figure = QString::number(*share);
        help += QStringLiteral(" Evrelle's marketplace model pays authors ") + figure +
                QStringLiteral("% of net receipts after applicable taxes and payment processing or store fees. Your final "
                               "proceeds therefore are not simply ") +
                figure + QStringLiteral("% of the displayed list price.");
    }
    return help;
}

// Empties the form and rebuilds its rows on a card; the form object stays with the caller. Rows
// must come in the order sale type, price, availability, because both the hints and the member
// pointers are matched to them by position.
PricingContent::PricingContent(QFormLayout* form, const QString& price_help, const QString& availability_help,
                               const QString& note, std::optional<long long> author_share, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("PricingLayout"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(18);

    auto [details, details_body] =
        card(QStringLiteral("Pricing Details"), QStringLiteral("Set the reader price and availability for this title on Evrelle Read."),
             QStringLiteral("tag"));
    const QStringList hints = {QStringLiteral("This is the price readers will see in Evrelle Read."),
                               QString::fromUtf8(PRICE_HINT),
                               QStringLiteral("Choose when readers can purchase and read this title.")};
    std::vector<QWidget*> controls;
    // takeRow shortens the form, so row 0 is the next one each time and the loop ends with the
    // form empty. The counter serves only to pick the hint.
    for (int row = 0; form->rowCount() > 0; ++row) {
        const QFormLayout::TakeRowResult taken = form->takeRow(0);
        QWidget* caption_widget = taken.labelItem ? taken.labelItem->widget() : nullptr;
        QWidget* control = taken.fieldItem ? taken.fieldItem->widget() : nullptr;
        // The text is copied before its label is deleted, and a new caption is made from it below.
        // A row's caption has to be a QLabel, which is what addRow makes from a string.
        const QString caption_text = caption_widget ? qobject_cast<QLabel*>(caption_widget)->text() : QString();
        delete caption_widget;
        // takeRow hands the layout items to the caller. Deleting them leaves the control alive,
        // since a layout item does not own its widget.
        delete taken.labelItem;
        delete taken.fieldItem;
        if (!control) continue;
        control->setParent(details);
        details_body->addWidget(caption(caption_text, control, details));
        details_body->addWidget(control, 0, Qt::AlignLeft);
        if (row < hints.size()) details_body->addWidget(hint(hints[row], details));
        details_body->addSpacing(8);
        controls.push_back(control);
    }
    // A pointer stays null when its row is missing or holds another class of widget; the code
    // below tests the two combo boxes before using them.
    sale_type_ = controls.size() > 0 ? qobject_cast<QComboBox*>(controls[0]) : nullptr;
    price_ = controls.size() > 1 ? qobject_cast<QLineEdit*>(controls[1]) : nullptr;
    availability_ = controls.size() > 2 ? qobject_cast<QComboBox*>(controls[2]) : nullptr;
    if (sale_type_) sale_type_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (availability_) availability_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* side = new QWidget;
    auto* side_layout = new QVBoxLayout(side);
    side_layout->setContentsMargins(0, 0, 0, 0);
    side_layout->setSpacing(18);
    auto [how, how_body] = card(QStringLiteral("How pricing works"), QString(), QStringLiteral("info"), side);
    how_body->itemAt(1)->widget()->hide();
    price_help_ = hint(price_help, how);
    price_help_->setObjectName(QStringLiteral("PricingHelp"));
    how_body->addWidget(price_help_);
    // Kept as a member because show_pricing shows this callout only while Paid is chosen.
    earnings_ = new QFrame(how);
    earnings_->setObjectName(QStringLiteral("PricingEarnings"));
    earnings_->setStyleSheet(QStringLiteral("QFrame#PricingEarnings { background: #fbf3ea; border-radius: 8px; }"));
    auto* callout = new QHBoxLayout(earnings_);
    callout->setContentsMargins(12, 10, 12, 10);
    callout->setSpacing(10);
    callout->addWidget(icon_label(pricing_icon(QStringLiteral("coins"), devicePixelRatioF()), earnings_), 0, Qt::AlignVCenter);
    // A share of 70 reads "70%"; a dash stands for one that could not be determined.
    share_ = new QLabel(author_share ? QString::number(*author_share) + QLatin1Char('%') : QStringLiteral("—"), earnings_);
    share_->setObjectName(QStringLiteral("PricingShare"));
    share_->setTextFormat(Qt::PlainText);
    share_->setFixedWidth(100);
    share_->setStyleSheet(QStringLiteral("font-size: 36px; font-weight: 700; color: %1;").arg(QLatin1String(GLYPH_COLOR)));
    callout->addWidget(share_);
    callout->addWidget(hint(QStringLiteral("Author earnings\nOf net receipts"), earnings_), 1);
    how_body->addWidget(earnings_);
    side_layout->addWidget(how);

    auto [options, options_body] = pricing_card(QStringLiteral("Availability options"),
                                                QStringLiteral("Choose when this title will be available to readers."),
                                                QStringLiteral("calendar"), side);
    // The long help is not displayed on the card; it reaches screen readers through this
    // description, while the rows show shorter texts.
    options->setAccessibleDescription(availability_help);
    const QStringList descriptions = {
        QStringLiteral("The title becomes eligible for readers as soon as publication finishes."),
        QStringLiteral("Finish the publication setup without releasing the title to readers yet.")};
    // One row for each combo box entry, in the same order, so that an entry's index is also its
    // row's index in options_. An entry beyond the two descriptions gets an empty one from
    // value().
    for (int index = 0; availability_ && index < availability_->count(); ++index) {
        const QString value = availability_->itemData(index).toString();
        QFrame* row = option_row(value == QLatin1String("unreleased") ? QStringLiteral("clock") : QStringLiteral("globe"),
                                 availability_->itemText(index), descriptions.value(index), options);
        options_body->addWidget(row);
        options_.push_back(row);
    }
    side_layout->addWidget(options);

    columns_ = new ColumnsContent(950, details, side, 57, 43, this);
    columns_->setObjectName(QStringLiteral("PricingContent"));
    root->addWidget(columns_);

    auto [free_card, free_body] =
        pricing_card(QStringLiteral("Free stories & reader discovery"), QString(), QStringLiteral("megaphone"), this);
    auto* note_label = hint(note, free_card);
    note_label->setObjectName(QStringLiteral("PricingNote"));
    free_body->addWidget(note_label);
    root->addWidget(free_card);
    root->addStretch(1);

    if (availability_) {
        connect(availability_, &QComboBox::currentIndexChanged, this, [this] { highlight_availability(); });
    }
    // The signal comes only when the index changes, so the row of the starting choice is marked by
    // this direct call.
    highlight_availability();
}

void PricingContent::highlight_availability() {
    // -1 matches no row, so without a combo box or a current entry the rows all stay plain.
    const int selected = availability_ ? availability_->currentIndex() : -1;
    for (int index = 0; index < int(options_.size()); ++index) {
        const bool on = index == selected;
        // The colours do not depend on this property; they come from the style sheet set next.
        options_[std::size_t(index)]->setProperty("selected", on);
        options_[std::size_t(index)]->setStyleSheet(
            on ? QStringLiteral("QFrame#PricingOption { background: #fff3e9; border: 1px solid #d9925e; border-radius: 8px; }")
               : QStringLiteral("QFrame#PricingOption { background: white; border: 1px solid #ece4da; border-radius: 8px; }"));
    }
}

// The order of the steps matters: the controls are built, filled from the saved section, locked if
// the work type demands it, and then brought into line by one call of price_state before the
// dialog runs. capture and refused hold references to locals, so they must not outlive this call.
void show_pricing(shell::MainWindow& window, const Json& account) {
    WizardState& state = wizard_state(window);
    StepDialog dialog(&window, QString::fromUtf8(PRICING_TITLE),
                      QStringLiteral("Choose how this title will be offered in Evrelle Read. Publishing directly to "
                                     "Evrelle Read is free."));
    dress_step(dialog, QString::fromUtf8(PRICING_TITLE), 400, {1120, 850});
    if (auto* layout = qobject_cast<QVBoxLayout*>(dialog.layout())) {
        layout->setContentsMargins(24, 22, 24, 20);
        layout->setSpacing(16);
    }

    auto* sale_type = new QComboBox;
    // This entry carries no data, so sale() gives an empty text for it, which the check takes as
    // no choice made.
    sale_type->addItem(QStringLiteral("Select one…"));
    sale_type->addItem(QStringLiteral("Free"), QStringLiteral("free"));
    sale_type->addItem(QStringLiteral("Paid — prepare pricing (purchases not enabled)"), QStringLiteral("paid"));
    auto* price = new QLineEdit;
    price->setPlaceholderText(QStringLiteral("4.99"));
    price->setMaximumWidth(150);
    auto* availability = new QComboBox;
    availability->addItem(QStringLiteral("Available when published"), QStringLiteral("immediate"));
    availability->addItem(QStringLiteral("Keep unavailable until I release it"), QStringLiteral("unreleased"));
    // The form only carries the controls to PricingContent and is never shown; what counts is the
    // order of its rows.
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Reader price *"), sale_type);
    form->addRow(QStringLiteral("Price (USD) *"), price);
    form->addRow(QStringLiteral("Availability *"), availability);

    const std::optional<long long> share = author_share_percent();
    // Taken from the work details in the wizard state each time the step opens, so a changed work
    // type is respected on the next visit.
    const bool locked_free = free_only(object_member(state.sections, "workDetails"));
    const QString note = QString::fromUtf8(FREE_STORY_BENEFITS) + QStringLiteral("\n\n") + QString::fromUtf8(NOTE_TAIL);
    auto* content = new PricingContent(form, locked_free ? free_to_read_help() : paid_price_help(share),
                                       QString::fromUtf8(AVAILABILITY_HELP), note, share);
    // The constructor has taken the rows out, so this deletes an empty layout and the controls
    // live on inside content.
    delete form;
    place_step_content(dialog, content);
    dialog.continue_button()->setIcon(continue_icon());
    // The mirrored direction puts the icon after the text.
    dialog.continue_button()->setLayoutDirection(Qt::RightToLeft);
    dialog.back_button()->setMinimumWidth(100);
    dialog.save_exit_button()->setMinimumWidth(110);
    dialog.cancel_button()->setMinimumWidth(100);
    dialog.continue_button()->setMinimumWidth(110);

    const auto sale = [sale_type] { return sale_type->currentData().toString(); };
    // Keeps the price field and the earnings callout in step with the sale type. The typed price
    // is cleared only for Free, so it survives a switch from Paid back to the unchosen entry.
    const auto price_state = [=] {
        const bool paid = sale() == QLatin1String("paid");
        content->earnings()->setVisible(paid);
        price->setEnabled(paid);
        if (sale() == QLatin1String("free")) price->clear();
    };
    QObject::connect(sale_type, &QComboBox::currentIndexChanged, &dialog, price_state);

    if (const Json& previous = json_member(state.sections, "pricing", null_json()); previous.is_object()) {
        // Gives nothing for a key that is absent or holds no text, such as the null that capture
        // writes when no sale type is chosen.
        const auto stored = [&previous](const char* key) -> std::optional<QVariant> {
            if (!previous.contains(key) || !previous[key].is_string()) return std::nullopt;
            return QVariant(json_text(previous, key));
        };
        _set_combo_data(sale_type, stored("saleType"));
        _set_combo_data(availability, stored("availability"));
        // A null price leaves the field empty, so its placeholder shows.
        const Json& typed = json_member(previous, "price", null_json());
        if (!typed.is_null() && !json_text(typed).isEmpty()) price->setText(json_text(typed));
    }
    // Comes after the saved answers are restored, so that a stored "paid" gives way when the work
    // type only allows free.
    if (locked_free) {
        _set_combo_data(sale_type, QVariant(QStringLiteral("free")));
        sale_type->setEnabled(false);
        sale_type->setToolTip(QString::fromUtf8(FREE_LOCK_TIP));
    }
    // Needed although the signal is connected: setting an index that is already current emits
    // nothing, and a saved free title has just put its zero price into the field, which this call
    // clears.
    price_state();

    // Stores the answers as they stand, complete or not. An unchosen sale type and a paid price
    // that cannot be read both become null, while Free is stored with a price of zero.
    const auto capture = [&] {
        // Keys this step does not know stay in the section.
        Json section = object_member(state.sections, "pricing");
        const std::optional<Money> amount = normalised_price(sale(), price->text());
        section["saleType"] = sale().isEmpty() ? Json(nullptr) : Json(to_std(sale()));
        section["currency"] = "USD";
        section["price"] = amount ? Json(amount->text()) : Json(nullptr);
        section["availability"] = to_std(availability->currentData().toString());
        state.sections["pricing"] = section;
    };
    // The two conditions exclude each other, so at most one message applies. Each comes with the
    // control it concerns.
    const auto refused = [&] {
        if (refuse(&dialog, QString::fromUtf8(PRICING_TITLE),
                   {{sale().isEmpty(), "Choose whether this title will be free or paid.", sale_type},
                    {sale() == QLatin1String("paid") && !normalised_price(sale(), price->text()),
                     "Enter a valid price greater than $0.00.", price}})) {
            return true;
        }
        // A price that passed the check is written back in Money's own text form, so the field
        // shows the same text that capture stores.
        if (sale() == QLatin1String("paid")) price->setText(QString::fromStdString(normalised_price(sale(), price->text())->text()));
        return false;
    };
    run_capturing_step(dialog, window, account, QStringLiteral("pricing"), QStringLiteral("cover"), QStringLiteral("rights"),
                       refused, capture);
}

}  // namespace evrelle::publish
