// The section editor's layout: its shell, the three tabs and the footer, each control named and
// sized as the window's look asks.
#include "format_workspace/ui/section_editor.h"
#include "format_workspace/ui/section_editor_parts.h"

#include "common/fonts/fonts.h"
#include "common/paths.h"
#include "format_workspace/ui/format_ui.h"
#include "format_workspace/ui/format_widgets.h"
#include "format_workspace/ui/review_host.h"
#include "publishing/book.h"
#include "publishing/edition_record.h"
#include "publishing/matter.h"
#include "publishing/print/print_layout.h"
#include "shell/prompts.h"
#include "theme/author_theme.h"
#include "theme/icons.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QEvent>
#include <QFormLayout>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <tuple>

namespace evrelle::format_workspace {

namespace theme = workspace::author_theme;
using publishing::matter::QUESTION_TYPES;

// Builds the whole dialog in three stages: every widget is made and preset from record_, then
// populate_types, load_content and type_changed fill in what depends on the chosen type, and only
// then are the signals connected. The tab builders create members such as content, table and
// confirm, so nothing may use those before the tabs exist.
void SectionEditor::build() {
    QVBoxLayout* body = dialog_.body;
    preview_timer = new QTimer(this);
    preview_timer->setSingleShot(true);
    // Calling start() on a running timer begins its wait again, so a burst of edits costs one
    // preview, 180 ms after the last of them. Edits at 0, 100 and 200 ms give a single update at
    // 380 ms.
    preview_timer->setInterval(180);
    connect(preview_timer, &QTimer::timeout, this, [this] { update_preview(); });
    const auto restart = [this] { preview_timer->start(); };

    // head_grid_ is left without cells here: the two labels and two combo boxes are created but
    // not added to it. Their arrangement depends on the width, which adapt_layout receives at the
    // end of this method.
    auto* head = new QWidget;
    head_grid_ = new QGridLayout(head);
    head_grid_->setContentsMargins(0, 8, 0, 0);
    head_grid_->setHorizontalSpacing(14);
    area_label_ = label(QStringLiteral("Book area"));
    type_label_ = label(QStringLiteral("Section type"));
    area = new QComboBox;
    area->setObjectName(QStringLiteral("BookArea"));
    area->addItem(QStringLiteral("Front matter"), QStringLiteral("front"));
    // A section being added can go only before or after the book's text, so the body is offered
    // just for a section that already exists.
    if (!adding) area->addItem(QStringLiteral("Book body"), QStringLiteral("body"));
    area->addItem(QStringLiteral("Back matter"), QStringLiteral("back"));
    QString region = json_text(record_, "region");
    // findData gives -1 for a region that is not in the list, including an empty one. Such a
    // record starts in the back matter; while adding, even a stored "body" does so, because that
    // item was left out above. The next line can therefore count on a valid index.
    if (area->findData(region) < 0) region = QStringLiteral("back");
    area->setCurrentIndex(area->findData(region));
    type = new QComboBox;
    type->setObjectName(QStringLiteral("SectionType"));
    body->addWidget(head);

    auto* form = new QFormLayout;
    heading = new QLineEdit(json_text(record_, "title"));
    heading->setObjectName(QStringLiteral("SectionHeading"));
    heading->setToolTip(QStringLiteral(
        "The heading readers see at the start of this section and in navigation. It is separate from the book title."));
    form->addRow(QStringLiteral("Section heading"), heading);
    form->addRow(muted(QStringLiteral("Section heading labels this section and its navigation entry, such as "
                                      "“Acknowledgments”. Title and half-title pages use your book title on the "
                                      "printed page.")));
    const Json& fields = json_member(record_, "fields", null_json());
    // The section's own ISBN comes first; when it is empty, the one in the book's frontFields is
    // shown instead.
    QString isbn_value = json_text(fields, "isbn");
    if (isbn_value.isEmpty()) isbn_value = json_text(json_member(host_.data(), "frontFields", null_json()), "isbn");
    isbn = new QLineEdit(isbn_value);
    isbn->setObjectName(QStringLiteral("CopyrightIsbn"));
    isbn->setAccessibleName(QStringLiteral("ISBN"));
    isbn->setPlaceholderText(QStringLiteral("Enter the ISBN for this edition (optional)"));
    isbn->setToolTip(QStringLiteral("Printed on this copyright page. Leave blank if this edition has no ISBN."));
    QString edition_value = json_text(fields, "edition");
    edition = new QLineEdit(edition_value.isEmpty() ? QStringLiteral("First Edition") : edition_value);
    edition->setObjectName(QStringLiteral("CopyrightEdition"));
    edition->setAccessibleName(QStringLiteral("Edition"));
    show_edition = new QCheckBox(QStringLiteral("Show edition on copyright page"));
    const Json& shown = json_member(fields, "showEdition", null_json());
    // Only a stored false clears the box. A missing value, or one that is no boolean, leaves the
    // edition shown.
    show_edition->setChecked(!shown.is_boolean() || shown.get<bool>());
    body->addLayout(form);
    // The ISBN and edition rows get a widget of their own instead of joining the form above, so
    // the group can be shown or hidden in one step.
    copyright_rows_ = new QWidget;
    auto* rows = new QFormLayout(copyright_rows_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->addRow(QStringLiteral("ISBN (optional)"), isbn);
    rows->addRow(QStringLiteral("Edition"), edition);
    rows->addRow(show_edition);
    rows->addRow(muted(QStringLiteral("Most books begin as a First Edition. Change this only when publishing a "
                                      "substantially revised edition.")));
    body->addWidget(copyright_rows_);
    explanation = muted(QString());
    body->addWidget(explanation);

    // The suggestion row, for a detected section the author has not reviewed.
    std::optional<publishing::Classification> suggested;
    // Anything but a stored true counts as not reviewed, a missing value included. The heading is
    // examined afresh, and the classification stored with the section serves only when that finds
    // nothing.
    if (section && section->suggested_classification && json_member(record_, "reviewed", null_json()) != Json(true)) {
        suggested = publishing::matter::detect(section->heading.text);
        if (!suggested) suggested = section->suggested_classification;
    }
    suggestion = new QWidget;
    auto* row = new QHBoxLayout(suggestion);
    row->setContentsMargins(0, 0, 0, 0);
    suggestion_text = label(QString());
    row->addWidget(suggestion_text, 1);
    if (suggested) {
        // For example, the stored "FrontMatterSection" is shown as "Front matter"; the two differ,
        // so the sentence says "front matter". A kind whose shown and stored names are equal keeps
        // its capitals.
        const QString kind = shown_kind(suggested->kind());
        // A readable name that is no proper title reads in lower case inside the sentence.
        const QString named = kind == suggested->kind() || kind == STANDARD ? kind : kind.toLower();
        // The wording follows the confidence: 0.89 gives "Possible …", while exactly 0.9 already
        // gives the firmer sentence. Question types then add their count and their own full stop,
        // and the other kinds get just the full stop.
        QString message = (section->detection_confidence < 0.9 ? QStringLiteral("Possible ")
                                                               : QStringLiteral("We found what appears to be ")) +
                          named;
        if (QUESTION_TYPES.contains(kind))
            message += QStringLiteral(" containing ") + QString::number(publishing::matter::question_count(*section)) +
                       QStringLiteral(" questions.");
        else message += QLatin1Char('.');
        suggestion_text->setText(message);
        const QString target = suggested->region();
        // The area has to change first: its signal refills the type list, and setCurrentText on a
        // list that can't be edited has no effect when the text is not among its items. A region
        // that is not offered falls back to the first area. kind and target are captured by value
        // because the click comes long after build has returned.
        format_as = button(QStringLiteral("Format as ") + named, [this, kind, target] {
            area->setCurrentIndex(std::max(0, area->findData(target)));
            type->setCurrentText(kind);
        }, row);
        // Only the type changes here, and the area stays as it is. The type's own signal then
        // brings the rest of the editor and the preview up to date.
        button(QStringLiteral("Keep as Standard Content"), [this] { type->setCurrentText(STANDARD); }, row);
        // Index 0 is the content tab, so this button depends on the order of the addTab calls
        // below. The buttons in this row may name tabs before it is created, since they read it
        // only when clicked.
        button(QStringLiteral("Review"), [this] { tabs->setCurrentIndex(0); }, row);
    } else {
        suggestion->hide();
    }
    body->addWidget(suggestion);

    // The tabs take all the spare height through their stretch of 1, while the rows above and the
    // footer keep their own.
    tabs = new QTabWidget;
    tabs->addTab(build_content_tab(), QStringLiteral("Preview content"));
    tabs->addTab(build_entries_tab(), QStringLiteral("Reference entries"));
    tabs->addTab(build_options_tab(), QStringLiteral("Presentation options"));
    body->addWidget(tabs, 1);
    body->addWidget(footer());

    // These three run before the connections below, so filling the editor neither sets
    // content_changed through textChanged nor starts the preview timer through the combo boxes.
    // The type list must be filled first, as the last call works from the chosen type.
    populate_types();
    load_content();
    type_changed();
    // A new area brings another set of types. type_changed is called directly, so the update does
    // not rest on the type list sending a signal of its own while it is refilled.
    connect(area, &QComboBox::currentIndexChanged, this, [this, restart] {
        populate_types();
        type_changed();
        restart();
    });
    connect(type, &QComboBox::currentIndexChanged, this, [this, restart] {
        type_changed();
        restart();
    });
    // textChanged does not tell typing from text set by code. From here on, code that replaces the
    // content without counting as an author's edit has to block the signal or reset the flag
    // afterwards.
    connect(content, &QTextEdit::textChanged, this, [this, restart] {
        content_changed = true;
        restart();
    });
    // The format at the cursor also changes when the cursor merely moves, for instance from plain
    // into bold text, so the Bold and Italic buttons need this signal besides their own clicks.
    connect(content, &QTextEdit::currentCharFormatChanged, this, [this] { sync_emphasis(); });
    for (QLineEdit* edit : {heading, isbn, edition}) connect(edit, &QLineEdit::textChanged, this, restart);
    connect(show_edition, &QCheckBox::toggled, this, restart);
    connect(table, &QTableWidget::cellChanged, this, restart);
    connect(confirm, &QCheckBox::toggled, this, restart);

    // The dialog keeps this callback for later widths, and the direct call arranges the controls
    // for the present one. The first preview is drawn at once instead of waiting for the timer.
    dialog_.responsive_layout = [this](int width) { adapt_layout(width); };
    adapt_layout(dialog_.width());
    update_preview();
}

// Creates the example text, the tool row, and a splitter with the editor on the left and the page
// preview on the right. It sets up content, canvas and the paging controls but leaves them
// unfilled, since build loads the text after all tabs exist.
QWidget* SectionEditor::build_content_tab() {
    auto* tab = new QWidget;
    auto* column = new QVBoxLayout(tab);
    example = label(QString());
    example->setObjectName(QStringLiteral("SectionExample"));
    example->setTextInteractionFlags(Qt::TextSelectableByMouse);
    example->hide();
    column->addWidget(example);

    auto* tools = new QHBoxLayout;
    QPushButton* image = button(QStringLiteral("Add Image…"), [this] { add_image(); }, tools);
    image->setToolTip(QStringLiteral(
        "Insert a map, title-page illustration, author photo, or other section artwork at the cursor."));
    image->setIcon(dialog_.style()->standardIcon(QStyle::SP_FileDialogContentsView));
    template_button = button(QStringLiteral("Use Template"), [this] { use_template(); }, tools);
    template_button->setIcon(workspace::icon(QStringLiteral("new"), QLatin1String(theme::MUTED)));
    auto* line = new QFrame;
    line->setFrameShape(QFrame::VLine);
    tools->addWidget(line);
    bold = button(QStringLiteral("Bold"), [this] { apply_emphasis(true); }, tools);
    italic = button(QStringLiteral("Italic"), [this] { apply_emphasis(false); }, tools);
    // Push buttons in a QDialog are auto-default unless told otherwise, so Enter in another field
    // could toggle the emphasis. The object names come from the captions, "SectionBold" and
    // "SectionItalic", so a changed caption changes the name that style rules and lookups see.
    for (QPushButton* each : {bold, italic}) {
        each->setCheckable(true);
        each->setAutoDefault(false);
        each->setDefault(false);
        each->setObjectName(QStringLiteral("Section") + each->text());
    }
    QFont bold_face = bold->font();
    bold_face.setBold(true);
    bold->setFont(bold_face);
    QFont italic_face = italic->font();
    italic_face.setItalic(true);
    italic->setFont(italic_face);
    tools->addStretch();
    // The example appears only while the button is checked and there is text to show, so a type
    // without an example leaves no empty gap. The lambda reads show_example when clicked, by which
    // time the member has been assigned.
    show_example = button(QStringLiteral("Show example"), [this] { example->setVisible(show_example->isChecked() && !example->text().isEmpty()); }, tools);
    show_example->setCheckable(true);
    show_example->setProperty("secondary", true);
    column->addLayout(tools);

    auto* split = new QSplitter(Qt::Horizontal);
    split->setObjectName(QStringLiteral("SectionEditorSplit"));
    // Neither the editor nor the preview can be dragged down to nothing.
    split->setChildrenCollapsible(false);
    auto* left = new QWidget;
    auto* left_column = new QVBoxLayout(left);
    left_column->setContentsMargins(0, 0, 0, 0);
    left_column->addWidget(muted(QStringLiteral("CONTENT")));
    content = new SectionContentEditor;
    content->setObjectName(QStringLiteral("SectionContentEditor"));
    content->setMinimumHeight(90);
    content->document()->setDocumentMargin(8);
    const Json& setup = json_member(host_.data(), "setup", null_json());
    // Only a catalogue family reaches the style rule below.
    const QString family = fonts::supported_font(json_text(setup, "font"));
    // A setup without a numeric size gets 12. The style rule below takes precedence over this
    // font, so the text on screen stays at 18 pixels whether the book is set in 10 or 14 points.
    content->setFont(publishing::font_for(family, json_number(json_member(setup, "size", null_json())).value_or(12)));
    // The dialog's style sheet would give the editor the interface face; its own rule keeps the book's.
    content->setStyleSheet(QStringLiteral("QTextEdit { font-family: \"%1\"; font-size: 18px; }").arg(family));
    content->setToolTip(QStringLiteral(
        "Editable edition draft. Save applies these changes to formatting; the manuscript remains intact."));
    left_column->addWidget(content, 1);
    split->addWidget(left);

    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("SectionPreviewPanel"));
    // Lets this plain widget paint the background that a style sheet gives it.
    panel->setAttribute(Qt::WA_StyledBackground);
    auto* right = new QVBoxLayout(panel);
    auto* caption = new QHBoxLayout;
    caption->addWidget(label(QStringLiteral("Live page preview")), 1);
    preview_hint = muted(QStringLiteral("Edits apply to this edition on Save"));
    caption->addWidget(preview_hint);
    right->addLayout(caption);
    preview_scroll = new QScrollArea;
    preview_scroll->setObjectName(QStringLiteral("SectionPreviewScroll"));
    preview_scroll->setMinimumSize(140, 80);
    // With both bars off, a page larger than the viewport would be cut off with no way to scroll
    // by bar, so the canvas has to be sized to fit.
    preview_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    preview_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    preview_scroll->setAlignment(Qt::AlignCenter);
    canvas = new PageCanvas;
    canvas->setObjectName(QStringLiteral("SectionLivePreview"));
    canvas->zoom = 0.55;
    auto* shadow = new QGraphicsDropShadowEffect(canvas);
    shadow->setBlurRadius(22);
    shadow->setOffset(0, 5);
    shadow->setColor(QColor(72, 50, 30, 45));
    canvas->setGraphicsEffect(shadow);
    preview_scroll->setWidget(canvas);
    // The filter sits on the viewport because its size, and not that of the scroll area with its
    // frame, is the room the page really has.
    preview_scroll->viewport()->installEventFilter(this);
    right->addWidget(preview_scroll, 1);
    auto* turning = new QHBoxLayout;
    previous = button(QStringLiteral("‹  Previous"), [this] { turn_preview(-1); }, turning);
    previous->setObjectName(QStringLiteral("SectionPreviousPage"));
    page_count = label(QString());
    page_count->setObjectName(QStringLiteral("SectionPageCount"));
    page_count->setAlignment(Qt::AlignCenter);
    turning->addWidget(page_count, 1);
    next = button(QStringLiteral("Next  ›"), [this] { turn_preview(1); }, turning);
    next->setObjectName(QStringLiteral("SectionNextPage"));
    right->addLayout(turning);
    split->addWidget(panel);
    // QSplitter weighs the stretch factors by the starting sizes, so equal factors keep the panes
    // near 560 to 520 as the dialog widens, until the author drags the handle. At 1620 pixels that
    // is about 840 and 780.
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
    split->setSizes({560, 520});
    column->addWidget(split, 1);

    // The button needs a place in the manuscript to go to, so it is left out when there is no
    // section or its heading has no source.
    if (section && section->heading.source)
        button(QStringLiteral("Edit this section in Manuscript"), [this] { edit_in_manuscript(); }, column);
    return tab;
}

// Builds the table of reference entries and keeps the list it was filled from in opened_entries_.
// build connects cellChanged only after this returns, so filling the rows does not ask for a
// preview.
QWidget* SectionEditor::build_entries_tab() {
    auto* tab = new QWidget;
    auto* column = new QVBoxLayout(tab);
    table = new QTableWidget(0, 5);
    table->setHorizontalHeaderLabels({QStringLiteral("Term / Name"), QStringLiteral("Definition / Description / Pronunciation"),
                                      QStringLiteral("Role"), QStringLiteral("Type"), QStringLiteral("Note")});
    table->setColumnWidth(1, 290);
    // One delegate serves both long-text columns. A view does not take ownership of its delegates,
    // so the table is made its parent to have it deleted along with it.
    auto* delegate = new MultilineEntryDelegate(table);
    table->setItemDelegateForColumn(1, delegate);
    table->setItemDelegateForColumn(4, delegate);
    const Json& saved = json_member(record_, "entries", null_json());
    // A saved array wins even when it is empty, so an author who removed every entry does not get
    // the detected ones back. Entries are drawn from the section only when none were ever saved.
    if (saved.is_array()) opened_entries_ = saved;
    else if (section) opened_entries_ = publishing::matter::entries_for(*section);
    // With neither saved entries nor a section, the member becomes an empty array, so later
    // readers can treat it as a list without checking.
    if (!opened_entries_.is_array()) opened_entries_ = Json::array();
    for (const Json& entry : opened_entries_) {
        const int row = table->rowCount();
        table->insertRow(row);
        // Column n shows the value under ENTRY_KEYS[n]. The keys, the header captions and the
        // count of five have to change together, or values land under the wrong heading.
        for (int column_index = 0; column_index < 5; ++column_index)
            table->setItem(row, column_index, new QTableWidgetItem(json_text(entry, ENTRY_KEYS[column_index])));
    }
    column->addWidget(table, 1);
    auto* actions = new QHBoxLayout;
    // insertRow creates no items, so the cells of a new row stay null until something is entered.
    // Code that reads the table must allow for item() returning null.
    add_entry = button(QStringLiteral("+ Add Entry"), [this] { table->insertRow(table->rowCount()); }, actions);
    button(QStringLiteral("Remove selected entry"), [this] {
        // currentRow is -1 when no cell is current, and then nothing is removed.
        if (table->currentRow() >= 0) table->removeRow(table->currentRow());
    }, actions);
    actions->addStretch();
    column->addLayout(actions);
    confirm = new QCheckBox(QStringLiteral("Use these reviewed entries instead of source paragraphs in this edition"));
    // Replacing source paragraphs needs a clear yes: only a stored true checks this box, and a
    // missing value leaves it off.
    confirm->setChecked(json_member(record_, "entriesConfirmed", null_json()) == Json(true));
    column->addWidget(confirm);
    return tab;
}

// Each control is preset from the stored options before its signal is connected, so opening the
// dialog starts no timer. It is then filed in option_controls under the same key it was read from;
// a new option needs that one key in both places.
QWidget* SectionEditor::build_options_tab() {
    auto* tab = new QWidget;
    auto* form = new QFormLayout(tab);
    const Json& stored = json_member(record_, "options", null_json());
    const auto restart = [this] { preview_timer->start(); };
    auto* style = new QComboBox;
    const std::pair<const char*, const char*> styles[] = {{"original", "Keep original numbering / bullets"},
                                                          {"number", "Numbered Questions"},
                                                          {"bullet", "Bulleted Questions"},
                                                          {"clean", "Clean Discussion List"},
                                                          {"spacious", "Spacious Discussion Layout"}};
    for (const auto& [value, caption] : styles) style->addItem(QString::fromUtf8(caption), QLatin1String(value));
    // A missing style counts as "original". A stored value that is not in the list makes findData
    // return -1, which max turns into 0, the same first item.
    style->setCurrentIndex(std::max(0, style->findData(json_text(stored, "questionStyle", QStringLiteral("original")))));
    connect(style, &QComboBox::currentIndexChanged, this, restart);
    form->addRow(QStringLiteral("Question presentation"), style);
    option_controls[QStringLiteral("questionStyle")] = style;
    for (const auto& [key, caption] : {std::pair{"intro", "Optional introduction"},
                                       std::pair{"activityPrompts", "Optional activity / Think About It text"}}) {
        auto* box = new QPlainTextEdit(json_text(stored, key));
        box->setMaximumHeight(65);
        connect(box, &QPlainTextEdit::textChanged, this, restart);
        form->addRow(QString::fromUtf8(caption), box);
        option_controls[QLatin1String(key)] = box;
    }
    for (const auto& [key, caption, fallback] : {std::tuple{"spacing", "Extra spacing (lines)", 1.0},
                                                 std::tuple{"answerLines", "Answer lines per question", 0.0}}) {
        auto* spin = new QSpinBox;
        spin->setRange(0, 8);
        const Json& value = json_member(stored, key, null_json());
        // Fractions round to the nearest whole number and halves to the even one, so 1.5 and 2.5
        // both give 2. The spin box then holds the result within 0 to 8: a stored 12 shows as 8.
        spin->setValue(int(std::nearbyint(value.is_number() ? value.get<double>() : fallback)));
        connect(spin, &QSpinBox::valueChanged, this, restart);
        form->addRow(QString::fromUtf8(caption), spin);
        option_controls[QLatin1String(key)] = spin;
    }
    for (const auto& [key, caption, fallback] :
         {std::tuple{"alphabetize", "Alphabetize reviewed reference entries", false},
          std::tuple{"boldTerms", "Bold reference terms", true},
          std::tuple{"hangingIndent", "Hanging indent for reference definitions", false},
          std::tuple{"definitionBeneath", "Put definition beneath term", false}}) {
        auto* check = new QCheckBox(QString::fromUtf8(caption));
        const Json& value = json_member(stored, key, null_json());
        // Each option has its own default for a missing or non-boolean value; only the bold terms
        // start switched on.
        check->setChecked(value.is_boolean() ? value.get<bool>() : fallback);
        connect(check, &QCheckBox::toggled, this, restart);
        form->addRow(check);
        option_controls[QLatin1String(key)] = check;
    }
    return tab;
}

// Builds the card at the foot of the dialog: the four output checkboxes and the Save and Cancel
// pair. checks_ and buttons_ are made but given no cell in footer_grid_ here, and neither are the
// checkboxes in their own grid, as with the controls at the head of the dialog.
QWidget* SectionEditor::footer() {
    auto* card = new FormatCard;
    card->body->setContentsMargins(12, 8, 12, 8);
    auto* holder = new QWidget;
    footer_grid_ = new QGridLayout(holder);
    footer_grid_->setContentsMargins(0, 0, 0, 0);
    checks_ = new QWidget;
    auto* checks = new QGridLayout(checks_);
    checks->setContentsMargins(0, 0, 0, 0);
    checks->setHorizontalSpacing(18);
    // The first name of each pair is part of stored data: "Epub" gives the object name
    // "SectionIncludeEpub", the record key "includeEpub" and the key in include. The second is
    // only the caption and can be reworded freely.
    for (const auto& [name, caption] : {std::pair{"Print", "print"}, std::pair{"Epub", "EPUB"}, std::pair{"Read", "read"},
                                        std::pair{"Navigation", "navigation"}}) {
        auto* box = new QCheckBox(QStringLiteral("Include in ") + QLatin1String(caption));
        box->setObjectName(QStringLiteral("SectionInclude") + QLatin1String(name));
        const Json& value = json_member(record_, to_std(QStringLiteral("include") + QLatin1String(name)), null_json());
        // A section belongs to every output unless the record holds false, so a new record starts
        // with all four checked.
        box->setChecked(!value.is_boolean() || value.get<bool>());
        include[QLatin1String(name)] = box;
    }
    buttons_ = new QWidget;
    buttons_->setObjectName(QStringLiteral("SectionSaveCancel"));
    auto* row = new QHBoxLayout(buttons_);
    row->setContentsMargins(0, 0, 0, 0);
    // Running right to left puts the first button added, Save, at the right edge with Cancel to
    // its left; the stretch added last takes up the room on the far left.
    row->setDirection(QBoxLayout::RightToLeft);
    // save() runs before accept() ends the dialog, so a caller that sees the accepted result knows
    // it has already run. Cancel only rejects and never calls it.
    save_button = button(QStringLiteral("Save"), [this] {
        save();
        dialog_.accept();
    }, row);
    save_button->setProperty("primary", true);
    cancel_button = button(QStringLiteral("Cancel"), [this] { dialog_.reject(); }, row);
    for (QPushButton* each : {save_button, cancel_button}) each->setMinimumWidth(86);
    row->addStretch();
    card->body->addWidget(holder);
    return card;
}

}  // namespace evrelle::format_workspace
