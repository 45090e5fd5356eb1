/*
 * Shows the guided results page: a header, the book with its cover and metadata, one card per
 * category and a summary with the next step. The constructor builds the fixed parts once with
 * empty texts, and `refresh` fills them from the review widget, which owns the work context and
 * the verification state. Rows are computed again only when the verification revision moves, and
 * cards are rebuilt only when the rows differ from those on screen. Clicks go back to the review
 * widget or out through the host's callbacks, and `arrange` adapts the page to its width.
 */
#include "content_checks/ui/guided_results.h"

#include "common/images/pictures.h"
#include "common/text.h"
#include "content_checks/ui/content_check_review.h"
#include "content_checks/ui/declaration_result_card.h"
#include "content_checks/ui/result_builders.h"
#include "shell/command_registry.h"
#include "theme/icons.h"

#include <QBoxLayout>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>

namespace evrelle::content_checks {

namespace {

// The two limits are independent: from 550 to 649 pixels the page is already stacked but still
// shows the cover, and below 550 the cover goes too.
constexpr int NARROW_PAGE = 650;
constexpr int COVER_SHOWN = 550;
const QSize COVER_SIZE(108, 154);

}  // namespace

// The rules match object names, so a name set here or in the result card must be spelled as in
// this sheet or the widget loses its look. The sheet is set on the page and reaches the cards
// because they are its children. The single `arg` fills every %1, which puts the serif fonts into
// the display, category and verdict rules.
const QString GUIDED_RESULTS_STYLE = QStringLiteral(R"(
#GuidedDeclarationResults { background: #faf6ef; }
QLabel { background: transparent; border: none; color: #343331; font-family: Inter; }
QPushButton { font-family: Inter; }
#ResultSurface, #DeclarationResultCard { background: #fffdf9; border: 1px solid #e5dccf; border-radius: 14px; }
#ResultSummary { background: #fbefdf; border: 1px solid #ead8c1; border-radius: 14px; }
#ResultMetadata { background: #f8f3eb; border: 1px solid #e5dccf; border-radius: 10px; }
QLabel#ResultDisplay { font-family: %1; font-size: 28px; font-weight: 600; color: #252921; }
QLabel#ResultCategory { font-family: %1; font-size: 18px; font-weight: 600; color: #272d29; }
QLabel#ResultVerdict { font-family: %1; font-size: 18px; font-weight: 600; }
QLabel#ResultCopy { font-size: 13px; color: #4d4b46; }
QLabel#ResultMuted, QLabel#ResultEvidence { font-size: 12px; color: #686259; }
QLabel#ResultCount { background: #f0ede7; border-radius: 5px; padding: 4px 7px; font-size: 12px; }
QPushButton#ResultDeclaration { background: #f8e5ca; color: #713b20; border: none; border-radius: 11px;
  padding: 4px 14px; min-height: 18px; font-size: 12px; }
QPushButton#ResultSecondary { background: #fffdf9; color: #36332f; border: 1px solid #d9ccbc; border-radius: 10px;
  padding: 8px 12px; min-height: 20px; font-size: 12px; }
QPushButton#ResultPrimary { background: #b94c17; color: white; border: 1px solid #ad4514; border-radius: 11px;
  padding: 10px 16px; min-height: 20px; font-size: 13px; font-weight: 600; }
QPushButton#ResultPrimary:hover { background: #a74112; }
QPushButton#ResultDeclaration:disabled, QPushButton#ResultSecondary:disabled, QPushButton#ResultPrimary:disabled {
  background: #eee7de; color: #a0958a; border-color: #e0d6cb; }
)")
                                         .arg(QLatin1String(SERIF_FONTS));

// The page keeps a reference to `review`, which must stay alive as long as the page can be
// refreshed or clicked. Texts that depend on the book or the check are left empty here until
// `refresh` runs.
GuidedDeclarationResults::GuidedDeclarationResults(ContentCheckReview& review, QWidget* parent)
    : QWidget(parent), review_(review) {
    setObjectName(QStringLiteral("GuidedDeclarationResults"));
    // A QWidget subclass does not paint a style sheet background by itself; without this attribute
    // the page colour from the sheet would not appear.
    setAttribute(Qt::WA_StyledBackground, true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setStyleSheet(GUIDED_RESULTS_STYLE);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto [header, header_body] = card(QStringLiteral("ResultSurface"), this);
    header_row_ = new QBoxLayout(QBoxLayout::LeftToRight);
    header_row_->setSpacing(14);
    header_row_->addWidget(glyph(QStringLiteral("find"), QStringLiteral("#a8532d"), 30, header));
    header_row_->addWidget(copy(QStringLiteral("Evrelle Content Check"), QStringLiteral("ResultDisplay"), header), 1);
    rerun_button = new QPushButton(QStringLiteral("Re-run Check"), header);
    rerun_button->setObjectName(QStringLiteral("ResultSecondary"));
    rerun_button->setIcon(workspace::icon(QStringLiteral("beta-refresh"), QStringLiteral("#7e5636")));
    // `on_rerun` is looked up at the click, not now, so the host can set or replace it after
    // construction. While it is empty the button does nothing. `on_advanced`, `on_edit` and
    // `on_continue` work the same way.
    connect(rerun_button, &QPushButton::clicked, this, shell::guarded(QStringLiteral("Content Check"), [this] {
                if (on_rerun) on_rerun();
            }));
    header_row_->addWidget(rerun_button);
    header_body->addLayout(header_row_);
    header_body->addWidget(copy(QStringLiteral(
        "Evrelle scanned your manuscript and compared it with your declarations using the selected genre, subgenre, "
        "and intended audience. This check does not use AI or assign an age rating. You remain in control of your "
        "declarations."), QStringLiteral("ResultCopy"), header));
    column->addWidget(header);

    auto [context, context_body] = card(QStringLiteral("ResultSurface"), this);
    auto* context_row = new QHBoxLayout;
    context_row->setSpacing(24);
    cover = new QLabel(context);
    cover->setFixedSize(COVER_SIZE);
    cover->setAlignment(Qt::AlignCenter);
    cover->setAccessibleName(QStringLiteral("Book cover"));
    cover->setStyleSheet(QStringLiteral(
        "background: #ede3d4; color: #7d6a53; border: 1px solid #dacbb7; border-radius: 8px;"));
    context_row->addWidget(cover, 0, Qt::AlignTop);
    auto* text_column = new QVBoxLayout;
    text_column->setSpacing(10);
    text_column->addWidget(copy(QStringLiteral("Content Check Complete"), QStringLiteral("ResultDisplay"), context));
    book_line = copy(QString(), QStringLiteral("ResultCopy"), context);
    text_column->addWidget(book_line);
    tile_grid_ = new QGridLayout;
    tile_grid_->setSpacing(10);
    const char* captions[3] = {"Genre", "Subgenre", "Audience"};
    // `tiles` holds the value labels that `refresh` writes, `tile_boxes_` the frames around them.
    // The frames are not put into the grid here; the `arrange` call at the end of the constructor
    // does that.
    for (int i = 0; i < 3; ++i) {
        auto* tile = new QFrame(context);
        tile->setObjectName(QStringLiteral("ResultMetadata"));
        auto* tile_column = new QVBoxLayout(tile);
        tile_column->setContentsMargins(12, 10, 12, 10);
        tile_column->setSpacing(4);
        tile_column->addWidget(copy(QString::fromLatin1(captions[i]), QStringLiteral("ResultMuted"), tile));
        tiles[i] = copy(QString(), QStringLiteral("ResultCategory"), tile);
        tile_column->addWidget(tiles[i]);
        tile_boxes_[i] = tile;
    }
    text_column->addLayout(tile_grid_);
    text_column->addWidget(copy(QStringLiteral(
        "You declared the following content for this book. Evrelle compared those declarations with its internal "
        "manuscript check."), QStringLiteral("ResultCopy"), context));
    context_row->addLayout(text_column, 1);
    context_body->addLayout(context_row);
    column->addWidget(context);

    // Stays empty until `refresh` adds cards, and holds their place between the book context and
    // the summary.
    card_column_ = new QVBoxLayout;
    card_column_->setSpacing(10);
    column->addLayout(card_column_);

    auto [summary_card, summary_body] = card(QStringLiteral("ResultSummary"), this);
    summary_body->addWidget(copy(QStringLiteral("Declaration Review Summary"), QStringLiteral("ResultCategory"),
                                 summary_card));
    summary_text = copy(QString(), QStringLiteral("ResultCopy"), summary_card);
    summary_body->addWidget(summary_text);
    footer_row_ = new QBoxLayout(QBoxLayout::LeftToRight);
    footer_row_->setSpacing(18);
    counts = copy(QString(), QStringLiteral("ResultMuted"), summary_card);
    footer_row_->addWidget(counts, 1);
    next_button = new QPushButton(summary_card);
    next_button->setObjectName(QStringLiteral("ResultPrimary"));
    connect(next_button, &QPushButton::clicked, this,
            shell::guarded(QStringLiteral("Content Check"), [this] { next(); }));
    footer_row_->addWidget(next_button);
    summary_body->addLayout(footer_row_);
    column->addWidget(summary_card);

    advanced_button = new QPushButton(QStringLiteral("Review tools and detailed matches…"), this);
    advanced_button->setObjectName(QStringLiteral("ResultSecondary"));
    connect(advanced_button, &QPushButton::clicked, this, shell::guarded(QStringLiteral("Content Check"), [this] {
                if (on_advanced) on_advanced();
            }));
    column->addWidget(advanced_button, 0, Qt::AlignLeft);

    // Places the metadata tiles for the first time and sets the wide directions, before a resize
    // event brings the real width.
    arrange(1100);
}

// Brings the page up to date with the review widget. Calling it often is cheap: the book texts are
// set each time, while the cover, rows and cards each have their own test for a change.
void GuidedDeclarationResults::refresh() {
    // Before a work context is configured an empty object takes its place, so the lines below need
    // no separate case for it.
    const Json work = review_.work ? *review_.work : Json::object();
    const QString title = json_text(work, "title");
    book_line->setText((title.isEmpty() ? QStringLiteral("Untitled Book") : title) +
                       QStringLiteral(" has been marked as:"));
    const QString genre = json_text(work, "genre");
    const QString subgenre = json_text(work, "subgenre");
    tiles[0]->setText(genre.isEmpty() ? QStringLiteral("Not selected") : genre);
    tiles[1]->setText(subgenre.isEmpty() ? QStringLiteral("Not selected") : subgenre);
    tiles[2]->setText(audience_name(work));
    // Must come before the early return below, or a new cover would not appear while the
    // verification stays the same.
    show_cover();

    // The rows follow the verification's inputs only; a search keystroke leaves them as they are.
    if (rows_revision_ == review_.verification_revision() && !cards.empty()) return;
    // Recorded before the rows are made, so the next call with the same revision can stop above.
    // That test also asks for existing cards: an equal revision number alone does not prove that
    // the page was ever filled.
    rows_revision_ = review_.verification_revision();
    std::vector<DeclarationResultRow> fresh = result_rows(review_.names, review_.ratings(), review_.diagnostics,
                                                          review_.findings(), review_.statuses(), work);
    std::vector<OrderedJson> fresh_json;
    // The JSON form is what gets compared. A row field that a card displays must be written by
    // `to_json`, or a change in that field alone would leave the old card on screen.
    for (const DeclarationResultRow& row : fresh) fresh_json.push_back(row.to_json());
    // Cards are rebuilt only when a row changed; a search keystroke leaves them alone.
    if (fresh_json != shown_rows_ || cards.size() != fresh.size()) {
        for (DeclarationResultCard* old : cards) {
            // Hiding takes the old card out of view and out of the layout's space at once, while
            // `deleteLater` waits for the event loop. A card whose own click led here thus stays
            // alive until its handler has returned.
            old->hide();
            old->deleteLater();
        }
        cards.clear();
        for (const DeclarationResultRow& row : fresh) {
            auto* made = new DeclarationResultCard(
                row, [this](const QString& key, bool review_only) { review_.open_category(key, review_only); },
                [this](const QString& key) {
                    if (on_edit) on_edit(key);
                },
                this);
            // The new card has not been laid out yet, so the page's width picks its first
            // arrangement; its own resize event then corrects this from the actual width.
            made->arrange(width());
            card_column_->addWidget(made);
            cards.push_back(made);
        }
        // Updated only together with the cards, so `shown_rows_` describes what is on screen.
        shown_rows_ = std::move(fresh_json);
    }
    // Replaced even when the cards are kept, because the summary below and `next` read `rows`.
    // `fresh` is moved from and must not be used after this.
    rows = std::move(fresh);

    summary = result_summary(rows);
    summary_text->setText(summary.message);
    // The three values go in through one `arg` call, which fills the places in a single pass and
    // does not search inserted text for further markers. The verbs follow their numbers: 1 takes
    // "appears" and "needs", 6 takes "appear" and "need".
    counts->setText(QStringLiteral("%1 checked   ·   %2 consistent   ·   %3 your review")
                        .arg(counted(summary.checked, "content category", "content categories"),
                             counted(summary.consistent, "appears", "appear"), counted(summary.remaining, "needs", "need")));
    next_button->setText(summary.action);
}

void GuidedDeclarationResults::show_cover() {
    // `cover_shown_` tells "nothing drawn yet" from "drawn without a cover". Without it, a first
    // call with no bytes would find both sides equal and leave the label blank instead of showing
    // the book icon.
    if (cover_shown_ && shown_cover_ == cover_bytes) return;
    cover_shown_ = true;
    shown_cover_ = cover_bytes;
    // Cleared first, so that missing or undecodable bytes lead to the book icon and not to the
    // previous cover.
    cover_pixmap_ = QPixmap();
    if (cover_bytes) {
        const pictures::Decoded decoded = pictures::decode(*cover_bytes);
        // The image is fitted inside the cover box with its proportions kept: 1600 by 2400 pixels
        // becomes 102 by 154, and the label centres it.
        if (decoded.ok())
            cover_pixmap_ = QPixmap::fromImage(
                decoded.image.scaled(COVER_SIZE, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    if (cover_pixmap_.isNull()) {
        cover->setPixmap(workspace::icon(QStringLiteral("book"), QStringLiteral("#947957")).pixmap(44, 44));
        // Set in both branches, so the property always tells whether the label now shows the icon
        // or a real cover.
        cover->setProperty("showsBook", true);
    } else {
        cover->setPixmap(cover_pixmap_);
        cover->setProperty("showsBook", false);
    }
}

// Opens the first category, in row order, that still has passages to review. With review counts 0,
// 0, 4 and 2 the third opens; when all are 0, or no rows have been loaded, the host's continue
// step runs instead. It goes by the rows of the last `refresh`, so they must be current for the
// right category to open.
void GuidedDeclarationResults::next() {
    for (const DeclarationResultRow& row : rows) {
        if (row.review_count > 0) {
            review_.open_category(row.key, true);
            return;
        }
    }
    if (on_continue) on_continue();
}

void GuidedDeclarationResults::arrange(int width) {
    const bool narrow = width < NARROW_PAGE;
    header_row_->setDirection(narrow ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    footer_row_->setDirection(narrow ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    for (int i = 0; i < 3; ++i) {
        // Each tile leaves its old cell before it is added again, so the grid does not hold it
        // twice. Narrow pages put tile i in row i of the first column, wider ones in column i of
        // the first row.
        tile_grid_->removeWidget(tile_boxes_[i]);
        if (narrow) tile_grid_->addWidget(tile_boxes_[i], i, 0);
        else tile_grid_->addWidget(tile_boxes_[i], 0, i);
    }
    // Narrow gives stretches 1, 0, 0 and wide 1, 1, 1. If the narrow case kept equal factors, the
    // two empty columns would take width away from the stacked tiles.
    for (int i = 0; i < 3; ++i) tile_grid_->setColumnStretch(i, narrow ? (i == 0 ? 1 : 0) : 1);
    cover->setVisible(width >= COVER_SHOWN);
}

void GuidedDeclarationResults::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange(event->size().width());
    // Cards choose their mode by their own width, not the page's. The call costs little, since a
    // card returns at once when its mode stays the same.
    for (DeclarationResultCard* shown : cards) shown->arrange(shown->width());
}

}  // namespace evrelle::content_checks

#include "moc_guided_results.cpp"
