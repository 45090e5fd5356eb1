#pragma once

#include <QMetaObject>
#include <QTimer>
#include <optional>
#include <utility>

class QTextDocument;

namespace evrelle::editor {

// Keeps the columns of the tables that edits touch sized by their content, as a manuscript's
// tables are when it opens (a new table from Insert Table, a pasted one, a cell typed into).
// Typing goes on unhindered: only the touched tables are measured, once the edits pause for
// `DELAY_MS` or when `settle` is called (the typing undo group ends, another command starts),
// and each fit joins the undo step of the edit before it. Widths the author set herself are not
// alike, so they stay.
class TableFitKeeper {
public:
    static constexpr int DELAY_MS = 300;

    explicit TableFitKeeper(QTextDocument& document);
    ~TableFitKeeper();
    TableFitKeeper(const TableFitKeeper&) = delete;
    TableFitKeeper& operator=(const TableFitKeeper&) = delete;

    // Fits the tables the edits since the last call touched, now.
    void settle();
    // Forgets the edits seen so far (a new manuscript was installed, or an undo step brought back
    // widths together with the text they were fitted to).
    void forget();
    bool pending() const { return touched_.has_value(); }

private:
    void changed(int position, int removed, int added);

    QTextDocument& document_;
    QMetaObject::Connection connection_;
    QTimer timer_;
    std::optional<std::pair<int, int>> touched_;  // first and last position, in current positions
    bool settling_ = false;
};

}  // namespace evrelle::editor
