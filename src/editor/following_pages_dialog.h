#pragma once

#include "common/json.h"

#include <QDialog>
#include <QPointer>
#include <array>
#include <map>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTabWidget;

namespace evrelle::editor {

// The largest starting page number the dialog offers.
inline constexpr int MAX_PAGE_START = 1000000;

// The modal "Set Up Following Pages" dialog: the header and footer texts and the page numbering
// of one master definition. It edits a copy; `value` gives the edited definition.
class FollowingPagesDialog : public QDialog {
    Q_OBJECT
public:
    explicit FollowingPagesDialog(QWidget* parent = nullptr, const std::optional<Json>& existing = std::nullopt);

    // The edited definition: every key the dialog does not edit stays as it was.
    Json value() const;

    // kind "header" or "footer"; variant "", "Odd" or "Even"; region 0 to 2.
    QLineEdit* field(const QString& kind, const QString& variant, int region) const;
    QComboBox* layout_choice(const QString& kind) const { return tabs_.at(kind).layout; }
    QComboBox* field_choice(const QString& kind) const { return tabs_.at(kind).fields; }
    QTabWidget* tabs() const { return tab_widget_; }
    QCheckBox* numbering() const { return numbering_; }
    QSpinBox* start() const { return start_; }
    QComboBox* position() const { return position_; }
    QCheckBox* mirror() const { return mirror_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Row {
        QLabel* label = nullptr;
        std::array<QLineEdit*, 3> fields{};
    };
    struct Tab {
        QComboBox* layout = nullptr;
        QComboBox* fields = nullptr;
        std::map<QString, Row> rows;  // by variant
    };
    void build_tab(const QString& kind);
    void show_rows(const QString& kind);
    void insert_field(const QString& kind, int index);

    Json existing_;
    QTabWidget* tab_widget_ = nullptr;
    std::map<QString, Tab> tabs_;
    QPointer<QLineEdit> active_;
    QCheckBox* numbering_ = nullptr;
    QSpinBox* start_ = nullptr;
    QComboBox* position_ = nullptr;
    QCheckBox* mirror_ = nullptr;
};

}  // namespace evrelle::editor
