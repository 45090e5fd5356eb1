/*
 * Hosts a ReviewStep in a plain widget and answers its host calls from members that a test can
 * read or set. The constructor lays out the chrome and tabs first, then creates the step on this
 * object and has it build its page. From then on the step calls back for data, book, resources and
 * status, while saves and errors are kept for the test to inspect. Results of a check come in
 * through polling, which the test drives.
 */
#pragma once
// The Format window as far as its Review step sees it, over a real session: the step's page in a
// tab widget beside empty pages, the shared chrome, and the frame's calls recorded or done plainly.
#include "common/json.h"
#include "format_workspace/ui/format_chrome.h"
#include "format_workspace/ui/format_widgets.h"
#include "format_workspace/ui/review_host.h"
#include "format_workspace/ui/review_status_label.h"
#include "format_workspace/ui/review_step.h"
#include "publishing/edition_record.h"
#include "shell/document_session.h"
#include "shell/main_window.h"

#include <QLabel>
#include <QScrollArea>
#include <QStringList>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>
#include <optional>
#include <set>

namespace evrelle::test_support {

using format_workspace::FormatFooterNavigation;
using format_workspace::ReviewStatusLabel;
using format_workspace::ReviewStep;

class FakeWindow : public QWidget, public format_workspace::ReviewHost {
public:
    explicit FakeWindow(shell::DocumentSession& session) : session_(session) {
        setObjectName(QStringLiteral("FormatterWindow"));
        // A copy of the metadata: what the step changes through data() stays in this window and is
        // not written to the project.
        data_ = publishing::metadata(session.project());
        outer_ = new QVBoxLayout(this);
        tabs_ = new QTabWidget;
        tabs_->setObjectName(QStringLiteral("FormatTabs"));
        const format_workspace::FormatChrome::Set& frame = chrome_.frame();
        // The braced list needs a single element type, hence the casts to QWidget*. Its order is
        // the order on screen, from header down to footer.
        for (QWidget* widget : {frame.header, static_cast<QWidget*>(frame.steps), static_cast<QWidget*>(frame.status),
                                static_cast<QWidget*>(tabs_), static_cast<QWidget*>(frame.footer)})
            outer_->addWidget(widget);
        tabs_->addTab(new QWidget, QStringLiteral("Preparation"));
        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        auto* inner = new QWidget;
        auto* page = new QVBoxLayout(inner);
        scroll->setWidget(inner);
        tabs_->addTab(scroll, QStringLiteral("Review"));
        for (const char* title : {"Design", "Front & Back Matter", "Ebook", "Export", "Book Review"})
            tabs_->addTab(new QWidget, QLatin1String(title));
        // Tabs follow the order they were added: 0 is Preparation, 1 is Review and 2 to 6 are the
        // five titles above. While these are disabled, navigate_step to one of them leaves the
        // current tab as it is.
        for (int step = 2; step <= 6; ++step) tabs_->setTabEnabled(step, false);
        tabs_->setCurrentIndex(1);
        // The step gets this object as its host, so data and tabs are set up before it. Assigning
        // review before build_review matters too, as update_workflow goes through that pointer and
        // the build may call back.
        review = std::make_unique<ReviewStep>(*this);
        review->build_review(page);
        setStyleSheet(format_workspace::STYLE() + format_workspace::REVIEW_STYLE());
        resize(1180, 780);
    }

    shell::DocumentSession& session() override { return session_; }
    Json& data() override { return data_; }
    std::optional<publishing::Book>& book() override { return book_; }
    model::ExtraEntries& resources() override { return resources_; }
    int source_generation() const override { return generation; }
    bool retired() const override { return false; }
    std::set<int>& completed_steps() override { return completed_; }
    void persist() override {
        ++persists;
        // A copy as of the latest save, so later edits to data_ do not show in it. Comparing the
        // two tells whether a change was persisted.
        persisted = data_;
    }
    void navigate_step(int step) override {
        if (tabs_->isTabEnabled(step)) tabs_->setCurrentIndex(step);
    }
    void update_workflow() override { review->sync_review_layout(); }
    void workflow_forward() override {}
    // Starts no timer, so this window does not fetch a result by itself; check() does the polling.
    void start_poll() override {}
    void set_status(const QString& text) override { chrome_.set_status(text); }
    void error(const QString& text) override { errors << text; }
    shell::Prompts& prompts() override { return session_.window().prompts(); }
    QWidget* widget() override { return this; }
    QTabWidget* tabs() override { return tabs_; }
    format_workspace::FormatChrome& chrome() override { return chrome_; }
    // The chrome as the author sees it now.
    QWidget* header() const { return chrome_.shown().header; }
    ReviewStatusLabel* status() const { return chrome_.shown().status; }
    FormatFooterNavigation* footer() const { return chrome_.shown().footer; }

    // A manuscript edit as the window sees it.
    void source_changed() {
        // Raises the number that source_generation() reports, by which a result from before the
        // edit can be told from a current one, and drops the book, so book() is empty until it is
        // filled again.
        ++generation;
        book_.reset();
    }

    // Runs a check and waits for its result; false when none started or it did not end in time.
    bool check() {
        // If the run leaves nothing pending, && returns false without waiting. Otherwise qWaitFor
        // keeps the event loop turning and calls poll() until that returns false, for at most 60
        // seconds.
        review->run_preflight();
        return review->pending() && QTest::qWaitFor([&] { return !review->poll(); }, 60000);
    }

    std::unique_ptr<ReviewStep> review;
    int generation = 0;
    int persists = 0;
    Json persisted;
    QStringList errors;

private:
    // Held by reference, so the session must outlive this window.
    shell::DocumentSession& session_;
    Json data_;
    std::optional<publishing::Book> book_;
    model::ExtraEntries resources_;
    std::set<int> completed_;
    // Initialised here so that the chrome exists before the constructor body asks for its frame.
    // The three callbacks are empty, so what the chrome reports through them has no effect in this
    // window.
    format_workspace::FormatChrome chrome_{[] {}, [] {}, [](int) {}};
    QVBoxLayout* outer_;
    QTabWidget* tabs_;
};

}  // namespace evrelle::test_support
