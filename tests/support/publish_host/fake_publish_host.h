#pragma once
// A stand-in for Publish's Content Declaration step: the ten declaration boxes above the content
// check review, one status map object for the life of the host, and host operations that report
// what they were asked instead of running the wizard.

#include "common/json.h"
#include "content_checks/ui/content_check_review.h"
#include "content_checks/ui/guided_results.h"

#include <QComboBox>
#include <QFormLayout>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace evrelle::test_support {

// The step's declaration boxes: caption and key, in the order the step shows them.
inline const std::vector<std::pair<QString, QString>> DECLARATION_CATEGORIES = {
    {"Violence", "violence"},
    {"Sexual content", "sexual_content"},
    {"Nudity", "nudity"},
    {"Strong language / profanity", "strong_language"},
    {"Alcohol / drug use", "substances"},
    {"Self-harm / suicide", "self_harm"},
    {"Abuse", "abuse"},
    {"Death / grief", "death_grief"},
    {"Horror / disturbing imagery", "disturbing_content"},
    {"Discrimination / hate themes", "discrimination"},
};

class FakePublishHost : public QWidget {
public:
    explicit FakePublishHost(shell::Prompts& prompts, QWidget* parent = nullptr) : QWidget(parent) {
        auto* column = new QVBoxLayout(this);
        auto* form = new QFormLayout;
        for (const auto& [caption, key] : DECLARATION_CATEGORIES) {
            auto* box = new QComboBox(this);
            for (const char* level : {"None", "Mild", "Moderate", "Strong"})
                box->addItem(QString::fromLatin1(level), QString::fromLatin1(level).toLower());
            box->setAccessibleName(caption);
            form->addRow(caption, box);
            boxes[key] = box;
        }
        column->addLayout(form);
        review = new content_checks::ContentCheckReview(DECLARATION_CATEGORIES, boxes, prompts, this);
        column->addWidget(review);
        review->report->on_rerun = [this] { say(QStringLiteral("rerun")); };
        review->report->on_continue = [this] { say(QStringLiteral("continue")); };
        // As Publish's own editor: the form first, the focus on the next turn of the event loop.
        review->report->on_edit = [this](const QString& category) {
            say(QStringLiteral("edit ") + category);
            QPointer<content_checks::ContentCheckReview> target = review;
            QTimer::singleShot(0, this, [target, category] {
                if (target) target->focus_category_declaration(category);
            });
        };
    }

    // Sets each box from a map of key to declaration value.
    void set_ratings(const Json& ratings) {
        for (const auto& [key, box] : boxes) {
            const int at = box->findData(json_text(json_member(ratings, key.toStdString(), null_json())));
            if (at >= 0) box->setCurrentIndex(at);
        }
    }

    void load(Json list, bool youth = false, bool required = false) {
        findings = std::move(list);
        review->set_findings(findings, statuses, [this](const Json& finding) { navigate(finding); }, youth, required);
    }

    std::map<QString, QComboBox*> boxes;
    QPointer<content_checks::ContentCheckReview> review;
    Json findings = Json::array();
    Json statuses = Json::object();  // the one map object, as Publish keeps it
    QStringList lines;
    std::function<void(const QString&)> report_line;  // also told every line
    bool close_on_navigate = false;  // Publish closes the step that owns the review

private:
    void say(const QString& line) {
        lines << line;
        if (report_line) report_line(line);
    }
    void navigate(const Json& finding) {
        say(QStringLiteral("navigate ") + content_checks::ContentCheckReview::identity(finding));
        if (close_on_navigate) delete review.data();
    }
};

}  // namespace evrelle::test_support
