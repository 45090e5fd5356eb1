/*
 * Builds the controls for the optional opening and closing pages, loads them from the working
 * record and writes them back on each change. front_screen creates the widgets and fills the maps
 * and labels that the other methods use, so it has to run before them. fill_front then loads the
 * stored values while filling_ is set, which stops the change signals from saving. After that, an
 * edit runs save_front, which gathers all controls, lets store_generated_pages rebuild both page
 * lists, persists and schedules a preview; focus_matter then names the page the preview should
 * turn to.
 */
#include "format_workspace/ui/matter_step.h"

#include "common/fonts/fonts.h"
#include "common/ids.h"
#include "format_workspace/ui/format_widgets.h"
#include "format_workspace/ui/live_preview.h"
#include "format_workspace/ui/matter_manager.h"
#include "format_workspace/ui/review_host.h"
#include "publishing/edition_record.h"
#include "shell/font_picker.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

namespace evrelle::format_workspace {

namespace {

// Tooltips by field key. The keys must match those in generated_pages; a field with no entry here
// shows its page's description instead.
const std::pair<const char*, const char*> EXPLANATIONS[] = {
    {"imprint",
     "The publishing name printed in your book. An imprint is a publishing brand. If you publish your own book, you "
     "can use your publishing name or leave this blank."},
    {"year", "The year shown in the copyright notice, usually the year this edition is first published."},
    {"holder", "The person or organization named as the owner of the copyright, usually the author."},
    {"isbn",
     "The book identification number assigned to this edition. Enter one if you have it; otherwise leave this "
     "blank."},
    {"edition",
     "Most books begin as a First Edition. Change this only when publishing a substantially revised edition. Leave "
     "blank to omit the edition line."},
    {"website", "A website readers can visit to find you or your publisher. This field is optional."},
};

// Hints for empty boxes, by field key. They are looked up for single-line fields alone, so an
// entry for a font or multi-line key would not appear.
const std::pair<const char*, const char*> PLACEHOLDERS[] = {
    {"imprint", "Example: River House Press"}, {"year", "Example: 2026"},
    {"holder", "Example: Marian Holloway"},    {"isbn", "Your assigned ISBN (optional)"},
    {"edition", "Example: First edition"},     {"website", "Example: www.marianholloway.com"},
};

// A linear scan that answers null for a key without an entry. Callers depend on that null to skip
// the placeholder or to fall back to the page description.
const char* lookup(const std::pair<const char*, const char*>* table, size_t size, const QString& key) {
    for (size_t index = 0; index < size; ++index)
        if (key == QLatin1String(table[index].first)) return table[index].second;
    return nullptr;
}

// The keys edited in a multi-line box. A key missing from this list, and not ending in "Font",
// gets a single-line edit, which cannot hold line breaks.
bool multi_line(const QString& key) {
    static const QStringList KEYS = {QStringLiteral("dedication"),     QStringLiteral("epigraph"),
                                     QStringLiteral("alsoBy"),         QStringLiteral("custom"),
                                     QStringLiteral("acknowledgments"), QStringLiteral("aboutAuthor"),
                                     QStringLiteral("authorNote")};
    return KEYS.contains(key);
}

// Fonts are read from the item's data rather than its label, so "Use book font" is stored as an
// empty string and not as a family name.
QString control_value(QWidget* control) {
    if (auto* line = qobject_cast<QLineEdit*>(control)) return line->text();
    if (auto* box = qobject_cast<QPlainTextEdit*>(control)) return box->toPlainText();
    if (auto* combo = qobject_cast<QComboBox*>(control)) return combo->currentData().toString();
    return {};
}

// A shallow merge in which source wins and keys found in target alone stay. An empty string counts
// as a value: {"edition": ""} over {"edition": "First Edition"} leaves the edition blank. A source
// that is not an object, such as the null used for a missing member, changes nothing.
void overlay(Json& target, const Json& source) {
    if (!source.is_object()) return;
    for (const auto& [key, value] : source.items()) target[key] = value;
}

}  // namespace

// The order here is both the card order and the order in which store_generated_pages writes the
// records. Each kind is the key that ties a card to its stored record, so renaming one would
// orphan saved pages. A field key ending in "Font" makes front_screen build a font list for it,
// and field keys must be unique across pages because the controls are stored by key alone.
const std::vector<GeneratedPage>& generated_pages() {
    static const std::vector<GeneratedPage> PAGES = {
        {"Half-title", "Half Title", "A simple title-only opening page.", {{"halfTitleFont", "Title font"}}},
        {"Title page", "Title Page", "Your book title and author.",
         {{"titleFont", "Title font"}, {"authorFont", "Author name font"}}},
        {"Copyright", "Copyright", "Publishing and rights information.",
         {{"imprint", "Publisher / Imprint"},
          {"year", "Copyright year"},
          {"holder", "Copyright holder"},
          {"isbn", "ISBN"},
          {"edition", "Edition statement"},
          {"website", "Website"}}},
        {"Dedication", "Dedication", "A personal dedication.", {{"dedication", "Dedication text"}}},
        {"Epigraph", "Epigraph", "A quotation or passage and attribution.", {{"epigraph", "Epigraph and attribution"}}},
        {"Also By", "Also By", "Other books by this author.", {{"alsoBy", "Book titles"}}},
        {"Custom", "Custom Page", "Your own opening page.", {{"custom", "Page text"}}},
        {"Acknowledgments", "Acknowledgments", "Thank the people who helped with your book.",
         {{"acknowledgments", "Acknowledgments text"}}},
        {"About the Author", "About the Author", "Introduce yourself to readers.", {{"aboutAuthor", "Author biography"}}},
        {"A Note from the Author", "A Note from the Author", "Share a personal note with your readers.",
         {{"authorNote", "Author note"}}},
    };
    return PAGES;
}

// Layers the values from weakest to strongest: the default edition, front pages, back pages, then
// frontFields. If a page says year 2024 and frontFields says 2026, the answer is 2026. An edition
// the author cleared is stored as an empty string and so stays blank instead of returning to
// "First Edition".
Json shown_page_fields(const Json& data) {
    Json fields = {{"edition", "First Edition"}};
    for (const char* list : {"frontMatter", "backMatter"}) {
        const Json& pages = json_member(data, list, null_json());
        if (!pages.is_array()) continue;
        for (const Json& page : pages) overlay(fields, json_member(page, "fields", null_json()));
    }
    overlay(fields, json_member(data, "frontFields", null_json()));
    return fields;
}

// Sorts the stored records into generated kinds and others, then writes both lists anew. Both old
// lists are read before either is replaced, so a record found in the wrong list moves to the right
// one without being lost.
void store_generated_pages(Json& data, const std::map<QString, bool>& enabled, const Json& fields) {
    std::map<QString, Json> existing;
    std::vector<Json> others;
    QStringList kinds;
    for (const GeneratedPage& page : generated_pages()) kinds << QLatin1String(page.kind);
    for (const char* list : {"frontMatter", "backMatter"}) {
        const Json& pages = json_member(data, list, null_json());
        if (!pages.is_array()) continue;
        for (const Json& page : pages) {
            const QString kind = json_text(page, "kind");
            // With two records of one generated kind, the one read last is kept, so a record in
            // backMatter replaces its twin in frontMatter. Records of other kinds are all kept.
            if (kinds.contains(kind)) existing[kind] = page;
            else others.push_back(page);
        }
    }
    data["frontFields"] = fields;
    Json front = Json::array(), back = Json::array();
    // The kind alone decides the list, whichever list the record came from.
    const auto place = [&](const Json& page) {
        (publishing::BACK_KINDS.contains(json_text(page, "kind")) ? back : front).push_back(page);
    };
    for (const QString& kind : kinds) {
        // Starting from the stored record keeps its id and any members not handled here. A new id
        // is made just for a kind that has no record yet, so ids stay stable from save to save.
        Json page = existing.count(kind) ? existing[kind] : Json{{"id", to_std(uid())}, {"kind", to_std(kind)}};
        const auto on = enabled.find(kind);
        // A kind absent from enabled is switched off, but its record and texts stay, so switching
        // the page on again brings them back.
        page["enabled"] = on != enabled.end() && on->second;
        Json own = json_member(page, "fields", null_json());
        if (!own.is_object()) own = Json::object();
        // Each page receives the values of all tools, not just its own. Field keys that the tools
        // do not know survive on the page.
        overlay(own, fields);
        page["fields"] = own;
        place(page);
    }
    // The remaining records follow the generated ones in each list, in the order they were read.
    for (const Json& page : others) place(page);
    data["frontMatter"] = front;
    data["backMatter"] = back;
}

MatterStep::MatterStep(ReviewHost& host, const StepLinks& links, LivePreview* live, QObject* parent)
    : QObject(parent), host_(host), links_(links), live_(live) {}

// True while fill_front runs or while the window reports that it is loading; that second callback
// may be unset. Both saving and focusing stop on it.
bool MatterStep::loading() const { return filling_ || (links_.loading && links_.loading()); }

void MatterStep::front_screen(QVBoxLayout* page) {
    page_ = page->parentWidget();
    page->addWidget(text(QStringLiteral("Front & Back Matter"), QStringLiteral("screenTitle")));
    page->addWidget(text(QStringLiteral("Organize the finished book without changing your manuscript. Front matter "
                                        "follows standard publishing order. Review detected types before converting. "
                                        "Drag body and back matter sections to reorder.")));
    matter_manager = new MatterManager(host_, links_);
    page->addWidget(matter_manager);
    if (live_) {
        // A reorder or an exclusion moves the pages at once; the live pages follow only once
        // their rebuild ends, so the labels wait for it rather than show the old numbers.
        matter_manager->pages_current = [live = live_] { return live->up_to_date(); };
        // Rendering can end after the manager widget is gone. QPointer turns null when the widget
        // is destroyed, so the callback then does nothing.
        live_->rendered = [manager = QPointer<MatterManager>(matter_manager)] {
            if (manager) manager->relabel();
        };
    }

    // Qt reads a single ampersand in button text as a shortcut mark; the doubled one shows as one
    // "&".
    auto* toggle = new QPushButton(QStringLiteral("Title && copyright page tools ▸"));
    toggle->setProperty("tertiary", true);
    toggle->setFlat(true);
    page->addWidget(toggle);
    legacy_matter_tools = new QWidget;
    legacy_matter_tools->hide();
    connect(toggle, &QPushButton::clicked, this, [this] { legacy_matter_tools->setVisible(!legacy_matter_tools->isVisible()); });
    auto* tools = new QVBoxLayout(legacy_matter_tools);
    tools->setContentsMargins(0, 0, 0, 0);
    tools->addWidget(text(QStringLiteral("Opening & closing pages"), QStringLiteral("screenTitle")));
    tools->addWidget(text(QStringLiteral("Selected pages appear in the live preview as you write."), QStringLiteral("muted")));
    auto* jump = new QPushButton(QStringLiteral("Jump to Back Matter ↓"));
    jump->setProperty("tertiary", true);
    jump->setFlat(true);
    connect(jump, &QPushButton::clicked, this, [this] { show_back_matter(); });
    tools->addWidget(jump);

    for (const GeneratedPage& generated : generated_pages()) {
        const QString kind = QLatin1String(generated.kind);
        // Each heading is added just before the card of the first kind in its group, so the first
        // entries of FRONT_KINDS and BACK_KINDS must also come first within their groups in
        // generated_pages.
        if (kind == publishing::FRONT_KINDS.front())
            tools->addWidget(text(QStringLiteral("Front Matter"), QStringLiteral("cardTitle")));
        if (kind == publishing::BACK_KINDS.front()) {
            back_matter_heading = text(QStringLiteral("Back Matter"), QStringLiteral("cardTitle"));
            tools->addWidget(back_matter_heading);
        }
        auto* card = new FormatCard;
        const QString description = QString::fromUtf8(generated.description);
        auto* check = new QCheckBox(QString::fromUtf8(generated.caption));
        check->setAccessibleName(check->text());
        card->body->addWidget(check);
        card->body->addWidget(text(description, QStringLiteral("muted")));
        auto* form = new QWidget;
        auto* fields = new QVBoxLayout(form);
        fields->setContentsMargins(0, 0, 0, 0);
        if (kind == QLatin1String("Copyright"))
            fields->addWidget(text(QStringLiteral("Publishing Details"), QStringLiteral("cardTitle")));
        for (const auto& [key_text, label_text] : generated.fields) {
            const QString key = QLatin1String(key_text);
            QLabel* caption = text(QString::fromUtf8(label_text));
            QWidget* control = nullptr;
            if (key.endsWith(QLatin1String("Font"))) {
                auto* box = new QComboBox;
                // Must stay at index 0: fill_front selects that index when the stored family is
                // not in the list.
                box->addItem(QStringLiteral("Use book font"), QString());
                for (const QString& family : fonts::available_font_families()) box->addItem(family, family);
                shell::preview_font_choices(*box);
                // Connected after the items are added, because the first item put into an empty
                // combo box changes its current index. An earlier connection would call save_front
                // while the form is half built and front_empty is still null.
                connect(box, &QComboBox::currentIndexChanged, this, [this, kind] {
                    save_front();
                    focus_matter(kind);
                });
                control = box;
            } else if (multi_line(key)) {
                auto* box = new QPlainTextEdit;
                box->setMaximumHeight(90);
                connect(box, &QPlainTextEdit::textChanged, this, [this, kind] {
                    save_front();
                    focus_matter(kind);
                });
                control = box;
            } else {
                auto* line = new QLineEdit;
                if (const char* hint = lookup(PLACEHOLDERS, std::size(PLACEHOLDERS), key))
                    line->setPlaceholderText(QString::fromUtf8(hint));
                connect(line, &QLineEdit::textChanged, this, [this, kind] {
                    save_front();
                    focus_matter(kind);
                });
                control = line;
            }
            const char* explanation = lookup(EXPLANATIONS, std::size(EXPLANATIONS), key);
            // A field without an explanation shows the page description on its control, and its
            // caption gets no tooltip.
            const QString tip = explanation ? QString::fromUtf8(explanation) : description;
            control->setToolTip(tip);
            if (explanation) caption->setToolTip(tip);
            control->setAccessibleName(caption->text());
            fields->addWidget(caption);
            fields->addWidget(control);
            front_fields[key] = control;
        }
        form->hide();
        card->body->addWidget(form);
        // The toggle also fires when fill_front sets the box. The form then still shows or hides,
        // while save_front and focus_matter return early because filling_ is set.
        connect(check, &QCheckBox::toggled, this, [this, form, kind](bool on) {
            form->setVisible(on);
            save_front();
            if (on) focus_matter(kind);
        });
        front_checks[kind] = check;
        front_forms[kind] = form;
        tools->addWidget(card);
    }
    front_empty = text(QStringLiteral("No optional opening or closing pages selected."), QStringLiteral("muted"));
    tools->addWidget(front_empty);
    tools->addWidget(text(QStringLiteral("Preview includes the complete interior: opening pages, every chapter, and "
                                         "closing pages."),
                          QStringLiteral("muted")));
    page->addWidget(legacy_matter_tools);
    page->addStretch();
}

// Loads checks and fields from the record without saving. The previous flag is put back at the end
// rather than cleared, so a call made during another fill does not switch saving on too early.
void MatterStep::fill_front() {
    const bool was = filling_;
    filling_ = true;
    const Json& data = host_.data();
    for (auto& [kind, check] : front_checks) {
        // A page counts as on when a record of its kind in either list has enabled set to true; a
        // missing or non-boolean value counts as off.
        bool on = false;
        for (const char* list : {"frontMatter", "backMatter"}) {
            const Json& pages = json_member(data, list, null_json());
            if (!pages.is_array()) continue;
            for (const Json& page : pages)
                if (json_text(page, "kind") == kind && json_member(page, "enabled", null_json()) == Json(true)) on = true;
        }
        check->setChecked(on);
        // Set here as well because toggled is not emitted when the box already had this state.
        front_forms[kind]->setVisible(on);
    }
    const Json values = shown_page_fields(data);
    for (auto& [key, control] : front_fields) {
        QString value = json_text(values, to_std(key));
        // The author's profile text is offered while no aboutAuthor value is stored at all. Once
        // save_front has run, the key exists, so even a biography the author cleared stays
        // cleared.
        if (key == QLatin1String("aboutAuthor") && !values.contains("aboutAuthor") && links_.author_bio)
            value = links_.author_bio();
        // For a font that is not in the list, findData answers -1 and max turns it into 0, the
        // "Use book font" item.
        if (auto* line = qobject_cast<QLineEdit*>(control)) line->setText(value);
        else if (auto* box = qobject_cast<QPlainTextEdit*>(control)) box->setPlainText(value);
        else if (auto* combo = qobject_cast<QComboBox*>(control)) combo->setCurrentIndex(std::max(0, combo->findData(value)));
    }
    filling_ = was;
    front_empty->setVisible(std::none_of(front_checks.begin(), front_checks.end(),
                                         [](const auto& each) { return each.second->isChecked(); }));
}

// Returns during a fill, since the controls would then be a mix of new values and old ones not yet
// replaced. Otherwise the record is updated first, then persisted, then previewed, so both later
// steps see the new state.
void MatterStep::save_front() {
    if (loading()) return;
    Json& data = host_.data();
    // Starts from the stored fields so that keys without a control here are kept.
    Json fields = json_member(data, "frontFields", null_json());
    if (!fields.is_object()) fields = Json::object();
    for (auto& [key, control] : front_fields) fields[to_std(key)] = to_std(control_value(control));
    std::map<QString, bool> enabled;
    for (auto& [kind, check] : front_checks) enabled[kind] = check->isChecked();
    store_generated_pages(data, enabled, fields);
    host_.persist();
    host_.schedule_live_preview();
    front_empty->setVisible(std::none_of(enabled.begin(), enabled.end(), [](const auto& each) { return each.second; }));
}

// The kind is set before the preview is scheduled, so the rebuild can find it. Without a live
// preview the request still goes to the host.
void MatterStep::focus_matter(const QString& kind) {
    if (loading()) return;
    if (live_) live_->live_focus_kind = kind;
    host_.schedule_live_preview();
}

void MatterStep::show_back_matter() {
    legacy_matter_tools->show();
    QWidget* widget = page_;
    QScrollArea* scroll = nullptr;
    while (widget && !(scroll = qobject_cast<QScrollArea*>(widget))) widget = widget->parentWidget();
    // The tools are already open at this point; outside a scroll area there is simply nothing to
    // scroll.
    if (!scroll || !back_matter_heading) return;
    // Widgets that were just shown get their positions when the layout next runs, so it is run
    // now, before the heading's position is read.
    if (page_->layout()) page_->layout()->activate();
    const int offset = back_matter_heading->mapTo(legacy_matter_tools, QPoint(0, 0)).y();
    scroll->verticalScrollBar()->setValue(std::max(0, offset - 12));
}

}  // namespace evrelle::format_workspace
