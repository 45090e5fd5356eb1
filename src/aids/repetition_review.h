#pragma once
// The panel listing repetition findings a host supplies, each with its excerpt and the author's
// three answers: go to it, ignore it once, allow its pair in this manuscript. The findings are one
// painted list (a manuscript may have hundreds); the answers act on the list's current finding.
#include "aids/repetition_exemptions.h"
#include "common/json.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <set>

class QListView;
class QPushButton;

namespace evrelle::aids {

// The excerpt of a finding: its context as plain text (line feeds kept) and the UTF-16 range of the
// marked repetition. Offsets in the finding count code points; without `contextOffset` the first
// occurrence is marked.
struct RepetitionExcerpt {
    QString text;
    int start = 0;
    int end = 0;
};
RepetitionExcerpt repetition_excerpt(const Json& finding);

class RepetitionFindingsModel;

class RepetitionReview : public QWidget {
    Q_OBJECT
public:
    // `navigate` shows a finding in the manuscript; `changed` recomputes and calls `set_findings`.
    RepetitionReview(const ExemptionOwner& owner, std::function<void(const Json&)> navigate,
                     std::function<void()> changed);
    ~RepetitionReview() override;

    // One row per finding (records carrying an `id`), in order; the first becomes current.
    void set_findings(const Json& findings);
    void ignore(const Json& finding);
    void allow(const Json& finding);

    const Json& findings() const { return findings_; }
    // The row the answers act on, -1 without findings.
    int current_row() const;
    void set_current_row(int row);
    QListView* list() const { return list_; }

    // The ids ignored once; a host may share its own set.
    std::shared_ptr<std::set<QString>> ignored = std::make_shared<std::set<QString>>();

private:
    std::optional<Json> current_finding() const;
    void show_current();

    ExemptionOwner owner_;
    std::function<void(const Json&)> navigate_;
    std::function<void()> changed_;
    Json findings_ = Json::array();
    RepetitionFindingsModel* model_ = nullptr;
    QListView* list_ = nullptr;
    QWidget* actions_ = nullptr;
    QPushButton* allow_ = nullptr;
};

}  // namespace evrelle::aids
