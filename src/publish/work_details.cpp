/*
 * Holds the choice lists and text helpers for a work's details, and a widget that rearranges a
 * form into cards with a reader preview. The constructor takes the controls out of the caller's
 * form and keeps them as caption and control pairs; from then on their order alone ties a control
 * to its place. relayout() moves boxes and grid cells to suit a width band, while refresh() copies
 * the controls' values into the preview. Nothing here connects the controls to refresh(), so the
 * owner has to call it after an edit.
 */
#include "publish/work_details.h"

#include "common/text.h"
#include "model/mapping/document_format.h"
#include "publishing/edition_record.h"
#include "publish/publish_look.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QSet>
#include <QTextBlock>
#include <QTextDocument>

namespace evrelle::publish {

// Each of these lists pairs a wording with a short key, and the key cannot be worked out from the
// wording: "Individual Poem" goes with "poetry", "Beta read and revised" with "beta_readers".
const std::vector<Choice> WORK_TYPES = {
    {"Novel", "novel"},
    {"Novella", "novella"},
    {"Short Story", "short_story"},
    {"Flash Fiction", "flash_fiction"},
    {"Serial", "serial"},
    {"Individual Poem", "poetry"},
    {"Poetry Collection", "poetry_collection"},
    {"Essay", "essay"},
    {"Letter / Correspondence", "letter"},
    {"Non-fiction", "nonfiction"},
    {"Other", "other"},
};
const std::vector<Choice> AGE_RANGES = {
    {"Children", "children"},   {"Middle Grade", "middle_grade"}, {"Young Adult", "young_adult"},
    {"New Adult", "new_adult"}, {"Adult", "adult"},
};
const std::vector<Choice> LANGUAGES = {{"English", "en"}, {"Other", "other"}};
const std::vector<Choice> EDITING_STATUSES = {
    {"Draft / lightly reviewed", "draft"},
    {"Self-edited", "self_edited"},
    {"Beta read and revised", "beta_readers"},
    {"Proofread", "proofread"},
    {"Professionally edited", "professionally_edited"},
    {"Professionally edited and proofread", "professionally_edited_proofread"},
};
const std::vector<Choice> AI_WRITING_DECLARATIONS = {
    {"No generative AI was used to write this work", "none"},
    {"Generative AI was used in part of this work", "partial"},
    {"Generative AI was used substantially in this work", "substantial"},
};

// Built on the first call and kept until the program ends, so the reference stays valid. The map
// sorts by genre name, whatever the order below, while each genre's own list keeps the order
// written. A subgenre does not identify its genre: "Police Procedural" stands under both Crime and
// Mystery.
const std::map<QString, QStringList>& genre_map() {
    static const std::map<QString, QStringList> genres = {
        {"Action & Adventure", {"Action", "Adventure", "Military Adventure", "Sea Adventure", "Survival", "Western Adventure"}},
        {"Christian & Inspirational",
         {"Biblical Fiction", "Christian Contemporary", "Christian Fantasy", "Christian Historical", "Christian Romance",
          "Inspirational Fiction"}},
        {"Classics", {"Classic Fiction", "Classic Literature"}},
        {"Contemporary Fiction",
         {"Coming of Age", "Domestic Fiction", "Family Life", "Friendship", "Humorous Fiction", "Women's Fiction"}},
        {"Crime",
         {"Detective", "Heist", "Legal Thriller", "Organized Crime", "Police Procedural", "Private Investigator"}},
        {"Drama", {"Family Drama", "Historical Drama", "Psychological Drama", "Romantic Drama"}},
        {"Dystopian", {"Apocalyptic", "Post-Apocalyptic", "Social Dystopia", "Young Adult Dystopian"}},
        {"Fantasy",
         {"Contemporary Fantasy", "Dark Fantasy", "Epic Fantasy", "Fairy Tales & Folklore", "High Fantasy",
          "Historical Fantasy", "Magical Realism", "Mythic Fantasy", "Paranormal Fantasy", "Portal Fantasy",
          "Romantic Fantasy", "Urban Fantasy"}},
        {"Historical Fiction",
         {"Ancient", "Medieval", "Regency", "Renaissance", "Victorian", "World War I", "World War II"}},
        {"Horror",
         {"Body Horror", "Cosmic Horror", "Folk Horror", "Gothic Horror", "Occult Horror", "Paranormal Horror",
          "Psychological Horror", "Supernatural Horror"}},
        {"Humor & Satire", {"Comedy", "Dark Comedy", "Parody", "Satire"}},
        {"Literary Fiction", {"Contemporary Literary", "Experimental Fiction", "Historical Literary", "Upmarket Fiction"}},
        {"Mystery",
         {"Amateur Sleuth", "Cozy Mystery", "Detective Mystery", "Historical Mystery", "Locked-Room Mystery",
          "Police Procedural", "Private Investigator", "Whodunit"}},
        {"Paranormal", {"Ghosts", "Psychics", "Shapeshifters", "Supernatural", "Vampires", "Werewolves", "Witches"}},
        {"Romance",
         {"Contemporary Romance", "Dark Romance", "Fantasy Romance", "Historical Romance", "Holiday Romance",
          "Paranormal Romance", "Regency Romance", "Romantic Comedy", "Romantic Suspense", "Science Fiction Romance",
          "Sports Romance", "Western Romance"}},
        {"Science Fiction",
         {"Alternate History", "Cyberpunk", "Dystopian Science Fiction", "First Contact", "Hard Science Fiction",
          "Military Science Fiction", "Post-Apocalyptic", "Space Exploration", "Space Opera", "Steampunk", "Time Travel"}},
        {"Thriller & Suspense",
         {"Conspiracy Thriller", "Espionage", "Legal Thriller", "Medical Thriller", "Political Thriller",
          "Psychological Thriller", "Techno-Thriller"}},
        {"Western", {"Contemporary Western", "Historical Western", "Western Romance"}},
        // Non-fiction: none of them has a fiction genre's content-check profile.
        {"Biography & Memoir", {"Autobiography", "Biography", "Letters & Diaries", "Memoir"}},
        {"Business & Economics",
         {"Economics", "Entrepreneurship", "Management & Leadership", "Marketing", "Personal Finance"}},
        {"Computers & Technology",
         {"Databases", "Networking", "Operating Systems", "Programming", "Security", "System Administration",
          "Web Development"}},
        {"Health & Wellness", {"Diet & Nutrition", "Fitness", "Medicine", "Mental Health"}},
        {"History", {"Ancient History", "Local History", "Military History", "Modern History", "World History"}},
        {"How-To & Guides", {"Cooking", "Crafts & Hobbies", "Gardening", "Home Improvement", "Study Guides"}},
        {"Politics & Social Sciences", {"Education", "Politics", "Psychology", "Sociology"}},
        {"Reference", {"Dictionaries", "Encyclopedias", "Handbooks & Manuals", "Style Guides"}},
        {"Religion & Spirituality", {"Philosophy", "Religious Studies", "Spirituality"}},
        {"Science & Nature", {"Astronomy", "Biology", "Chemistry", "Earth Sciences", "Mathematics", "Nature", "Physics"}},
        {"Self-Help", {"Motivational", "Personal Growth", "Productivity", "Relationships"}},
        {"Travel", {"Guidebooks", "Travel Writing"}},
        {"True Crime", {"Criminal Investigations", "Historical True Crime"}},
    };
    return genres;
}

QString preview_blurb(const QString& blurb) {
    // The limit counts code points, not UTF-16 units, so a surrogate pair counts as one. A blurb
    // exactly at the limit comes back whole.
    if (code_point_count(blurb) <= PREVIEW_BLURB_LENGTH) return blurb;
    QString cut = first_code_points(blurb, PREVIEW_BLURB_LENGTH);
    while (!cut.isEmpty() && cut.back().isSpace()) cut.chop(1);
    // With trailing spaces gone, a cut at "by the sea " ends as "by the sea…". The mark comes on
    // top of the limit, so the result can be one code point longer.
    return cut + QStringLiteral("…");
}

// Blank pieces drop out but repeats stay: " Dawn ;; Dusk; Dawn" gives Dawn, Dusk, Dawn.
QStringList poem_titles(const QString& field) {
    QStringList titles;
    for (const QString& piece : field.split(QLatin1Char(';'))) {
        const QString title = piece.trimmed();
        if (!title.isEmpty()) titles << title;
    }
    return titles;
}

// Titles that differ only in case count once: Dawn, DAWN and Dusk make 2.
int distinct_poems(const QStringList& titles) {
    QSet<QString> folded;
    for (const QString& title : titles) folded.insert(casefold(title));
    return int(folded.size());
}

QString default_work_title(const Json& settings, const QTextDocument* document) {
    const Json& record = json_member(settings, "publishing", null_json());
    const QString designed = publishing::book_title(json_member(record, "setup", null_json())).trimmed();
    // A title from the setup record wins over the document's text; without a document it is
    // returned even when empty.
    if (!designed.isEmpty() || !document) return designed;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        // Compared trimmed and in lower case, so " Book Title" matches, but as a whole, so
        // "subtitle" does not.
        const QString style = block.blockFormat().stringProperty(model::slot::PARAGRAPH_STYLE).trimmed().toLower();
        if (style != QLatin1String("title") && style != QLatin1String("book title")) continue;
        // A styled block that is blank is passed over, so the first one with text wins; runs of
        // white space in it become single spaces.
        if (const QString text = block.text().simplified(); !text.isEmpty()) return text;
    }
    return {};
}

namespace {

QLabel* pill(QWidget* parent) {
    auto* made = new QLabel(parent);
    made->setObjectName(QStringLiteral("WorkPill"));
    made->setTextFormat(Qt::PlainText);
    return made;
}

// A row's caption over its control, one cell of the details grid.
QWidget* grid_cell(QWidget* caption_widget, QWidget* control) {
    // Made without a parent: the cell gets one when relayout() adds it to the grid. The caption
    // and control become its children here.
    auto* cell = new QWidget;
    auto* layout = new QVBoxLayout(cell);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(caption_widget);
    layout->addWidget(control);
    return cell;
}

}  // namespace

// Each form row needs an item in both columns, since both are dereferenced, and there must be at
// least ten rows in a fixed order, because refresh() reads up to row 9.
WorkDetailsContent::WorkDetailsContent(QFormLayout* form, QCheckBox* confirmation, QLabel* note,
                                       std::function<QImage(const QString&, const QString&)> cover)
    : ArrangedContent({550, 650, 1000}), cover_(std::move(cover)) {
    setObjectName(QStringLiteral("WorkDetailsContent"));
    for (int row = 0; row < form->rowCount(); ++row) {
        QWidget* caption_widget = form->itemAt(row, QFormLayout::LabelRole)->widget();
        QWidget* control = form->itemAt(row, QFormLayout::FieldRole)->widget();
        rows_.emplace_back(caption_widget, control);
    }
    // takeRow() detaches a row without deleting its widgets, unlike removeRow(), and hands over
    // the layout items to delete. The widgets live on in rows_, which is why they are collected
    // first.
    while (form->rowCount() > 0) {
        const QFormLayout::TakeRowResult taken = form->takeRow(0);
        delete taken.labelItem;
        delete taken.fieldItem;
    }

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(18);
    upper_ = new QBoxLayout(QBoxLayout::LeftToRight);
    upper_->setSpacing(18);
    outer->addLayout(upper_);

    auto [identity_card, identity] = card(QStringLiteral("Book Identity"),
                                          QStringLiteral("Basic information about your book that readers will see."),
                                          QStringLiteral("book"), this);
    identity_card_ = identity_card;
    identity_ = identity;
    auto* identity_form = new QFormLayout;
    identity_form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // Rows 0 to 6 go here and those from 7 on to the details grid, so the two limits must change
    // together. Twelve rows make 7 here and 5 cells there.
    for (std::size_t i = 0; i < 7 && i < rows_.size(); ++i) {
        rows_[i].first->setFixedWidth(145);
        identity_form->addRow(rows_[i].first, rows_[i].second);
    }
    identity_->addLayout(identity_form);

    auto [preview_card, preview] = card(QStringLiteral("Reader-Facing Preview"),
                                        QStringLiteral("Here’s how your book details may appear to readers on Evrelle."),
                                        QStringLiteral("eye"), this);
    preview_card_ = preview_card;
    preview_row_ = new QBoxLayout(QBoxLayout::LeftToRight);
    preview_row_->setSpacing(18);
    cover_label_ = new QLabel(preview_card);
    cover_label_->setObjectName(QStringLiteral("WorkPreviewCover"));
    // refresh() scales the cover to the same 170 by 255, so both places must change together.
    cover_label_->setFixedSize(170, 255);
    cover_label_->setAlignment(Qt::AlignCenter);
    preview_row_->addWidget(cover_label_, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(8);
    title_ = label(QString(), QStringLiteral("WorkPreviewTitle"), preview_card);
    title_->setStyleSheet(QStringLiteral("font-size: 24px; font-weight: 700;"));
    subtitle_ = label(QString(), QStringLiteral("WorkPreviewSubtitle"), preview_card);
    author_ = label(QString(), QStringLiteral("WorkPreviewAuthor"), preview_card);
    auto* pills = new QHBoxLayout;
    genre_ = pill(preview_card);
    age_ = pill(preview_card);
    pills->addWidget(genre_);
    pills->addWidget(age_);
    pills->addStretch(1);
    blurb_ = label(QString(), QStringLiteral("WorkPreviewBlurb"), preview_card);
    for (QWidget* each : {static_cast<QWidget*>(title_), static_cast<QWidget*>(subtitle_), static_cast<QWidget*>(author_)})
        texts->addWidget(each);
    texts->addLayout(pills);
    texts->addWidget(blurb_);
    texts->addStretch(1);
    preview_row_->addLayout(texts, 1);
    preview->addLayout(preview_row_);

    upper_->addWidget(identity_card_, 0, Qt::AlignTop);
    upper_->addWidget(preview_card_, 0, Qt::AlignTop);

    auto [details_card, details] = card(QStringLiteral("Discoverability & Publishing Details"),
                                        QStringLiteral("Help readers find your book and share key publishing information."),
                                        QStringLiteral("tag"), this);
    grid_ = new QGridLayout;
    grid_->setHorizontalSpacing(16);
    grid_->setVerticalSpacing(12);
    for (std::size_t i = 7; i < rows_.size(); ++i) cells_.push_back(grid_cell(rows_[i].first, rows_[i].second));
    details->addLayout(grid_);
    details->addWidget(confirmation);
    note->setStyleSheet(QStringLiteral("font-size: 13px;"));
    details->addWidget(note);
    outer->addWidget(details_card);
    outer->addStretch(1);
    // Has to come last: relayout() works on the boxes, cards, cells and grid made above.
    arrange(FIRST_WIDTH);
}

// Reads band() and takes no parameter, so relayout() depends on band() already giving the new band
// when it calls this.
int WorkDetailsContent::grid_columns() const { return band() >= 3 ? 3 : band() == 2 ? 2 : 1; }

bool WorkDetailsContent::preview_texts_beside_cover() const { return preview_row_->direction() == QBoxLayout::LeftToRight; }

// The arrangement opens up with the band: at 0 everything stacks, at 1 the preview texts move
// beside the cover, at 2 the grid gets a second column, and from 3 the two upper cards stand side
// by side over three columns.
void WorkDetailsContent::relayout(int band) {
    const bool beside = band >= 3;
    upper_->setDirection(beside ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    // Of 982 pixels left after spacing, 57 to 43 gives about 560 and 422, as far as the cards'
    // minimum sizes allow. Stacked, the factors return to 0, as they would then share out height.
    upper_->setStretchFactor(identity_card_, beside ? 57 : 0);
    upper_->setStretchFactor(preview_card_, beside ? 43 : 0);
    preview_row_->setDirection(band == 0 ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);

    for (QWidget* cell : cells_) grid_->removeWidget(cell);
    const int columns = grid_columns();
    // Goes over all three columns, not just those in use: a column emptied by a narrower band
    // would otherwise keep its stretch and hold its share of the width.
    for (int column = 0; column < 3; ++column) grid_->setColumnStretch(column, column < columns ? 1 : 0);
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        // Fills row by row: cell 4 lands at row 2, column 0 with two columns, and at row 1, column
        // 1 with three.
        grid_->addWidget(cells_[i], int(i) / columns, int(i) % columns);
    }
}

void WorkDetailsContent::refresh() {
    const auto text_of = [this](std::size_t row) -> QString {
        QWidget* control = rows_[row].second;
        if (auto* line = qobject_cast<QLineEdit*>(control)) return line->text().trimmed();
        if (auto* box = qobject_cast<QPlainTextEdit*>(control)) return box->toPlainText().trimmed();
        // A combo entry with empty item data counts as no choice, so its wording does not reach
        // the preview.
        if (auto* combo = qobject_cast<QComboBox*>(control))
            return combo->currentData().toString().isEmpty() ? QString() : combo->currentText();
        return {};
    };
    // Rows are read by position: 1 title, 2 subtitle, 3 author, 6 blurb, 7 genre, 9 age. Adding or
    // moving a form row shifts them, so these figures must follow.
    const QString title = text_of(1);
    const QString author = text_of(3);
    // The placeholder is for this label only; cover_ gets the trimmed title, even when empty.
    title_->setText(title.isEmpty() ? QStringLiteral("Book Title") : title);
    subtitle_->setText(text_of(2));
    subtitle_->setVisible(!text_of(2).isEmpty());
    author_->setText(author);
    author_->setVisible(!author.isEmpty());
    genre_->setText(text_of(7));
    genre_->setVisible(!genre_->text().isEmpty());
    age_->setText(text_of(9));
    age_->setVisible(!age_->text().isEmpty());
    blurb_->setText(preview_blurb(text_of(6)));
    const QImage image = cover_(title, author);
    const qreal ratio = cover_label_->devicePixelRatioF();
    // Scaled to real screen pixels and then marked with the ratio, so it stays sharp on a dense
    // display: at ratio 2 the box is 340 by 510, drawn at 170 by 255. Proportions are kept, so a
    // square cover takes 170 by 170.
    QPixmap pixmap = QPixmap::fromImage(
        image.scaled(QSize(170, 255) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(ratio);
    cover_label_->setPixmap(pixmap);
}

}  // namespace evrelle::publish
