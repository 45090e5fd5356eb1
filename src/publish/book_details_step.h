#pragma once
// The Book Details step: the six book-details pages with their switches and editors, and a preview
// of them page by page.
#include "common/json.h"
#include "publish/book_details.h"
#include "publish/step_base.h"

#include <QCheckBox>
#include <QString>
#include <vector>

class QLabel;
class QPushButton;
class QTabBar;
class QTextBrowser;

namespace evrelle::shell {
class MainWindow;
}

namespace evrelle::publish {

class StepDialog;

// Runs the step; gives the dialog's result.
int show_book_details(shell::MainWindow& window, const Json& account);

// The include switch of a page: a 34 × 22 track with a white knob, orange when on.
class IncludedSwitch : public QCheckBox {
public:
    explicit IncludedSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {34, 22}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override { return rect().contains(position); }
};

// The step's body: the page rows in two cards, the preview card beside them from 850 pixels of
// width and below them under it. Creating it renews the book-details state (`defaults`).
class DetailsContent : public ColumnsContent {
public:
    DetailsContent(shell::MainWindow& window, const Json& account, StepDialog& dialog);

    void toggle(const QString& kind, bool value);
    void refresh();
    void move(int amount);
    void select_tab(int index);
    void edit(const QString& kind);

    // What the preview shows: the page index and the included pages.
    int index() const { return index_; }
    const std::vector<book_details::Page>& included() const { return included_; }
    QTextBrowser* viewer() const { return viewer_; }
    QLabel* counter() const { return counter_; }
    QTabBar* tabs() const { return tabs_; }
    IncludedSwitch* switch_of(const QString& kind) const;
    QLabel* hint_of(const QString& kind) const;
    // The step an edit left for ("work_details" for the title page); empty otherwise.
    QString then;

private:
    Json& state();
    shell::MainWindow& window_;
    Json account_;
    StepDialog& dialog_;
    std::vector<IncludedSwitch*> switches_;
    std::vector<QLabel*> hints_;
    QTextBrowser* viewer_ = nullptr;
    QLabel* counter_ = nullptr;
    QTabBar* tabs_ = nullptr;
    int index_ = 0;
    std::vector<book_details::Page> included_;
};

}  // namespace evrelle::publish
