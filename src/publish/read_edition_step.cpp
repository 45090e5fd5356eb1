// The Read Edition step's dialog: three cards of controls beside (or above) the live preview.
#include "common/fonts/fonts.h"
#include "publish/draft_store.h"
#include "publish/preview_view.h"
#include "publish/publish_look.h"
#include "publish/read_edition.h"
#include "publish/step_base.h"
#include "publish/wizard_frame.h"
#include "publish/wizard_steps.h"
#include "publishing/ornaments.h"
#include "shell/document_session.h"
#include "shell/font_picker.h"
#include "shell/main_window.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSvgRenderer>
#include <QTextBrowser>

namespace evrelle::publish {

namespace {

// These texts are both what the author sees and what the draft stores, so a changed spelling no
// longer matches saved drafts or the style table.
const QStringList NUMBER_STYLES{QStringLiteral("CHAPTER ONE"), QStringLiteral("Chapter 1"), QStringLiteral("One"),
                                QStringLiteral("1")};
// This wording is also stored in the draft and used by the style table; `set_controls` compares
// against it.
const QString NO_INDENT_AFTER_HEADING = QStringLiteral("No indent after heading");
const QString INDENT_LIKE_BODY = QStringLiteral("Indent like body text");

// An ornament's artwork fitted into 72 × 24 pixels, for its entry in a list.
QIcon ornament_icon(const QString& id) {
    // The transparent pixmap is returned even when the id has no artwork or the SVG is invalid, so
    // each entry's text starts at the same place.
    QPixmap pixmap(72, 24);
    pixmap.fill(Qt::transparent);
    if (const std::optional<QString> path = publishing::ornament_path(id)) {
        QSvgRenderer renderer(*path);
        if (renderer.isValid()) {
            // Artwork of 200 × 20 becomes 72 × 7.2 and is drawn 8.4 pixels down; a 100 × 100
            // square becomes 24 × 24, drawn 24 pixels in.
            const QSizeF fitted = QSizeF(renderer.defaultSize()).scaled(QSizeF(72, 24), Qt::KeepAspectRatio);
            QPainter painter(&pixmap);
            renderer.render(&painter, QRectF(QPointF((72 - fitted.width()) / 2, (24 - fitted.height()) / 2), fitted));
        }
    }
    return QIcon(pixmap);
}

// Here the visible label and the stored id differ, so lists filled by this must be read through
// `currentData()`, not their text. Entries are appended, and those already in the list stay in
// front.
void add_svg_ornaments(QComboBox* list) {
    list->setIconSize(QSize(72, 24));
    for (const publishing::Ornament& ornament : publishing::ORNAMENTS)
        list->addItem(ornament_icon(QString::fromLatin1(ornament.id)), QString::fromUtf8(ornament.label),
                      QString::fromLatin1(ornament.id));
}

// Each entry's text is stored as its data too, so `select_value` can search these lists in the
// same way as the ornament lists.
QComboBox* choice_list(const QStringList& entries, QWidget* parent) {
    auto* list = new QComboBox(parent);
    for (const QString& entry : entries) list->addItem(entry, entry);
    list->setMinimumContentsLength(8);
    // The width follows the minimum length of eight characters, not the longest entry, so long
    // names cannot widen the card.
    list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    return list;
}

// Once the style sheet draws the indicator, the tick has to come from an image, whose path is put
// in place of %1.
QCheckBox* switch_box(const QString& text, QWidget* parent) {
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(QStringLiteral("ReadEditionSwitch"));
    box->setStyleSheet(QStringLiteral("QCheckBox::indicator { width: 18px; height: 18px; border: 1px solid #d8d0c7;"
                                      " border-radius: 4px; background: white; }"
                                      "QCheckBox::indicator:checked { background: #b9501b; border-color: #b9501b;"
                                      " image: url(%1); }")
                           .arg(check_mark_path()));
    return box;
}

// One row of a card: the caption in its 116-pixel column, then the control.
void add_row(QVBoxLayout* body, const QString& text, QWidget* control, const QString& tip = {}) {
    auto* row = new QHBoxLayout;
    QLabel* label = caption(text, control);
    // The fixed width lines up the controls of all rows; the control takes the rest through its
    // stretch of 1.
    label->setFixedWidth(116);
    row->addWidget(label);
    row->addWidget(control, 1);
    if (!tip.isEmpty()) control->setToolTip(tip);
    body->addLayout(row);
}

void add_hint(QVBoxLayout* body, const QString& text) { body->addWidget(label(text)); }

// Selects the entry holding `value`; an unknown value leaves the list as it is, or picks the
// first entry when `fallback` is set.
void select_value(QComboBox* list, const Json& value, bool fallback = false) {
    // The search goes by stored data, not visible text. A value that is not a string counts as not
    // found.
    const int index = value.is_string() ? list->findData(json_text(value)) : -1;
    if (index >= 0) list->setCurrentIndex(index);
    else if (fallback) list->setCurrentIndex(0);
}

// The controls above the preview below 1000 pixels, beside it (38 : 62) from there on.
class ReadEditionContent : public ColumnsContent {
public:
    ReadEditionContent(QScrollArea* controls, QWidget* preview_card, QWidget* preview)
        : ColumnsContent(1000, controls, preview_card, 38, 62), controls_(controls), preview_(preview) {
        setObjectName(QStringLiteral("ReadEditionContent"));
    }

protected:
    // From band 1 on, equal minimum and maximum heights pin the controls at 590 pixels and they
    // scroll inside. In band 0 they may grow to show their whole content.
    void relayout(int band) override {
        ColumnsContent::relayout(band);
        if (band >= 1) {
            controls_->setMinimumHeight(590);
            controls_->setMaximumHeight(590);
            preview_->setMinimumHeight(330);
        } else {
            // Content asking for 1150 pixels gets a minimum of 1150, content asking for 500 gets
            // 700; 700 also serves when the scroll area has no widget.
            const int full = controls_->widget() ? controls_->widget()->sizeHint().height() : 700;
            controls_->setMinimumHeight(std::max(700, full));
            // Lifts the 590 cap that the other band set; without this it would outlast the change
            // of width.
            controls_->setMaximumHeight(QWIDGETSIZE_MAX);
            preview_->setMinimumHeight(540);
        }
    }

private:
    QScrollArea* controls_;
    QWidget* preview_;
};

}  // namespace

// Builds the cards, fills them from the saved section, and only then connects the signals, so
// filling cannot set off a style change. The dialog and the lambdas live in this call and the
// lambdas capture by reference, so nothing may keep them after it returns. The section is written
// from the controls by the last lambda handed to `run_capturing_step`.
void show_read_edition(shell::MainWindow& window, const Json& account) {
    WizardState& state = wizard_state(window);
    StepDialog dialog(&window, QStringLiteral("Design Your Evrelle Read Edition"),
                      QStringLiteral("Choose how structural elements such as chapter openings and scene breaks appear in "
                                     "Evrelle Read. These choices affect only the Read edition; they do not change your "
                                     "manuscript."));
    dialog.setObjectName(QStringLiteral("ReadEditionDesigner"));
    dress_step(dialog, QStringLiteral("Read Edition"), 400, QSize(1120, 850));
    dialog.subtitle_label()->setProperty("authorHelp", QVariant());
    dialog.subtitle_label()->setStyleSheet(QStringLiteral("font-size: 15px; color: #756452;"));
    // The margins and spacing are changed only if the dialog's layout is a vertical box; any other
    // kind is left alone.
    if (auto* layout = qobject_cast<QVBoxLayout*>(dialog.layout())) {
        layout->setContentsMargins(24, 22, 24, 20);
        layout->setSpacing(16);
    }

    // Has no parent yet; the scroll area takes ownership further down in `setWidget`.
    auto* controls = new QWidget;
    auto* controls_layout = new QVBoxLayout(controls);
    controls_layout->setContentsMargins(0, 0, 0, 0);

    auto [style_card, style_body] = card(QStringLiteral("Edition Style"),
                                         QStringLiteral("Choose a professional starting style and customize the details below."),
                                         QStringLiteral("book"), controls);
    QStringList theme_names;
    // The list takes its names straight from the table, so whatever is chosen here is a name
    // `theme_values` can find.
    for (const ReadEditionTheme& theme : _READ_EDITION_THEMES) theme_names << QString::fromUtf8(theme.name);
    QComboBox* theme = choice_list(theme_names, style_card);
    add_row(style_body, QStringLiteral("Starting style"), theme);
    // Stays empty until the saved edition id is known, because the choices depend on that id.
    // Unlike most lists here, its stored value is an id and not the visible text.
    auto* content = new QComboBox(style_card);
    content->setObjectName(QStringLiteral("ReadFormatContent"));
    content->setMinimumContentsLength(8);
    content->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    add_row(style_body, QStringLiteral("Book content"), content);
    add_hint(style_body, QStringLiteral("Styles are professional starting points. Customize the details below."));
    controls_layout->addWidget(style_card);

    auto [opening_card, opening_body] = card(QStringLiteral("Chapter Openings"),
                                             QStringLiteral("Control how chapter headings appear in Evrelle Read."),
                                             QStringLiteral("book"), controls);
    QComboBox* alignment = choice_list({QStringLiteral("Center"), QStringLiteral("Left")}, opening_card);
    add_row(opening_body, QStringLiteral("Alignment"), alignment);
    // A style's or draft's font can be shown only if its family is in this list; otherwise
    // `select_value` leaves the earlier choice standing.
    QComboBox* font = choice_list(fonts::BUNDLED_FONT_FAMILIES, opening_card);
    shell::preview_font_choices(*font);
    add_row(opening_body, QStringLiteral("Heading font"), font);
    QComboBox* number_style = choice_list(NUMBER_STYLES, opening_card);
    // The tip states the limit that matters to authors: headings without an explicit number are
    // not given one.
    add_row(opening_body, QStringLiteral("Chapter Number Style"), number_style,
            QStringLiteral("Restyles explicit chapter numbers already in your manuscript. Unnumbered headings keep their "
                           "original wording."));
    QCheckBox* show_number = switch_box(QStringLiteral("Show chapter number"), opening_card);
    QCheckBox* show_title = switch_box(QStringLiteral("Show chapter title"), opening_card);
    opening_body->addWidget(show_number);
    opening_body->addWidget(show_title);
    QComboBox* title_size =
        choice_list({QStringLiteral("Medium"), QStringLiteral("Large"), QStringLiteral("Extra Large")}, opening_card);
    add_row(opening_body, QStringLiteral("Title size"), title_size);
    QComboBox* spacing =
        choice_list({QStringLiteral("Compact"), QStringLiteral("Standard"), QStringLiteral("Spacious")}, opening_card);
    add_row(opening_body, QStringLiteral("Chapter opening space"), spacing,
            QStringLiteral("Controls space above the chapter heading, between the heading and ornament, and before the "
                           "first paragraph."));
    add_hint(opening_body, QStringLiteral("Compact, Standard and Spacious change the gaps around chapter headings and "
                                          "ornaments and before the opening paragraph."));
    // Text ornaments come first with their text as value, then the artwork with its id as value,
    // so both kinds are found and read back through the data.
    QComboBox* ornament = choice_list(publishing::TEXT_ORNAMENTS, opening_card);
    add_svg_ornaments(ornament);
    add_row(opening_body, QStringLiteral("Heading ornament"), ornament);
    QComboBox* first_paragraph = choice_list({NO_INDENT_AFTER_HEADING, INDENT_LIKE_BODY}, opening_card);
    first_paragraph->setObjectName(QStringLiteral("ChapterFirstParagraph"));
    add_row(opening_body, QStringLiteral("First paragraph of chapter"), first_paragraph);
    add_hint(opening_body, QStringLiteral("Body paragraphs are indented in the Read edition. Choose whether the first "
                                          "paragraph after a heading begins flush left or uses the same indent."));
    controls_layout->addWidget(opening_card);

    auto [scene_card, scene_body] = card(QStringLiteral("Scene Breaks"),
                                         QStringLiteral("Choose how scene breaks appear in Evrelle Read."),
                                         QStringLiteral("book"), controls);
    // The scene styles lead, and a text ornament is added only if it is not among them, so no text
    // is listed twice. "None" is not taken over from the ornaments; it appears only if the scene
    // styles hold it themselves.
    QStringList scene_entries = publishing::SCENE_STYLES;
    for (const QString& text : publishing::TEXT_ORNAMENTS)
        if (text != QLatin1String("None") && !publishing::SCENE_STYLES.contains(text)) scene_entries << text;
    QComboBox* scene_break = choice_list(scene_entries, scene_card);
    add_svg_ornaments(scene_break);
    add_row(scene_body, QStringLiteral("Appearance"), scene_break);
    // "No indent" is the exact text `theme_values` writes for scenes; the chapter list above uses
    // the longer "No indent after heading", and the two are not interchangeable.
    QComboBox* scene_first = choice_list({QStringLiteral("No indent"), INDENT_LIKE_BODY}, scene_card);
    scene_first->setObjectName(QStringLiteral("SceneFirstParagraph"));
    add_row(scene_body, QStringLiteral("First paragraph after scene break"), scene_first);
    add_hint(scene_body, QStringLiteral("Evrelle uses the manuscript's scene-break structure, so changing this appearance "
                                        "does not alter the original marker in Rudiz."));
    controls_layout->addWidget(scene_card);
    // The stretch takes up spare height, so the cards keep their own size and stay at the top.
    controls_layout->addStretch(1);

    auto* controls_scroll = new QScrollArea;
    controls_scroll->setFrameShape(QFrame::NoFrame);
    // The cards follow the width of the scroll area. This is needed because the horizontal bar is
    // switched off and anything wider would be out of reach.
    controls_scroll->setWidgetResizable(true);
    controls_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    controls_scroll->setWidget(controls);

    auto [preview_card, preview_body] = card(QStringLiteral("Live Reading Preview"),
                                             QStringLiteral("See how your choices look in Evrelle Read."),
                                             QStringLiteral("eye"));
    preview_body->addWidget(label(QStringLiteral("Reader controls such as body font size, line spacing, and light/dark "
                                                 "mode remain under the reader's control.")));
    QTextBrowser* preview = preview_browser(preview_card);
    preview->setObjectName(QStringLiteral("ReadEditionPreview"));
    // The stretch gives the preview the spare height of its card, while the notes around it keep
    // theirs.
    preview_body->addWidget(preview, 1);
    auto* info = new QFrame(preview_card);
    info->setObjectName(QStringLiteral("ReadEditionInfo"));
    auto* info_row = new QHBoxLayout(info);
    info_row->addWidget(icon_label(content_icon(QStringLiteral("info")), info), 0, Qt::AlignTop);
    auto* info_texts = new QVBoxLayout;
    QLabel* info_title = label(QStringLiteral("These settings affect only the Read edition."), QStringLiteral("AuthorHint"), info);
    info_title->setStyleSheet(QStringLiteral("font-weight: 600;"));
    info_texts->addWidget(info_title);
    info_texts->addWidget(label(QString::fromUtf8("Your manuscript in Rudiz is not changed. Reader controls such as font "
                                                  "size, line spacing, and light/dark mode remain under the reader’s "
                                                  "control."),
                                QStringLiteral("AuthorHint"), info));
    info_row->addLayout(info_texts, 1);
    preview_body->addWidget(info);

    // Receives both halves: the scroll area with the controls and the preview card. The preview
    // itself is passed as well because `relayout` changes its minimum height.
    auto* arranged = new ReadEditionContent(controls_scroll, preview_card, preview);
    arranged->arrange(ArrangedContent::FIRST_WIDTH);
    place_step_content(dialog, arranged);
    // Inside the hub too the designer's settings and preview take the whole height, never just
    // the top of the page.
    dialog.body()->setStretchFactor(arranged, 1);
    give_body_the_height(dialog.body());

    dialog.continue_button()->setText(QStringLiteral("Continue to Book Details"));
    dialog.continue_button()->setIcon(continue_icon());
    // Reversing the layout direction puts the icon after the text.
    dialog.continue_button()->setLayoutDirection(Qt::RightToLeft);
    dialog.continue_button()->setMinimumWidth(155);
    for (QPushButton* button : {dialog.back_button(), dialog.save_exit_button(), dialog.cancel_button()})
        button->setMinimumWidth(100);

    // Setting the controls.
    bool setting = false;
    // Fills every control except the style and content lists. While `setting` is true the change
    // handlers do not render, so the caller must call `refresh` itself once afterwards; without
    // the flag one style change could render the page for each control that moved.
    const auto set_controls = [&](const Json& values) {
        const Json defaults = read_edition_defaults();
        // A key missing from `values` takes its Classic default, so a partial set of settings
        // still puts a value to each control.
        const auto value = [&](const char* key) { return values.contains(key) ? values[key] : defaults[key]; };
        setting = true;
        select_value(font, value("font"));
        select_value(alignment, value("alignment"));
        select_value(number_style, value("numberStyle"));
        // Only a literal false clears the box; a null or a text in the draft counts as shown.
        show_number->setChecked(value("showNumber") != Json(false));
        show_title->setChecked(value("showTitle") != Json(false));
        select_value(title_size, value("titleSize"));
        select_value(spacing, value("spacing"));
        // These two lists fall back to their first entry on an unknown value, so an ornament that
        // no longer exists does not leave the previous style's ornament selected.
        select_value(ornament, value("ornament"), true);
        select_value(scene_break, value("sceneBreak"), true);
        // Two spellings mean flush left: "No indent" and "No indent after heading" both select the
        // latter. Any other text selects "Indent like body text". The next save then stores the
        // list's own wording.
        const QString first = json_text(value("firstParagraph"));
        first_paragraph->setCurrentText(first == QLatin1String("No indent") || first == NO_INDENT_AFTER_HEADING
                                            ? NO_INDENT_AFTER_HEADING
                                            : INDENT_LIKE_BODY);
        select_value(scene_first, value("sceneFirstParagraph"));
        setting = false;
    };
    // Both the preview and the saved section come from here, so the author sees the settings that
    // will be stored. Content, ornament and scene break are read by data because their labels can
    // differ from their values; the other lists store their visible text.
    const auto read_controls = [&] {
        return Json{{"theme", to_std(theme->currentText())},
                    {"formatEditionId", to_std(content->currentData().toString())},
                    {"font", to_std(font->currentText())},
                    {"alignment", to_std(alignment->currentText())},
                    {"numberStyle", to_std(number_style->currentText())},
                    {"showNumber", show_number->isChecked()},
                    {"showTitle", show_title->isChecked()},
                    {"titleSize", to_std(title_size->currentText())},
                    {"spacing", to_std(spacing->currentText())},
                    {"ornament", to_std(ornament->currentData().toString())},
                    {"sceneBreak", to_std(scene_break->currentData().toString())},
                    {"firstParagraph", to_std(first_paragraph->currentText())},
                    {"sceneFirstParagraph", to_std(scene_first->currentText())}};
    };
    // Takes the settings from the controls each time, so it must run after they are set, never
    // halfway through `set_controls`.
    const auto refresh = [&] {
        const PreviewPage page = read_edition_designer_preview(window, read_controls());
        show_page_progressively(preview, page.html, page.pictures);
    };

    // Opening: the saved style's row under the saved keys.
    const Json saved = json_member(state.sections, "readEdition", null_json());
    // Has a known style name and a value for each key of that style's row, even when nothing was
    // saved before.
    const Json initial = initial_read_edition(saved);
    const QString saved_edition = json_text(initial, "formatEditionId");
    // Without an active session the settings are an empty object, which leaves the current content
    // and, if a different id was saved, the unavailable entry.
    for (const ContentChoice& choice :
         book_content_choices(window.active_session() ? window.active_session()->project().settings : Json::object(),
                              saved_edition))
        content->addItem(choice.text, choice.value);
    // `findData` gives -1 when nothing matches; the lower bound turns that into the first entry,
    // the current content.
    content->setCurrentIndex(std::max(0, content->findData(saved_edition)));
    // Must come before the style list is connected below: its handler loads the bare style row and
    // would wipe out the author's saved adjustments.
    theme->setCurrentText(json_text(initial, "theme"));
    set_controls(initial);
    // No handler is connected yet, so the first page has to be rendered by hand.
    refresh();

    // Choosing a style overwrites all eleven settings of its row, including any the author
    // adjusted, but leaves the book content alone. The handlers below stay quiet meanwhile, so the
    // page is rendered once.
    QObject::connect(theme, &QComboBox::currentIndexChanged, &dialog, [&] {
        set_controls(theme_values(theme->currentText()));
        refresh();
    });
    // The style list is absent because it has its own handler above. `content` is included
    // although `set_controls` never changes it, since other content needs a new page.
    for (QComboBox* list : {content, alignment, font, number_style, title_size, spacing, ornament, first_paragraph,
                            scene_break, scene_first})
        QObject::connect(list, &QComboBox::currentIndexChanged, &dialog, [&] {
            if (!setting) refresh();
        });
    for (QCheckBox* box : {show_number, show_title})
        QObject::connect(box, &QCheckBox::toggled, &dialog, [&] {
            if (!setting) refresh();
        });

    // Leaving by Back, Save & Exit, Continue or a jump replaces the section by the thirteen keys,
    // so a free-sample boundary chosen in Preview must be confirmed again.
    run_capturing_step(dialog, window, account, QStringLiteral("read_edition"), QStringLiteral("rights"),
                       QStringLiteral("book_details"), [] { return false; },
                       [&] { state.sections["readEdition"] = read_controls(); });
}

}  // namespace evrelle::publish
