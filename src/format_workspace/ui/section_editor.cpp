/*
 * Drives a modal editor for one JSON section record: starter texts chosen by section type, a
 * themed dialog frame, and a controller that turns widget state into a draft and a page preview.
 * edit_section_record makes the dialog, hangs the controller on it as a child and runs it. A
 * change of type passes through type_changed, which refreshes heading, text, tabs and labels; text
 * the author has edited is told apart by comparing it with last_heading_ and last_content_. The
 * preview lays the widgets' values over a copy of the record, typesets that alone and keeps the
 * layout in rendering_, which the canvas reads through a raw pointer, so the two must change
 * together.
 */
#include "format_workspace/ui/section_editor.h"
#include "format_workspace/ui/section_editor_parts.h"

#include "author_hub/hub/author_hub.h"
#include "author_hub/hub/hub_window.h"
#include "author_hub/preferences.h"
#include "common/error.h"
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

namespace evrelle::format_workspace {

namespace theme = workspace::author_theme;
using publishing::matter::ENTRY_TYPES;
using publishing::matter::QUESTION_TYPES;
using publishing::matter::REFERENCE_TYPES;

// Keys are compared exactly with the type label on screen. An empty QString stands for a blank
// line once the lines are joined. Bracketed words are plain text for the author to replace, apart
// from "[Author name]", which section_template fills in when the setup has an author.
const std::vector<std::pair<const char*, QStringList>> SECTION_EXAMPLES = {
    {"Copyright",
     {QStringLiteral("© [Year] [Copyright holder]"), QStringLiteral("All rights reserved."), QString(),
      QStringLiteral("[Publisher or imprint]"), QStringLiteral("[Edition statement, e.g. First edition]"),
      QStringLiteral("ISBN: [Your assigned ISBN, if applicable]"), QStringLiteral("Cover design: [Name, if applicable]"),
      QString(), QStringLiteral("Replace bracketed details with your own information; omit lines that do not apply.")}},
    {"Dedication", {QStringLiteral("For [Name], who always believed in this story.")}},
    {"Epigraph", {QStringLiteral("“[Your chosen quotation]”"), QStringLiteral("— [Author / source]")}},
    {"Title Page", {QStringLiteral("[Book title]"), QStringLiteral("[Subtitle, if any]"), QStringLiteral("[Author name]")}},
    {"Half Title", {QStringLiteral("[Book title]")}},
    {"Acknowledgments", {QStringLiteral("My thanks to [Name] for [contribution], and to my readers for their support.")}},
    {"About the Author", {QStringLiteral("[Author name] writes [genre]. Learn more at [website].")}},
    {"Also by the Author", {QStringLiteral("[Series name]"), QStringLiteral("[Book title] — [Optional subtitle]")}},
    {"Content Advisory", {QStringLiteral("This book includes [topics readers may wish to know about].")}},
    {"Sneak Peek",
     {QStringLiteral("An excerpt from [Next book title]"), QString(), QStringLiteral("Chapter One"),
      QStringLiteral("[Opening passage]")}},
};

const QString STANDARD = QStringLiteral("Standard Content");
// Kinds other than these two pass through unchanged, so a kind the program doesn't know keeps its
// own wording. "FrontMatterSection" is shown as "Front matter", and stored_kind turns that back.
QString shown_kind(const QString& stored) {
    if (stored == QLatin1String("StandardContent")) return STANDARD;
    return stored == QLatin1String("FrontMatterSection") ? QStringLiteral("Front matter") : stored;
}

QString stored_kind(const QString& shown) {
    if (shown == STANDARD) return QStringLiteral("StandardContent");
    return shown == QLatin1String("Front matter") ? QStringLiteral("FrontMatterSection") : shown;
}
// The order is the table's column order: entries() stores column n under key n, and the header
// labels in type_changed follow the same sequence. For "Also by the Author" the keys stay the same
// while their meaning shifts: "term" holds a book title, "definition" a subtitle and "role" a
// series.
const char* const ENTRY_KEYS[5] = {"term", "definition", "role", "type", "note"};

QLabel* muted(const QString& value) {
    QLabel* made = label(value);
    // The stylesheet selects on this dynamic property. It has to be set before the label is first
    // styled, because Qt does not restyle a widget when a dynamic property changes later.
    made->setProperty("sectionMuted", true);
    return made;
}

namespace {

QString example_text(const QString& kind) {
    for (const auto& [type, lines] : SECTION_EXAMPLES)
        if (kind == QLatin1String(type)) return lines.join(QLatin1Char('\n'));
    // A type without an entry gives an empty string, which callers read as having no example to
    // offer.
    return {};
}

QString shown_example(const QString& kind) {
    // The group tests run before the table lookup, so a type that is in a group gets the group's
    // example even if SECTION_EXAMPLES also has an entry for it.
    if (QUESTION_TYPES.contains(kind))
        return QStringLiteral("1. What motivates the main character’s decision?\n2. Which moment changed your view of "
                              "the story, and why?");
    if (REFERENCE_TYPES.contains(kind))
        return QStringLiteral("[Term / name] — [Definition, pronunciation, or description]\nExample: Elena Varga — "
                              "a cartographer who maps the drowned city.");
    return example_text(kind);
}

QString explanation_for(const QString& kind) {
    if (QUESTION_TYPES.contains(kind))
        return QStringLiteral("Discussion questions for readers, classrooms, or reading groups. Your question wording "
                              "stays intact.");
    if (REFERENCE_TYPES.contains(kind))
        return QStringLiteral("Terms, names, or concepts with definitions. Review detected entries before using "
                              "structured formatting; alphabetizing is optional.");
    if (kind == QLatin1String("Also by the Author"))
        return QStringLiteral("Your other books, optionally grouped by series. Titles and subtitles are supplied by you.");
    if (kind == QLatin1String("Sneak Peek"))
        return QStringLiteral("An excerpt from another book. Its headings remain separate from the main book’s "
                              "chapters and completion count.");
    // This general text catches the remaining types, custom ones included, so the explanation
    // label is not left blank.
    return QStringLiteral("A reader-facing section with its own heading. You choose its book area, presentation, and "
                          "navigation inclusion.");
}

// Covers the types of every area together. populate_types relies on this to tell an author's
// custom kind from a listed one that merely belongs elsewhere: "Epilogue" is known, so it isn't
// added to an area that does not offer it.
bool known_type(const QString& kind) {
    static const QStringList OTHERS = {QStringLiteral("Chapter"), QStringLiteral("Prologue"), QStringLiteral("Epilogue"),
                                       QStringLiteral("Afterword"), STANDARD};
    return publishing::matter::FRONT_TYPES.contains(kind) || publishing::matter::BACK_TYPES.contains(kind) ||
           OTHERS.contains(kind);
}

// Used when the chosen area doesn't offer the current type. Any value other than "front" or "body"
// counts as back matter, the same rule as in area_types.
QString fallback_type(const QString& area) {
    if (area == QLatin1String("front")) return QStringLiteral("Custom Front Matter");
    if (area == QLatin1String("body")) return QStringLiteral("Chapter");
    return QStringLiteral("Custom Back Matter");
}

QString shell_style() {
    const QString background = QLatin1String(theme::BACKGROUND), muted_colour = QLatin1String(theme::MUTED),
                  accent = QLatin1String(theme::ACCENT), border = QLatin1String(theme::BORDER);
    const QString check = asset_path(QStringLiteral("../publishing/resources/ui/publish-check.svg"));
    // The placeholders are filled in a single pass in the order background, muted text, accent,
    // border and tick image, so a percent sign inside the image path is not taken for another
    // placeholder. Selectors match the object names set on the widgets; renaming a widget silently
    // drops its rule.
    return QStringLiteral(
               "QDialog#SectionEditorDialog { background: %1; }"
               "QLabel[sectionMuted=\"true\"] { color: %2; font-size: 12px; }"
               "QLabel#SectionEditorBrand { font-family: Georgia; font-size: 26px; font-weight: 400; }"
               "QLabel#SectionEditorTagline { color: %2; font-family: Georgia; font-style: italic; font-size: 14px; "
               "padding-left: 18px; }"
               "QLabel#SectionEditorEyebrow { color: %2; font-size: 10px; font-weight: 600; letter-spacing: 1px; }"
               "QLabel#SectionEditorTitle { font-family: Georgia; font-size: 32px; font-weight: 400; }"
               "QDialog#SectionEditorDialog QTabBar::tab { background: transparent; padding: 8px 18px; "
               "border-bottom: 2px solid transparent; }"
               "QDialog#SectionEditorDialog QTabBar::tab:selected { color: %3; border-bottom: 2px solid %3; "
               "font-weight: 600; }"
               "QDialog#SectionEditorDialog QPushButton { padding: 6px 12px; min-height: 20px; font-size: 13px; }"
               "QDialog#SectionEditorDialog QPushButton[secondary=\"true\"] { background: transparent; color: %2; }"
               "QDialog#SectionEditorDialog QPushButton:checked { background: #fbefe3; border: 1px solid %3; }"
               "QDialog#SectionEditorDialog QLineEdit, QDialog#SectionEditorDialog QComboBox { min-width: 0; "
               "min-height: 22px; padding: 6px 10px; }"
               "QTextEdit#SectionContentEditor { background: #fffefd; padding: 14px; border: 1px solid %4; "
               "border-radius: 8px; }"
               "QWidget#SectionPreviewPanel { background: #f8f3ed; border: 1px solid %4; border-radius: 10px; }"
               "QSplitter#SectionEditorSplit::handle { background: %4; width: 1px; }"
               "QScrollArea#SectionPreviewScroll { border: none; background: transparent; }"
               "QDialog#SectionEditorDialog QCheckBox::indicator { width: 19px; height: 19px; border: 1px solid %4; "
               "border-radius: 4px; background: #fffdfa; }"
               "QDialog#SectionEditorDialog QCheckBox::indicator:checked { background: %3; border: 1px solid %3; "
               "image: url(%5); }"
               "QDialog#SectionEditorDialog QCheckBox::indicator:hover { border: 1px solid %3; }"
               "QLabel#SectionExample { background: #fbefe3; color: %2; padding: 10px; border-radius: 8px; "
               "font-size: 12px; }")
        .arg(background, muted_colour, accent, border, check);
}

// The signed-in account as the hub holds it, else as the window's profile remembers it.
Json signed_in_account(shell::MainWindow& window) {
    if (const author_hub::WindowBridge* held = author_hub::bridge(window)) {
        if (held->hub) {
            const Json summary = held->hub->account();
            // An empty account object from the hub counts as no account, so the lookup goes on to
            // the profile. Whichever source answers, the result is an object, and callers needn't
            // test for null.
            if (summary.is_object() && !summary.empty()) return summary;
        }
        if (held->profile) {
            const Json& own = json_member(*held->profile, "account", null_json());
            if (own.is_object()) return own;
        }
    }
    return Json::object();
}

}  // namespace

QString saved_author_bio(shell::MainWindow& window) {
    const Json& bio = json_member(author_hub::preferences::author_profile(signed_in_account(window)), "bio", null_json());
    return bio.is_string() ? json_text(bio).trimmed() : QString();
}

QString account_author_name(shell::MainWindow& window) {
    return author_hub::preferences::dashboard_name(signed_in_account(window), Json::array());
}

QString section_template(const QString& kind, const Json& setup, const QString& author_bio) {
    const QString title = publishing::book_title(setup, true);
    const QString author = json_text(setup, "author").trimmed();
    // A saved bio takes the place of the example. If it is blank, control falls through to the
    // last step, where author "Ana Bell" turns the example into "Ana Bell writes [genre]. Learn
    // more at [website]."
    if (kind == QLatin1String("About the Author") && !author_bio.trimmed().isEmpty()) return author_bio.trimmed();
    if (kind == QLatin1String("Title Page")) {
        QStringList parts;
        // Blank parts are skipped before joining, so a missing subtitle leaves no gap: title
        // "Tides" and author "Ana Bell" give two paragraphs with one empty line between them.
        for (const QString& part : {title, json_text(setup, "subtitle").trimmed(), author})
            if (!part.isEmpty()) parts << part;
        return parts.join(QStringLiteral("\n\n"));
    }
    if (kind == QLatin1String("Half Title")) return title;
    if (kind == QLatin1String("Copyright")) {
        return QStringList{
            QStringLiteral("© ") + QString::number(QDate::currentDate().year()) + QLatin1Char(' ') +
                (author.isEmpty() ? QStringLiteral("[Copyright holder]") : author),
            QStringLiteral("All rights reserved."),
            QStringLiteral("No part of this publication may be reproduced, stored in a retrieval system, or transmitted "
                           "in any form or by any means without prior written permission from the copyright holder, "
                           "except for brief quotations in reviews and other uses permitted by applicable law."),
            QStringLiteral("This is a work of fiction. Names, characters, places, and incidents are products of the "
                           "author’s imagination or are used fictitiously. Any resemblance to actual persons, living "
                           "or dead, or actual events is coincidental."),
            QStringLiteral("First Edition"), QStringLiteral("Formatted with Evrelle")}
            .join(QStringLiteral("\n\n"));
    }
    // Types with neither a rule above nor an example end up with an empty string; type_changed
    // then disables the template button.
    QString example = example_text(kind);
    if (!author.isEmpty()) example.replace(QStringLiteral("[Author name]"), author);
    return example;
}

QStringList area_types(const QString& area, bool adding) {
    QStringList types{STANDARD};
    if (area == QLatin1String("front")) types += publishing::matter::FRONT_TYPES;
    else if (area == QLatin1String("body")) types << QStringLiteral("Chapter") << QStringLiteral("Prologue") << QStringLiteral("Epilogue");
    else types += publishing::matter::BACK_TYPES + QStringList{QStringLiteral("Afterword")};
    // The filter runs over the finished list, whatever the area. For the body, "Standard Content",
    // "Chapter", "Prologue" and "Epilogue" shrink to "Chapter" alone, while an existing section
    // keeps all four.
    if (adding) types.removeIf([](const QString& type) {
        return type == STANDARD || type == QLatin1String("Prologue") || type == QLatin1String("Epilogue");
    });
    return types;
}

// ---- the dialog shell ----

SectionEditorDialog::SectionEditorDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("SectionEditorDialog"));
    setWindowTitle(QStringLiteral("Edit book section"));
    const QIcon brand(asset_path(QStringLiteral("branding/evrelle.ico")));
    setWindowIcon(brand);
    auto* outer = new QVBoxLayout(this);
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* logo = new QLabel;
    logo->setFixedSize(40, 40);
    logo->setAlignment(Qt::AlignCenter);
    logo->setPixmap(brand.pixmap(38, 38));
    header->addWidget(logo);
    auto* name = new QLabel(QStringLiteral("Evrelle <span style=\"color:%1\">Format</span>").arg(QLatin1String(theme::ACCENT)));
    name->setTextFormat(Qt::RichText);
    name->setObjectName(QStringLiteral("SectionEditorBrand"));
    header->addWidget(name);
    tagline = label(QStringLiteral("Beautiful books. Your way."));
    tagline->setWordWrap(false);
    tagline->setObjectName(QStringLiteral("SectionEditorTagline"));
    header->addWidget(tagline);
    header->addStretch();
    auto* book = new QLabel;
    book->setPixmap(workspace::icon(QStringLiteral("book"), QLatin1String(theme::BORDER)).pixmap(38, 38));
    header->addWidget(book);
    outer->addLayout(header);

    auto* card = new FormatCard;
    card->setObjectName(QStringLiteral("SectionEditorCard"));
    // Exposes the card's inner layout, so content added through body lands inside the card, below
    // the title and the introductory line.
    body = card->body;
    auto* eyebrow = label(QStringLiteral("EDIT BOOK SECTION"));
    eyebrow->setObjectName(QStringLiteral("SectionEditorEyebrow"));
    body->addWidget(eyebrow);
    auto* title = label(QStringLiteral("Edit book section"));
    title->setObjectName(QStringLiteral("SectionEditorTitle"));
    body->addWidget(title);
    body->addWidget(muted(QStringLiteral(
        "Define this section’s heading and content. It will appear in your book as a separate, navigable section.")));
    outer->addWidget(card, 1);

    // The theme goes on first because the shell rules are appended to the stylesheet already in
    // place. Setting shell_style() by itself would discard the theme's rules, and for equally
    // specific selectors the later rule wins.
    theme::apply_workflow_theme(this);
    outer->setContentsMargins(18, 12, 18, 18);
    outer->setSpacing(10);
    body->setContentsMargins(20, 16, 20, 16);
    body->setSpacing(8);
    setStyleSheet(styleSheet() + shell_style());
    setMinimumSize(760, 640);
    // Stands in when there is no primary screen. The extra 48 cancels the margin subtracted below,
    // so the dialog then opens at its preferred 1280 by 920.
    QSize available(1280 + 48, 920 + 48);
    if (const QScreen* screen = QApplication::primaryScreen()) available = screen->availableGeometry().size();
    // Takes the preferred size, reduced to fit the screen but not below the minimum set above. An
    // available area of 1366 by 728 gives a width of min(1280, 1318) = 1280 and a height of
    // min(920, 680) = 680.
    resize(std::max(760, std::min(1280, available.width() - 48)), std::max(640, std::min(920, available.height() - 48)));
}

void SectionEditorDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    const int width = event->size().width();
    if (tagline) tagline->setVisible(width >= 920);
    // The hook may be empty, and calling an empty std::function would throw. It receives the new
    // width from the event, which adapt_layout-style code can use without asking the widget.
    if (responsive_layout) responsive_layout(width);
}

QWidget* MultilineEntryDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const {
    // The standard delegate edits strings in a single-line field, which can't hold line breaks. A
    // plain text box keeps them, and setEditorData and setModelData carry the text in and out
    // through the edit role. The cell's parent widget owns the editor.
    return new QPlainTextEdit(parent);
}

void MultilineEntryDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    if (auto* box = qobject_cast<QPlainTextEdit*>(editor)) box->setPlainText(index.data(Qt::EditRole).toString());
}

void MultilineEntryDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    if (auto* box = qobject_cast<QPlainTextEdit*>(editor)) model->setData(index, box->toPlainText(), Qt::EditRole);
}

// ---- the editor ----

SectionEditor::SectionEditor(ReviewHost& host, const StepLinks& links, Json& record, SectionEditorDialog& dialog)
    : QObject(&dialog), host_(host), links_(links), record_(record), dialog_(dialog) {
    const QString id = json_text(record, "id");
    // section points into the host's book and owns nothing, so it holds good only while that book
    // stays in place. It remains null when there is no book or no section has the record's id.
    if (const std::optional<publishing::Book>& book = host.book())
        for (const publishing::Section& each : book->sections)
            if (each.id == id) section = &each;
    // Adding means that no manuscript section matches, the record came from the edition, and it
    // has not been reviewed; a missing "reviewed" value counts as not reviewed. The flag narrows
    // the type list and lets type_changed fill in heading and text.
    adding = !section && json_text(record, "origin") == QLatin1String("edition") &&
             json_member(record, "reviewed", null_json()) != Json(true);
    // Content saved as an untouched title template is remembered as generated text. Without this,
    // title_template_flag would report it as edited as soon as the record was opened again.
    if (json_member(record, "bookTitleTemplate", null_json()) == Json(true)) last_content_ = json_text(record, "content");
    build();
}

SectionEditor::~SectionEditor() = default;

// This is the label on screen, so standard content reads "Standard Content" and not the stored
// "StandardContent".
QString SectionEditor::current_type() const { return type->currentText(); }
// The item's data holds the value that is compared with the record's "region", such as "front";
// the visible label may differ from it.
QString SectionEditor::current_area() const { return area->currentData().toString(); }

void SectionEditor::populate_types() {
    QString current = type->currentText();
    // The box is empty on the first fill, so the record's own kind becomes the selection to keep.
    // On later fills the author's current choice is kept instead.
    if (current.isEmpty()) {
        current = shown_kind(json_text(record_, "kind"));
    }
    const QString chosen_area = current_area();
    QStringList choices = area_types(chosen_area, adding);
    const QString own = shown_kind(json_text(record_, "kind"));
    // A custom kind stays selectable, but only in the area the record came from. Without this,
    // opening such a record would replace its kind with the area's fallback.
    if (chosen_area == json_text(record_, "region") && !own.isEmpty() && !known_type(own) && !choices.contains(own))
        choices << own;
    // Clearing and refilling would announce passing selections, and handlers would react to a
    // half-filled list. As the final selection is silenced too, the caller has to run type_changed
    // for the dependent controls to follow.
    const QSignalBlocker quiet(type);
    type->clear();
    type->addItems(choices);
    // The choice survives if the new list has it. With "Prologue" selected while adding to the
    // body, the list holds only "Chapter", so the fallback selects that.
    type->setCurrentText(choices.contains(current) ? current : fallback_type(chosen_area));
}

void SectionEditor::type_changed() {
    const QString kind = current_type();
    const bool copyright = kind == QLatin1String("Copyright");
    copyright_rows_->setVisible(copyright);
    const Json& setup = json_member(host_.data(), "setup", null_json());
    // The bio callback is optional; without it, "About the Author" starts from the example text.
    const QString bio = links_.author_bio ? links_.author_bio() : QString();
    const QString generated = section_template(kind, setup, bio);
    template_button->setEnabled(!generated.isEmpty());
    // Automatic filling is limited to new sections, so changing the type of an existing one leaves
    // its heading and text alone.
    if (adding) {
        // A heading equal to the last automatic one has not been edited. Going from "Dedication"
        // to "Epigraph" therefore renames the heading "Dedication", but leaves "For Mum" as it is.
        if (heading->text().isEmpty() || heading->text() == last_heading_) {
            last_heading_ = kind;
            heading->setText(kind);
        }
        const QString now = content->toPlainText();
        if (now.trimmed().isEmpty() || now == last_content_) {
            // Remembered before the text is set, because setPlainText signals the change at once
            // and whatever reads last_content_ during that signal must see the new value.
            last_content_ = generated;
            content->setPlainText(generated);
        }
    }
    const QString shown = shown_example(kind);
    example->setText(shown.isEmpty() ? QString() : QStringLiteral("Example only — adapt to your book:\n\n") + shown);
    show_example->setVisible(!shown.isEmpty());
    // The example needs both a text to show and the author's toggle. The toggle keeps its state
    // when a type has no example, so the box returns with the next type that has one.
    example->setVisible(!shown.isEmpty() && show_example->isChecked());
    content->setPlaceholderText(shown.isEmpty() ? QStringLiteral("Enter your section text.")
                                                : QStringLiteral("Enter your section text. Use Show example for a starting point."));
    explanation->setText(explanation_for(kind));
    const bool entries_tab = ENTRY_TYPES.contains(kind);
    // Tabs are hidden, not removed, which keeps indexes 1 and 2 fixed. Tab 1 is for types with
    // entries; tab 2 also serves question types, so a new tab inserted before them would shift
    // these conditions onto the wrong pages.
    tabs->setTabVisible(1, entries_tab);
    tabs->setTabVisible(2, entries_tab || QUESTION_TYPES.contains(kind));
    const bool also_by = kind == QLatin1String("Also by the Author");
    if (also_by)
        table->setHorizontalHeaderLabels({QStringLiteral("Book title"), QStringLiteral("Subtitle (optional)"),
                                          QStringLiteral("Series / Group"), QStringLiteral("Type"), QStringLiteral("Note")});
    else
        table->setHorizontalHeaderLabels({QStringLiteral("Term / Name"), QStringLiteral("Definition / Description / Pronunciation"),
                                          QStringLiteral("Role"), QStringLiteral("Type"), QStringLiteral("Note")});
    if (also_by) add_entry->setText(QStringLiteral("+ Add Book"));
    else if (kind == QLatin1String("Glossary") || kind == QLatin1String("Terms")) add_entry->setText(QStringLiteral("+ Add Term"));
    else add_entry->setText(QStringLiteral("+ Add Entry"));
}

Json SectionEditor::copyright_fields() const {
    // Starts from the stored fields so that keys not edited here are carried along. A missing or
    // malformed value is replaced by an empty object.
    Json fields = json_member(record_, "fields", null_json());
    if (!fields.is_object()) fields = Json::object();
    const QString previous = json_text(fields, "edition");
    fields["isbn"] = to_std(isbn->text().trimmed());
    fields["edition"] = to_std(edition->text().trimmed());
    fields["showEdition"] = show_edition->isChecked();
    fields["previousEdition"] = to_std(previous.isEmpty() ? QStringLiteral("First Edition") : previous);
    return fields;
}

// An empty result means the flag does not apply to this type and the record's value should be left
// alone. Otherwise it is true while the text exactly equals the remembered template: one typed
// character makes it false, and undoing that makes it true again.
std::optional<bool> SectionEditor::title_template_flag() const {
    const QString kind = current_type();
    if (kind != QLatin1String("Title Page") && kind != QLatin1String("Half Title")) return std::nullopt;
    return !last_content_.isEmpty() && content->toPlainText() == last_content_;
}

Json SectionEditor::options() const {
    // Each key must be registered in option_controls with the widget class expected here. A
    // missing key throws from at(), and a different class would make the cast null just before it
    // is used.
    const auto spin = [&](const char* key) { return qobject_cast<QSpinBox*>(option_controls.at(QLatin1String(key)))->value(); };
    const auto text_of = [&](const char* key) {
        return to_std(qobject_cast<QPlainTextEdit*>(option_controls.at(QLatin1String(key)))->toPlainText());
    };
    const auto check = [&](const char* key) {
        return qobject_cast<QCheckBox*>(option_controls.at(QLatin1String(key)))->isChecked();
    };
    return {{"questionStyle",
             to_std(qobject_cast<QComboBox*>(option_controls.at(QStringLiteral("questionStyle")))->currentData().toString())},
            {"intro", text_of("intro")},
            {"activityPrompts", text_of("activityPrompts")},
            {"spacing", spin("spacing")},
            {"answerLines", spin("answerLines")},
            {"alphabetize", check("alphabetize")},
            {"boldTerms", check("boldTerms")},
            {"hangingIndent", check("hangingIndent")},
            {"definitionBeneath", check("definitionBeneath")}};
}

Json SectionEditor::entries() const {
    Json rows = Json::array();
    for (int row = 0; row < table->rowCount(); ++row) {
        Json entry = Json::object();
        for (int column = 0; column < 5; ++column) {
            const QTableWidgetItem* item = table->item(row, column);
            // Qt returns a null item for a cell that was never filled, so it is stored as an empty
            // string and every row carries all five keys.
            entry[ENTRY_KEYS[column]] = to_std(item ? item->text() : QString());
        }
        // A row the author left alone keeps what the suggestion knew (runs, source ids).
        if (row < int(opened_entries_.size())) {
            const Json& opened = opened_entries_[size_t(row)];
            // Rows are paired by position and count as unchanged when term and definition agree.
            // Changing only the role therefore keeps the extra data, whereas a new definition
            // reduces the row to the five columns, since the old details described other text.
            if (json_text(opened, "term") == json_text(entry, "term") &&
                json_text(opened, "definition") == json_text(entry, "definition")) {
                // The suggestion goes in first and the table's values are laid over it, so edits
                // to role, type or note win while the other keys survive.
                Json kept = opened;
                for (const auto& [key, value] : entry.items()) kept[key] = value;
                entry = kept;
            }
        }
        rows.push_back(entry);
    }
    return rows;
}

Json SectionEditor::working_record() const {
    // Works on a copy, so a preview can be drawn at any time without touching the record the
    // caller handed in.
    Json copy = record_;
    const QString kind = current_type();
    const QString title = heading->text().trimmed();
    copy["kind"] = to_std(kind);
    copy["region"] = to_std(current_area());
    copy["title"] = to_std(title.isEmpty() ? kind : title);
    // Forced on whatever the Print checkbox says, because the preview is made by the print layout
    // and should show the section even when the author leaves it out of the printed book.
    copy["includeInPrint"] = true;
    if (kind == QLatin1String("Copyright")) copy["fields"] = copyright_fields();
    if (json_text(record_, "origin") == QLatin1String("edition"))
        if (const std::optional<bool> flag = title_template_flag()) copy["bookTitleTemplate"] = *flag;
    // New text replaces the stored elements and withdraws any earlier confirmation, as the
    // confirmed entries were matched to the old text. The check further down skips the table for
    // the same reason.
    if (content_changed) {
        copy["contentElements"] = draft_elements();
        copy["entriesConfirmed"] = false;
    }
    copy["options"] = options();
    if (confirm->isChecked() && !content_changed) {
        copy["entriesConfirmed"] = true;
        copy["entries"] = entries();
    }
    return copy;
}

void SectionEditor::update_preview() {
    // The old layout is released and the canvas pointer cleared before anything can throw. A
    // failed attempt thus leaves the canvas without a page instead of pointing at a layout that is
    // gone.
    rendering_.reset();
    canvas->rendering = nullptr;
    try {
        const std::optional<publishing::Book>& book = host_.book();
        if (!book) throw Error("Check the manuscript before previewing a section.");
        Json setup = json_member(host_.data(), "setup", null_json());
        if (!setup.is_object()) setup = Json::object();
        // Placeholders cover a blank title or author, in the local setup only; the host's data
        // keeps its blanks.
        const QString title = json_text(setup, "title").trimmed(), author = json_text(setup, "author").trimmed();
        setup["title"] = to_std(title.isEmpty() ? QStringLiteral("Untitled Book") : title);
        setup["author"] = to_std(author.isEmpty() ? QStringLiteral("Author") : author);
        Json edition_record = publishing::new_edition(setup, Json::array(), book->source_revision);
        edition_record["matterSections"] = Json::array({working_record()});
        // Clearing the copied book's sections and issues isolates this section while the book's
        // other properties stay available. A manuscript section is put back below; one that
        // belongs to the edition alone is supplied through matterSections.
        publishing::Book alone = *book;
        alone.sections.clear();
        alone.issues.clear();
        if (section) alone.sections.push_back(*section);
        model::ExtraEntries resources = host_.resources();
        // Images added in this session are not stored until Save, so they are supplied here for
        // the layout to find.
        for (const auto& [name, bytes] : pending_images) resources.set(to_std(name), bytes);
        auto layout = std::make_shared<publishing::PrintLayout>(alone, edition_record, resources);
        publishing::Generator<QString> pages = layout->build();
        // build() works step by step, and pages() is complete only once the generator has run out.
        // The loop body is empty because the results collect in the layout itself.
        while (pages.next()) {
        }
        if (layout->pages().empty()) throw Error("This section has no pages to preview.");
        // The layout is published only after it has finished with at least one page. rendering_
        // keeps it alive, while the canvas merely borrows the pointer.
        rendering_ = layout;
        canvas->rendering = rendering_.get();
        // A step of zero keeps the reader's place and brings it back into range: index 5 from a
        // longer preview becomes 2 when the new one has three pages.
        turn_preview(0);
    } catch (const std::exception& failure) {
        canvas->update();
        // Failures from any step above end up in the page label instead of leaving the dialog, so
        // the author can go on editing. Both paging buttons are switched off along with it.
        page_count->setText(QStringLiteral("Preview needs review: ") + error_text(failure));
        previous->setEnabled(false);
        next->setEnabled(false);
    }
}

void SectionEditor::turn_preview(int delta) {
    if (!rendering_) return;
    const int count = int(rendering_->pages().size());
    // The index counts from zero and is held within the layout, so extra steps at either end do
    // nothing. With three pages, stepping forward from index 2 stays at 2, shows "Page 3 of 3" and
    // disables the next button.
    preview_page_ = std::clamp(preview_page_ + delta, 0, std::max(0, count - 1));
    canvas->page = preview_page_;
    fit_preview();
    page_count->setText(QStringLiteral("Page ") + QString::number(preview_page_ + 1) + QStringLiteral(" of ") +
                        QString::number(count));
    previous->setEnabled(preview_page_ > 0);
    next->setEnabled(preview_page_ < count - 1);
}

void SectionEditor::fit_preview() {
    if (!rendering_) return;
    const QSize viewport = preview_scroll->viewport()->size();
    // The smaller ratio makes the whole page fit. With a viewport of 336 by 636 and a page of 400
    // by 600, the ratios are 0.75 and 1, so the zoom is 0.75. The lower bound keeps the zoom
    // positive when the viewport is smaller than the 36 pixels held back.
    canvas->zoom = std::max(0.05, std::min((viewport.width() - 36) / rendering_->width(),
                                           (viewport.height() - 36) / rendering_->height()));
    canvas->refresh();
}

void SectionEditor::adapt_layout(int width) {
    const bool wide = width >= 1000;
    // The widgets are taken out of the grid before being placed again, so that no old cell entry
    // remains. Wide windows put area and type on one row; narrower ones put type on a second row.
    for (QWidget* each : {static_cast<QWidget*>(area_label_), static_cast<QWidget*>(area),
                          static_cast<QWidget*>(type_label_), static_cast<QWidget*>(type)})
        head_grid_->removeWidget(each);
    head_grid_->addWidget(area_label_, 0, 0);
    head_grid_->addWidget(area, 0, 1);
    head_grid_->addWidget(type_label_, wide ? 0 : 1, wide ? 2 : 0);
    head_grid_->addWidget(type, wide ? 0 : 1, wide ? 3 : 1);
    head_grid_->setColumnStretch(1, 1);
    // Column stretch persists in the grid, so it is reset to zero in the narrow arrangement;
    // otherwise the unused fourth column would still claim width.
    head_grid_->setColumnStretch(3, wide ? 1 : 0);

    auto* checks = static_cast<QGridLayout*>(checks_->layout());
    int slot = 0;
    for (const char* name : {"Print", "Epub", "Read", "Navigation"}) {
        // Indexing the map creates a null entry for an unknown name, so all four boxes must be
        // registered before this runs.
        QCheckBox* box = include[QLatin1String(name)];
        checks->removeWidget(box);
        // Wide windows line the boxes up in one row. Otherwise slots 0 to 3 become row and column
        // (0,0), (0,1), (1,0) and (1,1).
        checks->addWidget(box, wide ? 0 : slot / 2, wide ? slot : slot % 2);
        ++slot;
    }
    for (int column = 0; column < 4; ++column) checks->setColumnStretch(column, wide || column < 2 ? 1 : 0);
    footer_grid_->removeWidget(checks_);
    footer_grid_->removeWidget(buttons_);
    footer_grid_->addWidget(checks_, 0, 0);
    footer_grid_->addWidget(buttons_, wide ? 0 : 1, wide ? 1 : 0, Qt::AlignRight);
    preview_hint->setVisible(width >= 1100);
}

void SectionEditor::edit_in_manuscript() {
    // The dialog is closed first, so the manuscript is not brought up behind a modal window. The
    // controller is still alive afterwards, because the dialog is destroyed only when
    // edit_section_record returns. A section without a source heading just closes the dialog.
    dialog_.reject();
    if (section && section->heading.source && links_.review_manuscript)
        links_.review_manuscript(section->heading.source->block_id);
}

bool SectionEditor::eventFilter(QObject* watched, QEvent* event) {
    // The refit is queued so that it runs after the viewport has finished resizing, not in the
    // middle of it. Passing this as context drops the call if the editor is destroyed first, and
    // the event itself is still passed on.
    if (preview_scroll && watched == preview_scroll->viewport() && event->type() == QEvent::Resize)
        QTimer::singleShot(0, this, [this] { fit_preview(); });
    return QObject::eventFilter(watched, event);
}

bool edit_section_record(ReviewHost& host, const StepLinks& links, Json& record) {
    // The dialog lives on the stack and deletes the editor with it. The editor keeps references to
    // the host, links and record, so all three must outlast this call.
    SectionEditorDialog dialog(host.widget());
    new SectionEditor(host, links, record, dialog);  // a child of the dialog
    return host.prompts().run(dialog) == QDialog::Accepted;
}

}  // namespace evrelle::format_workspace
