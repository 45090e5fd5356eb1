/*
 * Builds one category's result as four blocks (identity, verdict, evidence and action) and moves
 * them between three grid arrangements as the card's width changes. The constructor reads the row
 * once, fills the blocks and wires the two buttons to the callbacks it was given. After that only
 * the arrangement changes, so a changed row needs a new card. Each resize first sets the title's
 * minimum width and then calls `arrange`, which picks a mode from the width and puts the blocks
 * back into the grid.
 */
#include "content_checks/ui/declaration_result_card.h"

#include "common/text.h"
#include "content_checks/ui/result_builders.h"
#include "shell/command_registry.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <algorithm>

namespace evrelle::content_checks {

namespace {

constexpr int WIDE_CARD = 950;
constexpr int TWO_ROW_CARD = 650;

}  // namespace

// The match is exact: an outcome other than these two strings, an empty one included, gets the
// amber colour.
QString verdict_color(const QString& outcome) {
    if (outcome == u"CONSISTENT") return QStringLiteral("#397951");
    if (outcome == u"POSSIBLE MISMATCH") return QStringLiteral("#b44326");
    return QStringLiteral("#b76313");
}

// `row` is only borrowed during construction. The button handlers therefore capture their own
// copies of the key, the review flag and the callbacks, and stay valid when the caller later
// replaces its rows.
DeclarationResultCard::DeclarationResultCard(const DeclarationResultRow& row, OpenCategory open_category,
                                             EditDeclaration edit_declaration, QWidget* parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("DeclarationResultCard"));
    // The vertical Maximum policy keeps the card from growing past its size hint, so spare page
    // height does not stretch it.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    grid_ = new QGridLayout(this);
    grid_->setContentsMargins(18, 16, 18, 16);
    grid_->setHorizontalSpacing(22);
    grid_->setVerticalSpacing(14);

    const QString key = row.key;
    const bool to_review = row.review_count > 0;

    identity_ = new QWidget(this);
    auto* identity_row = new QHBoxLayout(identity_);
    identity_row->setContentsMargins(0, 0, 0, 0);
    identity_row->setSpacing(12);
    identity_row->addWidget(glyph(QStringLiteral("book"), QStringLiteral("#a8532d"), 26, identity_), 0, Qt::AlignTop);
    auto* names = new QVBoxLayout;
    names->setSpacing(5);
    title_ = copy(row.title, QStringLiteral("ResultCategory"), identity_);
    names->addWidget(title_);
    names->addWidget(copy(QStringLiteral("You declared:"), QStringLiteral("ResultMuted"), identity_));
    declaration_button = new QPushButton(row.declaration, identity_);
    declaration_button->setObjectName(QStringLiteral("ResultDeclaration"));
    declaration_button->setToolTip(QStringLiteral("Review or change your declaration"));
    declaration_button->setAccessibleName(QStringLiteral("Edit %1 declaration: %2").arg(row.title, row.declaration));
    // The callback is tested first because calling an empty std::function throws; without one, the
    // click does nothing.
    connect(declaration_button, &QPushButton::clicked, this,
            shell::guarded(QStringLiteral("Content Check"), [edit_declaration, key] {
                if (edit_declaration) edit_declaration(key);
            }));
    names->addWidget(declaration_button, 0, Qt::AlignLeft);
    identity_row->addLayout(names, 1);

    const QString colour = verdict_color(row.outcome);
    verdict_block_ = new QWidget(this);
    auto* verdict_column = new QVBoxLayout(verdict_block_);
    verdict_column->setContentsMargins(0, 0, 0, 0);
    verdict_column->setSpacing(8);
    // This stretch must stay the first item of the column and its counterpart the last: `place` in
    // `arrange` finds them by position and changes their factors to centre the content or hold it
    // at the top. The evidence and action blocks follow the same pattern.
    verdict_column->addStretch(0);
    auto* header = new QHBoxLayout;
    header->addWidget(glyph(row.outcome == u"CONSISTENT" ? QStringLiteral("check") : QStringLiteral("warning"), colour,
                            23, verdict_block_),
                      0, Qt::AlignTop);
    verdict = copy(row.verdict, QStringLiteral("ResultVerdict"), verdict_block_);
    verdict->setStyleSheet(QStringLiteral("color: %1;").arg(colour));
    header->addWidget(verdict, 1);
    verdict_column->addLayout(header);
    verdict_column->addWidget(copy(row.explanation, QStringLiteral("ResultCopy"), verdict_block_));
    verdict_column->addStretch(0);

    evidence_ = new QWidget(this);
    auto* evidence_column = new QVBoxLayout(evidence_);
    evidence_column->setContentsMargins(0, 0, 0, 0);
    evidence_column->setSpacing(6);
    evidence_column->addStretch(0);
    // Passages awaiting review take precedence over the total. With `review_count` 3 and `count`
    // 12 the label counts 3 passages; with `review_count` 0 it counts 12 references.
    count = new QLabel(to_review ? counted(row.review_count, "passage", "passages")
                                 : counted(row.count, "reference", "references"),
                       evidence_);
    count->setObjectName(QStringLiteral("ResultCount"));
    // Plain text stops QLabel from guessing the format and reading the string as rich text.
    count->setTextFormat(Qt::PlainText);
    evidence_column->addWidget(count, 0, Qt::AlignLeft);
    QStringList lines;
    for (const QString& reason : row.reasons) lines << QStringLiteral("• ") + reason;
    evidence_column->addWidget(copy(lines.join(u'\n'), QStringLiteral("ResultEvidence"), evidence_));
    evidence_column->addStretch(0);

    action_ = new QWidget(this);
    auto* action_column = new QVBoxLayout(action_);
    action_column->setContentsMargins(0, 0, 0, 0);
    action_column->addStretch(0);
    action_button = new QPushButton(row.action, action_);
    // The object name selects the style sheet rule, so the button is prominent only while passages
    // await review. The same flag goes to `open_category` as its `review_only` argument.
    action_button->setObjectName(to_review ? QStringLiteral("ResultPrimary") : QStringLiteral("ResultSecondary"));
    action_button->setAccessibleName(QStringLiteral("%1 — %2").arg(row.action, row.title));
    connect(action_button, &QPushButton::clicked, this,
            shell::guarded(QStringLiteral("Content Check"), [open_category, key, to_review] {
                if (open_category) open_category(key, to_review);
            }));
    action_column->addWidget(action_button);
    action_column->addStretch(0);

    // Gives the card a first arrangement before any resize event arrives; 1100 is over the wide
    // limit, so it starts as one row.
    arrange(1100);
}

void DeclarationResultCard::arrange(int width) {
    const Mode wanted = width >= WIDE_CARD ? Mode::wide : width >= TWO_ROW_CARD ? Mode::two_rows : Mode::column;
    // `mode_` starts as wide, so without `arranged_` the constructor's first call would return
    // here and leave the grid empty.
    if (arranged_ && wanted == mode_) return;
    arranged_ = true;
    mode_ = wanted;
    // Taking a block out of the grid does not delete or reparent it; it stays a child of the card,
    // ready to be placed again.
    for (QWidget* block : {identity_, verdict_block_, evidence_, action_}) grid_->removeWidget(block);
    // The grid remembers stretches of columns that no longer hold anything. Left over from the
    // wide mode, they would take width from the blocks in the other modes.
    for (int column = 0; column < 4; ++column) grid_->setColumnStretch(column, 0);
    // A block is centred by the stretches above and below its content, never by aligning it: an
    // aligned grid item or layout keeps its width-free height hint and cuts wrapped text.
    auto place = [this](QWidget* block, int row, int column, bool centred) {
        grid_->addWidget(block, row, column);
        auto* column_layout = qobject_cast<QBoxLayout*>(block->layout());
        // The identity block has no stretches at its ends; its first item is the icon, which must
        // not be given a stretch factor.
        if (!column_layout || block == identity_) return;
        column_layout->setStretch(0, centred ? 1 : 0);
        column_layout->setStretch(column_layout->count() - 1, 1);
    };
    // The action button takes its own width beside the evidence, the column's width elsewhere.
    action_->layout()->setAlignment(action_button, mode_ == Mode::two_rows ? Qt::AlignLeft : Qt::Alignment());
    switch (mode_) {
    case Mode::wide:
        place(identity_, 0, 0, false);
        place(verdict_block_, 0, 1, true);
        place(evidence_, 0, 2, true);
        place(action_, 0, 3, true);
        // The factors are relative and add up to 103: of 1030 pixels to share, the columns get
        // about 210, 430, 230 and 160, as far as their minimum widths allow.
        grid_->setColumnStretch(0, 21);
        grid_->setColumnStretch(1, 43);
        grid_->setColumnStretch(2, 23);
        grid_->setColumnStretch(3, 16);
        break;
    case Mode::two_rows:
        place(identity_, 0, 0, false);
        place(verdict_block_, 0, 1, false);
        // The action sits under the identity and the evidence under the verdict, which has twice
        // the stretch of the left column.
        place(action_, 1, 0, false);
        place(evidence_, 1, 1, false);
        grid_->setColumnStretch(0, 1);
        grid_->setColumnStretch(1, 2);
        break;
    case Mode::column:
        place(identity_, 0, 0, false);
        place(verdict_block_, 1, 0, false);
        place(evidence_, 2, 0, false);
        place(action_, 3, 0, false);
        break;
    }
}

void DeclarationResultCard::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    // The category's name wraps between words, never inside one ("Discrimination" stays whole):
    // its column is at least as wide as its longest word in the font it is shown in.
    const QFontMetrics metrics = title_->fontMetrics();
    int widest = 0;
    for (const QString& word : title_->text().split(u' ', Qt::SkipEmptyParts))
        widest = std::max(widest, metrics.horizontalAdvance(word));
    // The width is measured on each resize, so it follows the font then in effect. A longest word
    // of 96 pixels gives a minimum of 97. Setting it only when it differs lets the layout settle,
    // since a new minimum can itself cause another resize.
    if (title_->minimumWidth() != widest + 1) title_->setMinimumWidth(widest + 1);
    arrange(event->size().width());
}

}  // namespace evrelle::content_checks

#include "moc_declaration_result_card.cpp"
