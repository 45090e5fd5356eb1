#pragma once
// The page on which the author prepares a beta read of one manuscript and later edits its
// settings: what readers see before they accept, the cover, the content declarations, and the
// save that launches the beta read in the reader journal or keeps the setup for this session.

#include "common/json.h"
#include "reader_integration/reader_store.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QWidget>
#include <map>
#include <optional>
#include <vector>

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace evrelle {
class Registry;
}

namespace evrelle::shell {
class MainWindow;
}

namespace evrelle::beta {

// What the page pre-fills from the manuscript's own records, matched by project id only.
struct ManuscriptContext {
    bool current = false;  // the open manuscript is this project
    QString title, author, genre;
    bool author_from_profile = false;  // else the author may type their name on the page
    QImage cover;  // null when none loads
    std::optional<qint64> words;
    OrderedJson declarations = OrderedJson::object();  // {ratings, additionalNotes} or empty
};

// The context of `ident`: the open manuscript when it is this project, its publish draft, the
// hub's records and the stored Format cover. An `ident` that is not a canonical UUID names no file.
ManuscriptContext manuscript_context(shell::MainWindow& window, const QString& ident);

// A setup kept for the rest of the run: the setup record, the encoded cover, the planning notes
// and the target date ("yyyy-MM-dd" or empty).
struct KeptSetup {
    OrderedJson setup = OrderedJson::object();
    QByteArray cover;
    QString instructions;
    QString deadline;
};

// The window's kept setups by project id; they live in memory only.
std::map<QString, KeptSetup>& setup_drafts(shell::MainWindow& window);

// One line per declared rating ("Sexual content: Mild"), or "No content categories declared yet.".
QString declarations_summary(const OrderedJson& declarations);
// The welcome message as the preview shows it: its first 600 characters and "…" when longer.
QString preview_message(const QString& message);

class BetaReadSetup : public QWidget {
    Q_OBJECT
public:
    static constexpr int STACK_BELOW = 900;
    static constexpr int PREVIEW_WIDTH = 220;
    static constexpr int PREVIEW_HEIGHT = 330;
    static constexpr int PREVIEW_CHARACTERS = 600;

    BetaReadSetup(shell::MainWindow& window, const QString& ident, bool settings, QWidget* parent = nullptr);

    // The setup record from the current controls.
    OrderedJson values() const;
    // Stores (launching when asked) or keeps the setup for this session; refusals go to the error line.
    void save(bool launch);
    void open_dashboard();
    void back();
    void upload_cover();
    void use_book_cover();
    void use_placeholder();
    void archive();
    void delete_beta_read();
    void refresh_preview();
    void refresh_declarations();
    void edit_declarations();
    bool stacked() const { return stacked_; }

    // ---- state ----
    shell::MainWindow& window;
    const QString ident;
    const reader::ReaderStore& store;
    const std::optional<reader::BetaProject> record;  // the journal's row when the page was built
    const bool settings;
    ManuscriptContext context;
    OrderedJson saved = OrderedJson::object();
    QString cover_mode;
    QImage cover_image;
    OrderedJson declarations = OrderedJson::object();

    // The page's controls, which tests drive.
    struct Controls {
        QLineEdit* title_field = nullptr;
        QLineEdit* author_field = nullptr;
        QComboBox* genre_box = nullptr;
        QComboBox* stage_box = nullptr;
        QCheckBox* date_box = nullptr;
        QDateEdit* date_field = nullptr;
        std::vector<QPushButton*> focus_chips;
        QPlainTextEdit* request_box = nullptr;
        QPlainTextEdit* message_box = nullptr;
        std::vector<QCheckBox*> expectation_boxes;
        QPlainTextEdit* notes_box = nullptr;
        QComboBox* state_box = nullptr;
        QPushButton* book_cover_button = nullptr;
        QLabel* cover_preview = nullptr;
        QLabel* cover_error = nullptr;  // a refused cover's sentence, beside the cover buttons
        QLabel* preview_title = nullptr;
        QLabel* preview_text = nullptr;
        QLabel* summary = nullptr;
        QLabel* declarations_line = nullptr;
        QLabel* error_line = nullptr;
    } controls;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    QWidget* left_column();
    QWidget* right_column();
    QWidget* about_card();
    QWidget* focus_card();
    QWidget* message_card();
    QWidget* expectations_card();
    QWidget* management_card();
    QWidget* summary_card();
    void arrange(int width);
    // Empty text also clears the cover's own line and the marks of missing fields.
    void show_error(const QString& text);
    // Marks a required field the author left empty and puts the focus there.
    void mark_missing(QWidget* field);
    QString deadline() const;
    void show_betas_page();

    QBoxLayout* columns_ = nullptr;
    QWidget* left_ = nullptr;
    QWidget* right_ = nullptr;
    bool stacked_ = false;
};

// Replaces the hub's setup page with a new one for `ident` inside a frameless scroll area and
// shows it under Beta Reading; null without the hub or the reader journal.
BetaReadSetup* show_beta_setup(shell::MainWindow& window, const QString& ident, bool settings = false);

// Fills the hub's setup hooks (`show_beta_setup`, `clear_setup_drafts`).
void install_setup(Registry& registry);

}  // namespace evrelle::beta
