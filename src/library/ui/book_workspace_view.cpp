/*
 * Builds the workspace page of one book: a hero with cover, title and chips, a strip of stages,
 * and a grid of cards whose buttons start operations of the hub. Texts and states are read from
 * the work once, in the constructors, so a changed work needs a new page. An operation the host
 * does not offer reaches a card as an empty function and shows as a disabled button, or its button
 * is left out. After construction only widths matter: a resize of the page leads to its reflow,
 * which gives the strip a column count and places the cards again, while the hero follows its own
 * width.
 */
#include "library/ui/book_workspace_view.h"

#include "author_hub/hub/author_hub.h"
#include "library/book_workspace.h"
#include "library/books.h"
#include "library/ui/library_cards.h"
#include "library/ui/library_label.h"
#include "shell/command_registry.h"
#include "theme/author_theme.h"
#include "theme/dashboard_artwork.h"
#include "theme/icons.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>

namespace evrelle::library {

using author_hub::AuthorHub;
using author_hub::AuthorProjectStatus;
namespace theme = workspace::author_theme;

namespace {

// The serif the hero, the stage titles and the card headings are set in (bundled).
constexpr const char* SERIF = "Source Serif 4";
constexpr const char* READY_GREEN = "#4c7157";

// Only "active" gets the accent colour. A "ready" stage keeps a muted icon although the style
// sheet turns its status text green.
QString tone_icon_colour(const QString& tone) {
    return QString::fromLatin1(tone == QLatin1String("active") ? theme::ACCENT : theme::MUTED);
}

QLabel* icon_label(const QString& name, const QString& colour, QWidget* parent) {
    auto* shown = new QLabel(parent);
    shown->setFixedSize(28, 28);
    shown->setPixmap(workspace::icon(name, colour).pixmap(28, 28));
    return shown;
}

// The placeholders are %1 accent, %2 muted, %3 serif, %4 text and %5 the ready green. The rules
// find their widgets by object name, so a name given to a label further down must change here too.
// The `tone` rules match a dynamic property that the stage strip sets on its status labels.
QString page_style() {
    return QStringLiteral(
               "#BookWorkspace, #BookWorkspaceContent { background: transparent; }"
               // Every named rule below names the page too: the page-wide Inter rule is more specific
               // than a bare object name and would otherwise win over the serif and the weights.
               "#BookWorkspace QWidget { font-family: 'Inter'; font-weight: 400; }"
               "#BookWorkspace QPushButton#SecondaryButton { color: %1; border: 1px solid %1; }"
               "#BookWorkspace QPushButton:disabled { color: #938679; border: 1px solid #d8c8b5; background: #eee7de; }"
               "#BookWorkspace #BookWorkspaceBack { background: transparent; border: none; color: %1; padding: 4px 0px; }"
               "#BookWorkspace #BookWorkspaceTitle { font-family: '%3'; font-size: 34px; font-weight: 400; color: %4; }"
               "#BookWorkspace #WorkspaceBadge { background: %1; color: white; border-radius: 12px; padding: 5px 12px; font-size: 12px; }"
               "#BookWorkspace #WorkspaceChip { background: #f0e9df; border-radius: 12px; padding: 5px 10px; font-size: 12px; color: %4; }"
               "#BookWorkspace #WorkspaceDate { color: %2; font-size: 12px; }"
               "#BookWorkspace #WorkspaceLead { color: %2; font-size: 15px; }"
               "#BookWorkspace #WorkspaceSide { font-family: '%3'; font-size: 23px; font-style: italic; color: #9e8263; padding: 16px; }"
               "#BookWorkspace #StageTitle { font-family: '%3'; font-size: 16px; color: %4; }"
               "#BookWorkspace #BookStageStatus { font-size: 12px; color: %2; }"
               "#BookWorkspace #BookStageStatus[tone=\"active\"] { color: %1; }"
               "#BookWorkspace #BookStageStatus[tone=\"ready\"] { color: %5; }"
               "#BookWorkspace #StageCaption { color: %2; font-size: 12px; }"
               "#BookWorkspace #WorkspaceIconTile { background: #ffe8c8; border-radius: 12px; }"
               "#BookWorkspace #WorkspaceCardHeading { font-family: '%3'; font-size: 21px; color: %4; }"
               "#BookWorkspace #WorkspaceCardSubtitle, #BookWorkspace #WorkspaceDescription { color: %2; font-size: 13px; }"
               "#BookWorkspace #WorkspaceNoData { font-size: 15px; font-weight: 600; color: %4; }")
        .arg(QString::fromLatin1(theme::ACCENT), QString::fromLatin1(theme::MUTED), QString::fromLatin1(SERIF),
             QString::fromLatin1(theme::TEXT), QString::fromLatin1(READY_GREEN));
}

}  // namespace

// ---- the card ----

WorkspaceCard::WorkspaceCard(const QString& title, const QString& subtitle_text, const QString& glyph, QWidget* parent)
    : QFrame(parent) {
    theme::style_surface(this);
    setMinimumWidth(0);
    // The header goes in first. Whatever is added to `body` afterwards appears below it in the
    // order of the calls, which is why the page adds descriptions, then a stretch, then buttons.
    body = new QVBoxLayout(this);
    body->setContentsMargins(20, 16, 20, 16);
    body->setSpacing(9);
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* tile = new QLabel(this);
    tile->setObjectName(QStringLiteral("WorkspaceIconTile"));
    tile->setFixedSize(48, 48);
    tile->setAlignment(Qt::AlignCenter);
    // An empty glyph name falls back to the book icon.
    tile->setPixmap(workspace::icon(glyph.isEmpty() ? QStringLiteral("book") : glyph, QString::fromLatin1(theme::ACCENT))
                        .pixmap(28, 28));
    header->addWidget(tile, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    heading = label(title, QStringLiteral("WorkspaceCardHeading"), this);
    titles->addWidget(heading);
    if (!subtitle_text.isEmpty()) {
        subtitle = label(subtitle_text, QStringLiteral("WorkspaceCardSubtitle"), this);
        titles->addWidget(subtitle);
    }
    header->addLayout(titles, 1);
    body->addLayout(header);
}

// Appends at the current end of the body: a line added after `add_stretch` sits at the bottom with
// the buttons, as the reconnect hint of the Manuscript card does.
QLabel* WorkspaceCard::description(const QString& text) {
    QLabel* line = label(text, QStringLiteral("WorkspaceDescription"), this);
    body->addWidget(line);
    return line;
}

// An empty callback still gives a visible button, but a disabled one, with `reason` as its
// tooltip. Callers rely on this to show what the book could do without checking for it themselves.
QPushButton* WorkspaceCard::action(const QString& title, std::function<void()> callback, bool primary, const QString& reason) {
    // "&" in a title is text, not a mnemonic marker.
    auto* button = new QPushButton(QString(title).replace(u'&', QStringLiteral("&&")), this);
    button->setObjectName(primary ? QStringLiteral("PrimaryButton") : QStringLiteral("SecondaryButton"));
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    button->setToolTip(reason);
    // Has to come before the callback is moved into the connection, since a moved-from function no
    // longer tells whether there was one.
    button->setEnabled(bool(callback));
    if (callback) connect(button, &QPushButton::clicked, this, shell::guarded(title, std::move(callback)));
    body->addWidget(button, 0, Qt::AlignLeft);
    return button;
}

// Takes up the spare height when a taller neighbour stretches the card, so what is added next
// lines up along the bottom edge.
void WorkspaceCard::add_stretch() { body->addStretch(1); }

BookPerformanceCard::BookPerformanceCard(const AuthorWork& work, QWidget* parent)
    : WorkspaceCard(QStringLiteral("Readers / Performance"), QStringLiteral("Understand your readers and track your success."),
                    QStringLiteral("beta-chart"), parent) {
    // With no figures the card explains what will appear here, and `values` gets no entries.
    const auto figures = performance_values(work);
    if (figures.empty()) {
        body->addWidget(label(QStringLiteral("No data yet"), QStringLiteral("WorkspaceNoData"), this));
        description(QStringLiteral("When reporting is available for this book, reader activity, sales, reviews, completion, "
                                   "and earnings will appear here."));
    } else {
        auto* grid = new QGridLayout;
        grid->setSpacing(9);
        for (const auto& [key, value] : figures) {
            QString caption;
            // The figures carry only their key; the caption shown to the user comes from the
            // matching entry of the key table.
            for (const PerformanceKey& entry : PERFORMANCE_KEYS)
                if (key == QLatin1String(entry.key)) caption = QString::fromLatin1(entry.label);
            values.push_back(label(caption + QStringLiteral(": ") + value, QStringLiteral("WorkspaceDescription"), this));
            // Taken after the push, so the first figure has index 0. Index 3, the fourth figure,
            // lands in row 1, column 1 of the two-column grid.
            const int index = int(values.size()) - 1;
            grid->addWidget(values.back(), index / 2, index % 2);
        }
        body->addLayout(grid);
    }
    add_stretch();
}

// ---- the hero ----

BookHero::BookHero(const AuthorWork& work, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("BookWorkspaceHero"));
    theme::style_surface(this);
    setMinimumWidth(0);
    const QString shown_title = book_title(work);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(22, 16, 22, 16);
    row->setSpacing(24);

    // The work is wrapped in a bare `DashboardBook` only to use its choice of the cover record.
    // That choice can be null, and the cover widget needs a record, so an empty project stands in.
    const ProjectPtr cover_record = DashboardBook{work, {}, {}, {}}.cover_project();
    cover = new BookCover(cover_record ? *cover_record : *author_hub::make_project({}, {}), true, this);
    cover->setFixedSize(132, 198);
    cover->setAccessibleName(QStringLiteral("Cover for ") + shown_title);
    row->addWidget(cover, 0, Qt::AlignVCenter);

    auto* middle = new QVBoxLayout;
    middle->setSpacing(9);
    // This stretch and the one at the end of the column centre the texts vertically beside the
    // cover.
    middle->addStretch(1);
    title = label(shown_title, QStringLiteral("BookWorkspaceTitle"), this);
    middle->addWidget(title);
    chip_row = new QBoxLayout(QBoxLayout::LeftToRight);
    chip_row->setSpacing(7);
    // Without word wrap and with a maximum size policy a chip stays as wide as its text. Chips
    // join the row in the order they are made, so the stage badge comes first.
    const auto chip = [this](const QString& text, const char* name) {
        QLabel* made = label(text, QString::fromLatin1(name), this);
        made->setWordWrap(false);
        made->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        chip_row->addWidget(made, 0, Qt::AlignLeft);
        return made;
    };
    badge = chip(hero_stage(work), "WorkspaceBadge");
    for (const QString& text : metadata_chips(work)) chips.push_back(chip(text, "WorkspaceChip"));
    // Keeps the chips together at the start of the row, and at the top once the row is turned into
    // a column.
    chip_row->addStretch(1);
    middle->addLayout(chip_row);
    // A work without an update line gets no date label at all, so no empty gap is left under the
    // chips.
    const QString updated = last_updated_line(work);
    if (!updated.isEmpty()) {
        date = label(updated, QStringLiteral("WorkspaceDate"), this);
        middle->addWidget(date);
    }
    middle->addWidget(label(QStringLiteral("Your complete book workspace — from writing and reader feedback to formatting and "
                                           "publishing."),
                            QStringLiteral("WorkspaceLead"), this));
    middle->addStretch(1);
    row->addLayout(middle, 1);

    side = label(QStringLiteral("Good stories\nfind their people."), QStringLiteral("WorkspaceSide"), this);
    side->setFixedWidth(230);
    side->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    // Hidden until the first resize tells whether the hero is wide enough for it.
    side->hide();
    row->addWidget(side, 0, Qt::AlignVCenter);

    // Loaded once here, so that painting only has to draw it. A null image is allowed and leaves
    // the plain surface.
    backdrop = workspace::load_dashboard_asset(QStringLiteral("evrelle_author_background"));
}

// The hero's own width decides whether the side text shows, which cover size is used and how the
// chips run. Both cover sizes keep the proportion 2:3, so the picture is not distorted between
// them. Turning the box layout's direction rearranges the existing chips without making them
// again.
void BookHero::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    const int width = event->size().width();
    side->setVisible(width >= SIDE_FROM);
    const bool wide = width >= WIDE_FROM;
    cover->setFixedSize(wide ? QSize(132, 198) : QSize(104, 156));
    chip_row->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

// Paints in layers: the frame's surface, the faint artwork, then a fade that hides the artwork
// behind the texts. Child widgets are drawn afterwards, on top of all three.
void BookHero::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    if (backdrop.isNull() || width() < BACKDROP_FROM) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    QPainterPath clip;
    clip.addRoundedRect(area, 12, 12);
    // The rounded clip holds for both the artwork and the fade, which would otherwise fill the
    // square corners.
    painter.setClipPath(clip);
    painter.setOpacity(0.16);
    // The image is stretched to the whole hero and does not keep its own proportions.
    painter.drawImage(area, backdrop);
    // Needed before the fade: at 0.16 the surface colour would be nearly transparent too and could
    // not cover the artwork.
    painter.setOpacity(1.0);
    // The surface covers the art on the left, so it shows only towards the right.
    QLinearGradient fade(area.topLeft(), area.topRight());
    const QColor surface(QString::fromLatin1(theme::SURFACE));
    // Equal colours at 0 and 0.58 make a solid stretch. In a hero 1000 pixels wide the artwork
    // begins to show after pixel 580 and is clearest at the right edge.
    fade.setColorAt(0, surface);
    fade.setColorAt(0.58, surface);
    fade.setColorAt(1, QColor(255, 253, 250, 0));
    painter.fillRect(area, fade);
}

// ---- the stage strip ----

StageStrip::StageStrip(const AuthorWork& work, QWidget* parent) : QFrame(parent) {
    theme::style_surface(this);
    grid_ = new QGridLayout(this);
    grid_->setContentsMargins(12, 14, 12, 14);
    // The panels are only built here and are not yet in the grid. They get their places when the
    // page calls `reflow`, so a strip used elsewhere needs that call as well.
    for (const WorkspaceStage& row : workspace_stages(work)) {
        auto* panel = new QWidget(this);
        auto* column = new QVBoxLayout(panel);
        column->setContentsMargins(8, 0, 8, 0);
        column->setSpacing(6);
        column->addWidget(icon_label(row.icon, tone_icon_colour(row.tone), panel), 0, Qt::AlignHCenter);
        // Captures the panel and column of this round by reference, so it must not be kept beyond
        // the loop body.
        const auto centred = [&](const QString& text, const char* name) {
            QLabel* line = label(text, QString::fromLatin1(name), panel);
            line->setAlignment(Qt::AlignHCenter);
            column->addWidget(line);
            return line;
        };
        centred(row.title, "StageTitle");
        QLabel* state = centred(row.state, "BookStageStatus");
        // The style sheet picks the status colour from this property. Qt does not restyle a shown
        // widget when a dynamic property changes, so setting another tone later also needs a
        // re-polish.
        state->setProperty("tone", row.tone);
        centred(row.caption, "StageCaption");
        // `panels` and `states` grow together, so the same index means the same stage in both.
        panels.push_back(panel);
        states.push_back(state);
    }
}

// Fills the grid row by row: with 3 columns the panel of index 4 goes to row 1, column 1.
// `columns` must be at least 1, since it is used as a divisor.
void StageStrip::reflow(int columns) {
    columns_ = columns;
    // Takes the panel out of the layout only; it stays a child of the strip and is placed again
    // below.
    for (QWidget* panel : panels) grid_->removeWidget(panel);
    for (int index = 0; index < int(panels.size()); ++index)
        grid_->addWidget(panels[index], index / columns, index % columns);
    // Columns no longer used go back to stretch 0. After a change from 5 to 3, columns 3 and 4
    // would otherwise still claim their share of the width while empty.
    for (int column = 0; column < int(panels.size()); ++column) grid_->setColumnStretch(column, column < columns ? 1 : 0);
}

// ---- the page ----

WorkManagementView::WorkManagementView(const AuthorWork& work, AuthorHub& hub) : QScrollArea(&hub) {
    // The page is created as a child of the hub, and its button callbacks hold the hub by
    // reference, so it must not outlive the hub.
    setObjectName(QStringLiteral("BookWorkspace"));
    setStyleSheet(page_style());
    setFrameShape(QFrame::NoFrame);
    // Nothing can be scrolled sideways, so the content has to fit the width; `reflow` sees to that
    // by using fewer columns.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    // Has no parent until `setWidget` at the end of the constructor hands it to the scroll area.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("BookWorkspaceContent"));
    content->setMinimumWidth(0);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 16, 24, 24);
    column->setSpacing(14);

    back = new QPushButton(QStringLiteral("← Back to Author Dashboard"), content);
    back->setObjectName(QStringLiteral("BookWorkspaceBack"));
    back->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(back, &QPushButton::clicked, this,
            shell::guarded(back->text(), [&hub] { hub.show_page(AuthorHub::PAGE_HOME); }));
    column->addWidget(back, 0, Qt::AlignLeft);
    hero = new BookHero(work, content);
    column->addWidget(hero);
    strip = new StageStrip(work, content);
    column->addWidget(strip);

    const auto& callbacks = hub.callbacks();
    // Either record can be null: `book` is tested where the work is not local, and `beta` decides
    // which buttons the Beta Reading card gets.
    const ProjectPtr book = work.book();
    const ProjectPtr beta = work.beta();
    // Taken below to imply that `book` is set, as the Publishing card dereferences it on the
    // strength of this flag alone. A change to `work_local` has to keep that.
    const bool local = work_local(work);
    // A host operation of the hub for this record, or none when the host does not offer it.
    const auto offered = [](const auto& callback, const ProjectPtr& record) -> std::function<void()> {
        // The empty function travels on to `WorkspaceCard::action`, which then disables the
        // button.
        if (!callback) return {};
        // Callback and record are captured by value, because the button is clicked long after the
        // constructor's locals are gone.
        return [callback, record] { callback(record); };
    };

    auto* manuscript = new WorkspaceCard(QStringLiteral("Manuscript"), QStringLiteral("Rudiz, edit, and refine your book."),
                                         QStringLiteral("beta-file"), content);
    manuscript->description(QStringLiteral(
        "Open your manuscript to continue writing, make edits, and use Author Tools to help refine your story."));
    manuscript->add_stretch();
    if (local) {
        // The host callback only decides whether the button is enabled; the click itself goes
        // through the hub's own method.
        std::function<void()> open;
        if (callbacks.open_in_write) open = [&hub, book] { hub.open_in_write(book); };
        manuscript->action(QStringLiteral("Open Manuscript"), std::move(open), true);
    } else {
        manuscript->description(QStringLiteral("Reconnect the saved manuscript to work on this device."));
        // Without a book record there is nothing to locate, so the button is shown disabled.
        manuscript->action(QStringLiteral("Locate Manuscript"), book ? offered(callbacks.locate_manuscript, book) : nullptr);
    }

    auto* reading = new WorkspaceCard(QStringLiteral("Beta Reading"), QStringLiteral("Get feedback before you publish."),
                                      QStringLiteral("beta-users"), content);
    reading->description(QStringLiteral("Invite your own readers or use the Evrelle beta reading workflow to get valuable "
                                        "feedback on your manuscript."));
    if (const QString facts = beta_facts(work); !facts.isEmpty()) reading->description(facts);
    reading->add_stretch();
    // With a beta record the card manages it, and the feedback button is added only if the host
    // offers it. Without one the card can only start a beta, which needs the manuscript on this
    // device.
    if (beta) {
        reading->action(QStringLiteral("Manage Beta Reading"), offered(callbacks.manage_beta, beta));
        if (callbacks.open_feedback)
            reading->action(QStringLiteral("Explore Feedback"), [&hub, beta] { hub.open_feedback(beta); });
    } else {
        // The tooltip explains only the lack of a local manuscript. When the host does not offer
        // the operation, the button is disabled without a reason.
        reading->action(QStringLiteral("Start Beta Reading"), local ? offered(callbacks.start_beta_project, book) : nullptr,
                        false, local ? QString() : QStringLiteral("Reconnect the manuscript to start beta reading."));
    }

    auto* formatting = new WorkspaceCard(QStringLiteral("Formatting"), QStringLiteral("Prepare your book for publication."),
                                         QStringLiteral("beta-book-open"), content);
    formatting->description(
        QStringLiteral("Use Evrelle Format to create a professional-looking book for digital and print publication."));
    formatting->add_stretch();
    std::function<void()> format;
    if (local && callbacks.open_formatter) format = [&hub, book] { hub.open_formatter(book); };
    // Compares with the wording that `formatting_state` returns, so a change to that text must be
    // made here too. The title follows the state even when the button is disabled.
    formatting->action(formatting_state(work) == QLatin1String("Not started") ? QStringLiteral("Format Book")
                                                                              : QStringLiteral("Continue Formatting"),
                       std::move(format), false,
                       local ? QString() : QStringLiteral("Reconnect the manuscript to format this book."));

    auto* publishing = new WorkspaceCard(QStringLiteral("Publishing"), QStringLiteral("Get your book into readers’ hands."),
                                         QStringLiteral("beta-send"), content);
    publishing->description(QStringLiteral("Set your price, write a compelling description, complete content declarations, "
                                           "and prepare your release."));
    publishing->add_stretch();
    // Used twice: for the button of the Publishing card and for the tools card below the grid.
    const bool published = book && book->status == AuthorProjectStatus::PUBLISHED;
    if (published) {
        publishing->action(QStringLiteral("View Publication"), offered(callbacks.manage_publication, book));
    } else if (local && book->remote_id.isEmpty() && callbacks.publish_project) {
        // Reached by a local book without a remote id when the host offers publishing. If the host
        // lacks that operation, the same book falls to the last branch, where the same title leads
        // to `manage_publication`.
        publishing->action(QStringLiteral("Continue Publishing"), offered(callbacks.publish_project, book));
        // Needed only in this branch, because in the other two the main button already leads to
        // `manage_publication`.
        if (callbacks.manage_publication)
            publishing->action(QStringLiteral("Price, Description & Content Declarations"),
                               offered(callbacks.manage_publication, book));
    } else {
        publishing->action(QStringLiteral("Continue Publishing"), book ? offered(callbacks.manage_publication, book) : nullptr);
    }

    // The order is the layout: `reflow` places cards by index, and the performance card, being
    // last, gets a full row of its own in the two-column arrangement.
    cards = {manuscript, reading, formatting, publishing, new BookPerformanceCard(work, content)};
    grid_ = new QGridLayout;
    grid_->setSpacing(14);
    // Six equal columns divide evenly into thirds and halves, so rows of three, two or one card
    // can share one grid.
    for (int column_index = 0; column_index < 6; ++column_index) grid_->setColumnStretch(column_index, 1);
    column->addLayout(grid_);

    // The tools card is not part of `cards`; it stays at full width under the grid whatever the
    // page width.
    if (published) {
        tools = new WorkspaceCard(QStringLiteral("Publication tools"),
                                  QStringLiteral("Your published edition and existing book services."),
                                  QStringLiteral("beta-book-open"), content);
        tools->body->addWidget(label(QStringLiteral("Read Edition"), QStringLiteral("SectionTitle"), tools));
        tools->description(QStringLiteral("Published on Evrelle Read"));
        if (callbacks.view_as_reader) tools->action(QStringLiteral("View on Read"), [&hub, book] { hub.view_as_reader(book); });
        column->addWidget(tools);
    }
    column->addStretch(1);
    setWidget(content);
    // The first placement of panels and cards, from whatever width the viewport has now; later
    // resize events repeat it.
    reflow();
}

// Picks the column counts from the width left inside the content's side margins, 24 pixels each. A
// viewport of 1100 leaves 1052, which gives five stage columns but two card columns.
void WorkManagementView::reflow() {
    const int usable = viewport()->width() - 48;
    // Runs before the early return because its limits differ from those of the cards: going from
    // 990 to 1010 changes the strip from 3 to 5 columns while the cards stay at 2.
    strip->reflow(usable >= 1000 ? 5 : usable >= 680 ? 3 : 2);
    const int columns = usable >= 1100 ? 3 : usable >= 680 ? 2 : 1;
    // The cards are moved only when their column count changes, so resizing within one range
    // leaves the grid alone.
    if (columns == card_columns_) return;
    card_columns_ = columns;
    for (WorkspaceCard* card : cards) grid_->removeWidget(card);
    for (int index = 0; index < int(cards.size()); ++index) {
        if (columns == 3) {
            // Three cards of two columns each on top, then two of three columns each: index 1
            // starts at column 2, index 4 at column 3 of row 1.
            if (index < 3) grid_->addWidget(cards[index], 0, index * 2, 1, 2);
            else grid_->addWidget(cards[index], 1, (index - 3) * 3, 1, 3);
        } else if (columns == 2) {
            // Two cards of three columns per row: index 3 goes to row 1, column 3.
            if (index < 4) grid_->addWidget(cards[index], index / 2, (index % 2) * 3, 1, 3);
            else grid_->addWidget(cards[index], 2, 0, 1, 6);
        } else {
            grid_->addWidget(cards[index], index, 0, 1, 6);
        }
    }
}

void WorkManagementView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    // A resize can arrive while the constructor is still running. Cards are filled in after the
    // strip exists, so an empty list means there is nothing to place yet.
    if (!cards.empty()) reflow();
}

}  // namespace evrelle::library

#include "moc_book_workspace_view.cpp"
