#pragma once
// The panel listing repetition findings a host supplies, each with its excerpt and the author's
// three answers: go to it, ignore it once, allow its pair in this manuscript.
#include "aids/repetition_exemptions.h"
#include "common/json.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <set>

class QVBoxLayout;

namespace evrelle::aids {

// The excerpt of a finding as rich text: its context escaped, the repetition marked, line feeds as
// breaks. Offsets count code points; without `contextOffset` the first occurrence is marked.
QString repetition_excerpt(const Json& finding);

class RepetitionReview : public QWidget {
    Q_OBJECT
public:
    // `navigate` shows a finding in the manuscript; `changed` recomputes and calls `set_findings`.
    RepetitionReview(const ExemptionOwner& owner, std::function<void(const Json&)> navigate,
                     std::function<void()> changed);

    // One row per finding (records carrying an `id`), in order.
    void set_findings(const Json& findings);
    void ignore(const Json& finding);
    void allow(const Json& finding);

    const Json& findings() const { return findings_; }
    // The ids ignored once; a host may share its own set.
    std::shared_ptr<std::set<QString>> ignored = std::make_shared<std::set<QString>>();

private:
    void clear_rows();

    ExemptionOwner owner_;
    std::function<void(const Json&)> navigate_;
    std::function<void()> changed_;
    Json findings_ = Json::array();
    QVBoxLayout* rows_ = nullptr;
    std::vector<QWidget*> shown_;
};

}  // namespace evrelle::aids
