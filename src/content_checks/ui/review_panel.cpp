// The detailed review panel of the review widget: built once, its rows filled by `render`.
#include "content_checks/ui/content_check_review.h"

#include "content_checks/priorities.h"
#include "content_checks/ui/review_panel.h"

#include "shell/command_registry.h"
#include "theme/author_components.h"
#include "theme/author_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace evrelle::content_checks {

namespace {

// Plain text format makes markup in `text` show literally. An empty `object_name` leaves the label
// unnamed, so no style rule that selects by name applies to it.
QLabel* plain_label(const QString& text, QWidget* parent, const QString& object_name = {}) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(text);
    if (!object_name.isEmpty()) label->setObjectName(object_name);
    return label;
}

// A frameless strip of fixed height that scrolls across only, holding a row and a stretch.
QScrollArea* strip_area(QWidget* parent, QHBoxLayout*& row) {
    auto* area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setFixedHeight(64);
    area->setWidgetResizable(true);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* inner = new QWidget(area);
    // The row is handed back through the reference; its `parentWidget()` is `inner`, which callers
    // use as the parent of what they put in the strip.
    row = new QHBoxLayout(inner);
    row->setContentsMargins(0, 0, 0, 8);
    // The stretch has to stay the last item: callers insert by index in front of it, which packs
    // their buttons to the left.
    row->addStretch(1);
    // The layout is already on `inner` at this point, as `QScrollArea` requires; the area then
    // owns the widget.
    area->setWidget(inner);
    return area;
}

QPushButton* left_button(const QString& caption, QWidget* parent, QVBoxLayout* layout) {
    auto* button = new QPushButton(caption, parent);
    // Without the alignment the button would stretch across the whole column.
    layout->addWidget(button, 0, Qt::AlignLeft);
    return button;
}

}  // namespace

// Needs `panel_` to be allocated already. Labels whose text depends on the findings start empty,
// and the handlers that change a filter or a status end in `render`, so the panel has one place
// where its state becomes visible.
void ContentCheckReview::build_panel() {
    ReviewPanel& p = *panel_;
    p.root = new QWidget(this);
    auto* column = new QVBoxLayout(p.root);
    column->setContentsMargins(0, 6, 0, 0);
    column->setSpacing(10);

    p.notice = workspace::author_theme::style_help(plain_label(QString(), p.root, "YouthSafetyNotice"), "warning");
    column->addWidget(p.notice);
    p.total = plain_label(QString(), p.root, "WorkCardTitle");
    column->addWidget(p.total);
    column->addWidget(strip_area(p.root, p.strip));

    p.search = new QLineEdit(p.root);
    p.search->setPlaceholderText(QStringLiteral("Search terms, passages, chapters or categories…"));
    p.search->setClearButtonEnabled(true);
    // `textChanged` fires on each keystroke, on the clear button and also when code sets a
    // different text, so changing the search text inside `render` would call `render` again.
    connect(p.search, &QLineEdit::textChanged, this,
            shell::guarded(QStringLiteral("Content Check"), [this] { render(); }));
    column->addWidget(p.search);

    QHBoxLayout* filters = nullptr;
    column->addWidget(strip_area(p.root, filters));
    int at = 0;
    for (const StatusFilter& filter : STATUS_FILTERS) {
        auto* button = new QPushButton(QString::fromUtf8(filter.caption), filters->parentWidget());
        button->setCheckable(true);
        // The handler outlives this loop, so it captures its own copy of the filter value.
        const QString value = QString::fromLatin1(filter.value);
        connect(button, &QPushButton::clicked, this, shell::guarded(QStringLiteral("Content Check"), [this, value] {
                    status = value;
                    render();
                }));
        // Indices 0, 1, 2 and so on keep the buttons in front of the stretch, and the push in the
        // same order makes `status_buttons[i]` belong to `STATUS_FILTERS[i]`.
        filters->insertWidget(at++, button);
        p.status_buttons.push_back(button);
    }

    auto* section = new workspace::author_theme::AuthorFormSection(QString(), QString(), p.root);
    QVBoxLayout* body = section->body;
    p.heading = plain_label(QString(), section, "WorkCardTitle");
    body->addWidget(p.heading);
    p.summary = plain_label(QString(), section);
    body->addWidget(p.summary);
    p.comparison = plain_label(QString(), section);
    body->addWidget(p.comparison);
    p.review_declaration = left_button(QStringLiteral("Review declaration"), section, body);
    // With "All" chosen `active_group` is empty and there is no single category to go to, so the
    // click does nothing.
    connect(p.review_declaration, &QPushButton::clicked, this, shell::guarded(QStringLiteral("Content Check"), [this] {
                if (active_group) focus_category_declaration(active_group->first);
            }));
    body->addWidget(plain_label(QStringLiteral("Common terms detected"), section));
    body->addWidget(strip_area(section, p.chips));
    // The note is a child of the strip but not yet in its layout; left visible it would be drawn
    // over the strip's top left corner.
    p.chips_note = plain_label(QString(), p.chips->parentWidget());
    p.chips_note->hide();
    p.review_passages = left_button(QStringLiteral("Review Passages"), section, body);
    connect(p.review_passages, &QPushButton::clicked, this,
            shell::guarded(QStringLiteral("Content Check"), [this] { open_details(true); }));
    p.bulk = left_button(QStringLiteral("Mark General Uses as Expected"), section, body);
    // The snapshot comes before the marking, because one taken afterwards would already hold the
    // new statuses. `statuses_` must point to a status object by the time of the click.
    connect(p.bulk, &QPushButton::clicked, this, shell::guarded(QStringLiteral("Content Check"), [this] {
                push_snapshot();
                // Only the findings that the current filters show are handed on, so those hidden
                // by a search or status filter are not part of the bulk action.
                Json shown = Json::array();
                for (const Json* finding : visible_findings) shown.push_back(*finding);
                mark_general_expected(shown, *statuses_);
                render();
            }));
    p.view_all = left_button(QStringLiteral("View All Matches"), section, body);
    connect(p.view_all, &QPushButton::clicked, this,
            shell::guarded(QStringLiteral("Content Check"), [this] { open_details(false); }));
    p.undo = left_button(QStringLiteral("Undo review action"), section, body);
    connect(p.undo, &QPushButton::clicked, this, shell::guarded(QStringLiteral("Content Check"), [this] { undo(); }));
    p.learn = left_button(QStringLiteral("Use Expected patterns for this manuscript…"), section, body);
    connect(p.learn, &QPushButton::clicked, this,
            shell::guarded(QStringLiteral("Content Check"), [this] { learn_expected(); }));
    p.reset = left_button(QStringLiteral("Reset manuscript Expected patterns"), section, body);
    connect(p.reset, &QPushButton::clicked, this,
            shell::guarded(QStringLiteral("Content Check"), [this] { reset_learning(); }));
    column->addWidget(section);

    p.progress = plain_label(QString(), p.root);
    column->addWidget(p.progress);
    column->addWidget(plain_label(QStringLiteral("Expected references remain in the analysis. Only your declaration "
                                                 "choices set reader-facing content notes."),
                                  p.root));
}

// Captions carry counts that are fixed when a button is made, so this must run again whenever the
// findings or their groups change. It needs `build_panel` to have run, since it works on `strip`.
void ContentCheckReview::rebuild_strip() {
    ReviewPanel& p = *panel_;
    for (QPushButton* old : p.category_buttons) {
        // Taking the old button out of the layout at once keeps the insert positions below right;
        // they count from 0 again and would be shifted by leftovers.
        p.strip->removeWidget(old);
        // Deletion waits for the event loop, so a button whose own click led here is still alive
        // when its handler returns.
        old->deleteLater();
    }
    p.category_buttons.clear();
    QWidget* holder = p.strip->parentWidget();
    // The lambda borrows locals by reference and is used only within this call; the click handler
    // inside it lives on and therefore copies `group`.
    auto add = [&](const QString& caption, std::optional<Group> group) {
        auto* button = new QPushButton(caption, holder);
        button->setCheckable(true);
        connect(button, &QPushButton::clicked, this, shell::guarded(QStringLiteral("Content Check"), [this, group] {
                    active_group = group;
                    render();
                }));
        // The size before the push is the new button's position. With two groups, "All" lands at
        // 0, the groups at 1 and 2, and the stretch moves to 3.
        p.strip->insertWidget(int(p.category_buttons.size()), button);
        p.category_buttons.push_back(button);
    };
    // An empty group stands for no restriction to one category.
    add(QStringLiteral("All · %1").arg(findings_->size()), std::nullopt);
    // Each group in `group_order_` needs an entry in `group_members_`, as `at` throws for a
    // missing key.
    for (const Group& group : group_order_)
        add(QStringLiteral("%1 · %2").arg(group_title(group)).arg(group_members_.at(group).size()), group);
}

}  // namespace evrelle::content_checks
