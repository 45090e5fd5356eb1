// The bulk-edit frame: one undo step, and both layouts given back their earlier setting on every
// path out, also when the edit fails half-way.
#include "common/error.h"
#include "model/mapping/layout_suspension.h"

#include <QTextDocument>
#include <gtest/gtest.h>

namespace evrelle::model {
namespace {

TEST(BulkEdit, AFailureHalfWayGivesBothLayoutsBackTheirEarlierSetting) {
    using Toolkit = BulkEdit::ToolkitLayout;
    const struct {
        Toolkit toolkit;
        bool page_before, toolkit_before;
    } cases[] = {{Toolkit::paused, true, true}, {Toolkit::paused, false, true}, {Toolkit::paused, true, false},
                 {Toolkit::kept, true, true}};
    for (const auto& c : cases) {
        QTextDocument document(QStringLiteral("a a a"));
        document.clearUndoRedoStacks();
        set_layout_enabled(document, c.page_before);
        document.setLayoutEnabled(c.toolkit_before);
        EXPECT_THROW(
            {
                BulkEdit edit(document, c.toolkit);
                EXPECT_FALSE(layout_enabled(document));
                EXPECT_EQ(document.isLayoutEnabled(), c.toolkit == Toolkit::kept && c.toolkit_before);
                // Two of the three replacements, then the failure.
                for (int replaced = 0;; ++replaced) {
                    QTextCursor match = document.find(QStringLiteral("a"));
                    if (replaced == 2) throw Error("injected failure");
                    match.insertText(QStringLiteral("bb"));
                }
            },
            Error);
        EXPECT_EQ(layout_enabled(document), c.page_before);
        EXPECT_EQ(document.isLayoutEnabled(), c.toolkit_before);
        EXPECT_EQ(document.toPlainText(), "bb bb a");
        document.undo();  // the half-done run is one step
        EXPECT_EQ(document.toPlainText(), "a a a");
        EXPECT_FALSE(document.isUndoAvailable());
    }
}

}  // namespace
}  // namespace evrelle::model
