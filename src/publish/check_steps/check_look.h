#pragma once
// What the Content Declaration and Quality Check steps draw alike: their line icons, the wrapped
// confirmation box and the dialog frame around a step's content.
#include <QCheckBox>
#include <QPixmap>
#include <QString>

class QDialog;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace evrelle::shell {
class MainWindow;
}

namespace evrelle::publish {

// A 24 by 24 line icon in #b9501b with a 1.6 px pen: "shield" (with a check mark), "info" (a circle
// with an i), anything else a magnifying glass.
QPixmap content_icon(const QString& kind, qreal ratio = 1.0);
// A 24 by 24 line icon in the colour of its kind: "error", "warning", "suggestion", "success",
// "refresh" (for primary buttons); anything else drawn as "error" in #756452.
QPixmap quality_icon(const QString& kind, qreal ratio = 1.0);
QLabel* icon_label(const QPixmap& pixmap, QWidget* parent);

// A confirmation whose text is packed greedily into lines no wider than the larger of 120 px and
// its width less 30 px, again on every resize; its ticked indicator is the Publish check mark.
class WrappedConfirmation : public QCheckBox {
public:
    WrappedConfirmation(const QString& text, QWidget* parent = nullptr);
    const QString& full_text() const { return full_; }
    void wrap();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QString full_;
};

// The step's dialog frame: title, 1120 by 850, the margins and spacing of the Publish steps, and
// `content` placed in a frameless resizing scroll area unless the author hub is showing.
void frame_step_dialog(QDialog& dialog, shell::MainWindow& window, const QString& title, QVBoxLayout* body,
                       QWidget* content);

}  // namespace evrelle::publish
