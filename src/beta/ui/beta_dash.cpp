/*
 * Builds the widgets of the beta dashboard and the style sheet that draws them. The two are tied
 * by object names and properties: a builder sets `BetaPill`, `BetaLink` or `muted`, and the
 * matching rule in STYLE applies once the page carries that sheet, so a name must change in both
 * places. Tones come from the COLORS table, which feeds both the pill rules and the badges that
 * style themselves. The builders return widgets without a parent, which the caller must place in a
 * layout or give an owner.
 */
#include "beta/ui/beta_dash.h"

#include "reader_integration/ui/feedback_support.h"
#include "theme/author_theme.h"
#include "theme/icons.h"
#include "theme/plain_text.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace evrelle::beta::beta_dash {

// An unknown name falls back to the last entry, so COLORS must not be empty and its last tone
// serves as the default.
const Tone& tone(const QString& name) {
    for (const Tone& entry : COLORS)
        if (name == QLatin1String(entry.name)) return entry;
    return COLORS.back();
}

// Matches the displayed wording exactly: "Reading" is gold, while "reading" is muted. Rewording a
// status therefore changes its colour unless it is changed here too.
QString tone_of(const QString& text) {
    static const QStringList green{QStringLiteral("Accepted"), QStringLiteral("Finished"), QStringLiteral("Active"),
                                   QStringLiteral("Available")};
    if (green.contains(text)) return QStringLiteral("green");
    if (text == QLatin1String("Invited")) return QStringLiteral("blue");
    if (text == QLatin1String("Reading")) return QStringLiteral("gold");
    return QStringLiteral("muted");
}

namespace {

// One rule per tone: a pill names its tone in a property and the page's sheet colours it, so no
// pill carries (and has parsed again) a sheet of its own.
QString pill_rules() {
    // Built from the table, so a tone added to COLORS gets its pill rule without a change here.
    QString rules;
    for (const Tone& entry : COLORS)
        rules += QStringLiteral("QLabel#BetaPill[tone=\"%1\"] {background:%2; color:%3;}\n")
                     .arg(QLatin1String(entry.name), QLatin1String(entry.pale), QLatin1String(entry.color));
    return rules;
}

}  // namespace

// Built on the first call and shared afterwards. Qt weighs selectors as CSS does, so a rule with
// an object name beats the plain `QLabel` or `QPushButton` rule wherever it stands in the sheet.
const QString& STYLE() {
    static const QString style = QString(QStringLiteral(
        "QWidget {font-family:Inter; font-size:13px;}\n"
        "QWidget#BetaDashboard {background:transparent; color:#191512; font-family:Inter; font-size:13px;}\n"
        "QFrame#BetaDashCard {background:#FFFDF9; border:1px solid #E3D6C7; border-radius:12px;}\n"
        "QFrame#BetaHero {background:qlineargradient(x1:0,y1:0,x2:1,y2:0,stop:0 #FFFDF9,stop:0.55 #FBF4E9,stop:1 "
        "#F0DEBA); border:1px solid #E3D6C7; border-radius:12px;}\n"
        "QLabel {background:transparent; border:none; color:#191512; font-size:13px;}\n"
        "QLabel[muted=\"true\"] {color:#796F65; font-size:11.5px;}\n"
        "QPushButton {background:#FFFDF9; color:#191512; border:1px solid #E3D6C7; border-radius:8px; padding:7px 10px; "
        "min-height:20px; font-size:13px;}\n"
        "QPushButton:hover {background:#FAF0E6; border-color:#C9AF94;}\n"
        "QPushButton#PrimaryButton {background:#C84F16; color:white; border-color:#C84F16; font-weight:600;}\n"
        "QPushButton#PrimaryButton:hover {background:#AE3E0C; border-color:#AE3E0C;}\n"
        "QPushButton:disabled, QPushButton#PrimaryButton:disabled {background:#EEE7DF; color:#8A8178; "
        "border-color:#E3D6C7;}\n"
        "QPushButton#BetaLink {background:transparent; border:none; color:#B84814; padding:1px 0; min-height:18px;}\n"
        "QPushButton#BetaLink:hover {color:#AE3E0C; text-decoration:underline;}\n"
        "QPushButton#BetaMore {background:transparent; border:none; padding:3px; min-height:18px;}\n"
        "QProgressBar {background:#EEE7DF; border:0; border-radius:3px; min-height:7px; max-height:7px;}\n"
        "QProgressBar::chunk {background:#C84F16; border-radius:3px;}\n"
        "QComboBox {background:#FFFDF9; border:1px solid #E3D6C7; border-radius:8px; padding:7px 26px 7px 10px; "
        "min-height:22px; font-size:13px;}\n"
        "QComboBox QLineEdit {border:0; background:transparent; padding:0; font-size:13px;}\n"
        "QScrollArea {border:none; background:transparent;}\n"
        "QLabel#BetaAvatar {background:#F3E5D2; color:#87552F; border-radius:17px; font-size:11px; font-weight:600;}\n"
        "QLabel#BetaPill {border-radius:9px; padding:3px 8px; font-size:11px;}\n")) + pill_rules();
    return style;
}

namespace {

// A label's own rule wins over the page's `QLabel` rule, which would otherwise reset its size.
void set_title_font(QLabel* target, int pixels, bool serif) {
    QFont font = target->font();
    if (serif) font.setFamily(QStringLiteral("EB Garamond"));
    font.setPixelSize(pixels);
    font.setWeight(QFont::DemiBold);
    target->setFont(font);
    // With 20 pixels and serif this gives "font-family:'EB Garamond'; font-size:20px;
    // font-weight:600;".
    target->setStyleSheet(QStringLiteral("%1font-size:%2px; font-weight:600;")
                              .arg(serif ? QStringLiteral("font-family:'EB Garamond'; ") : QString())
                              .arg(pixels));
}

QPixmap tinted(const QString& name, const QString& color, int size) {
    return workspace::icon(QStringLiteral("beta-") + name, color).pixmap(size, size);
}

}  // namespace

// Plain text is set because QLabel would otherwise guess, and could render a title containing tags
// as markup. Wrapping with no minimum width lets the label narrow with its column instead of
// widening the page.
QLabel* label(const QString& text, bool large, bool muted) {
    auto* made = new QLabel(text);
    made->setTextFormat(Qt::PlainText);
    made->setWordWrap(true);
    made->setMinimumWidth(0);
    made->setSizePolicy(QSizePolicy::Expanding, made->sizePolicy().verticalPolicy());
    if (large) set_title_font(made, 20, true);
    // Set before the page's sheet is applied: Qt does not match property selectors again by itself
    // when a property changes later.
    if (muted) made->setProperty("muted", true);
    return made;
}

// Keeps the whole text in `full_` and in the tooltip, since the label itself holds only the
// shortened one.
ElidedLabel::ElidedLabel(const QString& text, bool muted) : full_(text) {
    setTextFormat(Qt::PlainText);
    setMinimumWidth(0);
    // Ignoring the size hint keeps a long text from asking for width, and the shortened text from
    // influencing the width it was cut to.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    workspace::set_plain_tooltip(this, text);
    if (muted) setProperty("muted", true);
    // A first cut at the width before layout; each resize cuts again.
    elide();
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

// Use this rather than setText, whose text the next resize would replace with `full_`.
void ElidedLabel::set_full_text(const QString& text) {
    if (text == full_) return;
    full_ = text;
    workspace::set_plain_tooltip(this, text);
    elide();
}

// Cuts from `full_` and not from the shown text, so a label that grows again gets its words back.
void ElidedLabel::elide() { setText(fontMetrics().elidedText(full_, Qt::ElideRight, qMax(0, width()))); }

QLabel* glyph(const QString& name, const QString& color, int size) {
    auto* made = new QLabel;
    made->setFixedSize(size, size);
    made->setPixmap(tinted(name, color, size));
    return made;
}

QFrame* icon_badge(const QString& name, const QString& tone_name, int size) {
    const Tone& colors = tone(tone_name);
    auto* badge = new QFrame;
    badge->setFixedSize(size, size);
    // Half the size as radius makes a circle: a badge of 38 gets 19.
    badge->setStyleSheet(QStringLiteral("background:%1; border:none; border-radius:%2px;")
                             .arg(QLatin1String(colors.pale))
                             .arg(size / 2));
    auto* row = new QHBoxLayout(badge);
    row->setContentsMargins(0, 0, 0, 0);
    // The glyph stays at 20 pixels whatever the badge's size, so `size` should not go below that.
    row->addWidget(glyph(name, QString::fromLatin1(colors.color), 20), 0, Qt::AlignCenter);
    return badge;
}

QLabel* status_pill(const QString& text, const QString& tone_name) {
    auto* pill = new QLabel(text);
    pill->setTextFormat(Qt::PlainText);
    pill->setObjectName(QStringLiteral("BetaPill"));
    // A given tone wins over the one derived from the text. Passing it through `tone` stores a
    // name that has a rule, even when the given one is unknown.
    pill->setProperty("tone", QLatin1String(tone(tone_name.isEmpty() ? tone_of(text) : tone_name).name));
    // Fixed vertically: its height is that of its text and padding once the page's rule applies.
    pill->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return pill;
}

// Hiding an empty line also gives back its place, since layouts skip hidden widgets.
void show_line(QLabel* line, const QString& text) {
    if (!line) return;
    line->setText(text);
    line->setVisible(!text.isEmpty());
}

// `primary` wins when `link` is set too. `SecondaryButton` has no rule of its own in STYLE and
// takes the plain button look.
QPushButton* action(const QString& text, const std::function<void()>& callback, const QString& name, bool primary,
                    bool link) {
    auto* button = new QPushButton(text);
    button->setObjectName(primary ? QStringLiteral("PrimaryButton")
                                  : link ? QStringLiteral("BetaLink") : QStringLiteral("SecondaryButton"));
    if (!name.isEmpty()) {
        button->setIcon(workspace::icon(QStringLiteral("beta-") + name,
                                        primary ? QStringLiteral("white") : QString::fromLatin1(ORANGE)));
        button->setIconSize(QSize(16, 16));
    }
    // An empty callback stays unconnected, as calling it would throw. The button keeps a copy of
    // the callback, so whatever that captures by reference must live as long as the button.
    if (callback) QObject::connect(button, &QPushButton::clicked, button, [callback] { callback(); });
    return button;
}

// The heading, with its glyph, subtitle and button, is made only when there is a title, so a
// button needs one to be shown. Callers add their content to the returned `body`.
Card card(const QString& title, const QString& name, QWidget* button, const QString& subtitle) {
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("BetaDashCard"));
    workspace::author_theme::style_surface(frame);
    frame->setSizePolicy(QSizePolicy::Expanding, frame->sizePolicy().verticalPolicy());
    auto* body = new QVBoxLayout(frame);
    body->setContentsMargins(16, 10, 16, 10);
    body->setSpacing(6);
    if (!title.isEmpty()) {
        auto* heading = new QHBoxLayout;
        heading->setSpacing(7);
        if (!name.isEmpty()) heading->addWidget(glyph(name));
        QLabel* caption = label(title, true);
        caption->setWordWrap(false);
        // One item takes the spare width and pushes the button to the right edge: the caption when
        // it stands alone, otherwise the subtitle, which can shorten itself.
        heading->addWidget(caption, subtitle.isEmpty() ? 1 : 0);
        if (!subtitle.isEmpty()) heading->addWidget(new ElidedLabel(subtitle, true), 1);
        if (button) heading->addWidget(button);
        body->addLayout(heading);
    }
    return {frame, body};
}

QFrame* stat_card(const QString& number, const QString& title, const QString& name, const QString& tone_name) {
    const Card made = card();
    // Margins of 12 above and below leave at most 60 of the 84 pixels, which the 38 pixel badge
    // and the two lines beside it must fit.
    made.frame->setFixedHeight(84);
    made.body->setContentsMargins(12, 12, 12, 12);
    auto* row = new QHBoxLayout;
    row->setSpacing(11);
    row->addWidget(icon_badge(name, tone_name, 38));
    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    QLabel* value = label(number);
    // The `large` option of `label` would give 20 pixels in the serif face, so the figure's font
    // is set directly.
    set_title_font(value, 24, false);
    column->addWidget(value);
    column->addWidget(label(title, false, true));
    row->addLayout(column, 1);
    made.body->addLayout(row);
    return made.frame;
}

// Takes the first letters of the first two words: "one two three" gives "OT" and "one" gives "O".
// A blank name gives "?", so the avatar is not empty.
QString initials(const QString& name) {
    // Compiled once: every contact row of a render asks.
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    const QStringList words = name.split(spaces, Qt::SkipEmptyParts);
    if (words.isEmpty()) return QStringLiteral("?");
    QString letters;
    for (qsizetype index = 0; index < qMin<qsizetype>(2, words.size()); ++index) letters += words[index].left(1);
    return letters.toUpper();
}

// Returns the parts along with the frame, so a caller can update a row in place; the frame owns
// them and they go with it.
Identity identity(const QString& name, const QString& email) {
    auto* frame = new QFrame;
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* avatar = new QLabel(initials(name));
    avatar->setTextFormat(Qt::PlainText);
    // Twice the 17 pixel radius of `BetaAvatar` in STYLE, which makes the circle; change both
    // together.
    avatar->setFixedSize(34, 34);
    avatar->setAlignment(Qt::AlignCenter);
    avatar->setObjectName(QStringLiteral("BetaAvatar"));
    row->addWidget(avatar);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    auto* name_label = new ElidedLabel(name);
    // A reader known only by her address is named by it once.
    auto* email_label = new ElidedLabel(email.compare(name, Qt::CaseInsensitive) == 0 ? QString() : email, true);
    column->addWidget(name_label);
    // Added even when its text is empty, so `email_label` always points to a label.
    column->addWidget(email_label);
    row->addLayout(column, 1);
    return {frame, avatar, name_label, email_label};
}

QPushButton* more_button(const QString& accessible) {
    auto* more = new QPushButton;
    more->setObjectName(QStringLiteral("BetaMore"));
    more->setIcon(workspace::icon(QStringLiteral("beta-more"), QString::fromLatin1(ORANGE)));
    // The button shows only an icon, so this name is what a screen reader has to announce.
    more->setAccessibleName(accessible);
    return more;
}

}  // namespace evrelle::beta::beta_dash

#include "moc_beta_dash.cpp"
