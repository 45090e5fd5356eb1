#include "publish/book_details_step.h"

#include "author_hub/preferences.h"
#include "common/text.h"
#include "publish/author_step.h"
#include "publish/draft_store.h"
#include "publish/publish_look.h"
#include "publish/wizard_frame.h"
#include "publish/wizard_steps.h"
#include "publishing/details_pages.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/prompts.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace evrelle::publish {

namespace {

// The bundled serif the pages are shown in (where a system serif would differ by platform).
const QString PAGE_FONT = QStringLiteral("Source Serif 4");

struct RowText {
    const char* thumbnail;  // empty: the label with each blank as a line break
    const char* name;
    const char* hint;
};
// Read by the same index as publishing::KINDS and book_details::LABELS, so the order of the three
// must stay equal. refresh() also takes the last entry by its number, 5, for the bio hint.
const RowText ROWS[] = {
    {"", "Title Page", "Includes the book title and author name.\nTitle and author name are taken from your book details."},
    {"Copyright", "Copyright Page",
     "Includes your copyright information and credits.\nBased on your formatter settings. Update any details if needed."},
    {"Dedication", "Dedication", "Add a short dedication. You can leave this blank if you prefer."},
    {"Thanks", "Acknowledgements", "Thank readers, editors, family, or anyone who helped with the book."},
    {"", "More by This Author", "Show your other books. We’ll include your published titles."},
    {"", "About the Author", "Share a short bio with readers. This uses your author profile."},
};

// The order is that of tab_of's results, 0 to 3.
const QStringList TABS{QStringLiteral("Title Page"), QStringLiteral("Copyright"), QStringLiteral("Dedication"),
                       QStringLiteral("Back Matter")};

// The first three kinds have a tab each and the later ones share the last: position 1 gives min(1,
// 3) = 1, position 5 gives min(5, 3) = 3. An unknown kind has position -1, which matches no tab.
int tab_of(const QString& kind) { return std::min(int(publishing::KINDS.indexOf(kind)), 3); }

// Each piece between blank lines as a paragraph, single line breaks kept.
QString paragraphs_html(const QString& text, const QString& style = {}) {
    QString html;
    for (const QString& piece : text.split(QStringLiteral("\n\n"))) {
        // Four line breaks in a row leave an empty piece between two paragraphs; it is dropped so
        // that no empty paragraph adds space.
        if (piece.trimmed().isEmpty()) continue;
        // The text is escaped before its line breaks become <br>, otherwise those tags would be
        // escaped too. Both values go into one arg call, which fills the places in a single pass,
        // so a "%1" typed by the author stays as typed.
        html += QStringLiteral("<p%1>%2</p>")
                    .arg(style.isEmpty() ? QString() : QStringLiteral(" style=\"%1\"").arg(style),
                         html_escape(piece).replace(QLatin1Char('\n'), QLatin1String("<br>")));
    }
    return html;
}

QString page_html(const book_details::Page& page) {
    QString body;
    if (page.kind == QLatin1String("Title page")) {
        const QStringList pieces = page.text.split(QStringLiteral("\n\n"));
        body = QStringLiteral("<div align=\"center\" style=\"margin-top:65px\"><h1>%1</h1>").arg(html_escape(pieces.value(0)));
        // The first piece became the heading; the others follow as separate centred paragraphs.
        // "My Book", "A Novel" and "By Me" with blank lines between them give one heading and two
        // paragraphs.
        for (qsizetype index = 1; index < pieces.size(); ++index)
            if (!pieces[index].trimmed().isEmpty())
                body += QStringLiteral("<p align=\"center\" style=\"margin-top:36px\">%1</p>")
                            .arg(html_escape(pieces[index]).replace(QLatin1Char('\n'), QLatin1String("<br>")));
        body += QStringLiteral("</div>");
    } else if (page.kind == QLatin1String("Dedication")) {
        body = QStringLiteral("<div align=\"center\">") + paragraphs_html(page.text, QStringLiteral("text-align:center")) +
               QStringLiteral("</div>");
    } else if (book_details::region(page.kind) == QLatin1String("back")) {
        body = QStringLiteral("<h2>%1</h2>").arg(html_escape(page.label)) + paragraphs_html(page.text);
    } else {
        body = paragraphs_html(page.text);
    }
    // The body goes in together with the font name, so a percent sign followed by a digit in the
    // page text is not taken for a placeholder.
    return QStringLiteral("<html><body style=\"font-family:'%1';font-size:17px\">%2</body></html>").arg(PAGE_FONT, body);
}

// The modal editor of a page's text: a form of the copyright fields or a plain-text box.
bool edit_text(QWidget* parent, const QString& title, QPlainTextEdit* box, const QString& note) {
    // The caller creates the box, fills it and deletes it afterwards. The dialog borrows it while
    // it runs, and the caller reads the typed text from the box when the result is true.
    QDialog editor(parent);
    editor.setWindowTitle(title);
    editor.setModal(true);
    auto* layout = new QVBoxLayout(&editor);
    box->setParent(&editor);
    box->setMinimumSize(440, 240);
    layout->addWidget(box);
    if (!note.isEmpty()) layout->addWidget(label(note, QStringLiteral("AuthorHint"), &editor));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, &editor);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &editor, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &editor, &QDialog::reject);
    layout->addWidget(buttons);
    _apply_publish_dialog_style(&editor);
    const bool saved = shell::prompts_for(parent).run(editor) == QDialog::Accepted;
    // Detached before the dialog goes out of scope: a child would be destroyed with it, and the
    // caller still reads and deletes the box.
    box->setParent(nullptr);
    return saved;
}

}  // namespace

IncludedSwitch::IncludedSwitch(QWidget* parent) : QCheckBox(parent) {
    setCursor(Qt::PointingHandCursor);
    setFixedSize(34, 22);
}

// Draws the whole control without calling the base class, so no check mark or text appears. The 34
// × 22 widget gives a track from 1 to 33 across; the 14 pixel knob starts at 33 - 14 - 3 = 16 when
// on and at 1 + 3 = 4 when off.
void IncludedSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset of one pixel leaves room for the focus outline, which is drawn half outside the
    // track's edge.
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.setPen(hasFocus() ? QPen(QColor(QStringLiteral("#694020")), 1.5) : Qt::NoPen);
    painter.setBrush(QColor(isChecked() ? QStringLiteral("#c65316") : QStringLiteral("#c9c1b8")));
    painter.drawRoundedRect(track, 9, 9);
    const qreal knob = 14;
    const qreal x = isChecked() ? track.right() - knob - 3 : track.left() + 3;
    // The focus pen is still set here and would put an outline around the knob as well.
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.center().y() - knob / 2, knob, knob));
}

// Needs an active session, because live_project throws without one. The widgets are built first
// and the state is loaded last, since refresh() touches all of them.
DetailsContent::DetailsContent(shell::MainWindow& window, const Json& account, StepDialog& dialog)
    : ColumnsContent(850, new QWidget, new QWidget, 3, 2), window_(window), account_(account), dialog_(dialog) {
    setObjectName(QStringLiteral("DetailsContent"));
    QWidget* left = columns()->itemAt(0)->widget();
    QWidget* right = columns()->itemAt(1)->widget();
    auto* left_layout = new QVBoxLayout(left);
    left_layout->setContentsMargins(0, 0, 0, 0);
    for (int part = 0; part < 2; ++part) {
        auto [frame, body] = card(part == 0 ? QStringLiteral("Front Matter") : QStringLiteral("Back Matter"),
                                  part == 0 ? QStringLiteral("These pages appear at the beginning of your ebook.")
                                            : QStringLiteral("These pages appear at the end of your ebook."),
                                  QStringLiteral("book"), left);
        // Part 0 takes kinds 0 to 2 and part 1 kinds 3 to 5, the same split as
        // book_details::region.
        for (int index = part * 3; index < part * 3 + 3; ++index) {
            const QString kind = publishing::KINDS[index];
            const QString label_text = book_details::LABELS[index];
            auto* row = new QHBoxLayout;
            QString thumbnail_text = QString::fromUtf8(ROWS[index].thumbnail);
            // replace changes the string it is called on, so it works on a copy; the label itself
            // is used again for the accessible names.
            if (thumbnail_text.isEmpty()) thumbnail_text = QString(label_text).replace(QLatin1Char(' '), QLatin1Char('\n'));
            auto* thumbnail = new QLabel(thumbnail_text, frame);
            thumbnail->setTextFormat(Qt::PlainText);
            thumbnail->setFixedSize(66, 56);
            thumbnail->setAlignment(Qt::AlignCenter);
            thumbnail->setWordWrap(true);
            thumbnail->setStyleSheet(QStringLiteral("font-family: '%1'; font-size: 10px; background: white;"
                                                    " border: 1px solid #e4dcd2;")
                                         .arg(PAGE_FONT));
            row->addWidget(thumbnail);
            auto* include = new IncludedSwitch(frame);
            include->setAccessibleName(QStringLiteral("Include ") + label_text);
            // The kind is captured by value because the connection outlives this pass of the loop.
            // The signal also fires when code changes the switch, which is why refresh() blocks
            // it.
            connect(include, &QCheckBox::toggled, this, [this, kind](bool on) { toggle(kind, on); });
            // Appended in kind order, as are the hints; switch_of, hint_of and refresh() find them
            // by the kind's position.
            switches_.push_back(include);
            row->addWidget(include);
            auto* texts = new QVBoxLayout;
            QLabel* name = label(QString::fromUtf8(ROWS[index].name), QStringLiteral("AuthorHint"), frame);
            name->setStyleSheet(QStringLiteral("font-weight: 600;"));
            texts->addWidget(name);
            QLabel* hint = label(QString::fromUtf8(ROWS[index].hint), QStringLiteral("AuthorHint"), frame);
            hints_.push_back(hint);
            texts->addWidget(hint);
            row->addLayout(texts, 1);
            auto* edit_button = new QPushButton(QStringLiteral("Edit"), frame);
            edit_button->setAccessibleName(QStringLiteral("Edit ") + label_text);
            connect(edit_button, &QPushButton::clicked, this, [this, kind] { edit(kind); });
            row->addWidget(edit_button);
            body->addLayout(row);
        }
        left_layout->addWidget(frame);
    }
    left_layout->addStretch(1);

    auto* right_layout = new QVBoxLayout(right);
    right_layout->setContentsMargins(0, 0, 0, 0);
    auto [preview, body] = card(QStringLiteral("Preview of Your Book Details"),
                                QStringLiteral("This is how your front and back matter will look in Evrelle Read."),
                                QStringLiteral("eye"), right);
    tabs_ = new QTabBar(preview);
    // The tooltip keeps the full name readable when the tab's text is elided.
    for (const QString& tab : TABS) tabs_->setTabToolTip(tabs_->addTab(tab), tab);
    tabs_->setExpanding(true);
    tabs_->setDocumentMode(true);
    // The four tabs share the card's width: in a narrow card they tighten and elide rather than
    // push "Back Matter" behind scroll arrows.
    tabs_->setUsesScrollButtons(false);
    tabs_->setElideMode(Qt::ElideRight);
    tabs_->setStyleSheet(QStringLiteral("QTabBar::tab { padding-left: 8px; padding-right: 8px; }"));
    // Connected after the tabs are added: the first added tab becomes current and emits this
    // signal, and select_tab would then call refresh() while the viewer and counter are still
    // null.
    connect(tabs_, &QTabBar::currentChanged, this, [this](int index) { select_tab(index); });
    body->addWidget(tabs_);
    viewer_ = new QTextBrowser(preview);
    viewer_->setObjectName(QStringLiteral("BookDetailsViewer"));
    viewer_->setReadOnly(true);
    viewer_->setOpenLinks(false);
    viewer_->setMinimumHeight(360);
    viewer_->setStyleSheet(QStringLiteral("QTextBrowser { background: white; border: 16px solid #f3ede6; padding: 24px; }"));
    body->addWidget(viewer_, 1);
    auto* pager = new QHBoxLayout;
    auto* previous = new QPushButton(QStringLiteral("‹"), preview);
    previous->setAccessibleName(QStringLiteral("Previous book details page"));
    counter_ = new QLabel(preview);
    counter_->setTextFormat(Qt::PlainText);
    counter_->setAlignment(Qt::AlignCenter);
    auto* next = new QPushButton(QStringLiteral("›"), preview);
    next->setAccessibleName(QStringLiteral("Next book details page"));
    connect(previous, &QPushButton::clicked, this, [this] { move(-1); });
    connect(next, &QPushButton::clicked, this, [this] { move(1); });
    pager->addWidget(previous);
    pager->addWidget(counter_, 1);
    pager->addWidget(next);
    body->addLayout(pager);
    right_layout->addWidget(preview);
    right_layout->addStretch(1);

    WizardState& wizard = wizard_state(window_);
    // The right side is evaluated before the assignment, so defaults still finds the saved section
    // and builds on it. It also gets the sections as a mutable object because it replaces
    // "authorProfile" there.
    wizard.sections["bookDetails"] = book_details::defaults(book_details::live_project(window_), wizard.sections,
                                                            author_hub::preferences::author_profile(account_),
                                                            book_details::library_books(window_));
    refresh();
}

// Looked up at each call, which also creates the entry when it is missing. Callers that run a
// dialog ask again afterwards instead of keeping the reference.
Json& DetailsContent::state() { return wizard_state(window_).sections["bookDetails"]; }

// Null for a kind that is not in publishing::KINDS.
IncludedSwitch* DetailsContent::switch_of(const QString& kind) const {
    const qsizetype index = publishing::KINDS.indexOf(kind);
    return index < 0 ? nullptr : switches_[std::size_t(index)];
}

QLabel* DetailsContent::hint_of(const QString& kind) const {
    const qsizetype index = publishing::KINDS.indexOf(kind);
    return index < 0 ? nullptr : hints_[std::size_t(index)];
}

void DetailsContent::toggle(const QString& kind, bool value) {
    Json& details = state();
    // A missing or malformed "enabled" member is replaced by an empty object so that the kind can
    // be stored as a key.
    if (!details.contains("enabled") || !details["enabled"].is_object()) details["enabled"] = Json::object();
    details["enabled"][to_std(kind)] = value;
    refresh();
}

void DetailsContent::refresh() {
    included_ = book_details::pages(window_);
    for (qsizetype index = 0; index < publishing::KINDS.size(); ++index) {
        const QString& kind = publishing::KINDS[index];
        // A switch shows whether the page is really included, not the stored flag. Turning on a
        // dedication without text stores true, but pages() leaves the empty page out and the
        // switch goes back to off.
        const bool on = std::any_of(included_.begin(), included_.end(), [&](const auto& page) { return page.kind == kind; });
        // Without the blocker, setChecked would call toggle(), which would overwrite the stored
        // flag with the displayed value and start refresh() again from inside itself.
        const QSignalBlocker blocker(switches_[std::size_t(index)]);
        switches_[std::size_t(index)]->setChecked(on);
    }
    const bool bio_blank =
        json_text(json_member(wizard_state(window_).sections, "authorProfile", null_json()), "bio").trimmed().isEmpty();
    // Built from the fixed text each time, so repeated refreshes do not pile up the extra line.
    hints_.back()->setText(QString::fromUtf8(ROWS[5].hint) + (bio_blank ? QStringLiteral("\nAdd bio") : QString()));
    // Keeps the position valid after pages disappear: at index 3 of four pages, removing one gives
    // 2. The inner max keeps the upper bound at 0 when there are no pages, since clamp needs a
    // range that is not reversed.
    index_ = std::clamp(index_, 0, std::max(0, int(included_.size()) - 1));
    if (included_.empty()) {
        viewer_->setPlainText(QStringLiteral("No book details pages are included."));
        counter_->setText(QStringLiteral("0 of 0"));
        return;
    }
    const book_details::Page& page = included_[std::size_t(index_)];
    viewer_->setHtml(page_html(page));
    counter_->setText(QStringLiteral("%1 of %2").arg(index_ + 1).arg(included_.size()));
    // Otherwise the tab change would run select_tab, which jumps to the first page of the tab.
    // Going back from page 1 of 6 shows index 5 under "Back Matter", and the signal would move it
    // to index 3.
    const QSignalBlocker blocker(tabs_);
    tabs_->setCurrentIndex(tab_of(page.kind));
}

void DetailsContent::move(int amount) {
    const int count = std::max(1, int(included_.size()));
    // Wraps at both ends. With 6 pages, index 0 and amount -1 give -1 % 6 = -1, then (-1 + 6) % 6
    // = 5; the second step is needed because the remainder of a negative number is negative. The
    // count is at least 1, so an empty list does not divide by zero.
    index_ = ((index_ + amount) % count + count) % count;
    refresh();
}

// Goes to the first included page under the tab. If there is none, the index stays and refresh()
// sets the tab bar back to the page being shown.
void DetailsContent::select_tab(int index) {
    for (std::size_t position = 0; position < included_.size(); ++position) {
        if (tab_of(included_[position].kind) != index) continue;
        index_ = int(position);
        break;
    }
    refresh();
}

void DetailsContent::edit(const QString& kind) {
    const QString title = QStringLiteral("Edit ") + book_details::label(kind);
    Json& details = state();
    if (kind == QLatin1String("Title page")) {
        // The title and subtitle live in Work Details.
        then = QStringLiteral("work_details");
        // The target has to be set by now, because show_book_details reads it as soon as the
        // dialog ends.
        dialog_.accept();
        return;
    }
    if (kind == QLatin1String("About the Author")) {
        show_author_profile(window_, account_, true);
        const Json stored = author_hub::preferences::author_profile(account_);
        // An empty stored profile leaves the one the wizard already holds in place.
        if (stored.is_object() && !stored.empty()) wizard_state(window_).sections["authorProfile"] = stored;
        refresh();
        return;
    }
    if (kind == QLatin1String("Copyright")) {
        Json& record = book_details::copyright_entry(window_);
        // The record has two forms: without "content" the page comes from separate fields and gets
        // a form, with it the text itself is edited.
        if (!record.contains("content")) {
            static const std::pair<const char*, const char*> FIELDS[] = {
                {"Copyright year", "year"}, {"Copyright holder", "holder"}, {"Publisher / Imprint", "imprint"},
                {"ISBN", "isbn"},           {"Edition statement", "edition"}, {"Website", "website"}};
            QDialog editor(&dialog_);
            editor.setWindowTitle(title);
            editor.setModal(true);
            auto* layout = new QVBoxLayout(&editor);
            auto* form = new QFormLayout;
            const Json fields = json_member(record, "fields", null_json());
            std::vector<QLineEdit*> lines;
            for (const auto& [text, key] : FIELDS) {
                auto* line = new QLineEdit(&editor);
                // The default stands in for a missing key, not for a blank value: an edition saved
                // as empty stays empty when the form opens again. The string_view compares
                // characters, where two plain pointers would compare addresses.
                const bool absent_edition = std::string_view(key) == "edition" && !(fields.is_object() && fields.contains(key));
                line->setText(absent_edition ? QStringLiteral("First Edition") : json_text(fields, key));
                line->setAccessibleName(QString::fromUtf8(text));
                form->addRow(QString::fromUtf8(text), line);
                lines.push_back(line);
            }
            layout->addLayout(form);
            auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, &editor);
            QObject::connect(buttons, &QDialogButtonBox::accepted, &editor, &QDialog::accept);
            QObject::connect(buttons, &QDialogButtonBox::rejected, &editor, &QDialog::reject);
            layout->addWidget(buttons);
            _apply_publish_dialog_style(&editor);
            if (shell::prompts_for(&dialog_).run(editor) != QDialog::Accepted) return;
            // The record is fetched again after the dialog, as a reference from before it could
            // have gone stale while events were handled.
            Json& saved = book_details::copyright_entry(window_);
            if (!saved.contains("fields") || !saved["fields"].is_object()) saved["fields"] = Json::object();
            // Lines and FIELDS share their order, so the index pairs each text with its key. Blank
            // lines are stored as empty strings, and other members of "fields" are kept.
            for (std::size_t index = 0; index < lines.size(); ++index)
                saved["fields"][FIELDS[index].second] = to_std(lines[index]->text().trimmed());
        } else {
            auto* box = new QPlainTextEdit;
            box->setPlainText(json_text(record, "content"));
            const bool saved = edit_text(&dialog_, title, box, {});
            const QString typed = box->toPlainText();
            delete box;
            if (!saved) return;
            Json& live = book_details::copyright_entry(window_);
            live["content"] = to_std(typed);
            // These elements belong to the earlier text and would no longer match the content just
            // typed.
            live.erase("contentElements");
        }
        // The copyright page is part of the manuscript's Format record.
        if (shell::DocumentSession* session = window_.active_session()) session->on_change();
        refresh();
        return;
    }
    const bool also_by = kind == QLatin1String("Also By");
    // Dedication and acknowledgements are plain texts under their own keys; for "Also By" this key
    // goes unused, since its titles are stored as an array.
    const char* key = kind == QLatin1String("Dedication") ? "dedication" : "acknowledgments";
    auto* box = new QPlainTextEdit;
    if (also_by) {
        QStringList lines;
        // Anything but an array counts as an empty list. The conditional yields a copy that lives
        // as long as the loop.
        for (const Json& entry : json_member(details, "titles", null_json()).is_array() ? details["titles"] : Json::array())
            lines << json_text(entry);
        box->setPlainText(lines.join(QLatin1Char('\n')));
    } else {
        box->setPlainText(json_text(details, key));
    }
    const bool saved =
        edit_text(&dialog_, title, box,
                  also_by ? QStringLiteral("One title per line. Change line order to reorder this page.") : QString());
    const QString typed = box->toPlainText();
    delete box;
    if (!saved) return;
    Json& current = state();
    if (also_by) {
        Json titles = Json::array();
        // Line order becomes page order. Blank lines are dropped and the rest trimmed, so " A ",
        // an empty line and "B" are stored as "A" and "B"; repeated titles stay.
        for (const QString& line : typed.split(QLatin1Char('\n')))
            if (!line.trimmed().isEmpty()) titles.push_back(to_std(line.trimmed()));
        current["titles"] = std::move(titles);
    } else {
        current[key] = to_std(typed);
    }
    if (!current.contains("enabled") || !current["enabled"].is_object()) current["enabled"] = Json::object();
    // Saving a text also turns its page on, even if it was switched off before. If the text is
    // empty, the page still stays out of the preview.
    current["enabled"][to_std(kind)] = true;
    refresh();
}

int show_book_details(shell::MainWindow& window, const Json& account) {
    StepDialog dialog(&window, QStringLiteral("Book Details"),
                      QString::fromUtf8("We’ve prepared the standard front and back matter for your ebook. Review and "
                                        "change anything you need."));
    dialog.setObjectName(QStringLiteral("PublishBookDetails"));
    dress_step(dialog, QStringLiteral("Book Details"), 400, QSize(1200, 900));
    dialog.setProperty("stickyWorkflowFooter", true);
    if (auto* heading = dialog.findChild<QLabel*>(QStringLiteral("publishHeading"))) {
        QFont font(PAGE_FONT);
        font.setPixelSize(30);
        font.setBold(true);
        heading->setFont(font);
        heading->setStyleSheet(QStringLiteral("color: #302820; font-family: '%1'; font-size: 30px; font-weight: 700;").arg(PAGE_FONT));
    }
    dialog.subtitle_label()->setProperty("authorHelp", QVariant());
    dialog.subtitle_label()->setStyleSheet(QStringLiteral("font-size: 15px;"));
    auto* content = new DetailsContent(window, account, dialog);
    content->arrange(ArrangedContent::FIRST_WIDTH);
    place_step_content(dialog, content);
    dialog.continue_button()->setText(QStringLiteral("Continue to Preview →"));

    QString then;
    // Saves the draft with the given step as the current one. When saving fails the dialog stays
    // open; accepting records the step to open next, while rejecting leaves it empty so that
    // nothing follows.
    const auto leave = [&](const char* step, bool accept) {
        if (!_persist_publication_draft(window, QString::fromLatin1(step), &dialog)) return;
        if (accept) {
            then = QString::fromLatin1(step);
            dialog.accept();
        } else {
            dialog.reject();
        }
    };
    QObject::connect(dialog.back_button(), &QPushButton::clicked, &dialog, [&] { leave("read_edition", true); });
    QObject::connect(dialog.continue_button(), &QPushButton::clicked, &dialog, [&] { leave("preview", true); });
    // Stores this step's own name, so the draft is saved as standing at Book Details.
    const auto save = [&] { leave("book_details", false); };
    QObject::connect(dialog.save_exit_button(), &QPushButton::clicked, &dialog, save);
    const int result = _exec_publish_step(dialog, window, account, QStringLiteral("book_details"), save);
    // A step chosen by an edit takes precedence. The content is read while the dialog is still in
    // scope.
    if (!content->then.isEmpty()) then = content->then;
    // Runs after this dialog has finished, yet the value returned is this dialog's result, not
    // that of the step opened here.
    if (!then.isEmpty()) _resume_publication(window, account, then);
    return result;
}

}  // namespace evrelle::publish
