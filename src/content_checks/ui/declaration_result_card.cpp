#include "content_checks/ui/declaration_result_card.h"

#include "content_checks/ui/result_builders.h"
#include "shell/command_registry.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace evrelle::content_checks {

namespace {

constexpr int WIDE_CARD = 950;
constexpr int TWO_ROW_CARD = 650;

QString amount(int n, const char* one, const char* many) {
    return QStringLiteral("%1%2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

}  // namespace

QString verdict_color(const QString& outcome) {
    if (outcome == u"CONSISTENT") return QStringLiteral("#397951");
    if (outcome == u"POSSIBLE MISMATCH") return QStringLiteral("#b44326");
    return QStringLiteral("#b76313");
}

DeclarationResultCard::DeclarationResultCard(const DeclarationResultRow& row, OpenCategory open_category,
                                             EditDeclaration edit_declaration, QWidget* parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("DeclarationResultCard"));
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
    names->addWidget(copy(row.title, QStringLiteral("ResultCategory"), identity_));
    names->addWidget(copy(QStringLiteral("You declared:"), QStringLiteral("ResultMuted"), identity_));
    declaration_button = new QPushButton(row.declaration, identity_);
    declaration_button->setObjectName(QStringLiteral("ResultDeclaration"));
    declaration_button->setToolTip(QStringLiteral("Review or change your declaration"));
    declaration_button->setAccessibleName(QStringLiteral("Edit %1 declaration: %2").arg(row.title, row.declaration));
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
    auto* header = new QHBoxLayout;
    header->addWidget(glyph(row.outcome == u"CONSISTENT" ? QStringLiteral("check") : QStringLiteral("warning"), colour,
                            23, verdict_block_),
                      0, Qt::AlignTop);
    verdict = copy(row.verdict, QStringLiteral("ResultVerdict"), verdict_block_);
    verdict->setStyleSheet(QStringLiteral("color: %1;").arg(colour));
    header->addWidget(verdict, 1);
    verdict_column->addLayout(header);
    verdict_column->addWidget(copy(row.explanation, QStringLiteral("ResultCopy"), verdict_block_));

    evidence_ = new QWidget(this);
    auto* evidence_column = new QVBoxLayout(evidence_);
    evidence_column->setContentsMargins(0, 0, 0, 0);
    evidence_column->setSpacing(6);
    count = new QLabel(to_review ? amount(row.review_count, " passage", " passages")
                                 : amount(row.count, " reference", " references"),
                       evidence_);
    count->setObjectName(QStringLiteral("ResultCount"));
    count->setTextFormat(Qt::PlainText);
    evidence_column->addWidget(count, 0, Qt::AlignLeft);
    QStringList lines;
    for (const QString& reason : row.reasons) lines << QStringLiteral("• ") + reason;
    evidence_column->addWidget(copy(lines.join(u'\n'), QStringLiteral("ResultEvidence"), evidence_));

    action_ = new QWidget(this);
    auto* action_column = new QVBoxLayout(action_);
    action_column->setContentsMargins(0, 0, 0, 0);
    action_button = new QPushButton(row.action, action_);
    action_button->setObjectName(to_review ? QStringLiteral("ResultPrimary") : QStringLiteral("ResultSecondary"));
    action_button->setAccessibleName(QStringLiteral("%1 — %2").arg(row.action, row.title));
    connect(action_button, &QPushButton::clicked, this,
            shell::guarded(QStringLiteral("Content Check"), [open_category, key, to_review] {
                if (open_category) open_category(key, to_review);
            }));
    action_column->addWidget(action_button);

    arrange(1100);
}

void DeclarationResultCard::arrange(int width) {
    const Mode wanted = width >= WIDE_CARD ? Mode::wide : width >= TWO_ROW_CARD ? Mode::two_rows : Mode::column;
    if (arranged_ && wanted == mode_) return;
    arranged_ = true;
    mode_ = wanted;
    for (QWidget* block : {identity_, verdict_block_, evidence_, action_}) grid_->removeWidget(block);
    for (int column = 0; column < 4; ++column) grid_->setColumnStretch(column, 0);
    // Alignment goes to each block's own layout: an aligned grid item would get its width-free
    // size hint and cut wrapped text.
    auto place = [this](QWidget* block, int row, int column, Qt::Alignment alignment) {
        grid_->addWidget(block, row, column);
        block->layout()->setAlignment(alignment);
    };
    switch (mode_) {
    case Mode::wide:
        place(identity_, 0, 0, {});
        place(verdict_block_, 0, 1, Qt::AlignVCenter);
        place(evidence_, 0, 2, Qt::AlignVCenter);
        place(action_, 0, 3, Qt::AlignVCenter);
        grid_->setColumnStretch(0, 21);
        grid_->setColumnStretch(1, 43);
        grid_->setColumnStretch(2, 23);
        grid_->setColumnStretch(3, 16);
        break;
    case Mode::two_rows:
        place(identity_, 0, 0, {});
        place(verdict_block_, 0, 1, {});
        place(action_, 1, 0, Qt::AlignLeft | Qt::AlignTop);
        place(evidence_, 1, 1, {});
        grid_->setColumnStretch(0, 1);
        grid_->setColumnStretch(1, 2);
        break;
    case Mode::column:
        place(identity_, 0, 0, {});
        place(verdict_block_, 1, 0, {});
        place(evidence_, 2, 0, {});
        place(action_, 3, 0, {});
        break;
    }
}

void DeclarationResultCard::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    arrange(event->size().width());
}

}  // namespace evrelle::content_checks

#include "moc_declaration_result_card.cpp"
