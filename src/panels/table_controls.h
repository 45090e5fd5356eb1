#pragma once

#include "editor/attachments.h"
#include "editor/core/table_edits.h"

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QToolButton>
#include <memory>
#include <optional>

namespace evrelle::shell {
class Prompts;
}

namespace evrelle::panels {

// One editor's table commands: the floating "Table tools" button beside the caret's table, the
// click hit test on a table's white space, Tab between cells, the table menu and the Insert
// Table, Cell Shading and Table Properties dialogs. The changes themselves are the editing
// core's table edits.
class TableControls : public QObject, public editor::TableCommands {
    Q_OBJECT

public:
    // Dialogs go through `prompts` when given, else through those of the editor's window.
    explicit TableControls(editor::PagedEditor& editor, shell::Prompts* prompts = nullptr);
    ~TableControls() override;

    QToolButton* tools_button() const { return tools_button_; }
    QMenu* tools_menu() const { return tools_menu_; }

    void update_tools();
    void populate_tools_menu();

    std::optional<QTextCursor> cursor_at(const QPoint& point) override;
    bool navigate(bool backwards) override;
    void menu(QMenu& menu) override;
    void properties() override;
    void insert_dialog() override;
    void shade_dialog();

    // The entries of the table menu in order: (command name, title).
    static const std::vector<std::pair<QString, QString>>& commands();

private:
    editor::TableEdits& edits() const;
    shell::Prompts& prompts() const;

    editor::PagedEditor& editor_;
    shell::Prompts* prompts_;
    std::unique_ptr<shell::Prompts> fallback_prompts_;
    QPointer<QToolButton> tools_button_;
    QPointer<QMenu> tools_menu_;
};

}  // namespace evrelle::panels
