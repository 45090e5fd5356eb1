/*
 * Turns one Insights payload into a column of cards and arranges them in grids that follow the
 * available width. The constructor derives the model first, then creates the cards the model calls
 * for, and finally places them; later resizes move the same cards and create none. Clicks lead
 * either to a tab of the host page or to a point in one of the two charts. Grids and cards that a
 * given form does not need stay null, and the placing and focusing code relies on that.
 */
#include "library/ui/insights_dashboard.h"

#include "library/ui/insights_cards.h"
#include "library/ui/insights_charts.h"
#include "theme/author_theme.h"
#include "theme/plain_text.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

namespace evrelle::library {

namespace theme = workspace::author_theme;

namespace {

constexpr int WIDE_FROM = 1000;
constexpr int TINY_BELOW = 540;

// Deletes the layout items but not the cards they held, which remain children of their parent
// widgets and can be placed again. Stretch factors outlive the items, so all four possible columns
// are reset; otherwise an emptied column would still claim width.
void clear_grid(QGridLayout* grid) {
    if (!grid) return;
    while (grid->count() > 0) delete grid->takeAt(0);
    for (int column = 0; column < 4; ++column) grid->setColumnStretch(column, 0);
}

}  // namespace

// The model is built in the initializer list, so an error in the payload is thrown before any card
// exists. `page` may be null: tab lookups and status messages are then skipped.
InsightsDashboard::InsightsDashboard(InsightsHost* page, const InsightsPayload& payload, bool overview_only, QWidget* parent)
    : QWidget(parent), page_(page), model_(dashboard_model(payload, overview_only)) {
    setMinimumWidth(0);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(12);
    metric_grid = new QGridLayout();
    metric_grid->setSpacing(12);
    for (const MetricCardData& card : model_.metrics)
        metric_cards.append(new MetricCard(card.title, card.value, card.detail, card.definition, card.glyph, this));
    root->addLayout(metric_grid);
    if (overview_only) {
        build_overview();
    } else {
        build_full();
    }
    root->addStretch(1);
    // Must come after the build step, which creates the grids. The stored column count starts at
    // 0, which matches no width class, so this first call places the cards.
    reflow();
}

void InsightsDashboard::build_overview() {
    // The cast holds because the constructor installs a QVBoxLayout before calling either build
    // method.
    auto* root = static_cast<QVBoxLayout*>(layout());
    for (const auto& [name, value] : model_.samples) {
        auto* line = new QLabel(name + QStringLiteral(": ") + value, this);
        line->setTextFormat(Qt::PlainText);
        line->setStyleSheet(QStringLiteral("QLabel { color: %1; font-size: 12px; }").arg(QLatin1String(theme::TEXT)));
        root->addWidget(line);
    }
}

void InsightsDashboard::build_full() {
    auto* root = static_cast<QVBoxLayout*>(layout());
    // While the model reports building, the charts and the analytics grid are not created, and
    // their null pointers make `reflow` and `focus_section` stop early. The explore card below is
    // added in both cases.
    if (model_.building) {
        building = new Card(model_.building->title, model_.building->subtitle, {}, this);
        root->addWidget(building);
    } else {
        journey = new ChartCard(QString::fromUtf8(JOURNEY_TITLE), QString::fromUtf8(JOURNEY_SUBTITLE), model_.journey,
                                QString::fromUtf8(JOURNEY_EXPLANATION), this);
        pace = new ChartCard(QString::fromUtf8(PACE_TITLE), QString::fromUtf8(PACE_SUBTITLE), model_.pace,
                             QString::fromUtf8(PACE_CARD_EXPLANATION), this);
        pace->chart->setMinimumHeight(90);

        meaning = new Card(QStringLiteral("What this means"), QStringLiteral("Key observations from your reader data."),
                           QStringLiteral("insights-lightbulb"), this);
        meaning->body->setSpacing(6);
        for (qsizetype index = 0; index < model_.observations.size(); ++index) {
            const Observation& observation = model_.observations[index];
            auto* heading = new QLabel(QString::number(index + 1) + QStringLiteral("  ") + observation.title, meaning);
            heading->setTextFormat(Qt::PlainText);
            heading->setWordWrap(true);
            heading->setStyleSheet(QStringLiteral("QLabel { background: transparent; border: none; color: %1; font-size: 13px; "
                                                  "font-weight: 600; }")
                                       .arg(QLatin1String(theme::TEXT)));
            meaning->body->addWidget(heading);
            meaning->body->addWidget(copy_label(observation.detail, false, true, meaning));
        }
        // An empty list gets a sentence in place of rows, so the card is not left with a bare
        // header.
        if (model_.observations.isEmpty()) meaning->body->addWidget(copy_label(QString::fromUtf8(NO_OBSERVATION), false, true, meaning));
        meaning->body->addStretch(1);

        signal_card = new Card(QStringLiteral("Top signals"), QStringLiteral("Notable reader behaviors in this work."), {}, this);
        for (const Signal& row : model_.signal_rows) {
            auto* button = new ActionCard(row.title, row.detail, {}, signal_card);
            workspace::set_plain_tooltip(button, row.tooltip());
            // Copied into locals so that the click handler owns its values and holds no reference
            // to the model row.
            const int section = row.section;
            const QString target = row.target;
            connect(button, &QPushButton::clicked, this, [this, section, target] { focus_section(section, target); });
            signal_card->body->addWidget(button);
            signal_cards.append(button);
        }
        if (model_.signal_rows.isEmpty()) signal_card->body->addWidget(copy_label(QString::fromUtf8(NO_SIGNAL), false, true, signal_card));
        signal_card->body->addStretch(1);

        analytics_grid = new QGridLayout();
        analytics_grid->setSpacing(12);
        root->addLayout(analytics_grid);
    }
    explore = new Card(model_.explore_title, QString::fromUtf8(EXPLORE_SUBTITLE), {}, this);
    feature_grid = new QGridLayout();
    feature_grid->setSpacing(10);
    explore->body->addLayout(feature_grid);
    for (const FeatureCard& feature : model_.features) {
        auto* button = new ActionCard(feature.title, feature.detail, QStringLiteral("Explore details"), explore);
        const QString target = feature.target;
        connect(button, &QPushButton::clicked, this, [this, target] { open_feature(target); });
        feature_cards.append(button);
    }
    root->addWidget(explore);
}

// Matches the tab by its exact visible title, so the feature targets and the tab titles must
// agree. When no tab matches, or there are none, the page's status line explains instead.
void InsightsDashboard::open_feature(const QString& target) {
    QTabWidget* tabs = page_ ? page_->tabs() : nullptr;
    if (tabs) {
        for (int index = 0; index < tabs->count(); ++index) {
            if (tabs->tabText(index) == target) {
                tabs->setCurrentIndex(index);
                return;
            }
        }
    }
    if (page_) page_->show_status(feature_unavailable(model_.snapshot));
}

void InsightsDashboard::focus_section(int section, const QString& target) {
    // Any target other than "pace" means the journey chart.
    ChartCard* card = target == u"pace" ? pace : journey;
    if (!card) return;
    // Measures are searched in their listed order and the first one holding the section wins, even
    // if the measure now shown holds it too. If none does, selection and focus stay as they are.
    for (const ChartMode& mode : card->modes) {
        for (qsizetype index = 0; index < mode.points.size(); ++index) {
            if (mode.points[index].section != section) continue;
            // Changing the text runs `change_mode` at once and replaces the card's chart, so
            // `card->chart` has to be read after this line. `mode` stays valid because the list of
            // measures is not touched.
            if (card->selector->currentText() != mode.name) card->selector->setCurrentText(mode.name);
            card->chart->select(int(index));
            card->chart->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

void InsightsDashboard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    reflow();
}

void InsightsDashboard::reflow() {
    // A width of 1200 gives 4 columns, 800 gives 2 and 500 gives 1; exactly 1000 counts as wide
    // and exactly 540 as two columns.
    const int columns = width() >= WIDE_FROM ? 4 : width() < TINY_BELOW ? 1 : 2;
    // Resize events come in quick succession, and most dragging stays within one class, so the
    // grids are left alone until the class changes.
    if (columns == columns_) return;
    columns_ = columns;
    clear_grid(metric_grid);
    clear_grid(feature_grid);
    clear_grid(analytics_grid);
    // Fills row by row: with 4 columns, card 5 goes to row 1, column 1. Columns without a card get
    // no stretch, so three cards in a four-column layout share the full width.
    const auto place = [columns](QGridLayout* grid, const auto& cards) {
        for (qsizetype index = 0; index < cards.size(); ++index)
            grid->addWidget(cards[index], int(index / columns), int(index % columns));
        for (int column = 0; column < std::min<qsizetype>(columns, cards.size()); ++column) grid->setColumnStretch(column, 1);
    };
    place(metric_grid, metric_cards);
    if (feature_grid) place(feature_grid, feature_cards);
    // The overview and the building state have no analytics grid, and the card pointers used below
    // would be null.
    if (!analytics_grid) return;
    // The wide form pairs each chart with a text card and shares the width about 3 to 2, so 1000
    // pixels of column space become roughly 600 and 400.
    if (columns == 4) {
        analytics_grid->addWidget(journey, 0, 0);
        analytics_grid->addWidget(meaning, 0, 1);
        analytics_grid->addWidget(pace, 1, 0);
        analytics_grid->addWidget(signal_card, 1, 1);
        analytics_grid->setColumnStretch(0, 3);
        analytics_grid->setColumnStretch(1, 2);
    } else {
        // Both narrower classes stack the four cards in one column, each chart followed by its
        // text card.
        int row = 0;
        for (QWidget* card : {static_cast<QWidget*>(journey), static_cast<QWidget*>(meaning), static_cast<QWidget*>(pace),
                              static_cast<QWidget*>(signal_card)})
            analytics_grid->addWidget(card, row++, 0);
        analytics_grid->setColumnStretch(0, 3);
        analytics_grid->setColumnStretch(1, 0);
    }
}

}  // namespace evrelle::library
