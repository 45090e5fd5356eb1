// The look of the Review step: its page of cards, the shared chrome it takes in while current,
// and filling the counts and cards after each check.
#include "format_workspace/ui/format_chrome.h"
#include "common/text.h"
#include "format_workspace/ui/format_ui.h"
#include "format_workspace/ui/format_widgets.h"
#include "format_workspace/ui/review_cards.h"
#include "format_workspace/ui/review_host.h"
#include "format_workspace/ui/review_status_label.h"
#include "format_workspace/ui/review_step.h"
#include "format_workspace/ui/review_widgets.h"
#include "shell/document_session.h"
#include "theme/icons.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <initializer_list>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

namespace evrelle::format_workspace {

namespace {

// Stands in the value labels until refresh_review writes a number. The dash takes three bytes in
// UTF-8, so it is read with fromUtf8; read as Latin-1 it would show as three characters.
constexpr const char* NO_DATA = "—";

// The label starts without a parent. The layout it is added to hands it to that layout's widget,
// which then owns and deletes it.
QLabel* pictogram(const QString& name, const QString& color, int size = 16) {
    auto* label = new QLabel;
    label->setFixedSize(size, size);
    label->setPixmap(workspace::icon(name, color).pixmap(size, size));
    return label;
}

// Hands button() no layout, so the caller places the result itself. Other calls on this page pass
// a layout as the last argument and need no addWidget.
QPushButton* action(const QString& caption, const QString& icon, bool primary, std::function<void()> callback) {
    QPushButton* made = button(caption, std::move(callback), nullptr);
    icon_button(made, icon, primary);
    return made;
}

// Differs from a plain action() that is not primary by one dynamic property, on which a style
// sheet can select.
QPushButton* tertiary(const QString& caption, const QString& icon, std::function<void()> callback) {
    QPushButton* made = action(caption, icon, false, std::move(callback));
    made->setProperty("tertiary", true);
    return made;
}

// A metric card: the value over its caption.
std::pair<QFrame*, QLabel*> metric(const QString& name, const QString& caption) {
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("FormatMetric"));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(12, 10, 12, 10);
    row->addWidget(icon_badge(name, 36, QStringLiteral("#b9501b"), QStringLiteral("#efe5d6")), 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    QLabel* value = text(QString::fromUtf8(NO_DATA), QStringLiteral("metricValue"));
    column->addWidget(value);
    column->addWidget(text(caption, QStringLiteral("metricCaption")));
    row->addLayout(column, 1);
    // The caller puts the card into its row and keeps the label in metric_values, through which
    // refresh_review later replaces the dash.
    return {card, value};
}

}  // namespace

// The selectors depend on names set elsewhere in the code: the object names and properties given
// in build_review, and reviewPage, which sync_review_layout switches on the tab widget. A name
// changed on one side alone raises no error; its rule just stops matching. The string is built on
// the first call and handed out by reference afterwards.
const QString& REVIEW_STYLE() {
    static const QString style = QStringLiteral(R"(
#FormatterWindow QTabWidget#FormatTabs[reviewPage="true"]::pane { border: none; background: transparent; }
#FormatterWindow QWidget#FormatReviewPage { background: #f5f0e8; }
#FormatterWindow QFrame#ReviewHero { background: #fffdfa; border: 1px solid #e7dbce; border-radius: 16px; }
#FormatterWindow QLabel[heroTitle="true"] { font-size: 23px; font-weight: 600; }
#FormatterWindow QLabel[heroCopy="true"] { font-size: 14px; color: #756452; }
#FormatterWindow QFrame#FormatMetric { background: #f8f3ec; border: none; border-radius: 10px; }
#FormatterWindow QLabel[metricValue="true"] { font-size: 25px; font-weight: 600; color: #302820; }
#FormatterWindow QLabel[metricCaption="true"] { font-size: 12px; color: #756452; }
#FormatterWindow QFrame#ReviewCategoryBar { background: transparent; border: none; }
#FormatterWindow QFrame#ReviewCategory { background: transparent; border: none; border-bottom: 2px solid transparent; }
#FormatterWindow QFrame#ReviewCategory[selected="true"] { border-bottom: 2px solid #b9501b; }
#FormatterWindow QFrame#ReviewCategory QLabel { color: #756452; font-size: 13px; }
#FormatterWindow QFrame#ReviewCategory[selected="true"] QLabel { color: #b9501b; font-weight: 600; }
#FormatterWindow QListView#ReviewIssues { background: transparent; border: none; padding: 0; }
#FormatterWindow QListView#ReviewIssues::item { padding: 0; margin: 0; border: none; }
#FormatterWindow QFrame#ManuscriptOverview { background: #fffdfa; border: 1px solid #e3d7c9; border-radius: 14px; }
#FormatterWindow QLabel#OverviewTitle { font-size: 18px; font-weight: 600; }
#FormatterWindow QLabel#OverviewWords { font-size: 23px; font-weight: 600; }
#FormatterWindow QFrame#ReviewHelp { background: #eee8dd; border: none; border-radius: 12px; }
#FormatterWindow QFrame#ReviewContinue { background: #fffdfa; border: 1px solid #e3d7c9; border-radius: 14px; }
#FormatterWindow QLabel#ContinueTitle { font-size: 18px; font-weight: 600; }
#FormatterWindow QPushButton#ReviewRecheck { background: #fffdfa; color: #a54e20; border: 1px solid #d7bda8; }
)");
    return style;
}

// Builds the page once, from top to bottom: chrome, hero, the two columns, the footer card.
// Widgets that change later are kept in members. show_results and refresh_review write to many of
// them without testing for null, so this has to run before the first results are shown.
void ReviewStep::build_review(QVBoxLayout* layout) {
    // The layout must already be set on a widget; without one there is no page, and the next line
    // would use a null pointer.
    page = layout->parentWidget();
    page->setObjectName(QStringLiteral("FormatReviewPage"));
    // Keeps the page from becoming smaller than its contents need, so that a scroll area around it
    // scrolls instead of squeezing the cards together.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    // Looks upwards for the nearest scroll area and adjusts that one alone. When there is none the
    // loop simply ends. reveal_selection makes the same climb when it scrolls to a card.
    for (QWidget* up = page->parentWidget(); up; up = up->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            // Without its own fill the viewport lets the background behind it show through.
            scroll->viewport()->setAutoFillBackground(false);
            break;
        }

    // The page's own set of the window's chrome: header and steps scroll with the page.
    const FormatChrome::Set& chrome = host_.chrome().page();
    // addWidget moves these widgets into the page. The rest of the same set follows further down:
    // the status line goes into the hero and the footer into the last card.
    layout->addWidget(chrome.header);
    layout->addWidget(chrome.steps);

    // ---- hero ----
    auto* hero_card = new FormatCard;
    hero = hero_card;
    hero->setObjectName(QStringLiteral("ReviewHero"));
    shadow(hero);
    // The card's contents go into its body layout, which is why the local variable keeps the
    // FormatCard type.
    QVBoxLayout* hero_layout = hero_card->body;
    auto* intro = new QWidget;
    auto* intro_layout = new QVBoxLayout(intro);
    intro_layout->setContentsMargins(0, 0, 0, 0);
    intro_layout->addWidget(text(QStringLiteral("Formatting Review"), QStringLiteral("heroTitle")));
    intro_layout->addWidget(text(QStringLiteral("Evrelle reviewed your manuscript. Standard layout details are handled "
                                                "automatically; review only the items that need your intent."),
                                 QStringLiteral("heroCopy")));
    auto* words_row = new QHBoxLayout;
    words_row->addWidget(icon_badge(QStringLiteral("new"), 28));
    hero_words = text(QStringLiteral("Word count updating…"), QStringLiteral("muted"));
    words_row->addWidget(hero_words, 1);
    intro_layout->addLayout(words_row);
    // run_preflight disables this button. poll enables it when the worker's result is there, and
    // start_check does so when the check could not be started.
    rerun_button = action(QStringLiteral("Recheck Manuscript"), QStringLiteral("redo"), false, [this] { run_preflight(); });
    rerun_button->setObjectName(QStringLiteral("ReviewRecheck"));
    auto* hero_row = new ResponsiveRow(intro, rerun_button, 540, 4, 1);
    hero_layout->addWidget(hero_row);
    hero_layout->addWidget(chrome.status);
    auto* metrics = new QHBoxLayout;
    // The keys are the ones refresh_review looks up with at(), which throws for a key that is
    // missing. A metric added or renamed here needs the same change there.
    const std::pair<const char*, std::pair<const char*, const char*>> metric_list[] = {
        {"chapters", {"book", "Chapters"}}, {"scenes", {"scene", "Scene breaks"}}, {"findings", {"bullets", "Findings"}}};
    for (const auto& [key, look] : metric_list) {
        auto [card, value] = metric(QLatin1String(look.first), QLatin1String(look.second));
        metrics->addWidget(card, 1);
        metric_values[QLatin1String(key)] = value;
    }
    hero_layout->addLayout(metrics);
    auto* bar = new QFrame;
    bar->setObjectName(QStringLiteral("ReviewCategoryBar"));
    auto* bar_layout = new QHBoxLayout(bar);
    bar_layout->setContentsMargins(0, 0, 0, 0);
    // The bar sums up and switches nothing: its entries are frames without a click handler, and
    // the review entry is marked as selected while the page is built. The captions stand without a
    // count until refresh_review rewrites them through category_labels.
    const std::tuple<const char*, const char*, const char*> categories[] = {{"review", "paragraph", "Needs review"},
                                                                            {"chapters", "book", "Chapters"},
                                                                            {"scenes", "scene", "Scene Breaks"},
                                                                            {"handled", "check", "Handled"}};
    for (const auto& [key, icon, caption] : categories) {
        auto* entry = new QFrame;
        entry->setObjectName(QStringLiteral("ReviewCategory"));
        const bool selected = QLatin1String(key) == QLatin1String("review");
        entry->setProperty("selected", selected);
        entry->setAccessibleName(QLatin1String(caption) + QStringLiteral(" summary"));
        auto* entry_layout = new QHBoxLayout(entry);
        entry_layout->setContentsMargins(4, 6, 4, 6);
        // The icon is drawn in its final colour here, because the style sheet's color rule reaches
        // the text of the entry but not a pixmap.
        entry_layout->addWidget(pictogram(QLatin1String(icon), selected ? QStringLiteral("#b9501b") : QStringLiteral("#756452")));
        QLabel* label = text(QLatin1String(caption));
        entry_layout->addWidget(label, 1);
        category_labels[QLatin1String(key)] = label;
        bar_layout->addWidget(entry, 1);
    }
    hero_layout->addWidget(bar);
    layout->addWidget(hero);

    // ---- left column ----
    auto* left = new QWidget;
    auto* column = new QVBoxLayout(left);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // Hidden until refresh_review finds at least one automatic correction, and hidden again when a
    // later check finds none.
    auto* handled = new FormatCard;
    handled_card = handled;
    handled_summary = text({}, QStringLiteral("cardTitle"));
    handled->body->addWidget(handled_summary);
    handled->body->addWidget(text(
        QStringLiteral("Evrelle found layout issues it could safely correct without changing your writing."),
        QStringLiteral("muted")));
    handled_details = text({}, QStringLiteral("muted"));
    // Asks isHidden and not isVisible: a label inside a hidden parent is not visible even when it
    // was not hidden itself, and the toggle should follow the label's own state.
    auto* view_handled = button(QStringLiteral("View handled items"),
                                [this] { handled_details->setVisible(handled_details->isHidden()); }, handled->body);
    view_handled->setProperty("tertiary", true);
    handled->body->addWidget(handled_details);
    handled_details->hide();
    handled->hide();
    column->addWidget(handled);
    review_title = text(QStringLiteral("Needs Your Review"), QStringLiteral("cardTitle"));
    column->addWidget(review_title);
    review_copy = text(QStringLiteral("These findings need your intent. Choose a heading role or section type, or Leave "
                                      "As Is to keep the current interpretation."),
                       QStringLiteral("muted"));
    column->addWidget(review_copy);
    // show_results reveals this box once a listed kind of finding has been accepted. With nothing
    // accepted it would have nothing to add.
    show_ignored = new QCheckBox(QStringLiteral("View reviewed decisions"));
    show_ignored->hide();
    // Switching it builds the cards again from the book at hand; no new check is run. Before the
    // first check there is no book and so nothing to build.
    connect(show_ignored, &QCheckBox::toggled, this, [this] {
        if (host_.book()) show_results();
    });
    column->addWidget(show_ignored);
    issues = new IssueRows;
    // This is the path for a selection made by mouse, keyboard or setCurrentIndex. The order
    // matters: show_issue writes issue_detail, and present_selection then cuts the passage out of
    // that text.
    connect(issues->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& item, const QModelIndex& previous) {
                // While show_results or next_in_group replaces the rows, the current index passes
                // through states that do not fit the findings. Both of them bring the right row up
                // themselves once the replacement is done.
                if (replacing_rows_) return;
                show_issue(item, previous);
                present_selection(item, true);
            });
    column->addWidget(issues);
    // Takes the place of the list when there are no rows. It opens with the checking text, since
    // no result exists yet; refresh_review then changes the text for good.
    auto* empty = new FormatCard;
    review_empty_card = empty;
    auto* empty_row = new QHBoxLayout;
    empty_row->addWidget(icon_badge(QStringLiteral("check"), 42, QStringLiteral("#557452"), QStringLiteral("#edf0e6")));
    review_empty = text(QStringLiteral("Checking your manuscript…"), QStringLiteral("cardTitle"));
    empty_row->addWidget(review_empty, 1);
    empty->body->addLayout(empty_row);
    column->addWidget(empty);
    auto* exemptions = button(QStringLiteral("Repeated-word exemptions…"), [this] { manage_exemptions(); }, column);
    exemptions->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);

    // One set of buttons serves whichever card is selected. The handlers ask for the current
    // finding when they are pressed, so nothing here is bound to a card.
    issue_actions = new CompactActions;
    go_button = action(QStringLiteral("Go to Manuscript"), QStringLiteral("new"), false, [this] { go_issue(); });
    // Starts as the primary button, with Go to Manuscript as the plain one. show_issue swaps the
    // emphasis when the selected finding is not about a section.
    section_button =
        action(QStringLiteral("Set Section Type…"), QStringLiteral("paragraph"), true, [this] { edit_issue_section(); });
    intentional_button =
        action(QStringLiteral("Leave As Is"), QStringLiteral("spell"), false, [this] { mark_intentional(); });
    // Stays disabled until show_issue meets a finding that may be left as it is.
    intentional_button->setEnabled(false);
    for (QPushButton* made : {go_button, section_button, intentional_button}) issue_actions->add(made);
    heading_decisions = new QWidget;
    auto* roles = new QGridLayout(heading_decisions);
    roles->setContentsMargins(0, 0, 0, 0);
    roles->setSpacing(8);
    // The first strings are the role values that record_heading_role stores in the decision, and
    // the keys of heading_choice_buttons. They are data, so changing one would part it from
    // decisions already saved; the captions can change freely.
    const std::pair<const char*, const char*> role_list[] = {{"chapter", "Chapter Heading"},
                                                             {"section", "Section Heading"},
                                                             {"body", "Regular Text"},
                                                             {"combined", "Combine as Chapter Heading"}};
    int position = 0;
    for (const auto& [role, caption] : role_list) {
        const QString name = QLatin1String(role);
        // The name is captured by value, because the loop variable is gone by the time the button
        // is pressed.
        QPushButton* made = button(QLatin1String(caption), [this, name] { choose_heading_role(name); }, nullptr);
        // Fills the grid two to a row: position 1 lands in row 0, column 1, and position 2 in row
        // 1, column 0.
        roles->addWidget(made, position / 2, position % 2);
        heading_choice_buttons[name] = made;
        ++position;
    }
    heading_decisions->hide();
    issue_actions->add_below(heading_decisions);
    // Holds the three actions that each belong to one kind of finding. Their conditions in
    // show_issue exclude one another, so at most one of the three shows for a card.
    auto* allow_holder = new QWidget;
    auto* allow_row = new QHBoxLayout(allow_holder);
    allow_row->setContentsMargins(0, 0, 0, 0);
    allow_repetition_button = button(QStringLiteral("Allow repeated phrase"), [this] { allow_repetition(); }, allow_row);
    move_break_text_button =
        button(QStringLiteral("Move the text after the break"), [this] { move_break_text(); }, allow_row);
    convert_box_button =
        button(QStringLiteral("Convert the text box to paragraphs"), [this] { convert_text_box(); }, allow_row);
    allow_row->addStretch(1);
    allow_repetition_button->hide();
    move_break_text_button->hide();
    convert_box_button->hide();
    issue_actions->add_below(allow_holder);
    // A card holding several findings of one rule: the way through them, and one decision for all.
    group_actions = new QWidget;
    // The row stays hidden for a card with a single finding; show_issue reveals it from two
    // findings on and writes the counts into the captions.
    auto* group_row = new QHBoxLayout(group_actions);
    group_row->setContentsMargins(0, 0, 0, 0);
    next_button = button(QStringLiteral("Next"), [this] { next_in_group(); }, group_row);
    next_button->setAccessibleDescription(QStringLiteral("Shows the next finding of this card"));
    group_button = button(QStringLiteral("Leave All As Is"), [this] { leave_group_as_is(); }, group_row);
    group_button->setAccessibleDescription(QStringLiteral("Applies Leave As Is to every finding of this card"));
    // choose_heading_role reads this box, and ignores it while it is hidden, so a tick left from a
    // heading card does not reach a card of another kind.
    apply_to_all = new QCheckBox(QStringLiteral("Apply the chosen role to all"));
    group_row->addWidget(apply_to_all);
    group_row->addStretch(1);
    group_actions->hide();
    issue_actions->add_below(group_actions);
    column->addWidget(issue_actions);
    // The list is given the actions and the column they live in, because present_selection asks it
    // to hold them over the selected card or to release them.
    issues->actions_widget = issue_actions;
    issues->actions_home = column;
    issues->actions_after = empty;
    // From the list the keyboard goes on to the selected card's actions, which lie over the card.
    QWidget* previous = issues;
    // The chain is tied pair by pair in the order written. Hidden buttons are linked too: Tab
    // passes over them and they keep their place for when show_issue reveals them. Qt links
    // widgets of one window, so this comes after the buttons have been placed.
    for (QWidget* next : std::initializer_list<QWidget*>{
             go_button, section_button, intentional_button, heading_choice_buttons.at(QStringLiteral("chapter")),
             heading_choice_buttons.at(QStringLiteral("section")), heading_choice_buttons.at(QStringLiteral("body")),
             heading_choice_buttons.at(QStringLiteral("combined")), allow_repetition_button, move_break_text_button,
             convert_box_button, next_button, group_button, apply_to_all}) {
        QWidget::setTabOrder(previous, next);
        previous = next;
    }

    auto* prepare_row = new QHBoxLayout;
    prepare_row->addWidget(tertiary(QStringLiteral("Prepare Manuscript…"), QStringLiteral("paragraph"),
                                    [this] { host_.prepare_manuscript(); }));
    prepare_row->addStretch(1);
    column->addLayout(prepare_row);

    auto* help = new FormatCard;
    help->setObjectName(QStringLiteral("ReviewHelp"));
    auto* help_row = new QHBoxLayout;
    help_row->addWidget(icon_badge(QStringLiteral("lightbulb"), 42, QStringLiteral("#85643b"), QStringLiteral("#e7ddcc")),
                        0, Qt::AlignTop);
    auto* help_text = new QVBoxLayout;
    help_text->addWidget(text(QStringLiteral("Need Help?"), QStringLiteral("cardTitle")));
    help_text->addWidget(
        text(QStringLiteral("Learn how Evrelle detects chapters, scene breaks, and structure."), QStringLiteral("muted")));
    // The explanation starts hidden, and the button below turns it on and off. The handler holds
    // the bare pointer, which works because label and button end up in the same card and go with
    // it.
    QLabel* help_copy = text(
        QStringLiteral("Apply Heading 1 to chapter titles. Numbered chapter titles are recognized too. Legacy custom "
                       "headings may use three blank lines before and after the title. Use ***, * * *, or # on a line "
                       "of its own for scene breaks. Native scene breaks are recognized; a single * with two blank "
                       "lines around it is supported for older manuscripts. Ordinary paragraph spacing does not create "
                       "a scene break."),
        QStringLiteral("muted"));
    help_copy->hide();
    auto* how_row = new QHBoxLayout;
    how_row->addWidget(tertiary(QStringLiteral("How It Works →"), QStringLiteral("lightbulb"),
                                [help_copy] { help_copy->setVisible(help_copy->isHidden()); }));
    how_row->addStretch(1);
    help_text->addLayout(how_row);
    help_text->addWidget(help_copy);
    help_row->addLayout(help_text, 1);
    help->body->addLayout(help_row);
    column->addWidget(help);

    // ---- overview ----
    auto* overview = new FormatCard(QStringLiteral("Manuscript Overview"));
    overview->setObjectName(QStringLiteral("ManuscriptOverview"));
    shadow(overview);
    overview->body->addWidget(icon_badge(QStringLiteral("book"), 56));
    // Filled by refresh_overview, like the word count below it, since title and words can change
    // without a new check. The rows that follow get their numbers from refresh_review.
    overview_title = text({});
    overview_title->setObjectName(QStringLiteral("OverviewTitle"));
    overview->body->addWidget(overview_title);
    overview_words = text({});
    overview_words->setObjectName(QStringLiteral("OverviewWords"));
    overview->body->addWidget(overview_words);
    // These keys must match the lookups on overview_values in refresh_review. The row for
    // corrections is remembered as a whole, so that icon, caption and number disappear together
    // when the count is zero.
    const std::tuple<const char*, const char*, const char*> rows[] = {{"chapters", "book", "Chapters detected"},
                                                                      {"scenes", "scene", "Scene breaks detected"},
                                                                      {"corrected", "check", "Issues corrected"},
                                                                      {"review", "paragraph", "Needs your review"}};
    for (const auto& [key, icon, caption] : rows) {
        auto* holder = new QWidget;
        auto* row = new QHBoxLayout(holder);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(pictogram(QLatin1String(icon), QStringLiteral("#a38b74")));
        row->addWidget(text(QLatin1String(caption), QStringLiteral("muted")), 1);
        QLabel* value = text(QString::fromUtf8(NO_DATA), QStringLiteral("cardTitle"));
        // A number must stay on one line even when the caption beside it takes up the width.
        value->setWordWrap(false);
        row->addWidget(value);
        overview_values[QLatin1String(key)] = value;
        if (QLatin1String(key) == QLatin1String("corrected")) overview_corrected_row = holder;
        overview->body->addWidget(holder);
    }
    auto* divider = new QFrame;
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: #e6dbcf; border: none;"));
    overview->body->addWidget(divider);
    overview->body->addWidget(
        text(QStringLiteral("The complete edition preview is available in Book Review."), QStringLiteral("muted")));
    // Calls review_manuscript without a paragraph, so the editor comes up with its cursor where it
    // was.
    auto* overview_go = new QHBoxLayout;
    overview_go->addWidget(
        action(QStringLiteral("Go to Manuscript"), QStringLiteral("new"), false, [this] { review_manuscript(); }));
    overview_go->addStretch(1);
    overview->body->addLayout(overview_go);
    // Disabled until show_results finds that review_ready holds.
    continue_button = button(QStringLiteral("Continue to Book Design →"), [this] { host_.workflow_forward(); },
                             overview->body);
    continue_button->setProperty("primary", true);
    continue_button->setEnabled(false);

    columns_row = new ResponsiveRow(left, overview, 760, 2, 1);
    layout->addWidget(columns_row);

    auto* continue_frame = new FormatCard;
    continue_card = continue_frame;
    continue_card->setObjectName(QStringLiteral("ReviewContinue"));
    shadow(continue_card);
    continue_frame->body->addWidget(chrome.footer);
    layout->addWidget(continue_card);
    layout->addStretch(1);

    // A text store more than a label: show_issue writes the finding's full text here and
    // present_selection takes it apart. It is in no layout, so it needs the page as its parent to
    // be owned, and stays hidden so as not to appear over the page.
    issue_detail = text({});
    issue_detail->setParent(page);
    issue_detail->hide();

    // List and actions appear with the first results that contain a card.
    issues->hide();
    issue_actions->hide();
    shell::DocumentSession& session = host_.session();
    // Writes the words again when the counting delay has run out. Naming this object as the
    // context ends the connection with it, and a retired host or a missing book is left alone.
    connect(&session.timers().count, &QTimer::timeout, this, [this] {
        if (!host_.retired() && host_.book()) refresh_overview();
    });
    refresh_overview();
}

// Follows the current tab, where index 1 is Review. It returns at once when the mode has not
// changed, so calling it again costs no restyling and does not move the chrome a second time.
void ReviewStep::sync_review_layout() {
    const bool review = host_.tabs()->currentIndex() == 1;
    if (review_mode_ == review) return;
    review_mode_ = review;
    QTabWidget* tabs = host_.tabs();
    tabs->setProperty("reviewPage", review);
    // Qt does not look at property selectors again when a property changes. Without this step the
    // pane would keep the look of the former mode.
    repolish(tabs);
    host_.chrome().present(review);
}

// Fits the card list to the selection: passage, place of the actions, and scrolling if asked. It
// reads issue_detail, so show_issue must have run for the same item before.
void ReviewStep::present_selection(const QModelIndex& item, bool reveal) {
    issue_detail->hide();
    // An invalid index becomes -1 and takes the branch that clears the passage and releases the
    // actions.
    const int current = item.isValid() ? item.row() : -1;
    if (current >= 0 && current < issues->findings().rowCount()) {
        const IssueCardRow& row = issues->findings().row(current);
        // The text has the form show_issue gives it. From "At: Chapter 2", a line "Passage: “It
        // was”", a blank line and the message, the message is cut off the end and the first line
        // off the start, which leaves "Passage: “It was”". When there was no excerpt the text is
        // the message alone, and the passage comes out empty.
        const QString detail = issue_detail->text();
        QString passage;
        if (!row.message.isEmpty() && detail.endsWith(row.message)) {
            passage = detail.left(detail.size() - row.message.size()).trimmed();
            if (passage.startsWith(QLatin1String("At: ")) && passage.contains(QLatin1Char('\n')))
                passage = passage.mid(passage.indexOf(QLatin1Char('\n')) + 1).trimmed();
        }
        // The passage is stored under the card's id, which stays the same when the rows are
        // rebuilt for another finding of that card.
        issues->set_passage(row.id, passage);
        issues->hold_actions();
    } else {
        issues->set_passage({}, {});
        issues->release_actions();
    }
    issues->paint_states();
    // The selected card grows by its passage and the actions; measured at once, so that the
    // actions lie over it in the very next paint.
    issues->reflow();
    // refresh_review passes false, so that filling in the counts does not move the page under the
    // author.
    if (reveal) reveal_selection();
}

// Scrolls the page, not the list, by as little as shows the whole selected card.
void ReviewStep::reveal_selection() {
    // An empty rectangle means that there is no card to bring into view.
    const QRect card = issues->card(issues->current_row()).card;
    if (card.isEmpty()) return;
    for (QWidget* up = page ? page->parentWidget() : nullptr; up; up = up->parentWidget()) {
        auto* scroll = qobject_cast<QScrollArea*>(up);
        if (!scroll) continue;
        QWidget* inner = scroll->widget();
        // The nearest scroll area must really contain the list; otherwise the mapping below would
        // have no meaning.
        if (!inner || !inner->isAncestorOf(issues)) return;
        constexpr int MARGIN = 24;
        // Scroll bar values count in the coordinates of the scrolled widget, so the card's corner
        // is carried over from the list's viewport.
        const QPoint at = issues->viewport()->mapTo(inner, card.topLeft());
        const int top = at.y() - MARGIN, bottom = at.y() + card.height() + MARGIN;
        QScrollBar* bar = scroll->verticalScrollBar();
        const int view = scroll->viewport()->height();
        // A card that starts above the view, or does not fit into it, is aligned by its top. One
        // that runs out below moves up just far enough. With the card at 900, 200 high, a view of
        // 600 and the bar at 300, bottom is 1124 and past 900, so the bar goes to 524.
        if (top < bar->value() || bottom - top > view) bar->setValue(top);
        else if (bottom > bar->value() + view) bar->setValue(bottom - view);
        return;
    }
}

// show_results calls this after it has replaced the rows and set the selection. The figures are
// counted from the book and the saved decisions each time and not carried forward, so a reopened
// decision lowers them again.
void ReviewStep::refresh_review(int chapters, int scenes, int outstanding) {
    (void)outstanding;
    issues->present();
    present_selection(issues->currentIndex(), false);
    review_empty_card->setVisible(issues->findings().rowCount() == 0);
    // From the first result on, an empty list means that nothing is left to decide.
    review_empty->setText(QStringLiteral("No decisions remaining"));

    const std::optional<publishing::Book>& book = host_.book();
    // These point into the book's own list of findings, which must not change until the end of
    // this method.
    std::vector<const publishing::Issue*> corrections;
    // The category bar counts every finding still open to the author (blocking ones included) and
    // every one handled, by a correction or by the author's decision.
    int decisions = 0, findings = 0, open = 0, decided = 0;
    // A missing list gives the shared null value; the array test below then treats nothing as
    // accepted.
    const Json& intentional = json_member(host_.data(), "intentional", null_json());
    const auto accepted = [&](const QString& id) {
        return intentional.is_array() && std::find(intentional.begin(), intentional.end(), Json(to_std(id))) != intentional.end();
    };
    if (book)
        for (const publishing::Issue& issue : book->issues) {
            // Take two INFO corrections, one blocking finding in the unresolved category, and two
            // in needs_review of which one is accepted. That gives 5 findings, 2 open, 1 decided
            // and 1 decision, so the bar shows 2 to review and 3 handled. Corrections are
            // collected before INFO findings are skipped, or those two would be lost.
            const bool info = issue.severity == QLatin1String("INFO");
            if (publishing::finding_category(issue) == QLatin1String("auto_fixable"))
                corrections.push_back(&issue);
            if (info) continue;
            ++findings;
            const bool settled = accepted(issue.id) || ignored_repetitions.contains(issue.id);
            if (settled) ++decided;
            else ++open;
            if (publishing::finding_category(issue) == QLatin1String("needs_review") && !settled) ++decisions;
        }
    const int corrected = int(corrections.size());
    findings += corrected;

    handled_card->setVisible(corrected > 0);
    handled_summary->setText(QStringLiteral("✓ %1 formatting issues corrected").arg(corrected));
    // A list of pairs keeps the titles in the order in which the book first names them, which a
    // sorted map would not.
    std::vector<std::pair<QString, QStringList>> groups;
    for (const publishing::Issue* issue : corrections) {
        auto found = std::find_if(groups.begin(), groups.end(), [&](const auto& group) { return group.first == issue->title; });
        if (found == groups.end()) groups.push_back({issue->title, {issue->location}});
        else found->second << issue->location;
    }
    // Corrections that share a title become one block. Two of them, at Chapter 1 and Chapter 3,
    // give the title with their count on one line and "Chapter 1, Chapter 3" on the next. The
    // texts go in through a single arg call, so a percent sign in a title is not taken for a
    // placeholder.
    QStringList details;
    for (const auto& [title, locations] : groups)
        details << QStringLiteral("%1 — %2\n%3").arg(title, counted(locations.size(), "instance", "instances"), locations.join(QStringLiteral(", ")));
    handled_details->setText(details.join(QStringLiteral("\n\n")));

    // Counts just the decisions the author can take. The category bar and the overview use the
    // wider open count, so with a blocking finding they show a higher number than this heading.
    review_title->setText(QStringLiteral("Needs Your Review · ") + counted(decisions, "decision", "decisions"));
    review_title->setVisible(decisions > 0);
    review_copy->setVisible(decisions > 0);

    category_labels.at(QStringLiteral("review"))->setText(QStringLiteral("Needs review (%1)").arg(open));
    category_labels.at(QStringLiteral("chapters"))->setText(QStringLiteral("Chapters (%1)").arg(chapters));
    category_labels.at(QStringLiteral("scenes"))->setText(QStringLiteral("Scene Breaks (%1)").arg(scenes));
    category_labels.at(QStringLiteral("handled"))->setText(QStringLiteral("Handled (%1)").arg(corrected + decided));

    metric_values.at(QStringLiteral("chapters"))->setText(QString::number(chapters));
    metric_values.at(QStringLiteral("scenes"))->setText(QString::number(scenes));
    metric_values.at(QStringLiteral("findings"))->setText(QString::number(findings));

    overview_values.at(QStringLiteral("chapters"))->setText(QString::number(chapters));
    overview_values.at(QStringLiteral("scenes"))->setText(QString::number(scenes));
    overview_values.at(QStringLiteral("corrected"))->setText(QString::number(corrected));
    overview_values.at(QStringLiteral("review"))->setText(QString::number(open));
    overview_corrected_row->setVisible(corrected > 0);
    refresh_overview();
}

// Can run at any time after the page is built: it needs no book, and takes the title and words
// from the current document and not from the last check.
void ReviewStep::refresh_overview() {
    const Json& setup = json_member(host_.data(), "setup", null_json());
    const QString title = json_text(setup, "title").trimmed();
    overview_title->setText(title.isEmpty() ? QStringLiteral("Untitled Book") : title);
    shell::DocumentSession& session = host_.session();
    // A running timer means that the count is still to come and the last one is out of date. The
    // hero then says so, while the overview drops its line instead of repeating the notice.
    if (!session.timers().count.isActive()) {
        const QString words = grouped(session.word_count()) + QStringLiteral(" words");
        hero_words->setText(words);
        overview_words->setText(words);
        overview_words->show();
    } else {
        hero_words->setText(QStringLiteral("Word count updating…"));
        overview_words->clear();
        overview_words->hide();
    }
}

}  // namespace evrelle::format_workspace
