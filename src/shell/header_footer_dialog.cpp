/*
 * Edits the running header and footer texts and the page numbering held in a Json settings object.
 * The constructor fills the fields from the settings and from the caret's block format. settings()
 * later writes the fields into the copy it is given and lets set_page_numbers_enabled() bring the
 * page token in line with the check box. Loading and that last step both go through three_texts(),
 * so malformed lists become three strings. The two omit boxes are not part of the result; their
 * state has to be read from the public members.
 */
#include "shell/header_footer_dialog.h"

#include "model/mapping/document_format.h"
#include "shell/status_bar.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTextBlockFormat>
#include <algorithm>

namespace evrelle::shell {

namespace {

const QString PAGE_TOKEN = QStringLiteral("{page}");
// The order matters: a kind's index here, times three, is where its fields start in `texts`.
constexpr const char* KINDS[] = {"header", "footer"};

// Exactly three texts: missing ones empty, extra ones dropped.
Json three_texts(const Json& settings, const char* kind) {
    const Json& stored = json_member(settings, kind, null_json());
    Json texts = Json::array();
    for (std::size_t index = 0; index < 3; ++index) {
        const bool present = stored.is_array() && index < stored.size() && stored[index].is_string();
        texts.push_back(present ? stored[index] : Json(""));
    }
    return texts;
}

}  // namespace

void set_page_numbers_enabled(Json& settings, bool enabled) {
    // Normalizing comes first so that the centre footer at index 1 exists even when the settings
    // held no footer or a shorter list.
    for (const char* kind : KINDS) settings[kind] = three_texts(settings, kind);
    if (enabled) {
        if (page_numbers_enabled(settings)) return;
        const QString centre = json_text(settings["footer"][1]).trimmed();
        // An existing centre text is kept in front of the token: "Draft" becomes "Draft {page}",
        // and a blank one becomes just "{page}".
        settings["footer"][1] = json_string(centre.isEmpty() ? PAGE_TOKEN : centre + u' ' + PAGE_TOKEN);
        return;
    }
    // Turning off also tidies texts that never held the token, since simplified() trims each one
    // and collapses its inner white space. "Page {page} of book" becomes "Page of book".
    for (const char* kind : KINDS)
        for (Json& text : settings[kind]) text = json_string(json_text(text).remove(PAGE_TOKEN).simplified());
}

HeaderFooterDialog::HeaderFooterDialog(const Json& settings, bool book, const QTextBlockFormat& caret,
                                       const HelpField& field, QWidget* parent)
    : FormDialog(QStringLiteral("Headers and footers"), parent) {
    page_numbers = new QCheckBox(QStringLiteral("Show page numbers"));
    page_numbers->setChecked(page_numbers_enabled(settings));
    page_numbers->setToolTip(QStringLiteral("When enabled, Evrelle uses the centered footer unless you place {page} elsewhere."));
    form->addRow(field(page_numbers, QStringLiteral("formatter.page_numbers")));
    auto* hint = new QLabel(QStringLiteral("You can also place {page} manually in any header or footer field.") +
                            (book ? QStringLiteral(" Use {title} and {author} for book details.") : QString()));
    hint->setTextFormat(Qt::PlainText);
    hint->setWordWrap(true);
    form->addRow(hint);

    const char* positions[] = {"left", "center", "right"};
    for (std::size_t kind = 0; kind < 2; ++kind) {
        const Json stored = three_texts(settings, KINDS[kind]);
        for (std::size_t position = 0; position < 3; ++position) {
            // Footer centre, for example, is 1 * 3 + 1 = 4.
            QLineEdit* text = texts[kind * 3 + position] = new QLineEdit(json_text(stored[position]));
            const QString label = (kind == 0 ? QStringLiteral("Header ") : QStringLiteral("Footer ")) +
                                  QString::fromLatin1(positions[position]);
            form->addRow(label, field(text, QStringLiteral("formatter.running_headers")));
        }
    }

    page_start = new QSpinBox;
    page_start->setRange(1, 9999);
    // The clamp works on the double, before the conversion to int, so a huge stored number cannot
    // overflow. A missing number shows as 1, 0 as 1 and 12000 as 9999.
    page_start->setValue(int(std::clamp(json_number(json_member(settings, "pageStart", null_json())).value_or(1), 1.0, 9999.0)));
    shown_start_ = page_start->value();
    // The check box got its state before the connection below existed, so the first enabled state
    // is set by hand.
    page_start->setEnabled(page_numbers->isChecked());
    connect(page_numbers, &QCheckBox::toggled, page_start, &QSpinBox::setEnabled);
    form->addRow(QStringLiteral("Start numbering at"), page_start);

    omit_header = new QCheckBox(QStringLiteral("Omit header on the page where this paragraph starts"));
    omit_header->setChecked(caret.boolProperty(model::slot::SUPPRESS_HEADER));
    form->addRow(omit_header);
    omit_footer = new QCheckBox(QStringLiteral("Omit footer on the page where this paragraph starts"));
    omit_footer->setChecked(caret.boolProperty(model::slot::SUPPRESS_FOOTER));
    form->addRow(omit_footer);
}

// Works on its own copy of the settings, so keys that the dialog does not edit come back
// unchanged.
Json HeaderFooterDialog::settings(Json settings) const {
    for (std::size_t kind = 0; kind < 2; ++kind) {
        Json list = Json::array();
        for (std::size_t position = 0; position < 3; ++position)
            list.push_back(json_string(texts[kind * 3 + position]->text()));
        settings[KINDS[kind]] = list;
    }
    // Must follow the loop above, because it works on the texts just stored. A "{page}" typed by
    // hand is removed again when the box is off; when it is on, a token in any field keeps the
    // centre footer from gaining another.
    set_page_numbers_enabled(settings, page_numbers->isChecked());
    // An untouched number keeps what is stored, also outside the field's range.
    const bool stored = json_number(json_member(settings, "pageStart", null_json())).has_value();
    // A stored 12000 is shown as 9999 and stays 12000 unless the field is changed. With no stored
    // number, the shown value is written even if untouched.
    if (page_start->value() != shown_start_ || !stored) settings["pageStart"] = page_start->value();
    return settings;
}

}  // namespace evrelle::shell

#include "moc_header_footer_dialog.cpp"
