#pragma once
// The Work Details step: the reader-facing metadata of a publication (`workDetails`), its choice
// lists and genres, and the presentation that lays its form out in three cards with a preview.
#include "common/json.h"
#include "publish/step_base.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <QByteArray>
#include <functional>
#include <map>
#include <vector>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTextDocument;
class QVBoxLayout;

namespace evrelle::shell {
class MainWindow;
}

namespace evrelle::publish {

// One entry of a choice list: the text shown and the value stored.
struct Choice {
    const char* text;
    const char* value;
};

extern const std::vector<Choice> WORK_TYPES;
extern const std::vector<Choice> AGE_RANGES;
// The entry of genre, subgenre and age range before the author chooses one (its value is empty).
inline constexpr const char* UNCHOSEN = "Choose…";
extern const std::vector<Choice> LANGUAGES;
extern const std::vector<Choice> EDITING_STATUSES;
extern const std::vector<Choice> AI_WRITING_DECLARATIONS;

// The genres, fiction and non-fiction, with their subgenres, each list in shown (sorted) order.
const std::map<QString, QStringList>& genre_map();

inline constexpr int PREVIEW_BLURB_LENGTH = 360;
// The blurb as the preview shows it: its first 360 code points, trailing white space removed and
// "…" added, when it is longer.
QString preview_blurb(const QString& blurb);
// The "Collection contents" field as stored: split at ";", trimmed, empty pieces dropped.
QStringList poem_titles(const QString& field);
// How many of the titles differ under full case folding.
int distinct_poems(const QStringList& titles);

// The title the step starts with when the draft holds none: the Format design's title, else the
// text of the manuscript's first non-empty paragraph in a "Title" (or "Book Title") style; empty
// when neither has one.
QString default_work_title(const Json& settings, const QTextDocument* document);

// Opens the step; Continue goes on to the Content step.
void show_work_details(shell::MainWindow& window, const Json& account);

// The step's form rows in three cards with the reader-facing preview, arranged by width: preview
// beside "Book Identity" from 1000 px (57 : 43, the details grid in three columns), under it below
// (two columns from 650 px, one below), the preview's texts under its cover below 550 px.
class WorkDetailsContent : public ArrangedContent {
public:
    // `form` holds the thirteen rows in order; `cover` gives the preview's picture for a title and
    // an author (the chosen cover ignores both, the placeholder follows them).
    WorkDetailsContent(QFormLayout* form, QCheckBox* confirmation, QLabel* note,
                       std::function<QImage(const QString& title, const QString& author)> cover);
    // The "Book Identity" card's body, where the step adds the policy texts and the poem row.
    QVBoxLayout* identity() const { return identity_; }
    int grid_columns() const;
    bool preview_texts_beside_cover() const;
    // Redraws the preview from the rows.
    void refresh();

protected:
    void relayout(int band) override;

private:
    std::vector<std::pair<QWidget*, QWidget*>> rows_;
    std::function<QImage(const QString&, const QString&)> cover_;
    QVBoxLayout* identity_ = nullptr;
    QBoxLayout* upper_ = nullptr;
    QWidget* identity_card_ = nullptr;
    QWidget* preview_card_ = nullptr;
    QBoxLayout* preview_row_ = nullptr;
    QGridLayout* grid_ = nullptr;
    std::vector<QWidget*> cells_;
    QLabel* cover_label_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QLabel* author_ = nullptr;
    QLabel* genre_ = nullptr;
    QLabel* age_ = nullptr;
    QLabel* blurb_ = nullptr;
};

}  // namespace evrelle::publish
