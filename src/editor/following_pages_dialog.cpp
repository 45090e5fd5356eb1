/*
 * Fills a two-tab form from a stored JSON definition and turns the form back into JSON. The
 * constructor copies the definition into `existing_`, has `build_tab` make the header tab and then
 * the footer tab, and sets the numbering widgets from the same copy. `tabs_` holds the widgets by
 * kind and then by variant, and those two strings joined are also the JSON key, so loading and
 * `value` share one naming scheme. While the dialog is open, the layout choice decides which rows
 * show, and `active_` remembers the text box that an inserted field goes to.
 */
#include "editor/following_pages_dialog.h"

#include "common/ids.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace evrelle::editor {

namespace {

// Suffixes joined to the kind, so "header" gives the keys "header", "headerOdd" and "headerEven".
// `labels` in `build_tab` must keep the same order.
const QString VARIANTS[] = {QString(), QStringLiteral("Odd"), QStringLiteral("Even")};
const char* const REGION_NAMES[] = {"Left", "Center", "Right"};
// In the order of the layout combo's entries: `build_tab` turns a name into an index and `value`
// turns the index back into a name, so both lists must change together.
const char* const MODES[] = {"none", "same", "oddEven"};
const QString FIELD_TIP = QStringLiteral("Custom text or fields: {title}, {author}, {section}, {date}, {page}, {pages}");

// `title` shows in the combo and `text` is what gets inserted. An item with `header` true is
// offered in both tabs, one with false in the footer tab only.
struct FieldItem {
    const char* title;
    const char* text;
    bool header;
};
const FieldItem FIELD_ITEMS[] = {
    {"Document Title", "{title}", true},   {"Author", "{author}", true},
    {"Current Section / Chapter", "{section}", true}, {"Date", "{date}", true},
    {"Page Number", "{page}", false},      {"Page X of Y", "{page} of {pages}", false},
};

}  // namespace

FollowingPagesDialog::FollowingPagesDialog(QWidget* parent, const std::optional<Json>& existing)
    : QDialog(parent), existing_(existing && existing->is_object() ? *existing : Json::object()) {
    setModal(true);
    setWindowTitle(QStringLiteral("Set Up Following Pages"));
    setProperty("help_context", QStringLiteral("layout.master_headers"));
    setMinimumWidth(530);

    auto* layout = new QVBoxLayout(this);
    auto* hint = new QLabel(QStringLiteral("Design repeating headers and footers. Body text remains unique on every page."));
    hint->setWordWrap(true);
    layout->addWidget(hint);
    tab_widget_ = new QTabWidget;
    layout->addWidget(tab_widget_);
    build_tab(QStringLiteral("header"));
    build_tab(QStringLiteral("footer"));

    auto* numbers = new QFormLayout;
    numbering_ = new QCheckBox(QStringLiteral("Number pages beginning on the first following page"));
    // Only a stored false turns numbering off, so a new definition starts with it on; mirroring
    // below is the reverse and needs a stored true.
    numbering_->setChecked(json_member(existing_, "numbering", null_json()) != Json(false));
    numbers->addRow(numbering_);
    start_ = new QSpinBox;
    start_->setRange(0, MAX_PAGE_START);
    // Clamped while still a double, because a number too large for int must not reach the cast:
    // 5000000000 becomes 1000000, -3 becomes 0, and no number at all gives 1.
    start_->setValue(int(std::clamp(json_number(json_member(existing_, "pageStart", null_json())).value_or(1), 0.0,
                                    double(MAX_PAGE_START))));
    numbers->addRow(QStringLiteral("Starting number"), start_);
    position_ = new QComboBox;
    position_->addItems({QStringLiteral("Left"), QStringLiteral("Center"), QStringLiteral("Right")});
    const int position = int(json_number(json_member(existing_, "numberPosition", null_json())).value_or(1));
    // A stored position outside the three entries, such as 7, falls back to Center.
    position_->setCurrentIndex(position >= 0 && position <= 2 ? position : 1);
    numbers->addRow(QStringLiteral("Footer position"), position_);
    mirror_ = new QCheckBox(QStringLiteral("Mirror page-number position on even pages"));
    mirror_->setChecked(json_member(existing_, "mirrorNumbers", null_json()) == Json(true));
    numbers->addRow(mirror_);
    layout->addLayout(numbers);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void FollowingPagesDialog::build_tab(const QString& kind) {
    const bool header = kind == QLatin1String("header");
    const std::string key = kind.toStdString();
    Tab& tab = tabs_[kind];
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);

    tab.layout = new QComboBox;
    tab.layout->addItems({QStringLiteral("None"), QStringLiteral("Same on all following pages"),
                          QStringLiteral("Different odd / even pages")});
    const QString mode = json_text(existing_, key + "Mode", QStringLiteral("same"));
    // A mode name that matches no entry leaves this at 0, "None".
    int selected = 0;
    for (int i = 0; i < 3; ++i)
        if (mode == QLatin1String(MODES[i])) selected = i;
    tab.layout->setCurrentIndex(selected);
    form->addRow(header ? QStringLiteral("Header layout") : QStringLiteral("Footer layout"), tab.layout);

    const QString labels[] = {QStringLiteral("All pages"), QStringLiteral("Odd"), QStringLiteral("Even")};
    for (int v = 0; v < 3; ++v) {
        const QString& variant = VARIANTS[v];
        Row& row = tab.rows[variant];
        const Json& texts = json_member(existing_, key + variant.toStdString(), null_json());
        auto* fields = new QWidget;
        auto* line = new QHBoxLayout(fields);
        line->setContentsMargins(0, 0, 0, 0);
        for (int r = 0; r < 3; ++r) {
            auto* edit = new QLineEdit;
            edit->setPlaceholderText(QLatin1String(REGION_NAMES[r]));
            edit->setAccessibleName(kind + QLatin1Char(' ') + variant + QLatin1Char(' ') + QLatin1String(REGION_NAMES[r]));
            edit->setToolTip(FIELD_TIP);
            // A missing or short array leaves the remaining boxes blank.
            if (texts.is_array() && size_t(r) < texts.size()) edit->setText(json_text(texts[size_t(r)]));
            // Lets `eventFilter` see this box gain focus, which is how `insert_field` later knows
            // where the author was typing.
            edit->installEventFilter(this);
            line->addWidget(edit);
            row.fields[size_t(r)] = edit;
        }
        row.label = new QLabel(labels[v]);
        form->addRow(row.label, fields);
    }

    tab.fields = new QComboBox;
    tab.fields->addItem(QStringLiteral("Insert a field…"));
    for (const FieldItem& item : FIELD_ITEMS)
        if (item.header || !header) tab.fields->addItem(QLatin1String(item.title), QString::fromUtf8(item.text));
    form->addRow(QStringLiteral("Dynamic fields"), tab.fields);
    // `activated` also fires for the item already shown.
    connect(tab.fields, &QComboBox::activated, this, [this, kind](int index) { insert_field(kind, index); });
    // Connected after the stored index was set, so that change triggers nothing; the direct
    // `show_rows` call below sets the first state, once all the rows exist.
    connect(tab.layout, &QComboBox::currentIndexChanged, this, [this, kind] { show_rows(kind); });

    tab_widget_->addTab(page, header ? QStringLiteral("Header") : QStringLiteral("Footer"));
    show_rows(kind);
}

void FollowingPagesDialog::show_rows(const QString& kind) {
    Tab& tab = tabs_.at(kind);
    const int mode = tab.layout->currentIndex();
    for (auto& [variant, row] : tab.rows) {
        // Index 1 shows the row without a suffix, index 2 the Odd and Even rows, and index 0 none.
        // Hidden boxes keep their text.
        const bool visible = variant.isEmpty() ? mode == 1 : mode == 2;
        row.label->setVisible(visible);
        row.fields[0]->parentWidget()->setVisible(visible);
    }
}

bool FollowingPagesDialog::eventFilter(QObject* watched, QEvent* event) {
    // Choosing from the field combo can take the focus away from the text box, so the last focused
    // one is remembered here. The event is only observed and still goes on to the box.
    if (event->type() == QEvent::FocusIn)
        if (auto* edit = qobject_cast<QLineEdit*>(watched)) active_ = edit;
    return QDialog::eventFilter(watched, event);
}

void FollowingPagesDialog::insert_field(const QString& kind, int index) {
    Tab& tab = tabs_.at(kind);
    const QString text = tab.fields->itemData(index).toString();
    // Back to the prompt entry, after the item's text has been read. A change made in code does
    // not emit `activated`, so this does not call the method again.
    tab.fields->setCurrentIndex(0);
    if (index <= 0 || text.isEmpty()) return;

    // The remembered box counts only if it belongs to this tab and its row is not hidden by the
    // layout choice. Focus last held in the header tab is therefore not used for a footer field.
    QLineEdit* target = nullptr;
    for (auto& [variant, row] : tab.rows)
        for (QLineEdit* edit : row.fields)
            if (edit == active_ && !edit->isHidden() && !edit->parentWidget()->isHidden()) target = edit;
    // Otherwise the center box is used, in the Odd row for separate odd and even pages: choosing
    // "Page Number" there without having focused a box puts {page} in the middle of the odd
    // footer.
    if (!target) target = tab.rows.at(tab.layout->currentIndex() == 2 ? QStringLiteral("Odd") : QString()).fields[1];
    target->insert(text);
}

// An unknown kind or variant, or a region outside 0 to 2, throws `std::out_of_range`; a negative
// region becomes a huge index and throws too.
QLineEdit* FollowingPagesDialog::field(const QString& kind, const QString& variant, int region) const {
    return tabs_.at(kind).rows.at(variant).fields.at(size_t(region));
}

// Starts from the copy, so `existing_` itself never changes. A definition without an id gets one
// from a new `uid()` call each time this runs, so call it once per accepted dialog and keep the
// result.
Json FollowingPagesDialog::value() const {
    Json result = existing_;
    if (!result.contains("id")) result["id"] = uid().toStdString();
    if (!result.contains("objects")) result["objects"] = Json::array();
    for (const auto& [kind, tab] : tabs_) {
        for (const auto& [variant, row] : tab.rows) {
            Json texts = Json::array();
            for (QLineEdit* edit : row.fields) texts.push_back(edit->text().toStdString());
            // Rows hidden by the current layout are written as well, so switching from odd and
            // even pages to one shared text does not lose the other texts.
            result[(kind + variant).toStdString()] = texts;
        }
        result[(kind + QStringLiteral("Mode")).toStdString()] = MODES[tab.layout->currentIndex()];
    }
    result["numbering"] = numbering_->isChecked();
    result["pageStart"] = start_->value();
    result["numberPosition"] = position_->currentIndex();
    result["mirrorNumbers"] = mirror_->isChecked();
    result["numberFollowing"] = true;
    return result;
}

}  // namespace evrelle::editor

#include "moc_following_pages_dialog.cpp"
