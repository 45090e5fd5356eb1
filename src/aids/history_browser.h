#pragma once
// The read-only browsers of the Revision History window.

#include <QTextBrowser>
#include <optional>

class QShowEvent;
class QTextDocument;

namespace evrelle::aids {

// A browser that follows no link and loads nothing: what it shows comes from the history. It
// reaches a comparison's rows by their number, which the pages carry as their paragraphs' user
// state (see `render`).
class HistoryBrowser : public QTextBrowser {
public:
    HistoryBrowser();
    QVariant loadResource(int type, const QUrl& name) override;

    // Shows `document` (a child of this browser) in place of what it showed, laid out a few pages
    // at a time.
    void replace_document(QTextDocument* document);
    // Brings the first block of row `row` to the top, where a jump to a named anchor would; a
    // hidden browser does so once it is shown.
    void show_row(int row);

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::optional<int> pending_row_;
};

// Has a browser lay a long document out behind the view a few pages at a time, so that showing a
// whole book never holds the window still for long. Goes with the document's layout.
void pace_layout(QTextDocument& document);

}  // namespace evrelle::aids
