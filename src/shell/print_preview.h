#pragma once

#include <QDialog>
#include <set>

class QLabel;
class QPrinter;

namespace evrelle::layout {
class BookLayout;
}

namespace evrelle::shell {

class PreviewPages;

// The print preview: the book's pages on the printer's paper, fitted to it as printing fits them.
// A page is drawn only when it comes into view, one page a turn of the event loop, and only the
// pages near the view are kept, so that a long illustrated book shows at once and holds little.
// The book must be laid out whole and must not change while the preview is open. From here the
// author sets up the page and prints.
class PrintPreviewDialog : public QDialog {
    Q_OBJECT
public:
    PrintPreviewDialog(QPrinter& printer, layout::BookLayout& book, QWidget* parent = nullptr);
    ~PrintPreviewDialog() override;

    QPrinter* printer() const { return &printer_; }
    // True once every page in view is drawn.
    bool idle() const;
    // The pages whose drawing is kept.
    std::set<int> drawn_pages() const;
    // Brings page `page` (from 0) to the top of the view.
    void show_page(int page);

signals:
    // The author prints: the pages of the printer's range go to `printer`.
    void paintRequested(QPrinter* printer);

private:
    void print();
    void page_setup();

    QPrinter& printer_;
    PreviewPages* pages_ = nullptr;
    QLabel* place_ = nullptr;
};

}  // namespace evrelle::shell
