#pragma once

#include "shell/crutch_highlighter.h"

#include <QObject>
#include <QTimer>

namespace evrelle::aids {

// Highlights the manuscript's crutch words on the visible lines, each in its slot's colour, in
// the editor's "crutch" layer. It follows the editor's edits, scrolling and caret moves 120 ms
// after the last one. Owned by the document session, which outlives nothing of the editor's.
class CrutchAssistant : public QObject, public shell::CrutchHighlighter {
    Q_OBJECT
public:
    static constexpr int DELAY_MS = 120;

    explicit CrutchAssistant(editor::PagedEditor& editor);

    void schedule() override;
    void refresh() override;
    const QTimer& timer() const { return timer_; }

private:
    QTimer timer_;
};

}  // namespace evrelle::aids
