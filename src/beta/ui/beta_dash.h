#pragma once
// The beta dashboard's compact look: its style sheet, six colour tones, the accent and the small
// factories that build every label, button, pill, card and badge of the dashboard and its
// sub-pages. The factories hold no state; every widget they make starts without a parent.

#include <QLabel>
#include <QString>
#include <array>
#include <functional>

class QFrame;
class QLayout;
class QPushButton;
class QVBoxLayout;

namespace evrelle::beta::beta_dash {

inline constexpr const char* ORANGE = "#b9501b";

struct Tone {
    const char* name;
    const char* color;  // icons, pill text
    const char* pale;   // badges, pills, tiles
};

inline constexpr std::array<Tone, 6> COLORS{{
    {"orange", ORANGE, "#FBE8DC"},
    {"green", "#258A45", "#E8F5E9"},
    {"blue", "#3B74A8", "#E7F0F8"},
    {"gold", "#B77A19", "#FAF0D9"},
    {"purple", "#8054C7", "#F0E9FA"},
    {"muted", "#655C54", "#EEE7DF"},
}};

// The tone called `name`; "muted" for any other name.
const Tone& tone(const QString& name);
// The tone a status pill takes from its text when none is given.
QString tone_of(const QString& text);

// The page's style sheet, set on the dashboard and on each sub-page's content.
const QString& STYLE();

// A word-wrapped plain-text label; `large` is a title in EB Garamond, `muted` the small grey text.
QLabel* label(const QString& text, bool large = false, bool muted = false);

// Puts `text` in a message line, which shows only while it has a text; nothing without a line.
void show_line(QLabel* line, const QString& text);

// A one-line label that shows its text cut with an ellipsis to its width at every resize and the
// whole text as tool tip; it never asks for its text's width.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text, bool muted = false);

    QString full_text() const { return full_; }
    void set_full_text(const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();
    QString full_;
};

// The icon "beta-" + `name` tinted `color`, as a fixed `size` square label.
QLabel* glyph(const QString& name, const QString& color = QString::fromLatin1(ORANGE), int size = 18);
// A round pale badge of the tone holding the 20 px glyph of `name` in the tone's colour.
QFrame* icon_badge(const QString& name, const QString& tone, int size = 38);
// A pill of the text ("BetaPill", its tone in the `tone` property, coloured by the page's sheet);
// the tone from the text when none is given.
QLabel* status_pill(const QString& text, const QString& tone = {});
// A push button: "PrimaryButton" when `primary`, else "BetaLink" when `link`, else
// "SecondaryButton"; with `name`, its icon at 16 px, white on a primary button, accent otherwise.
QPushButton* action(const QString& text, const std::function<void()>& callback, const QString& name = {},
                    bool primary = false, bool link = false);

struct Card {
    QFrame* frame;
    QVBoxLayout* body;
};
// A "BetaDashCard" frame on the author form surface, with an optional heading row.
Card card(const QString& title = {}, const QString& name = {}, QWidget* button = nullptr,
          const QString& subtitle = {});
// A card of fixed height 84: the badge of `name` beside the number above the muted title.
QFrame* stat_card(const QString& number, const QString& title, const QString& name, const QString& tone);
// The upper-cased first letters of the name's first two words; "?" without a word.
QString initials(const QString& name);
// The round initials ("BetaAvatar", drawn by the page's sheet) beside the name above the muted
// e-mail; its parts, for a row that changes them in place.
struct Identity {
    QFrame* frame;
    QLabel* avatar;
    ElidedLabel* name;
    ElidedLabel* email;
};
Identity identity(const QString& name, const QString& email);
// The borderless "more" button of a row, named `accessible` for screen readers.
QPushButton* more_button(const QString& accessible);

}  // namespace evrelle::beta::beta_dash
