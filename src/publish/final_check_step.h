#pragma once
// The Final Check step: whether the manuscript is still the one its checks passed, every section
// of the wizard summarised in cards, and the Publish button that hands over to the upload.
#include "common/json.h"
#include "publish/step_base.h"

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <vector>

class QGridLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace evrelle::shell {
class MainWindow;
}

namespace evrelle::publish {

// What the step reads once when it opens.
struct Readiness {
    bool content_current = false;
    bool quality_current = false;
    bool quality_clear = false;
    bool has_cover = false;
    bool rights_confirmed = false;
    // What the upload's own readiness check asks beyond the above, so the step never calls a
    // publication ready that Publish would then refuse: the content declaration confirmed, the
    // cover's rights, safety and artwork statements made, and the title, description and author.
    bool content_confirmed = false;
    bool cover_confirmed = false;
    bool details_complete = false;
    bool publish_ready() const {
        return content_current && quality_clear && has_cover && rights_confirmed && content_confirmed && cover_confirmed &&
               details_complete;
    }
    // Why publishing is locked although the checks are current and clear, in the banner's order.
    QStringList locked_reasons() const;
};

// The readiness of the wizard's `sections` (missing ones count as empty) for the manuscript whose
// fingerprint is `fingerprint`; `has_cover` is whether the cover section holds image bytes.
Readiness final_readiness(const Json& sections, bool has_cover, const QString& fingerprint);

// The sentence naming why the checks block publishing, or an empty text when they are current and
// clear.
QString integrity_text(const Json& sections, const Readiness& readiness);

// One summary card: its title and its "Caption: value" lines.
struct Summary {
    QString title;
    QStringList lines;
};

// The eight summary cards of the sections, in order.
std::vector<Summary> final_summaries(const Json& sections, const Readiness& readiness);

// Every word's first letter in upper case and the rest in lower case.
QString title_case(const QString& text);

// The state a card value shows: "warning", "success" or "" (neutral).
QString value_state(const QString& value);

// The presentation: the banner carrying the integrity text, the summary cards (two columns from
// 900 px, the "Declarations" rows in two from 1100 px) and the information strips.
class FinalCheckContent : public ArrangedContent {
public:
    explicit FinalCheckContent(QLabel* integrity, QWidget* parent = nullptr);
    void add_summary(const QString& title, const QStringList& lines);
    void readiness(const Readiness& readiness);
    void add_note(const QString& note);
    int card_columns() const { return card_columns_; }
    int declaration_columns() const { return declaration_columns_; }
    QWidget* banner() const { return banner_; }

protected:
    void relayout(int band) override;

private:
    QLabel* integrity_;
    QWidget* banner_ = nullptr;
    QLabel* banner_icon_ = nullptr;
    QGridLayout* cards_ = nullptr;
    QVBoxLayout* notes_ = nullptr;
    std::vector<QWidget*> summary_cards_;
    QGridLayout* declarations_ = nullptr;
    std::vector<QWidget*> declaration_rows_;
    int card_columns_ = 0;
    int declaration_columns_ = 0;
};

// The four action buttons (Back, Save and Exit, Cancel, Publish): one row from 600 px, Publish at
// the right end; two a row below.
class FinalActions : public ArrangedContent {
public:
    explicit FinalActions(const std::vector<QPushButton*>& buttons, QWidget* parent = nullptr);
    bool one_row() const { return band() > 0; }

protected:
    void relayout(int band) override;

private:
    std::vector<QPushButton*> buttons_;
    QGridLayout* grid_;
};

// The upload the Publish button runs: true once the service confirmed the publication.
using PublishFunction = std::function<bool(shell::MainWindow& window, const Json& account, QWidget* parent)>;

// Opens the step. `publish` is the upload (`publish_private` unless given).
void show_final_check(shell::MainWindow& window, const Json& account, const PublishFunction& publish = {});

}  // namespace evrelle::publish
