#pragma once
// What the Publish step screens share inside their dialog: where their content sits, content that
// re-arranges itself by width, and the confirmation check box that wraps its own sentence.
#include <QCheckBox>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <vector>

class QBoxLayout;
class QDialog;
class QFontMetrics;
class QLabel;
class QLineEdit;
class QResizeEvent;

namespace evrelle::publish {

class StepDialog;

// Whether the window holding `widget` shows its author hub.
bool hub_showing(QWidget* widget);

// Marks the dialog `layoutPrepared`, so the hub keeps its layout, and puts `content` into its body:
// inside a frameless resizable scroll area while the hub is not on show or the dialog keeps its
// footer in view (`stickyWorkflowFooter`, set before this call), directly inside the hub otherwise.
// A wheel turned over one of its lists or number boxes that does not have the focus scrolls the
// page (see `workspace::scroll_page_on_wheel`).
void place_step_content(StepDialog& dialog, QWidget* content);
// The same for any step dialog whose content goes into `body`.
void place_step_content(QDialog& dialog, QBoxLayout* body, QWidget* content);
// Gives `body` the dialog's spare height instead of the stretch below it.
void give_body_the_height(QBoxLayout* body);

// Content laid out in bands of its width: the band is how many of the ascending `thresholds` the
// width reaches. It re-lays only when a width falls into another band than the last arrangement.
class ArrangedContent : public QWidget {
public:
    explicit ArrangedContent(std::vector<int> thresholds, QWidget* parent = nullptr);
    // Arranges for `width`; whether the band changed (and the content was re-laid).
    bool arrange(int width);
    // The band of the current arrangement; -1 before the first.
    int band() const { return band_; }

    // The width every step arranges for before it is first shown.
    static constexpr int FIRST_WIDTH = 1100;

protected:
    virtual void relayout(int band) = 0;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::vector<int> thresholds_;
    int band_ = -1;
};

// Two columns side by side at `threshold` pixels of width and more (stretch `first` : `second`,
// 18 pixels apart, both aligned to the top), the second under the first below it.
class ColumnsContent : public ArrangedContent {
public:
    ColumnsContent(int threshold, QWidget* first, QWidget* second, int first_stretch, int second_stretch,
                   QWidget* parent = nullptr);
    QBoxLayout* columns() const { return columns_; }

protected:
    void relayout(int band) override;

private:
    QBoxLayout* columns_;
    QWidget* first_;
    QWidget* second_;
    int first_stretch_;
    int second_stretch_;
};

// Holds a one-line field to `limit` code points as the author types or pastes.
void limit_field(QLineEdit* field, int limit);
// Puts a saved value into a limited field, cut to its limit.
void set_limited(QLineEdit* field, const QString& value, int limit);

// A bold caption for `control`, which assistive technology then reads by that caption.
QLabel* caption(const QString& text, QWidget* control, QWidget* parent = nullptr);

// `sentence` broken at spaces into lines none wider than `width` by `metrics` (a word wider than
// that stands alone on its line).
QStringList wrapped_lines(const QString& sentence, const QFontMetrics& metrics, int width);

// A confirmation check box that wraps its sentence at every resize into lines no wider than its
// width less 30 pixels (at least 120); an 18-pixel tick box filled with the accent colour and the
// check artwork when ticked. It shows the required fields' asterisk after its sentence; assistive
// technology reads the whole sentence and "Required".
class Confirmation : public QCheckBox {
public:
    explicit Confirmation(const QString& sentence, QWidget* parent = nullptr);
    const QString& sentence() const { return sentence_; }
    // The width its lines may take at a box width of `width`.
    static int line_width(int width);
    // The text it shows for `sentence`, before wrapping.
    static QString shown(const QString& sentence);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QString sentence_;
};

// The check mark artwork of the confirmations, below the installation's Publish artwork.
QString check_mark_path();

}  // namespace evrelle::publish
