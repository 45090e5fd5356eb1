/*
 * Builds the form for the book's design and keeps it in step with the "setup" record of the host's
 * data. setup_screen creates the controls from one table of rows and files them by key in
 * setup_fields, so it must run before the other steps. fill_setup then copies the record into the
 * controls with filling_ set, which keeps their signals from saving. After that a change by the
 * author reaches save_setup, which writes the record, refreshes what depends on it, persists it
 * and schedules the live preview.
 */
#include "format_workspace/ui/design_step.h"

#include "common/error.h"
#include "common/fonts/fonts.h"
#include "format_workspace/ui/format_chrome.h"
#include "format_workspace/ui/format_widgets.h"
#include "format_workspace/ui/review_host.h"
#include "format_workspace/ui/review_status_label.h"
#include "publishing/book.h"
#include "publishing/edition_record.h"
#include "publishing/matter.h"
#include "publishing/ornaments.h"
#include "shell/font_picker.h"
#include "shell/settings_hooks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVariant>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <vector>

namespace evrelle::format_workspace {

namespace {

// One control of the form. `key` is both the member of the setup record and the entry in
// setup_fields; `card` must equal a heading that setup_screen has entered in its map of forms,
// because the row is added to the form found under it.
struct Row {
    const char* key;
    const char* label;
    const char* card;
    const char* tooltip;
};

// The order here is the order of the rows within their cards. Building, filling and saving all
// walk this table, so a new key is loaded and stored without further code, but unless it is a text
// field it also needs a branch in fill_choices.
const Row ROWS[] = {
    {"title", "Book title", "Book Details", "Used in title pages and running heads."},
    {"author", "Author name", "Book Details", "Used in metadata and the alternating running head."},
    {"trim", "Trim Size", "Page Size",
     "Finished dimensions of the printed page. Margins and binding allowance are calculated automatically."},
    {"font", "Book text font", "Typography",
     "Used for book text and page headers. Preserved manuscript font overrides take priority in book text."},
    {"size", "Book text size", "Typography",
     "Size of paragraphs on the book page. Page headers stay at 10 pt; chapter headings have their own size "
     "setting."},
    {"hyphenation", "Hyphenation", "Typography",
     "Automatic local dictionaries improve line breaks. Names and acronyms stay intact."},
    {"chapterStyle", "Opening style", "Chapter Style",
     "Classic is spacious; Modern uses larger headings; Compact begins higher."},
    {"chapterHeadingFont", "Chapter heading font", "Chapter Style",
     "Choose a font for chapter, prologue, and epilogue headings. This is independent of the book text font."},
    {"chapterHeadingSize", "Chapter heading size", "Chapter Style",
     "Choose the heading size in points, or keep the opening style default."},
    {"chapterAlignment", "Title alignment", "Chapter Style",
     "Centered by default. The chapter ornament follows the title alignment."},
    {"dropCapLines", "Drop cap", "Chapter Style",
     "Enlarge the opening letter and wrap two, three, or four lines beside it."},
    {"ornament", "Chapter ornament", "Chapter Style", "Local artwork shared with Publish."},
    {"chapterStarts", "Later chapter starts", "Advanced Layout",
     "The opening prologue or chapter always starts on the right with a blank facing page. Front matter follows "
     "standard publishing order. This setting controls subsequent chapters."},
    {"sceneBreak", "Scene-break design", "Advanced Layout",
     "Choose the separator between scenes without changing manuscript markers."},
    {"pageNumberPlacement", "Page number placement", "Headers & Page Numbers",
     "Choose page-number placement for print preview and PDF export."},
};

const char* const PRESERVE_TOOLTIP =
    "Checked: keep manuscript fonts that differ from its main font. Unchecked: use the selected book text font "
    "throughout paragraphs. Bold and italics are preserved either way.";

// Keys a stored setup may lack and still show a value: a new design's, and the preserve box on.
Json shown_default(const QString& key) {
    static const QStringList DEFAULTED = {"chapterHeadingFont", "chapterHeadingSize", "pageNumberPlacement",
                                          "chapterAlignment",   "dropCapLines",       "ornament",
                                          "sceneBreak",         "chapterStarts",      "hyphenation"};
    if (key == QLatin1String("preserveSpecialFonts")) return true;
    // Other keys, such as "trim", stay null when absent, so their combo box shows no selection
    // instead of a value the record lacks.
    if (!DEFAULTED.contains(key)) return nullptr;
    static const Json defaults = publishing::default_setup();
    return json_member(defaults, to_std(key), null_json());
}

QString shortest(double value) { return QString::number(value, 'g', 15); }

// Whole numbers are stored as integers, as the record's defaults are.
Json stored_value(const QVariant& value) {
    if (value.typeId() == QMetaType::QString) return json_string(value.toString());
    const double number = value.toDouble();
    // A choice of 12.0 is written as 12, while 11.5 stays a fraction.
    if (std::floor(number) == number) return static_cast<long long>(number);
    return number;
}

// The item's type decides the comparison. Numbers are compared as doubles, so a stored integer 12
// matches the item 12.0, but a stored text "12" does not; null matches nothing.
bool same_value(const QVariant& item, const Json& value) {
    if (item.typeId() == QMetaType::QString) return value.is_string() && json_text(value) == item.toString();
    return value.is_number() && value.get<double>() == item.toDouble();
}

void add_item(QComboBox* box, const QString& caption, const QVariant& value) { box->addItem(caption, value); }

QIcon ornament_icon(const QString& id) {
    const std::optional<QString> path = publishing::ornament_path(id);
    return path ? QIcon(*path) : QIcon();
}

// Each item carries a caption for the author and, as its data, the value the record stores. The
// data is kept to strings and doubles because stored_value and same_value tell just those two
// apart. An unlisted key leaves the box empty.
void fill_choices(QComboBox* box, const QString& key) {
    const auto texts = [&](const QStringList& values) {
        for (const QString& value : values) add_item(box, value, value);
    };
    const auto artwork = [&] {
        for (const publishing::Ornament& ornament : publishing::ORNAMENTS)
            box->addItem(ornament_icon(QLatin1String(ornament.id)), QString::fromUtf8(ornament.label),
                         QString::fromLatin1(ornament.id));
    };
    if (key == QLatin1String("trim")) {
        for (const publishing::TrimProfile& profile : publishing::PROFILES)
            add_item(box, publishing::trim_label(QLatin1String(profile.key)), QString::fromLatin1(profile.key));
    } else if (key == QLatin1String("font")) {
        texts(fonts::BUNDLED_TYPESETTING_FONTS + fonts::available_system_fonts());
        shell::preview_font_choices(*box);
    } else if (key == QLatin1String("size")) {
        for (double size : {11.0, 11.5, 12.0, 12.5, 13.0}) add_item(box, shortest(size) + QStringLiteral(" pt"), size);
    } else if (key == QLatin1String("hyphenation")) {
        add_item(box, QStringLiteral("Existing optional hyphens"), QStringLiteral("off"));
        add_item(box, QStringLiteral("Automatic"), QStringLiteral("auto"));
    } else if (key == QLatin1String("chapterStyle")) {
        for (const publishing::ChapterDesign& design : publishing::CHAPTER_DESIGNS)
            add_item(box, QString::fromUtf8(design.label), QString::fromLatin1(design.key));
    } else if (key == QLatin1String("chapterHeadingFont")) {
        texts(fonts::available_font_families());
        shell::preview_font_choices(*box);
    } else if (key == QLatin1String("chapterHeadingSize")) {
        // Zero stands for the opening style's own size and is stored like the other sizes, as the
        // integer 0.
        add_item(box, QStringLiteral("Opening style default"), 0.0);
        for (int size : {8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 36, 40, 44, 48, 56, 64, 72, 84, 96})
            add_item(box, QString::number(size) + QStringLiteral(" pt"), double(size));
    } else if (key == QLatin1String("chapterAlignment")) {
        add_item(box, QStringLiteral("Left"), QStringLiteral("left"));
        add_item(box, QStringLiteral("Center"), QStringLiteral("center"));
        add_item(box, QStringLiteral("Right"), QStringLiteral("right"));
    } else if (key == QLatin1String("dropCapLines")) {
        add_item(box, QStringLiteral("None"), 0.0);
        add_item(box, QStringLiteral("Two lines"), 2.0);
        add_item(box, QStringLiteral("Three lines"), 3.0);
        add_item(box, QStringLiteral("Four lines"), 4.0);
    } else if (key == QLatin1String("ornament")) {
        // The text ornaments must come before the artwork: setup_screen counts past them to find
        // where the gallery's pictures begin.
        texts(publishing::TEXT_ORNAMENTS);
        artwork();
    } else if (key == QLatin1String("chapterStarts")) {
        add_item(box, QStringLiteral("Next page"), QStringLiteral("next"));
        add_item(box, QStringLiteral("Right-hand page"), QStringLiteral("recto"));
    } else if (key == QLatin1String("sceneBreak")) {
        texts(publishing::SCENE_STYLES);
        artwork();
    } else if (key == QLatin1String("pageNumberPlacement")) {
        add_item(box, QStringLiteral("Bottom center"), QStringLiteral("bottom-center"));
        add_item(box, QStringLiteral("Top outside corner"), QStringLiteral("top-outside"));
        add_item(box, QStringLiteral("Bottom outside corner"), QStringLiteral("bottom-outside"));
    }
}

// Keys without a help topic return an empty string, which callers take as a sign to set no
// property.
QString help_context(const QString& key) {
    if (key == QLatin1String("trim")) return QStringLiteral("formatter.trim_size");
    if (key == QLatin1String("font")) return QStringLiteral("formatter.body_font");
    if (key == QLatin1String("size")) return QStringLiteral("formatter.font_size");
    if (key == QLatin1String("chapterStyle")) return QStringLiteral("formatter.chapter_opening");
    return {};
}

QPushButton* link_button(const QString& caption) {
    auto* made = new QPushButton(caption);
    made->setFlat(true);
    made->setProperty("tertiary", true);
    made->setCursor(Qt::PointingHandCursor);
    return made;
}

QFormLayout* card_form(FormatCard* card) {
    auto* form = new QFormLayout;
    form->setRowWrapPolicy(QFormLayout::WrapAllRows);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setSpacing(8);
    card->body->addLayout(form);
    return form;
}

}  // namespace

// Finds what a control should show, in order: the stored value, for the heading font the book text
// font, then the default. A record with "font" but no "chapterHeadingFont" therefore shows the
// same font in both boxes. A stored null counts as absent.
Json shown_setup_value(const Json& setup, const QString& key) {
    const Json& stored = json_member(setup, to_std(key), null_json());
    if (!stored.is_null()) return stored;
    if (key == QLatin1String("chapterHeadingFont")) {
        const Json& font = json_member(setup, "font", null_json());
        if (font.is_string()) return font;
    }
    return shown_default(key);
}

QString margin_summary(const QString& trim) {
    const publishing::TrimProfile* profile = publishing::profile(trim);
    // A trim key without a profile gives no summary, so the label is simply blank.
    if (!profile) return {};
    const std::pair<const char*, double> parts[] = {{"Top", profile->top},
                                                     {"Bottom", profile->bottom},
                                                     {"Inside", profile->inside},
                                                     {"Outside", profile->outside},
                                                     {"Gutter", profile->gutter}};
    QStringList shown;
    for (const auto& [word, inches] : parts) shown << QLatin1String(word) + QLatin1Char(' ') + shortest(inches);
    return QStringLiteral("Margins in inches: ") + shown.join(QStringLiteral(" · "));
}

// Finds the font most body paragraphs are set in. A paragraph casts one vote, for the font
// covering most of its characters, whatever its length: 40 characters in one font and 10 in
// another count as one vote for the first, and two short paragraphs outvote one long one. Headings
// and other kinds are left out, and a book without body text gives no font.
std::optional<QString> main_paragraph_font(const publishing::Book& book, const QString& setup_font) {
    static const QStringList BODY_KINDS = {QStringLiteral("BodyParagraph"), QStringLiteral("ChapterOpeningParagraph"),
                                           QStringLiteral("SectionOpeningParagraph")};
    std::vector<std::pair<QString, int>> votes;  // in the order the fonts were met
    for (const publishing::Section& section : book.sections)
        for (const publishing::Element& element : section.elements) {
            if (!BODY_KINDS.contains(element.kind) || !element.runs.is_array()) continue;
            std::vector<std::pair<QString, qsizetype>> weights;
            for (const Json& run : element.runs) {
                QString font = json_text(run, "font");
                // A run that names no font is counted under the setup's font.
                if (font.isEmpty()) font = setup_font;
                // Blanks at a run's ends do not count, so a run of spaces weighs 0.
                const qsizetype weight = json_text(run, "text").trimmed().size();
                auto at = std::find_if(weights.begin(), weights.end(), [&](const auto& each) { return each.first == font; });
                if (at == weights.end()) weights.emplace_back(font, weight);
                else at->second += weight;
            }
            const auto heaviest = std::max_element(weights.begin(), weights.end(), [](const auto& a, const auto& b) {
                return a.second < b.second;  // the first of equals stays
            });
            // Paragraphs without runs or with blank text alone cast no vote.
            if (heaviest == weights.end() || heaviest->second <= 0) continue;
            auto vote = std::find_if(votes.begin(), votes.end(), [&](const auto& each) { return each.first == heaviest->first; });
            if (vote == votes.end()) votes.emplace_back(heaviest->first, 1);
            else ++vote->second;
        }
    // max_element keeps the first of equals, so a tie goes to the font met earliest in the book.
    const auto winner =
        std::max_element(votes.begin(), votes.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    if (winner == votes.end()) return std::nullopt;
    return winner->first;
}

DesignStep::DesignStep(ReviewHost& host, const StepLinks& links, QObject* parent)
    : QObject(parent), host_(host), links_(links) {}

// True while this step fills its own controls or the linked check reports loading. Saving stops on
// it, so values being loaded are not written back as if the author had chosen them.
bool DesignStep::loading() const { return filling_ || (links_.loading && links_.loading()); }

// Gives null for an unknown key and also for a key whose control is no combo box, such as "title".
QComboBox* DesignStep::combo(const QString& key) const {
    const auto at = setup_fields.find(key);
    return at == setup_fields.end() ? nullptr : qobject_cast<QComboBox*>(at->second);
}

void DesignStep::setup_screen(QVBoxLayout* page) {
    page->addWidget(text(QStringLiteral("Design your book"), QStringLiteral("screenTitle")));
    std::map<QString, FormatCard*> cards;
    std::map<QString, QFormLayout*> forms;
    for (const char* name : {"Book Details", "Page Size", "Typography", "Chapter Style", "Advanced Layout"}) {
        auto* card = new FormatCard(QString::fromUtf8(name));
        cards[QString::fromUtf8(name)] = card;
        if (QLatin1String(name) == QLatin1String("Typography")) {
            preserve_fonts = new QCheckBox(QStringLiteral("Preserve fonts chosen in the manuscript"));
            preserve_fonts->setToolTip(QString::fromUtf8(PRESERVE_TOOLTIP));
            preserve_fonts->setAccessibleName(preserve_fonts->text());
            // Checked before the signal is connected: toggle_preserved_fonts needs the font box,
            // which does not exist yet.
            preserve_fonts->setChecked(true);
            card->body->addWidget(preserve_fonts);
            card->body->addWidget(text(
                QStringLiteral("Keep custom fonts you chose in Rudiz or imported with your manuscript. Clear this "
                               "checkbox to unlock Book text font, starting with the current main paragraph font. "
                               "Choose a new font to change the book text. Bold and italics are always kept."),
                QStringLiteral("muted")));
            connect(preserve_fonts, &QCheckBox::toggled, this, [this](bool checked) { toggle_preserved_fonts(checked); });
        }
        forms[QString::fromUtf8(name)] = card_form(card);
        page->addWidget(card);
    }
    cards[QStringLiteral("Advanced Layout")]->hide();
    // Made before the rows so that its form can take them, but added to the page later, below the
    // Advanced Layout link.
    auto* numbers = new FormatCard(
        QStringLiteral("Headers & Page Numbers"),
        QStringLiteral("Page headers and page numbers use the default book text font at 10 pt. Outside corners "
                       "alternate automatically: left on left-hand pages, right on right-hand pages. Chapter "
                       "openings hide their folio. Swap running heads and paragraph overrides are available in "
                       "Export review tools."));
    forms[QStringLiteral("Headers & Page Numbers")] = card_form(numbers);

    for (const Row& row : ROWS) {
        const QString key = QLatin1String(row.key);
        const QString caption = QString::fromUtf8(row.label);
        QWidget* control = nullptr;
        QWidget* field = nullptr;
        if (key == QLatin1String("title") || key == QLatin1String("author")) {
            auto* edit = new QLineEdit;
            if (key == QLatin1String("title")) edit->setPlaceholderText(QStringLiteral("Enter your book title"));
            connect(edit, &QLineEdit::textChanged, this, [this] { save_setup(); });
            control = field = edit;
        } else {
            auto* box = new QComboBox;
            box->setMinimumContentsLength(8);
            box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
            if (key == QLatin1String("ornament") || key == QLatin1String("sceneBreak")) box->setIconSize(QSize(72, 24));
            // Filled before the signal is connected: the first item added to an empty combo box
            // becomes current and would trigger a save of a half-built form.
            fill_choices(box, key);
            connect(box, &QComboBox::currentIndexChanged, this, [this] { save_setup(); });
            control = field = box;
            const bool trim = key == QLatin1String("trim");
            // These three keys also get cards to click. The combo box stays the control that is
            // filled and saved, while the form row shows a holder with both; the cards work on the
            // box they are given.
            if (trim || key == QLatin1String("chapterStyle") || key == QLatin1String("chapterAlignment")) {
                OptionCards::Thumbnail thumbnail;
                if (key == QLatin1String("chapterStyle"))
                    thumbnail = [](const QVariant& value) { return style_thumbnail(value.toString()); };
                auto* holder = new QWidget;
                auto* inside = new QVBoxLayout(holder);
                inside->setContentsMargins(0, 0, 0, 0);
                inside->addWidget(box);
                auto* option_cards = new OptionCards(box, trim ? 2 : 3, thumbnail);
                inside->addWidget(option_cards);
                if (key == QLatin1String("chapterStyle")) style_cards = option_cards;
                const QString context = help_context(key);
                // The cards carry the box's help topic too, so help asked for on a card finds the
                // same page.
                if (!context.isEmpty())
                    for (QAbstractButton* each : option_cards->cards) each->setProperty(shell::HELP_CONTEXT, context);
                field = holder;
            }
        }
        control->setToolTip(QString::fromUtf8(row.tooltip));
        control->setAccessibleName(caption);
        const QString context = help_context(key);
        if (!context.isEmpty()) control->setProperty(shell::HELP_CONTEXT, context);
        forms[QString::fromUtf8(row.card)]->addRow(caption, field);
        setup_fields[key] = control;

        if (key == QLatin1String("ornament")) {
            // The gallery offers "None" and the artwork, not the text ornaments.
            QComboBox* box = combo(key);
            QList<int> indices{0};
            // With 3 text ornaments and 2 pictures the box has 5 items, and the gallery gets the
            // indices 0, 3 and 4.
            for (int index = int(publishing::TEXT_ORNAMENTS.size()); index < box->count(); ++index) indices << index;
            ornament_cards = new OptionCards(box, 2, {}, indices);
            // The box stays in view beside the gallery because the text ornaments can be chosen
            // there alone.
            box->show();
            ornament_cards->hide();
        }
    }
    // The checkbox has no entry in ROWS, so fill_setup and save_setup handle it apart from their
    // loops.
    setup_fields[QStringLiteral("preserveSpecialFonts")] = preserve_fonts;

    // The gallery sits under the Chapter Style form, behind its own link.
    FormatCard* chapter = cards[QStringLiteral("Chapter Style")];
    ornament_button = link_button(QStringLiteral("Browse ornament artwork ▸"));
    chapter->body->addWidget(ornament_button);
    chapter->body->addWidget(ornament_cards);
    connect(ornament_button, &QPushButton::clicked, this, [this] { ornament_cards->setVisible(!ornament_cards->isVisible()); });

    margin_summary_label = text(QString(), QStringLiteral("muted"));
    margin_summary_label->setObjectName(QStringLiteral("MarginSummary"));
    cards[QStringLiteral("Page Size")]->body->addWidget(margin_summary_label);

    advanced_button = link_button(QStringLiteral("Advanced Layout ▸"));
    page->addWidget(advanced_button);
    FormatCard* advanced = cards[QStringLiteral("Advanced Layout")];
    connect(advanced_button, &QPushButton::clicked, this, [advanced] { advanced->setVisible(!advanced->isVisible()); });
    page->addWidget(numbers);
    design_save = link_button(QStringLiteral("Save Book Design"));
    design_save->setEnabled(false);
    page->addWidget(design_save);
    page->addStretch();
}

// Loads the record into the controls. The previous value of filling_ is put back at the end, not
// false, so a call made during another fill does not reopen saving too early.
void DesignStep::fill_setup() {
    const bool was = filling_;
    filling_ = true;
    const Json& setup = json_member(host_.data(), "setup", null_json());
    for (const Row& row : ROWS) {
        const QString key = QLatin1String(row.key);
        const Json value = shown_setup_value(setup, key);
        QWidget* control = setup_fields[key];
        if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            // A missing or non-text value empties the field, so nothing from a manuscript shown
            // before stays behind.
            edit->setText(value.is_string() ? json_text(value) : QString());
        } else if (auto* box = qobject_cast<QComboBox*>(control)) {
            int found = -1;
            for (int index = 0; index < box->count() && found < 0; ++index)
                if (same_value(box->itemData(index), value)) found = index;
            // A value that is not on offer leaves the box without a selection. A stored text size
            // of 14, for example, has no item, so the box shows nothing and save_setup keeps the
            // 14.
            box->setCurrentIndex(found);
        }
    }
    const Json& preserve = json_member(setup, "preserveSpecialFonts", null_json());
    // Anything but a stored false ticks the box, including a missing value.
    preserve_fonts->setChecked(!preserve.is_boolean() || preserve.get<bool>());
    // Set here as well because the checkbox sends no signal when its state did not change.
    setup_fields[QStringLiteral("font")]->setEnabled(!preserve_fonts->isChecked());
    update_margin_summary();
    filling_ = was;
}

// Writes the whole form back on any change, down to a single typed letter, then updates what is
// derived from it. It needs every control to exist, so it must not run before setup_screen has
// finished.
void DesignStep::save_setup() {
    if (loading()) return;
    Json& data = host_.data();
    // This has to be a copy: the record is changed in place below, and the old values are still
    // needed for the title templates and for the status check.
    const Json before = json_member(data, "setup", null_json());
    Json& setup = data["setup"];
    if (!setup.is_object()) setup = Json::object();
    for (const Row& row : ROWS) {
        const QString key = QLatin1String(row.key);
        QWidget* control = setup_fields[key];
        if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            setup[row.key] = to_std(edit->text());
        } else if (auto* box = qobject_cast<QComboBox*>(control)) {
            // A box without a selection is skipped, which preserves a stored value the list does
            // not offer.
            if (box->currentIndex() >= 0) setup[row.key] = stored_value(box->currentData());
        }
    }
    setup["preserveSpecialFonts"] = preserve_fonts->isChecked();
    Json& records = data["matterSections"];
    // Gets the values from before and after the change, so this must come after the loop has
    // written the new ones.
    if (records.is_array()) publishing::matter::refresh_title_templates(records, before, setup);
    // The linked screens are refreshed when a book is loaded, and a link that was not supplied is
    // passed over.
    if (host_.book()) {
        if (links_.refresh_matter) links_.refresh_matter();
        if (links_.refresh_overview) links_.refresh_overview();
    }
    update_margin_summary();
    host_.persist();
    host_.schedule_live_preview();
    // A refusal of the design the author has just put right gives way to what is still wrong.
    const auto refusal = [](const Json& values) {
        // Turns the check's exception into its message; an accepted setup gives an empty one.
        try {
            publishing::validate_setup(values);
            return QString();
        } catch (const std::exception& failure) {
            return error_text(failure);
        }
    };
    // The status is replaced just when it still shows the refusal of the old values, so an
    // unrelated message stays. With two faults and one corrected, the message for the other
    // appears; with none left, the status becomes empty.
    if (const QString refused = refusal(before); !refused.isEmpty() && host_.chrome().shown().status->text() == refused)
        host_.set_status(refusal(setup));
    // Comes last so that this notice wins over the status set just above.
    if (links_.export_shows_edition && links_.export_shows_edition())
        host_.set_status(QStringLiteral(
            "Live review shows your choices. Apply them to an edition when ready to save and export."));
}

// Called by both fill_setup and save_setup, because the save that a trim change triggers stops
// early while the form is being filled.
void DesignStep::update_margin_summary() {
    QComboBox* trim = combo(QStringLiteral("trim"));
    margin_summary_label->setText(margin_summary(trim ? trim->currentData().toString() : QString()));
}

// Locks the book text font while manuscript fonts are kept. Unlocking starts from the font the
// body text mostly uses, so clearing the checkbox alone changes the look of the book as little as
// possible.
void DesignStep::toggle_preserved_fonts(bool checked) {
    QComboBox* font = combo(QStringLiteral("font"));
    // Done before the loading test, so the lock follows the checkbox during a fill too.
    font->setEnabled(!checked);
    if (loading()) return;
    if (!checked && host_.book()) {
        const QString setup_font = json_text(json_member(host_.data(), "setup", null_json()), "font");
        if (const std::optional<QString> main = main_paragraph_font(*host_.book(), setup_font)) {
            const int index = font->findData(*main);
            // If the main font is not among the choices, the current selection stays.
            if (index >= 0) {
                // The box's own signal would save at once; with it blocked, the single save below
                // stores the checkbox and the font together.
                const QSignalBlocker quiet(font);
                font->setCurrentIndex(index);
            }
        }
    }
    save_setup();
}

}  // namespace evrelle::format_workspace
