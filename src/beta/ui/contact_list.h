#pragma once
// The dashboard's Reader List: one row per saved reader contact with its identity, status pill,
// invite button and, when an invitation row matches the contact, its options button. Rows stay from
// one render to the next and change in place. A render builds only the rows in sight; the others
// follow in short idle turns, in the order of the list, so a long list never holds up a render.

#include "reader_integration/reader_store.h"

#include <QPointer>
#include <QScrollArea>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QTimer;

namespace evrelle::beta {

class ContactList : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int ROW_HEIGHT = 44;
    static constexpr int ROW_SPACING = 6;

    // What the row of one contact shows.
    struct Entry {
        reader::ReaderContact contact;
        QString status;        // the pill's text
        bool invited = false;  // the button reads "Invited"
        bool matched = false;  // an invitation row matches: the options button shows
    };
    using ContactStep = std::function<void(const reader::ReaderContact&)>;
    // `anchor` is the options button pressed: its menu opens there.
    using OptionsStep = std::function<void(const reader::ReaderContact&, QWidget* anchor)>;

    ContactList(ContactStep invite, OptionsStep options, QWidget* parent = nullptr);
    ~ContactList() override;

    // The rows of `entries` in their order. When the contacts are those of the rows already built,
    // in the same order, the rows are kept and only what changed is set.
    void set_entries(std::vector<Entry> entries);
    // Whether an invitation may start now; a contact not invited yet can be invited only then.
    void set_invite_open(bool open);
    // On the next turn of the event loop, scrolls until the row of `contact_id` shows.
    void reveal(const QString& contact_id);

    const std::vector<Entry>& entries() const { return entries_; }
    // How many rows exist so far; all of them once the idle turns are over.
    int built() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Row;
    void build(int index);
    void fill(Row& row, const Entry& entry);
    void build_in_sight();
    void build_while_idle();
    void place_rows();
    void update_enabled(Row& row, const Entry& entry) const;

    ContactStep invite_;
    OptionsStep options_;
    std::vector<Entry> entries_;
    std::vector<std::unique_ptr<Row>> rows_;
    QWidget* rows_host_ = nullptr;
    QLabel* empty_ = nullptr;
    QTimer* idle_ = nullptr;
    bool invite_open_ = true;
};

}  // namespace evrelle::beta
