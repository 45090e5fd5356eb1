/*
 * Builds and runs the wizard's Preview step: a store listing tab, a reading tab and a footer that
 * leads back, on or out. show_preview gathers the sections, the manuscript text and the cover,
 * hands them to the two views and runs the dialog; the chosen next step opens only after the
 * dialog has ended. The listing moves its cover beside or above the texts by width, and the
 * reading view keeps a centred column. Full screen hides the dialog's other widgets around the
 * tabs and puts the reader back at the same line.
 */
#include "publish/preview_step.h"

#include "common/error.h"
#include "common/images/pictures.h"
#include "publish/draft_store.h"
#include "publish/engine/reading_html.h"
#include "publish/manuscript_checks.h"
#include "publish/preview_sample.h"
#include "publish/preview_view.h"
#include "publish/publish_look.h"
#include "publish/read_edition.h"
#include "publish/wizard_frame.h"
#include "publish/wizard_steps.h"
#include "shell/main_window.h"
#include "theme/author_theme.h"

#include <QFrame>
#include <algorithm>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>

namespace evrelle::publish {

namespace {

const QString SERIF = QStringLiteral("Source Serif 4");
const QString FULL_SCREEN = QStringLiteral("Full Screen Preview");
const QString EXIT_FULL_SCREEN = QStringLiteral("Exit Full Screen");

// Titles, blurbs and chips are the author's own words; plain text format shows angle brackets as
// typed instead of reading them as markup.
QLabel* plain(const QString& text, const QString& style, QWidget* parent) {
    auto* made = new QLabel(text, parent);
    made->setTextFormat(Qt::PlainText);
    made->setWordWrap(true);
    if (!style.isEmpty()) made->setStyleSheet(style);
    return made;
}

// An empty object counts as no details. The answer picks the source of the reading preview, both
// here and in publication_preview.
bool has_details(const Json& sections) {
    const Json& details = json_member(sections, "bookDetails", null_json());
    return details.is_object() && !details.empty();
}

// The step's footer: Back and "Save Draft & Close" at the left, Continue at the right; too
// narrow for one row, Continue goes below the others rather than any caption being cut.
class PreviewFooter : public QFrame {
public:
    PreviewFooter(QPushButton* back, QPushButton* save, QPushButton* next, QWidget* parent)
        : QFrame(parent), back_(back), save_(save), next_(next), grid_(new QGridLayout(this)) {
        setObjectName(QStringLiteral("PreviewFooter"));
        // The buttons are made without a parent; from here on the footer owns them.
        for (QPushButton* button : {back, save, next}) button->setParent(this);
        // Column 2 stays empty and takes the spare width, which pushes Continue in column 3 to the
        // right edge.
        grid_->setColumnStretch(2, 1);
        grid_->addWidget(back, 0, 0);
        grid_->addWidget(save, 0, 1);
        place(false);
    }
    bool stacked() const { return stacked_; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QFrame::resizeEvent(event);
        const QMargins margins = grid_->contentsMargins();
        const int spacing = std::max(0, grid_->horizontalSpacing());
        // The width one row needs. With margins of 9, spacing of 6 and buttons of 100, 110 and 175
        // this is 18 + 12 + 385 = 415, so a footer 414 wide stacks and one 415 wide does not.
        const int needed = margins.left() + margins.right() + 2 * spacing + back_->minimumSizeHint().width() +
                           save_->minimumSizeHint().width() + next_->minimumSizeHint().width();
        // Acts only when the answer differs from the present layout, so a resize caused by place()
        // itself does not lay the row out again and again.
        if ((event->size().width() < needed) != stacked_) place(!stacked_);
    }

private:
    // Moves only Continue; the other two keep their cells. Stacked, it spans three columns of the
    // second row and is aligned right.
    void place(bool stacked) {
        stacked_ = stacked;
        grid_->removeWidget(next_);
        if (stacked) grid_->addWidget(next_, 1, 0, 1, 3, Qt::AlignRight);
        else grid_->addWidget(next_, 0, 3);
        // The second row changes the height the footer asks for, so the dialog's layout has to be
        // told.
        updateGeometry();
    }

    QPushButton* back_;
    QPushButton* save_;
    QPushButton* next_;
    QGridLayout* grid_;
    bool stacked_ = false;
};

}  // namespace

namespace {

// A line icon of `size` pixels in the accent colour, drawn at twice that resolution.
QIcon line_icon(int size, const std::function<void(QPainter&)>& draw) {
    return QIcon(line_pixmap(size, QColor(GLYPH_COLOR), 2, draw));
}

}  // namespace

QIcon storefront_icon() {
    return line_icon(24, [](QPainter& painter) {
        painter.drawPolyline(QPolygonF({{3, 9}, {5, 4}, {19, 4}, {21, 9}}));
        painter.drawLine(QPointF(3, 9), QPointF(21, 9));
        painter.drawRect(QRectF(5, 9, 14, 11));
        painter.drawRect(QRectF(10, 14, 4, 6));
    });
}

QIcon expand_icon() {
    return line_icon(20, [](QPainter& painter) {
        painter.drawLine(QPointF(4, 16), QPointF(16, 4));
        painter.drawPolyline(QPolygonF({{10, 4}, {16, 4}, {16, 10}}));
        painter.drawPolyline(QPolygonF({{4, 10}, {4, 16}, {10, 16}}));
    });
}

// Without book details the designer's preview stands in for the publication stream.
PreviewPage publication_preview(shell::MainWindow& window, const Json& edition) {
    if (!has_details(wizard_state(window).sections)) return read_edition_designer_preview(window, edition);
    ReadStream stream = publication_stream(window, edition);
    // The HTML is built before the assets are moved out, since a braced list is evaluated from
    // left to right.
    return {reading_html(stream.blocks, edition), std::move(stream.assets)};
}

QString _publication_preview_html(shell::MainWindow& window, const Json& edition) {
    return publication_preview(window, edition).inlined();
}

ReadingView::ReadingView(QWidget* parent) : QTextBrowser(parent) {
    setDocument(new PreviewDocument(this));
    setReadOnly(true);
    // Keeps a click on a link from replacing the previewed page with the link's target.
    setOpenLinks(false);
    setLineWrapMode(QTextEdit::WidgetWidth);
}

void ReadingView::resizeEvent(QResizeEvent* event) {
    // The viewport's own resizes arrive here too; the margins follow the view's width.
    if (const int margin = reading_margin(width()); margin != margin_) {
        // Stored before the margins are set: setting them resizes the viewport, which comes back
        // into this handler, and the equal value then ends the round. A view 1280 wide gets 230 on
        // each side.
        margin_ = margin;
        setViewportMargins(margin_, 0, margin_, 0);
    }
    QTextBrowser::resizeEvent(event);
}

// Fills the text column from top to bottom, with one label per line of the listing. Empty fields
// add no label and so leave no gap. The texts are built once; later width changes only move and
// scale what exists.
StoreListingContent::StoreListingContent(const QPixmap& cover, const StoreListing& info, QWidget* parent)
    : ArrangedContent({760}, parent), cover_(cover) {
    setObjectName(QStringLiteral("StoreListingContent"));
    grid_ = new QGridLayout(this);
    grid_->setSpacing(32);
    grid_->setContentsMargins(0, 0, 0, 0);
    // Without a cover no label is made; relayout and fit_cover test the pointer to tell the two
    // cases apart.
    if (!cover_.isNull()) {
        cover_label_ = new QLabel(this);
        cover_label_->setObjectName(QStringLiteral("ListingCover"));
        cover_label_->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    }
    texts_ = new QWidget(this);
    auto* texts = new QVBoxLayout(texts_);
    texts->setContentsMargins(0, 0, 0, 0);
    const QString accent = QStringLiteral("#b9501b");
    // Returns the label so that a caller can adjust it further, as the blurb does to make its text
    // selectable. The object name is a plain literal, the same for every line of a kind.
    const auto add = [&](const QString& text, const QString& style, const char* name) {
        QLabel* made = plain(text, style, texts_);
        made->setObjectName(QString::fromLatin1(name));
        texts->addWidget(made);
        return made;
    };
    if (!info.title.isEmpty())
        add(info.title, QStringLiteral("font-family: '%1'; font-size: 32px; font-weight: 700;").arg(SERIF), "ListingTitle");
    if (!info.subtitle.isEmpty())
        add(info.subtitle, QStringLiteral("font-family: '%1'; font-size: 18px;").arg(SERIF), "ListingSubtitle");
    if (!info.byline.isEmpty())
        add(info.byline, QStringLiteral("font-family: '%1'; font-size: 22px; color: %2;").arg(SERIF, accent), "ListingByline");
    if (!info.series.isEmpty()) add(info.series, {}, "ListingSeries");
    if (!info.chips.isEmpty()) {
        auto* chips = new QHBoxLayout;
        for (const QString& chip : info.chips) {
            QLabel* made = plain(chip, QStringLiteral("background: #f3e6da; border-radius: 11px; padding: 3px 10px;"), texts_);
            made->setObjectName(QStringLiteral("ListingChip"));
            // plain() turns word wrap on; a chip has to stay on one line to keep its pill shape.
            made->setWordWrap(false);
            chips->addWidget(made);
        }
        chips->addStretch(1);
        texts->addLayout(chips);
    }
    if (!info.price.isEmpty())
        add(info.price, QStringLiteral("font-size: 15px; font-weight: 700; color: %1;").arg(accent), "ListingPrice");
    if (info.unreleased) add(QStringLiteral("Not yet released"), QStringLiteral("font-weight: 700;"), "ListingUnreleased");
    if (!info.blurb.isEmpty()) {
        add(QStringLiteral("About this work"), QStringLiteral("font-weight: 700;"), "ListingAboutTitle");
        add(info.blurb, {}, "ListingBlurb")->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    if (!info.content.isEmpty()) {
        add(QStringLiteral("Content information"), QStringLiteral("font-weight: 700;"), "ListingContentTitle");
        for (const QString& line : info.content) add(line, {}, "ListingContentLine");
    }
    if (!info.metadata.empty()) {
        auto* divider = new QFrame(texts_);
        divider->setFrameShape(QFrame::HLine);
        texts->addWidget(divider);
        for (const auto& [title, value] : info.metadata)
            add(title + QStringLiteral(": ") + value, QStringLiteral("color: #756452;"), "ListingMetadata");
    }
    // Takes the spare height below the last line, so the texts stay together at the top beside a
    // tall cover.
    texts->addStretch(1);
    // Must come last, since laying out needs the grid, the text column and the cover label, if
    // there is one.
    arrange(FIRST_WIDTH);
}

// Chooses between cover beside texts and cover above texts; a listing without a cover has the
// texts alone whatever the band.
void StoreListingContent::relayout(int band) {
    const bool beside = band >= 1 && has_cover();
    // Re-laid only when the choice changes: a narrow tab without a cover gives the same layout.
    if (grid_->count() > 0 && beside == side_by_side_) return;
    // Set before fit_cover runs below, which derives the cover's column width from it.
    side_by_side_ = beside;
    // Both widgets leave the grid before they get new cells, so neither is listed in it twice.
    if (cover_label_) grid_->removeWidget(cover_label_);
    grid_->removeWidget(texts_);
    // Stretch factors stay with a column after its widgets are gone. Left at 32 and 68, they would
    // keep an empty second column open in the stacked layout.
    for (int column = 0; column < 2; ++column) grid_->setColumnStretch(column, 0);
    if (!cover_label_) {
        grid_->addWidget(texts_, 0, 0);
    } else if (beside) {
        grid_->addWidget(cover_label_, 0, 0, Qt::AlignTop);
        grid_->addWidget(texts_, 0, 1);
        // The 32 to 68 split has to agree with the 32 percent that fit_cover reckons with.
        grid_->setColumnStretch(0, 32);
        grid_->setColumnStretch(1, 68);
    } else {
        grid_->addWidget(cover_label_, 0, 0, Qt::AlignHCenter);
        grid_->addWidget(texts_, 1, 0);
    }
    // The same width now gives the cover a different column, so it is fitted again to the last
    // known height.
    fit_cover(available_);
}

// Sizes the cover by the tightest of three limits: 380 pixels, its column and the height left for
// it. A 1000 by 1500 cover beside the texts, in a view 1000 wide with 700 available, has a ratio
// of 1.5; the limits are 380, 320 and 590 / 1.5 = 393, so it becomes 320 by 480.
void StoreListingContent::fit_cover(int available) {
    available_ = available;
    if (!cover_label_) return;
    const double ratio = cover_.width() > 0 ? double(cover_.height()) / cover_.width() : 1.5;
    // A negative `available` means the height is not known, and 420 is assumed. A known height
    // gives up 110 pixels, but the room does not drop below 220.
    const int height_room = available < 0 ? 420 : std::max(220, available - 110);
    const int column = side_by_side_ ? width() * 32 / 100 : width();
    int cover_width = std::min({380, column > 0 ? column : 380, int(height_room / ratio)});
    // The floor comes after the limits and wins over them: a cover four times as tall as wide with
    // 220 of room would get 55, but is drawn 100 by 400.
    cover_width = std::max(100, cover_width);
    const QSize size(cover_width, int(cover_width * ratio));
    cover_label_->setFixedSize(size);
    cover_label_->setPixmap(cover_.scaled(size * devicePixelRatioF(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void StoreListingContent::resizeEvent(QResizeEvent* event) {
    ArrangedContent::resizeEvent(event);
    // The cover follows the width inside a band too, not only when the layout changes, so it is
    // fitted on each resize.
    fit_cover(available_);
}

PreviewContent::PreviewContent(QDialog& dialog, QTabWidget* tabs, ReadingView* reading, std::vector<QPushButton*> buttons)
    : QObject(&dialog), dialog_(dialog), tabs_(tabs), reading_(reading), buttons_(std::move(buttons)) {
    // Escape normally closes a dialog. While enabled, this shortcut takes the key for the tabs and
    // what they contain and only leaves full screen; it starts disabled so that Escape keeps its
    // usual effect.
    escape_ = new QShortcut(QKeySequence(Qt::Key_Escape), tabs_, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    escape_->setEnabled(false);
    connect(escape_, &QShortcut::activated, this, [this] { exit_fullscreen(); });
    // Each tab has its own button, but all of them switch the one shared state and change caption
    // together.
    for (QPushButton* button : buttons_)
        connect(button, &QPushButton::clicked, this, [this] { fullscreen_ ? exit_fullscreen() : open_fullscreen(); });
}

// Remembers the text position at the top left of the view and how far its line lies from the top
// edge. The offset matters when that line is partly scrolled out, with a top of -7 for example.
std::pair<int, int> PreviewContent::reader_anchor() const {
    const QTextCursor cursor = reading_->cursorForPosition(QPoint(0, 0));
    return {cursor.position(), reading_->cursorRect(cursor).top()};
}

void PreviewContent::restore_anchor(std::pair<int, int> anchor) {
    QTextCursor cursor(reading_->document());
    // The position may not fit the document any more. characterCount() includes the closing
    // paragraph mark, so the last position a cursor can take is one less.
    cursor.setPosition(std::clamp(anchor.first, 0, std::max(0, reading_->document()->characterCount() - 1)));
    const int now = reading_->cursorRect(cursor).top();
    QScrollBar* bar = reading_->verticalScrollBar();
    // Scrolls by the difference between where the line is and where it was. With the bar at 1200,
    // the line now at 340 and a remembered -7, the new value is 1547 and the line is back at -7.
    bar->setValue(bar->value() + now - anchor.second);
}

// Gives the tabs the whole dialog by hiding the other widgets of its layout; the window itself
// keeps its size.
void PreviewContent::open_fullscreen() {
    if (fullscreen_) return;
    // Taken before anything is hidden, because the new layout moves the text under the view's
    // corner.
    const auto anchor = reader_anchor();
    hidden_.clear();
    if (QLayout* layout = dialog_.layout()) {
        for (int index = 0; index < layout->count(); ++index) {
            QLayoutItem* item = layout->itemAt(index);
            QWidget* widget = item->widget();
            // Only widgets visible now are noted, so leaving full screen does not bring up
            // something that was hidden for another reason.
            if (widget && widget != tabs_ && widget->isVisible()) {
                hidden_.push_back(widget);
                widget->hide();
            }
        }
    }
    fullscreen_ = true;
    for (QPushButton* button : buttons_) button->setText(EXIT_FULL_SCREEN);
    escape_->setEnabled(true);
    // Waits for the next turn of the event loop, when the view has its new size; measuring at once
    // would still use the old layout. With `this` as context the call is dropped if the object is
    // gone.
    QTimer::singleShot(0, this, [this, anchor] { restore_anchor(anchor); });
}

// Does nothing outside full screen, so the footer's handlers can call it without asking first.
void PreviewContent::exit_fullscreen() {
    if (!fullscreen_) return;
    const auto anchor = reader_anchor();
    // The guarded pointers turn null when a widget is destroyed while hidden, and such entries are
    // passed over.
    for (const QPointer<QWidget>& widget : hidden_)
        if (widget) widget->show();
    hidden_.clear();
    fullscreen_ = false;
    for (QPushButton* button : buttons_) button->setText(FULL_SCREEN);
    escape_->setEnabled(false);
    QTimer::singleShot(0, this, [this, anchor] { restore_anchor(anchor); });
}

// Builds the whole step on the stack and returns when the author has left it. Listing and reading
// page are made once from the state at opening; only the free-sample strip refreshes itself later.
void show_preview(shell::MainWindow& window, const Json& account) {
    WizardState& state = wizard_state(window);
    QDialog dialog(&window);
    dialog.setObjectName(QStringLiteral("PublishPreview"));
    dialog.setWindowTitle(QStringLiteral("Preview"));
    dialog.setModal(true);
    dialog.setFont(QFont(QStringLiteral("Inter"), 10));
    dialog.setMinimumWidth(400);
    dialog.resize(1280, 900);
    dialog.setProperty("stickyWorkflowFooter", true);
    dialog.setProperty("layoutPrepared", true);
    auto* layout = new QVBoxLayout(&dialog);
    auto* heading = new QLabel(QStringLiteral("Preview"), &dialog);
    heading->setTextFormat(Qt::PlainText);
    _style_publish_heading(heading);
    layout->addWidget(heading);
    QLabel* intro = plain(QStringLiteral("Review how this publication will appear to readers before final check."), {}, &dialog);
    workspace::author_theme::style_help(intro);
    layout->addWidget(intro);

    auto* tabs = new QTabWidget(&dialog);
    tabs->setObjectName(QStringLiteral("PreviewTabs"));
    tabs->setStyleSheet(QStringLiteral(
        "QTabBar::tab { border-radius: 14px; padding: 6px 16px; margin-right: 6px; background: #efe7dd; }"
        "QTabBar::tab:selected { background: #b9501b; color: white; }"
        "QFrame#PreviewCard { background: #fffdfa; border: 1px solid #e4dcd2; border-radius: 12px; }"));
    std::vector<QPushButton*> full_buttons;
    // Wraps a tab's content in a card with its own full-screen button and collects that button for
    // PreviewContent. The card has no parent until addTab hands it to the tab widget.
    const auto tab_card = [&](QWidget* content) {
        auto* page = new QFrame;
        page->setObjectName(QStringLiteral("PreviewCard"));
        auto* page_layout = new QVBoxLayout(page);
        auto* top = new QHBoxLayout;
        top->addStretch(1);
        auto* full = new QPushButton(expand_icon(), FULL_SCREEN, page);
        top->addWidget(full);
        full_buttons.push_back(full);
        page_layout->addLayout(top);
        page_layout->addWidget(content, 1);
        return page;
    };

    // The store listing, from the sections as they stand.
    const Json& sections = state.sections;
    const QString manuscript_text = _publish_manuscript_text(window);
    int chapters = 0;
    try {
        chapters = chapter_count(_read_edition_blocks(window));
    } catch (const std::exception&) {
        // A manuscript that cannot be read has no chapters to count.
    }
    // Stays null when there are no bytes or they cannot be decoded, and the listing is then laid
    // out without a cover.
    QPixmap cover;
    if (state.cover_bytes && !state.cover_bytes->isEmpty()) {
        const pictures::Decoded decoded = pictures::decode(*state.cover_bytes);
        if (decoded.ok()) cover = QPixmap::fromImage(decoded.image);
    }
    auto* listing = new StoreListingContent(cover, store_listing(sections, preview_word_count(manuscript_text), chapters));
    auto* listing_scroll = new QScrollArea;
    listing_scroll->setFrameShape(QFrame::NoFrame);
    // The listing is resized with the viewport, which lets its width decide the layout; with no
    // horizontal bar, it has to fit that width.
    listing_scroll->setWidgetResizable(true);
    listing_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listing_scroll->setWidget(listing);
    tabs->addTab(tab_card(listing_scroll), storefront_icon(),
                 QStringLiteral("Store Listing"));

    // The reading preview: the whole publication; an error the author must fix is shown as its sentence.
    auto* reading = new ReadingView;
    reading->setObjectName(QStringLiteral("ReadingPreview"));
    const Json edition = json_member(sections, "readEdition", null_json()).is_object() ? sections["readEdition"] : Json::object();
    // Renders the page when there is an edition or book details. Otherwise the manuscript's plain
    // text is shown as it is, or a fixed sentence when that is empty too.
    if (!edition.empty() || has_details(sections)) {
        try {
            const PreviewPage page = publication_preview(window, edition);
            show_page(reading, page.html, page.pictures);
        } catch (const Error& error) {
            reading->setPlainText(error.message());
        }
    } else {
        reading->setPlainText(manuscript_text.isEmpty() ? QString::fromUtf8(NO_PREVIEW_TEXT) : manuscript_text);
    }
    tabs->addTab(tab_card(reading), QIcon(glyph(QStringLiteral("book"), QColor(GLYPH_COLOR))),
                 QStringLiteral("Reading Preview"));
    tabs->setCurrentIndex(0);
    layout->addWidget(tabs, 1);

    // The free sample of a paid novel, as the step opens.
    const Json work = json_member(sections, "workDetails", null_json());
    const Json pricing = json_member(sections, "pricing", null_json());
    if (json_text(work, "type") == QLatin1String("novel") && json_text(pricing, "saleType") == QLatin1String("paid"))
        tabs->setCornerWidget(sample_strip(window, &dialog), Qt::TopRightCorner);

    auto* back = new QPushButton(QStringLiteral("Back"));
    // A doubled ampersand shows as one; a single one would mark a keyboard shortcut.
    auto* save = new QPushButton(QStringLiteral("Save Draft && Close"));
    auto* next = new QPushButton(QStringLiteral("Continue to Final Check"));
    _make_primary(next);
    next->setIcon(continue_icon());
    // The reversed direction puts the icon behind the caption.
    next->setLayoutDirection(Qt::RightToLeft);
    auto* footer = new PreviewFooter(back, save, next, &dialog);
    footer->setStyleSheet(QStringLiteral("QFrame#PreviewFooter { background: #fbf7f1; border: 1px solid #e4dcd2; border-radius: 10px; }"));
    layout->addWidget(footer);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(6);
    _apply_publish_dialog_style(&dialog);
    // Stated again after the dialog style has been applied, so that these values hold whatever the
    // style set.
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(6);
    // At least their own widths, never less than their captions need in the step's look: a
    // smaller minimum let a narrow page cut them.
    for (const auto& [button, width] : {std::pair{back, 100}, std::pair{save, 110}, std::pair{next, 175}}) {
        // Polishing applies the style sheet's font and padding first; without it the size hint
        // could be that of the unstyled button. A hint of 190 then overrides the 175 asked for
        // Continue.
        button->ensurePolished();
        button->setMinimumWidth(std::max(width, button->sizeHint().width()));
    }

    auto* content = new PreviewContent(dialog, tabs, reading, full_buttons);
    // Names the step to open next. Saving or simply closing leaves it empty, and the wizard then
    // stops here.
    std::optional<QString> then;
    QObject::connect(back, &QPushButton::clicked, &dialog, [&] {
        content->exit_fullscreen();
        then = QStringLiteral("book_details");
        dialog.reject();
    });
    QObject::connect(next, &QPushButton::clicked, &dialog, [&] {
        content->exit_fullscreen();
        then = QStringLiteral("final_check");
        dialog.accept();
    });
    // Used by the save button and handed to the step's runner as well. If the draft cannot be
    // saved, the dialog stays open, though already out of full screen.
    const auto save_and_close = [&] {
        content->exit_fullscreen();
        if (_persist_publication_draft(window, QStringLiteral("preview"), &dialog)) dialog.reject();
    };
    QObject::connect(save, &QPushButton::clicked, &dialog, save_and_close);
    _exec_publish_step(dialog, window, account, QStringLiteral("preview"), save_and_close);
    // Opened here and not in the click handlers, so that the next step does not run inside this
    // dialog's event loop.
    if (then) _resume_publication(window, account, *then);
}

}  // namespace evrelle::publish
