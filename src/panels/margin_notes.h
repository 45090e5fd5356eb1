#pragma once

#include "shell/notes_view.h"

#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QListWidget;
class QListWidgetItem;

namespace evrelle::shell {
class MainWindow;
}

namespace evrelle::panels {

class NoteCard;

// The notes column beside the pages. In margin mode each card floats at the height of its note's
// passage in the editor, pushed down below the card above; in all-notes mode the same cards stand
// in a scrolling list. It keeps nothing but the rows of the last refresh: positions are recomputed
// every time, and every action goes to the window by a signal.
class MarginNotes : public shell::NotesView {
    Q_OBJECT
public:
    explicit MarginNotes(shell::MainWindow& window, QWidget* parent = nullptr);
    ~MarginNotes() override;

    void update_notes(const std::vector<shell::NoteRow>& notes, bool show_all) override;
    QListWidgetItem* currentItem() const override;
    void choose(const QString& id) override;
    void _choose_all(const QString& id) override;
    void navigate(int direction) override;
    void update_navigation();
    void review_repetition(const QString& id, const QString& action);

    // Margin mode's cards and the detached items that stand for them.
    std::map<QString, NoteCard*> cards;
    std::map<QString, std::unique_ptr<QListWidgetItem>> items;
    QListWidget* all_list = nullptr;
    std::map<QString, NoteCard*> all_cards;
    std::map<QString, QListWidgetItem*> all_items;
    bool all_mode = false;
    std::optional<std::string> list_key;
    std::vector<QString> ordered_ids;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    NoteCard* make_card(const Json& row, const QString& caption, QWidget* parent);
    // When `notes` are the listed notes with some left out, in their order: removes the others and
    // updates the kept cards in place, true; else false and nothing changed. Clearing or thinning a
    // long list of findings then costs no card made again.
    bool thin_all_list(const std::vector<shell::NoteRow>& notes, int card_width);
    void _double_click_all(const QString& id);
    // Places a margin card below `bottom` (the previous card's bottom edge) and moves `bottom`.
    void place_card(NoteCard& card, const std::optional<double>& y, double origin, double& bottom, int height,
                    const QString& id);
    std::optional<QString> ask_reply(const QString& reader);

    shell::MainWindow& window_;
};

}  // namespace evrelle::panels
