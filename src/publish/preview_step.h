#pragma once
// The Preview step: the store listing and the reading preview of the publication, full screen for
// either, and for a paid novel the free-sample boundary.
#include "common/json.h"
#include "publish/engine/designer_preview.h"
#include "publish/preview_listing.h"
#include "publish/step_base.h"

#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QTextBrowser>
#include <utility>
#include <vector>

class QGridLayout;
class QLabel;
class QPushButton;
class QShortcut;
class QTabWidget;

namespace evrelle::shell {
class MainWindow;
}

namespace evrelle::publish {

// The reading HTML of the whole publication with its pictures inlined (the designer's preview
// without book details). Throws Error with the author's sentence.
QString _publication_preview_html(shell::MainWindow& window, const Json& edition);
// The same page with its pictures handed over by name, for a preview view.
PreviewPage publication_preview(shell::MainWindow& window, const Json& edition);

// Line icons in the accent colour: a 24-pixel shop front for the Store Listing tab and 20-pixel
// diagonal arrows for the full-screen buttons.
QIcon storefront_icon();
QIcon expand_icon();

// Runs the step; Back opens Book Details, Continue Final Check.
void show_preview(shell::MainWindow& window, const Json& account);

// The reading view: its text in a centred column at most 820 pixels wide.
class ReadingView : public QTextBrowser {
public:
    explicit ReadingView(QWidget* parent = nullptr);
    int side_margin() const { return margin_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int margin_ = 0;
};

// The listing's cover beside its texts (32 : 68) from 760 pixels when there is a cover, else
// above them, or the texts alone.
class StoreListingContent : public ArrangedContent {
public:
    StoreListingContent(const QPixmap& cover, const StoreListing& info, QWidget* parent = nullptr);
    bool has_cover() const { return !cover_.isNull(); }
    bool side_by_side() const { return side_by_side_; }
    QLabel* cover_label() const { return cover_label_; }
    // Sizes the cover for the tab area's height (`available` < 0: before the first resize).
    void fit_cover(int available = -1);

protected:
    void relayout(int band) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPixmap cover_;
    QLabel* cover_label_ = nullptr;
    QWidget* texts_ = nullptr;
    QGridLayout* grid_ = nullptr;
    bool side_by_side_ = false;
    int available_ = -1;
};

// Both tabs' cards with their full-screen buttons, and the full screen they share.
class PreviewContent : public QObject {
public:
    PreviewContent(QDialog& dialog, QTabWidget* tabs, ReadingView* reading, std::vector<QPushButton*> buttons);
    bool fullscreen() const { return fullscreen_; }
    void open_fullscreen();
    void exit_fullscreen();
    // The document position under the view's top-left corner and its caret rectangle's top.
    std::pair<int, int> reader_anchor() const;
    void restore_anchor(std::pair<int, int> anchor);

private:
    QDialog& dialog_;
    QTabWidget* tabs_;
    ReadingView* reading_;
    std::vector<QPushButton*> buttons_;
    std::vector<QPointer<QWidget>> hidden_;
    QShortcut* escape_;
    bool fullscreen_ = false;
};

}  // namespace evrelle::publish
