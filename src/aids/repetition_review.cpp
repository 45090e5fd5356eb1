#include "aids/repetition_review.h"

#include "aids/exemption_dialog.h"
#include "publish/publish_look.h"
#include "shell/command_registry.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace evrelle::aids {

QString repetition_excerpt(const Json& finding) {
    const std::u32string context = json_text(finding, "context").toStdU32String();
    const std::u32string matched = json_text(finding, "matchedText").toStdU32String();
    size_t offset = 0;
    const Json& given = json_member(finding, "contextOffset", null_json());
    if (given.is_number_integer()) {
        offset = size_t(std::max<qint64>(0, given.get<qint64>()));
    } else {
        const size_t found = context.find(matched);
        offset = found == std::u32string::npos ? 0 : found;
    }
    offset = std::min(offset, context.size());
    const size_t end = std::min(context.size(), offset + matched.size());
    const auto piece = [&](size_t from, size_t to) {
        return QString::fromUcs4(context.data() + from, qsizetype(to - from)).toHtmlEscaped();
    };
    QString html = piece(0, offset) + QStringLiteral("<span style=\"background:#f5d49a;\">") + piece(offset, end) +
                   QStringLiteral("</span>") + piece(end, context.size());
    return html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
}

RepetitionReview::RepetitionReview(const ExemptionOwner& owner, std::function<void(const Json&)> navigate,
                                   std::function<void()> changed)
    : owner_(owner), navigate_(std::move(navigate)), changed_(std::move(changed)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto [frame, body] = publish::card(
        QStringLiteral("Repeated-word review"),
        QStringLiteral("Review nearby repeated words that may be unintentional. Common grammatical repetitions and "
                       "clear dialogue or emphasis are ignored."),
        QStringLiteral("book"), this);
    layout->addWidget(frame);
    rows_ = new QVBoxLayout;
    body->addLayout(rows_);
    auto* manage = new QPushButton(QStringLiteral(u"Repeated-word exemptions\u2026"), frame);
    body->addWidget(manage, 0, Qt::AlignLeft);
    connect(manage, &QPushButton::clicked, this,
            shell::guarded(QStringLiteral("Repeated Words"), [this] { manage_exemptions(owner_, this, changed_); }));
}

void RepetitionReview::clear_rows() {
    // Deleted later, so that a row's own button may clear the rows.
    for (QWidget* row : shown_) {
        row->hide();
        row->deleteLater();
    }
    shown_.clear();
}

void RepetitionReview::set_findings(const Json& findings) {
    clear_rows();
    findings_ = findings.is_array() ? findings : Json::array();
    for (const Json& finding : findings_) {
        auto [frame, body] = publish::card(json_text(finding, "matchedText"),
                                           QStringLiteral("Possible accidental repetition"), QStringLiteral("book"));
        auto* excerpt = new QLabel(repetition_excerpt(finding), frame);
        excerpt->setTextFormat(Qt::RichText);
        excerpt->setWordWrap(true);
        excerpt->setStyleSheet(QStringLiteral("color:#594838; font-size:14px;"));
        body->addWidget(excerpt);
        auto* grid = new QGridLayout;
        auto* go = new QPushButton(QStringLiteral("Go to Text"), frame);
        auto* once = new QPushButton(QStringLiteral("Ignore Once"), frame);
        auto* allowing = new QPushButton(QStringLiteral("Allow \"%1\"").arg(json_text(finding, "pair")), frame);
        grid->addWidget(go, 0, 0);
        grid->addWidget(once, 0, 1);
        grid->addWidget(allowing, 1, 0);
        body->addLayout(grid);
        connect(go, &QPushButton::clicked, this, shell::guarded(QStringLiteral("Repeated Words"), [this, finding] {
                    if (navigate_) navigate_(finding);
                }));
        connect(once, &QPushButton::clicked, this,
                shell::guarded(QStringLiteral("Repeated Words"), [this, finding] { ignore(finding); }));
        connect(allowing, &QPushButton::clicked, this,
                shell::guarded(QStringLiteral("Repeated Words"), [this, finding] { allow(finding); }));
        rows_->addWidget(frame);
        shown_.push_back(frame);
    }
}

void RepetitionReview::ignore(const Json& finding) {
    ignored->insert(json_text(finding, "id"));
    if (changed_) changed_();
}

void RepetitionReview::allow(const Json& finding) {
    if (allow_pair(owner_, this, json_text(finding, "pair")) && changed_) changed_();
}

}  // namespace evrelle::aids

#include "moc_repetition_review.cpp"
