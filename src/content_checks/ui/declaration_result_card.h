#pragma once

#include "content_checks/results_model.h"

#include <QFrame>
#include <functional>

class QGridLayout;
class QLabel;
class QPushButton;
class QWidget;

namespace evrelle::content_checks {

// One category of the guided results: who declared what, the verdict with its explanation, the
// evidence and the next action. Lays itself out by its own width.
class DeclarationResultCard : public QFrame {
    Q_OBJECT
public:
    using OpenCategory = std::function<void(const QString& category, bool review_only)>;
    using EditDeclaration = std::function<void(const QString& category)>;

    DeclarationResultCard(const DeclarationResultRow& row, OpenCategory open_category,
                          EditDeclaration edit_declaration, QWidget* parent = nullptr);

    enum class Mode { wide, two_rows, column };
    // 950 and more: one row; 650 to 949: two rows; less: one column. Re-lays only on a change.
    void arrange(int width);
    Mode mode() const { return mode_; }

    QPushButton* declaration_button = nullptr;
    QPushButton* action_button = nullptr;
    QLabel* verdict = nullptr;
    QLabel* count = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QGridLayout* grid_ = nullptr;
    QLabel* title_ = nullptr;
    QWidget* identity_ = nullptr;
    QWidget* verdict_block_ = nullptr;
    QWidget* evidence_ = nullptr;
    QWidget* action_ = nullptr;
    Mode mode_ = Mode::wide;
    bool arranged_ = false;
};

QString verdict_color(const QString& outcome);

}  // namespace evrelle::content_checks
