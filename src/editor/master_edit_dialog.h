#pragma once

#include "common/json.h"

#include <QDialog>
#include <optional>
#include <vector>

class QAction;
class QComboBox;
class QLabel;
class QSpinBox;
class QToolBar;

namespace evrelle::editor {

class PagedEditor;

// The modal editor of one master definition or one page's detached layout: a nested editor
// shows the objects on a scratch page; Save writes them back into the host's master state as
// one undo step, Cancel changes nothing.
class MasterEditDialog : public QDialog {
    Q_OBJECT
public:
    // `value` is the definition (or detached layout) being edited; `page` is given for a
    // detached layout.
    MasterEditDialog(PagedEditor& host, const QString& name, std::optional<int> page, const Json& value);
    ~MasterEditDialog() override;

    PagedEditor& nested() const { return *nested_; }
    QToolBar* toolbar() const { return toolbar_; }
    QLabel* badge() const { return badge_; }
    // The working copy of the value, with the changes of "Headers / Footers…".
    const Json& working() const { return working_; }

    // Writes the objects back (Save).
    void save();
    // The toolbar's "Image…" with a file already chosen.
    void insert_image(const QString& path);
    // The "Headers / Footers…" button's dialog.
    void headers_and_footers();

private:
    void follow_nested();
    // True while a text box of the nested editor is open for editing.
    bool box_open() const;
    void close_nested();

    PagedEditor& host_;
    const QString name_;
    const std::optional<int> page_;
    Json working_;
    PagedEditor* nested_ = nullptr;
    QToolBar* toolbar_ = nullptr;
    QLabel* badge_ = nullptr;
    QComboBox* font_ = nullptr;
    QSpinBox* size_ = nullptr;
    QComboBox* alignment_ = nullptr;
    QComboBox* fields_ = nullptr;
    std::vector<QAction*> box_actions_;
    bool closed_ = false;
};

}  // namespace evrelle::editor
