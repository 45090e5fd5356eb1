// Links in the view: their target as a tool tip, and Ctrl+click to follow them.
#include "editor/core/editing_core.h"
#include "editor/core/link_commands.h"
#include "editor/paged_editor.h"
#include "model/mapping/document_format.h"
#include "model/record/links.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolTip>
#include <algorithm>
#include <cmath>

namespace evrelle::editor {

std::optional<QString> PagedEditor::link_at(const QPointF& point) {
    if (!page_at(point)) return std::nullopt;
    const std::optional<LinkSpan> span = link_span(*core().document(), hit(point));
    if (!span) return std::nullopt;
    return span->link;
}

bool PagedEditor::follow_link(const QString& link) {
    if (!model::links::is_internal(link)) {
        if (EditorHost* window_host = host()) window_host->open_link(link);
        return true;
    }
    if (go_to_block(*core_, model::links::target_block(link))) {
        // The place stands near the top of the view, as a jump from the navigation pane leaves it.
        constexpr int BELOW_TOP = 70;
        QScrollBar* bar = verticalScrollBar();
        const long offset = std::lround(caret_rect().top() - BELOW_TOP);
        bar->setValue(int(std::clamp<long>(bar->value() + offset, bar->minimum(), bar->maximum())));
        viewport()->update();
        return true;
    }
    const QString title = QStringLiteral("Link");
    const QString text = QStringLiteral("The place this link goes to is no longer in the manuscript.");
    if (EditorHost* window_host = host(); !window_host || !window_host->warn(title, text)) QToolTip::showText(QCursor::pos(), text, this);
    return false;
}

bool PagedEditor::show_link_tip(const QPoint& point, const QPoint& global) {
    const std::optional<QString> link = link_at(point);
    if (!link) return false;
    QString target = *link;
    if (model::links::is_internal(*link)) {
        target = QStringLiteral("A place in this manuscript");
        const QString id = model::links::target_block(*link);
        for (QTextBlock block = core().document()->begin(); block.isValid(); block = block.next())
            if (block.blockFormat().stringProperty(model::slot::BLOCK_ID) == id) {
                target = QStringLiteral("Go to \u201C%1\u201D").arg(block.text().simplified().left(80));
                break;
            }
    }
    // The address is the document's text: shown as plain text, never as markup.
    QToolTip::showText(global,
                       QStringLiteral("<p style='white-space:pre'>%1<br><i>Ctrl+click to follow</i></p>")
                           .arg(target.toHtmlEscaped()),
                       viewport());
    return true;
}

}  // namespace evrelle::editor
