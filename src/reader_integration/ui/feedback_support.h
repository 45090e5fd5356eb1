#pragma once
// What the reader feedback views share: reading a stored reader comment for display (reader and
// book keys and names, initials, the feedback kind and the issue test) and the smooth-scrolling
// list of the inbox.

#include "common/json.h"

#include <QListWidget>
#include <QString>
#include <string>
#include <utility>

class QLabel;
class QPropertyAnimation;

namespace evrelle::reader {

// A text member of a stored comment as stored; empty when missing or not text.
const std::string& stored_text(const OrderedJson& comment, const char* key);

// One or two capital letters of a name, or "?" for a name without words.
QString _initials(const QString& name);
// "id:" and the reader's id, else "name:" and the folded name.
QString _reader_key(const Json& comment);
QString _reader_name(const Json& comment);
// The initials a row shows: of the reader's name, "UN" for a comment without one.
QString reader_initials(const Json& comment);
// The document id, else "title:" and the folded title.
QString _book_key(const Json& comment);
QString _book_title(const Json& comment);
// The feedback kind and the body that follows the kind line (or the whole text).
std::pair<QString, QString> _split_feedback(const Json& comment);
bool _is_issue(const Json& comment);
// Whether a kind, as `_split_feedback` gives it, names an issue.
bool is_issue_kind(const QString& kind);

// A label of `object_name` that shows `text` as typed, never as markup.
QLabel* plain_label(const QString& text, const char* object_name, QWidget* parent);
// A `plain_label` that wraps its text at word breaks.
QLabel* wrapped_label(const QString& text, const char* object_name, QWidget* parent);

// A list that scrolls by pixels and glides a fixed distance per wheel notch; successive notches
// during one glide add up. Precision touchpads and the keyboard scroll natively.
class SmoothListWidget : public QListWidget {
    Q_OBJECT
public:
    static constexpr int WHEEL_DISTANCE = 82;
    static constexpr int ANIMATION_MS = 135;

    explicit SmoothListWidget(QWidget* parent = nullptr);

    int target() const { return target_; }
    QPropertyAnimation* animation() const { return animation_; }

protected:
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void settle();

    QPropertyAnimation* animation_ = nullptr;
    int target_ = 0;
};

}  // namespace evrelle::reader
