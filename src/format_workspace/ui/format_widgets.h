#pragma once
// The presentation-only pieces the Format window and its steps are built from.
// None of them holds publishing state: a visual choice stands for an existing
// combo box, which stays the only holder of the value.
#include <QFrame>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <set>
#include <vector>

class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVariant;
class QVBoxLayout;

namespace evrelle::format_workspace {

// The Format window's own style sheet, appended after the shared workflow
// theme; every rule is scoped to the window's object name "FormatterWindow".
const QString& STYLE();
// Gives a preview viewport named "FormatPreviewViewport" its backdrop.
const QString& PREVIEW_STYLE();

// A plain-text, word-wrapping label with no minimum width; `role` names a
// boolean style property.
QLabel* text(const QString& value, const QString& role = {});

class FormatCard : public QFrame {
public:
    explicit FormatCard(const QString& title = {}, const QString& description = {}, QWidget* parent = nullptr);
    QVBoxLayout* body;
    // Null when the card was made without that text.
    QLabel* title_label = nullptr;
    QLabel* description_label = nullptr;
};

// The six steps in shown order; checking a step's button (a click, or the toggle that assistive
// technology offers) emits the step's page index, so the fifth button (Book Review, page 6) emits
// 6 and the sixth (Export, page 5) emits 5. Exactly the current step's button stays checked: it
// cannot be unchecked, and a request the window does not follow leaves the current step checked.
class FormatStepIndicator : public QWidget {
    Q_OBJECT
public:
    explicit FormatStepIndicator(QWidget* parent = nullptr);
    void update_steps(int current, const std::function<bool(int)>& enabled, const std::set<int>& completed);

    const std::vector<int> indices{1, 2, 3, 4, 6, 5};
    const QStringList names;
    std::vector<QPushButton*> buttons;

signals:
    void requested(int step);

private:
    void mark_current();
    void checked(int index);

    QButtonGroup* group_;
    int current_ = 0;
    bool marking_ = false;
};

class FormatFooterNavigation : public QWidget {
public:
    FormatFooterNavigation(std::function<void()> back, std::function<void()> forward, QWidget* parent = nullptr);
    void set_review_presentation(bool review);

    QPushButton* back;
    QPushButton* forward;
    QWidget* ready_group;
    QLabel* ready;

private:
    QHBoxLayout* row_;
};

// A 120 × 140 px miniature of a chapter-opening design.
QPixmap style_thumbnail(const QString& design);

// Checkable cards standing for the items of one combo box, which they hide.
// Checking a card (a click, or the toggle that assistive technology offers) sets the combo; the
// combo's changes mark the card, so exactly the combo's item is checked.
class OptionCards : public QWidget {
public:
    using Thumbnail = std::function<QPixmap(const QVariant&)>;
    OptionCards(QComboBox* combo, int columns = 3, Thumbnail thumbnails = {}, std::optional<QList<int>> indices = {},
                QWidget* parent = nullptr);
    void sync(int index);

    QComboBox* combo;
    QButtonGroup* group;
    std::vector<QAbstractButton*> cards;

private:
    QList<int> indices_;
    bool syncing_ = false;
};

class EditionCard : public FormatCard {
public:
    EditionCard(const QString& title, const QString& description, const QString& state, std::function<void()> edit,
                std::function<void()> preview, std::function<void()> duplicate, QWidget* parent = nullptr);
    // Shows new texts; true when any of them changed.
    bool set_texts(const QString& title, const QString& description, const QString& state_text);
    QLabel* state;
    QPushButton* edit;
    QPushButton* preview;
    QPushButton* more;
};

}  // namespace evrelle::format_workspace
