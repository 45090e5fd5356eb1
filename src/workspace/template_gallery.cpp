/*
 * Lets the user pick a starting template from cards grouped under category tabs. A tab change
 * rebuilds the list of choices and, in the same order, the cards, so a card's row is also the
 * index of its choice. Each card carries its text and thumbnail as item data, which the delegate
 * reads back when painting. Thumbnails are made by laying out a shortened copy of the template's
 * document and are cached by id for the life of the dialog. Selecting the first card of a category
 * then updates the notice and the Create button through the row-changed signal.
 */
#include "workspace/template_gallery.h"

#include "layout/book_layout.h"
#include "model/mapping/document.h"
#include "model/mapping/image_document.h"
#include "shell/command_registry.h"
#include "templates/document_templates.h"
#include "theme/author_theme.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QVBoxLayout>
#include <cmath>

namespace evrelle::workspace {

namespace {

// The card size is used for the item size hints, the list's grid and the delegate's sizeHint. The
// fixed offsets in paint() assume a card of about this height.
constexpr int CARD_WIDTH = 270;
constexpr int CARD_HEIGHT = 390;
// Item data role under which show_category stores the pixmap and paint() finds it.
constexpr int THUMBNAIL_ROLE = Qt::UserRole + 1;
// A first page never needs more of a long manuscript than this; the rest is not laid out.
constexpr int PREVIEW_BLOCKS = 400;
constexpr qsizetype PREVIEW_CHARACTERS = 20000;

// "EVERYDAY" -> "Everyday", "MY TEMPLATES" -> "My Templates".
QString title_case(const QString& name) {
    QStringList words = name.toLower().split(QLatin1Char(' '));
    // Doubled spaces leave an empty word in the list. It has no first character to change, but
    // stays so that join restores the spacing.
    for (QString& word : words)
        if (!word.isEmpty()) word[0] = word[0].toUpper();
    return words.join(QLatin1Char(' '));
}

// The blocks that can reach the first page: a prefix of the manuscript, never cut inside a table.
void keep_first_pages(model::ProjectRecord& project) {
    // The limits are tested before a block is counted, so the block that crosses one is still
    // kept. With blocks of 15000, 8000 and 500 characters, the second is kept because 15000 is
    // below 20000, and the loop stops at the third with 23000.
    qsizetype characters = 0;
    size_t kept = 0;
    for (; kept < project.blocks.size(); ++kept) {
        const Json& block = project.blocks[kept];
        // The block with tableSpec opens a table, and a cut right before it is allowed. Further
        // cell blocks have only tableCell and are kept whatever the counts say, so a long table
        // can exceed both limits.
        const bool in_table = block.contains("tableCell") && !block.contains("tableSpec");
        if (!in_table && (int(kept) >= PREVIEW_BLOCKS || characters >= PREVIEW_CHARACTERS)) break;
        for (const Json& run : json_member(block, "runs", null_json())) characters += json_text(run, "text").size();
    }
    if (kept < project.blocks.size()) project.blocks.erase(project.blocks.begin() + std::ptrdiff_t(kept), project.blocks.end());
}

// The card of a template whose picture cannot be made: a blank page with its name.
QPixmap plain_thumbnail(const QString& name, double device_ratio) {
    // The pixmap is sized in device pixels: at a ratio of 1.5 it is 186 by 240. Once the ratio is
    // set on it, the painter works in logical units again, so the text rectangle below is written
    // against 124 by 160.
    QPixmap pixmap(int(std::lround(TemplateGallery::THUMBNAIL_WIDTH * device_ratio)),
                   int(std::lround(TemplateGallery::THUMBNAIL_HEIGHT * device_ratio)));
    pixmap.setDevicePixelRatio(device_ratio);
    pixmap.fill(Qt::white);
    QPainter painter(&pixmap);
    painter.setPen(QColor(QStringLiteral("#4d5559")));
    painter.drawText(QRectF(8, 8, TemplateGallery::THUMBNAIL_WIDTH - 16, TemplateGallery::THUMBNAIL_HEIGHT - 16),
                     Qt::AlignCenter | Qt::TextWordWrap, name);
    return pixmap;
}

}  // namespace

// The fields are filled by position, so the order must follow TemplateChoice. The two last values
// are is_user_template and has_content.
TemplateChoice choice_of(const templates::Template& source) {
    return {source.id, source.name, source.description, source.category, source.notice, false, !source.content.empty()};
}

TemplateChoice choice_of(const templates::UserTemplate& source) {
    return {source.id, source.name, source.description, source.category, source.notice, true, source.has_content};
}

QPixmap preview(const TemplateChoice& choice, const QString& location, double device_ratio) {
    model::ProjectRecord project = choice.is_user_template ? templates::create_user_document(location, choice.id)
                                                           : templates::create_document(choice.id);
    // Shortened before populate, so that neither the document nor the layout has to handle a long
    // manuscript in full.
    keep_first_pages(project);
    model::ImageDocument document;
    model::populate(document, project);
    layout::BookLayout pages(document, project);
    QPixmap pixmap(int(std::lround(TemplateGallery::THUMBNAIL_WIDTH * device_ratio)),
                   int(std::lround(TemplateGallery::THUMBNAIL_HEIGHT * device_ratio)));
    pixmap.setDevicePixelRatio(device_ratio);
    pixmap.fill(Qt::white);
    QPainter painter(&pixmap);
    try {
        painter.setRenderHint(QPainter::Antialiasing);
        // The layout is refreshed before its width and height are read for the scale. A page of
        // 620 by 800 gives 0.2 in both directions; one of 800 by 800 gives 0.155 across and 0.2
        // down.
        pages.refresh();
        // Stretched to the card whatever the page's proportions.
        painter.scale(TemplateGallery::THUMBNAIL_WIDTH / pages.width(), TemplateGallery::THUMBNAIL_HEIGHT / pages.height());
        pages.draw_page(painter, 0);
    } catch (...) {
        // Same order as on the normal path: the painter ends, then the layout closes. The
        // exception goes on to the caller, where thumbnail() can put a plain card in its place.
        painter.end();
        pages.close();
        throw;
    }
    painter.end();
    pages.close();
    return pixmap;
}

void TemplateCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // The style draws only the panel with its selection and hover look; text and picture are
    // placed by hand below.
    item.text.clear();
    item.icon = QIcon();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &item, painter, widget);

    // The view passes its own painter, so pen, font, brush and render hint must be restored for
    // whatever it draws next.
    painter->save();
    // A card of 270 by 390 leaves an area of 246 by 370 inside these margins.
    const QRect area = option.rect.adjusted(12, 10, -12, -10);
    const bool selected = option.state & QStyle::State_Selected;
    const QColor text = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    // 62 is half of THUMBNAIL_WIDTH, which centres the picture; the two must change together.
    const QPoint corner(area.center().x() - 62, area.top());
    const QPixmap thumbnail = index.data(THUMBNAIL_ROLE).value<QPixmap>();
    if (!thumbnail.isNull()) painter->drawPixmap(corner, thumbnail);
    painter->setPen(QColor(QStringLiteral("#b8c3c1")));
    painter->drawRect(QRect(corner, QSize(TemplateGallery::THUMBNAIL_WIDTH, TemplateGallery::THUMBNAIL_HEIGHT)));

    // The display text is the name, a line break and the description, as show_category builds it.
    // Only the first line is the name; the rest is joined again, so a description may have several
    // lines.
    const QStringList lines = index.data(Qt::DisplayRole).toString().split(QLatin1Char('\n'));
    QFont bold = option.font;
    bold.setBold(true);
    painter->setPen(text);
    painter->setFont(bold);
    // The name starts 170 below the top: 160 for the thumbnail and a gap of 10. It is 28 high and
    // ends at 198, leaving 4 before the description at 202.
    painter->drawText(QRect(area.left(), area.top() + 170, area.width(), 28), Qt::AlignLeft | Qt::AlignVCenter,
                      lines.value(0));
    painter->setFont(option.font);
    // With the full card, bottom minus top is 369, which leaves 167 for the description. The lower
    // limit of 0 avoids a negative height on a shorter item.
    painter->drawText(QRect(area.left(), area.top() + 202, area.width(), std::max(0, area.bottom() - area.top() - 202)),
                      Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, lines.mid(1).join(QLatin1Char('\n')));
    if (option.state & QStyle::State_HasFocus) {
        painter->setPen(text);
        painter->setBrush(Qt::NoBrush);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->drawRoundedRect(QRectF(option.rect.adjusted(2, 2, -3, -3)), 6, 6);
    }
    painter->restore();
}

QSize TemplateCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {CARD_WIDTH, CARD_HEIGHT};
}

TemplateGallery::TemplateGallery(const QString& location_, QWidget* parent)
    : QDialog(parent), location(location_), user_templates(templates::list_user_templates(location_)) {
    setWindowTitle(QStringLiteral("New Document — Evrelle"));
    for (const char* name : templates::CATEGORIES) category_names_.push_back(QString::fromLatin1(name));
    // The user category comes last. These raw names are kept for comparing with a template's
    // category, while the tabs show them in title case; a tab's index is also the index here.
    category_names_.push_back(QString::fromLatin1(templates::USER_TEMPLATE_CATEGORY));

    const QScreen* screen = parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    // Leaves at least 60 pixels of the screen free in each direction where it can: 1280 by 800
    // gives 960 by 720, and 800 by 600 gives 740 by 540. The minimum size set next wins on still
    // smaller screens.
    resize(std::min(960, available.width() - 60), std::min(720, available.height() - 60));
    setMinimumSize(540, 440);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    auto* headline = new QLabel(QStringLiteral("Start something new"), this);
    QFont headline_font = headline->font();
    headline_font.setPointSize(20);
    headline->setFont(headline_font);
    layout->addWidget(headline);
    layout->addWidget(new QLabel(QStringLiteral("Choose a starting point. Everything is yours to edit."), this));

    categories = new QTabBar(this);
    categories->setAccessibleName(QStringLiteral("Template categories"));
    categories->setExpanding(false);
    for (const QString& name : category_names_) categories->addTab(title_case(name));
    layout->addWidget(categories);

    cards = new QListWidget(this);
    cards->setAccessibleName(QStringLiteral("Document templates"));
    cards->setViewMode(QListView::IconMode);
    cards->setMovement(QListView::Static);
    cards->setResizeMode(QListView::Adjust);
    cards->setWrapping(true);
    cards->setWordWrap(true);
    cards->setSpacing(8);
    cards->setGridSize(QSize(CARD_WIDTH, CARD_HEIGHT));
    cards->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The view does not take ownership of its delegate, so the list is given as its parent to
    // delete it.
    cards->setItemDelegate(new TemplateCardDelegate(cards));
    layout->addWidget(cards, 1);

    notice = new QLabel(this);
    // Notices come from templates and are shown literally, not interpreted as rich text.
    notice->setTextFormat(Qt::PlainText);
    notice->setWordWrap(true);
    notice->setMinimumHeight(40);
    layout->addWidget(notice);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    // Without this, Cancel would become the default button on taking focus, and Enter would close
    // the dialog instead of creating the document.
    cancel->setAutoDefault(false);
    create_button = buttons->addButton(QStringLiteral("Create Document"), QDialogButtonBox::AcceptRole);
    create_button->setDefault(true);
    layout->addWidget(buttons);

    connect(categories, &QTabBar::currentChanged, this,
            shell::guarded(QStringLiteral("Templates"), [this](int index) { show_category(index); }));
    connect(cards, &QListWidget::currentRowChanged, this,
            shell::guarded(QStringLiteral("Templates"), [this] { selection_changed(); }));
    connect(cards, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    connect(cards, &QListWidget::itemActivated, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // The tabs were added before currentChanged was connected, so the first category has to be
    // shown by hand. This comes after the connections because selecting its first card relies on
    // currentRowChanged.
    show_category(0);
    cards->setFocus();
    author_theme::style_help(notice);
    author_theme::apply_workflow_theme(this);
}

std::optional<TemplateChoice> TemplateGallery::selected_template() const {
    const int row = cards->currentRow();
    // currentRow() is -1 when no card is current. The upper bound keeps the index valid should the
    // list and shown_ differ in length.
    if (row < 0 || row >= int(shown_.size())) return std::nullopt;
    return shown_[size_t(row)];
}

QPixmap TemplateGallery::thumbnail(const TemplateChoice& choice) {
    // A plain replacement card is cached like a real picture, so a template that failed is not
    // tried again in this dialog.
    if (auto found = thumbnails_.find(choice.id); found != thumbnails_.end()) return found->second;
    const double ratio = devicePixelRatioF();
    QPixmap made;
    try {
        made = preview(choice, location, ratio);
    } catch (const std::exception&) {
        // A template removed or damaged since the listing still gets a card; choosing it reports why.
        made = plain_thumbnail(choice.name, ratio);
    }
    ++thumbnails_made_;
    thumbnails_.emplace(choice.id, made);
    return made;
}

void TemplateGallery::show_category(int index) {
    {
        // Clearing the list can change the current row. With signals blocked, selection_changed
        // does not run while cards and shown_ disagree; the block ends before new cards are added,
        // so their selection is reported.
        const QSignalBlocker quiet(cards);
        cards->clear();
        shown_.clear();
    }
    // Reset by hand, since the blocked signal did not do it. An empty category or an index out of
    // range, such as -1, keeps this state.
    create_button->setEnabled(false);
    notice->clear();
    if (index < 0 || index >= int(category_names_.size())) return;
    const QString& category = category_names_[size_t(index)];
    const bool mine = category == QLatin1String(templates::USER_TEMPLATE_CATEGORY);
    if (mine)
        for (const templates::UserTemplate& entry : user_templates) shown_.push_back(choice_of(entry));
    else
        for (const templates::Template& entry : templates::TEMPLATES())
            if (entry.category == category) shown_.push_back(choice_of(entry));
    // shown_ is complete before the first card is added, so a row reported from here on already
    // has its choice.
    for (const TemplateChoice& choice : shown_) {
        auto* item = new QListWidgetItem(choice.name + QLatin1Char('\n') + choice.description);
        item->setSizeHint(QSize(CARD_WIDTH, CARD_HEIGHT));
        item->setToolTip(choice.description);
        // Replaces the line break of the display text with a full stop for assistive technology,
        // as in "Letter. A plain letter".
        item->setData(Qt::AccessibleTextRole, choice.name + QStringLiteral(". ") + choice.description);
        // All pictures of a category are made when it is first opened, which is the slow part;
        // returning to it uses the cache.
        item->setData(THUMBNAIL_ROLE, thumbnail(choice));
        cards->addItem(item);
    }
    // Making the first card current triggers selection_changed, which enables Create Document and
    // shows the notice. Without cards the button stays disabled, and only the user's own category
    // explains why it is empty.
    if (!shown_.empty())
        cards->setCurrentRow(0);
    else if (mine)
        notice->setText(QStringLiteral(
            "No personal templates yet. Use File → Save as Template… to create one from the current document."));
}

// Button and notice both follow from the current choice, so losing the selection disables the one
// and clears the other.
void TemplateGallery::selection_changed() {
    const std::optional<TemplateChoice> chosen = selected_template();
    create_button->setEnabled(chosen.has_value());
    notice->setText(chosen ? chosen->notice : QString());
}

}  // namespace evrelle::workspace

#include "moc_template_gallery.cpp"
