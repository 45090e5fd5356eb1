#pragma once
// The feedback inbox's rows: what one reader comment shows (its submitted time, its passage in
// context from the snapshot the reader read) and the 88-pixel row widget of the list.

#include "common/json.h"

#include <QDateTime>
#include <QFrame>
#include <QString>
#include <optional>

class QLabel;

namespace evrelle::reader {

class ReaderStore;

inline constexpr int CONTEXT_CHARACTERS = 240;

// The comment's `submitted_at`, else `created_at`, as local time; none when missing or unreadable.
std::optional<QDateTime> submitted_time(const Json& comment);
// "Submitted Mar 5, 2026 at 9:05 AM", in English whatever the locale.
QString submitted_line(const QDateTime& time);
// The row's two time lines: "9:05 AM" and "Mar 05, 2026".
std::pair<QString, QString> row_time(const QDateTime& time);

// "beta" or "published".
QString feedback_source(const Json& comment);

struct AnchorDetails {
    QString chapter, before, after;
};
// The passage's chapter and the text around it, from the immutable snapshot when it holds the
// quoted passage at the comment's offsets, else from the comment's own fields.
AnchorDetails anchor_details(const ReaderStore& store, const Json& comment);
// The "In context" text: before, the passage highlighted, after; every part escaped.
QString context_html(const QString& before, const QString& passage, const QString& after);

// The style sheet of the inbox's rows. The inbox sets it once for all of them: a sheet of each
// row's own would be parsed again for every row a search or a scroll brings into view.
QString inbox_row_style();

// One row of the inbox list: initials, reader, badge, unread dot, book, preview and time.
class InboxRow : public QFrame {
    Q_OBJECT
public:
    static constexpr int HEIGHT = 88;

    InboxRow(const Json& comment, bool unread, QWidget* parent = nullptr);

    void set_unread(bool unread);
    void set_selected(bool selected);
    bool selected() const { return selected_; }
    QLabel* dot() const { return dot_; }

signals:
    void clicked();
    void activated();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QLabel* dot_ = nullptr;
    bool selected_ = false;
};

}  // namespace evrelle::reader
