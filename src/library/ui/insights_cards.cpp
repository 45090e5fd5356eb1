/*
 * Builds the widgets the Insights screens are assembled from: plain-text labels, a framed card,
 * and a metric tile and push button that use the same label maker. The card constructor installs a
 * vertical layout, puts the header row in it and leaves the space below to its callers. The metric
 * tile is one such caller and restyles what the base constructor has just made. Text is given at
 * construction, and the widgets keep no data of their own beyond their labels.
 */
#include "library/ui/insights_cards.h"

#include "theme/author_theme.h"
#include "theme/icons.h"
#include "theme/plain_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTextDocument>
#include <QVBoxLayout>

namespace evrelle::library {

namespace theme = workspace::author_theme;

QLabel* copy_label(const QString& text, bool large, bool muted, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // QLabel guesses the format by default, so a title holding tags would be drawn as rich text
    // without this.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setMinimumWidth(0);
    label->setStyleSheet(QStringLiteral("QLabel { background: transparent; border: none; color: %1; font-size: %2px; %3 }")
                             .arg(QLatin1String(muted ? theme::MUTED : theme::TEXT))
                             .arg(large ? 25 : 12)
                             .arg(large ? QStringLiteral("font-weight: bold;") : QString()));
    return label;
}

Card::Card(const QString& title, const QString& subtitle, const QString& glyph, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("InsightsCard"));
    setMinimumWidth(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("QFrame#InsightsCard { background: %1; border: 1px solid %2; border-radius: 10px; }")
                      .arg(QLatin1String(theme::SURFACE), QLatin1String(theme::BORDER)));
    // Giving the layout its parent here installs it on the card, so callers can add to `body`
    // without setting a layout themselves.
    body = new QVBoxLayout(this);
    body->setContentsMargins(14, 12, 14, 12);
    body->setSpacing(9);
    header = new QHBoxLayout();
    auto* mark = new QLabel(this);
    mark->setFixedSize(30, 30);
    mark->setAlignment(Qt::AlignCenter);
    mark->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    mark->setPixmap(workspace::icon(glyph.isEmpty() ? QStringLiteral("beta-chart") : glyph, QLatin1String(theme::ACCENT))
                        .pixmap(26, 26));
    header->addWidget(mark, 0, Qt::AlignTop);
    auto* words = new QVBoxLayout();
    words->setSpacing(2);
    heading = new QLabel(title, this);
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    heading->setStyleSheet(QStringLiteral("QLabel { background: transparent; border: none; color: %1; font-size: 17px; "
                                          "font-weight: bold; }")
                               .arg(QLatin1String(theme::TEXT)));
    words->addWidget(heading);
    if (!subtitle.isEmpty()) words->addWidget(copy_label(subtitle, false, true, this));
    header->addLayout(words, 1);
    body->addLayout(header);
}

ActionCard::ActionCard(const QString& title, const QString& detail, const QString& badge, QWidget* parent)
    : QPushButton(parent) {
    setMinimumWidth(0);
    // Ignored lets the grid make the button wider or narrower than its hint; the height still
    // follows the hint.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The button's own text stays empty, so assistive tools get the words of the labels joined
    // here.
    setAccessibleName(title + QStringLiteral(". ") + detail + QStringLiteral(". ") + badge);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 8, 10, 8);
    column->setSpacing(3);
    const auto add = [&](const QString& text, bool title_line) {
        if (text.isEmpty()) return;
        QLabel* label = copy_label(text, false, !title_line, this);
        if (title_line) {
            // The weight is spliced in by matching the exact text copy_label writes for a small
            // label. The two must change together: at 13 px there, nothing would match and the
            // title would keep the normal weight.
            label->setStyleSheet(label->styleSheet().replace(QStringLiteral("font-size: 12px;"),
                                                             QStringLiteral("font-size: 12px; font-weight: 600;")));
        }
        // Mouse events pass through the label, so a click on the words reaches the button beneath.
        label->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        column->addWidget(label);
    };
    add(title, true);
    add(detail, false);
    add(badge, false);
}

// QPushButton measures its own text and icon, which are not set here, so its hint would take no
// account of the labels.
QSize ActionCard::sizeHint() const {
    // The labels inside decide the height; the width is the grid's.
    return QSize(0, layout()->sizeHint().height());
}

QSize ActionCard::minimumSizeHint() const { return QSize(0, layout()->minimumSize().height()); }

MetricCard::MetricCard(const QString& title, const QString& value, const QString& detail, const QString& definition,
                       const QString& glyph, QWidget* parent)
    : Card(title, {}, glyph, parent) {
    // The base constructor has already set the title at 17 px bold. Both text and style are
    // replaced, so "Readers" becomes "Readers  i" at 12 px.
    heading->setText(title + QStringLiteral("  i"));
    heading->setStyleSheet(QStringLiteral("QLabel { background: transparent; border: none; color: %1; font-size: 12px; }")
                               .arg(QLatin1String(theme::TEXT)));
    body->setContentsMargins(12, 10, 12, 10);
    body->setSpacing(3);
    value_label = copy_label(value, true, false, this);
    body->addWidget(value_label);
    body->addWidget(copy_label(detail, false, true, this));
    workspace::set_plain_tooltip(this, definition);
    setAccessibleName(title + QStringLiteral(": ") + value + QStringLiteral(". ") + detail + QStringLiteral(". ") + definition);
}

}  // namespace evrelle::library
