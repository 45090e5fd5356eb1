/*
 * Shows where the free sample ends and lets the author move that point. Both the strip and the
 * dialog build the reading stream from the wizard's `readEdition` section and resolve the saved
 * boundary against it. Inside the dialog, openings are handled as positions in that stream; on
 * confirmation they are turned into block ids and written back to the section. The strip then
 * reads the section again to refresh its text.
 */
#include "publish/preview_sample.h"

#include "common/error.h"
#include "common/text.h"
#include "publish/draft_store.h"
#include "publish/engine/free_sample.h"
#include "publish/engine/reading_html.h"
#include "publish/preview_listing.h"
#include "publish/preview_view.h"
#include "publish/publish_look.h"
#include "publish/read_edition.h"
#include "publish/step_base.h"
#include "publish/wizard_frame.h"
#include "shell/main_window.h"
#include "shell/prompts.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace evrelle::publish {

namespace {

const char* const NO_SAMPLE = "Choose a start and a later protected opening. No sample is approved yet.";

// Returns a copy, so later changes to the wizard's state do not reach the caller; a section that
// is missing or not an object becomes an empty object.
Json read_edition_of(shell::MainWindow& window) {
    const Json& section = json_member(wizard_state(window).sections, "readEdition", null_json());
    return section.is_object() ? section : Json::object();
}

// Builds the whole stream anew on each call, so the text follows the section as it stands now. Any
// standard exception ends in the same request to confirm the boundary.
QString status_of(shell::MainWindow& window) {
    try {
        const Json edition = read_edition_of(window);
        return sample_status(publication_stream(window, edition).blocks,
                             json_member(edition, "sampleBoundary", null_json()));
    } catch (const std::exception&) {
        return QStringLiteral("Confirm free sample boundary");
    }
}

}  // namespace

QWidget* sample_strip(shell::MainWindow& window, QWidget* dialog) {
    auto* strip = new QFrame(dialog);
    strip->setObjectName(QStringLiteral("FreeSampleStrip"));
    // The strip is the tab bar's corner widget, which is cut to the bar's height: no vertical
    // margin, and a button without the Publish look's 30 px minimum, so all of it fits there.
    strip->setStyleSheet(QStringLiteral("QFrame#FreeSampleStrip { background: #fff5e8; border-radius: 8px; }"
                                        "QFrame#FreeSampleStrip QLabel, QFrame#FreeSampleStrip QPushButton { font-size: 12px; }"
                                        "QFrame#FreeSampleStrip QPushButton { min-height: 0px; padding: 1px 8px; }"));
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(8, 0, 8, 0);
    row->addWidget(section_icon(QStringLiteral("book"), strip));
    auto* status = new QLabel(status_of(window), strip);
    status->setObjectName(QStringLiteral("FreeSampleStatus"));
    // The text quotes chapter titles from the manuscript, so it must not be read as rich text.
    status->setTextFormat(Qt::PlainText);
    row->addWidget(status, 1);
    auto* change = new QPushButton(QStringLiteral("Change"), strip);
    change->setFlat(true);
    change->setAccessibleName(QStringLiteral("Change free sample boundary"));
    // The strip is the connection's context, so the handler goes away with it and `status`, its
    // child, is still there whenever the handler runs.
    QObject::connect(change, &QPushButton::clicked, strip, [&window, status, dialog] {
        if (choose_sample_boundary(window, dialog)) status->setText(status_of(window));
    });
    row->addWidget(change);
    return strip;
}

bool choose_sample_boundary(shell::MainWindow& window, QWidget* parent) {
    const Json edition = read_edition_of(window);
    ReadStream stream;
    try {
        stream = publication_stream(window, edition);
    } catch (const Error& error) {
        // Nothing has been built or changed yet, so the reason can be shown and the call left with
        // false.
        shell::Message message;
        message.title = QStringLiteral("Free Sample");
        message.text = error.message();
        shell::prompts_for(parent).message(parent, message);
        return false;
    }
    // A reference into `stream`, used by the lists, the preview and the confirm handler; `stream`
    // must stay unchanged until the dialog has closed.
    const Json& blocks = stream.blocks;
    const std::vector<int> openings = sample_openings(blocks);

    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("FreeSampleDialog"));
    dialog.setWindowTitle(QStringLiteral("Preview Free Sample"));
    dialog.setModal(true);
    dialog.resize(760, 680);
    auto* layout = new QVBoxLayout(&dialog);
    auto* lists = new QHBoxLayout;
    // Both lists offer the same openings. Each item carries its position in `blocks`, since the
    // row number counts openings only: row 2 may stand for block 57.
    const auto make_list = [&](const QString& title, const char* name) {
        auto* column = new QVBoxLayout;
        column->addWidget(label(title, QStringLiteral("AuthorHint"), &dialog));
        auto* list = new QListWidget(&dialog);
        list->setObjectName(QString::fromLatin1(name));
        list->setAccessibleName(title);
        for (const int position : openings) {
            const Json& block = blocks[std::size_t(position)];
            QString text = json_text(block, "text");
            // An opening without text is listed by its id, so that no row is blank.
            if (text.isEmpty()) text = json_text(block, "id");
            auto* item = new QListWidgetItem(first_code_points(text, 100), list);
            item->setData(Qt::UserRole, position);
        }
        column->addWidget(list);
        lists->addLayout(column);
        return list;
    };
    QListWidget* start_list =
        make_list(QStringLiteral("Include from first story opening (include the prologue when present):"), "SampleStart");
    QListWidget* stop_list = make_list(QStringLiteral("Stop BEFORE this protected opening:"), "SampleStop");
    layout->addLayout(lists);
    QTextBrowser* view = preview_browser(&dialog);
    view->setObjectName(QStringLiteral("SamplePreview"));
    // The pictures are handed over once, before the first page is shown; show_sample passes only
    // the HTML.
    preview_document(view)->set_pictures(stream.assets);
    layout->addWidget(view, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* use = new QPushButton(QStringLiteral("Use This Sample Boundary"), &dialog);
    _make_primary(use);
    buttons->addWidget(use);
    layout->addLayout(buttons);
    _apply_publish_dialog_style(&dialog);

    // A list can have a current item that is not selected, so both are required; -1 stands for no
    // choice.
    const auto chosen = [](QListWidget* list) {
        QListWidgetItem* item = list->currentItem();
        return item && item->isSelected() ? item->data(Qt::UserRole).toInt() : -1;
    };
    // Looks a row up by its stored position. A position that is not among the openings clears the
    // current row instead of leaving an unrelated one chosen.
    const auto select = [](QListWidget* list, int position) {
        for (int row = 0; row < list->count(); ++row)
            if (list->item(row)->data(Qt::UserRole).toInt() == position) {
                list->setCurrentRow(row);
                return;
            }
        list->setCurrentRow(-1);
    };
    // `stop > start` also rules out a missing stop, which is -1. Start 3 with stop 3 would be an
    // empty sample and fails.
    const auto valid = [&] {
        const int start = chosen(start_list), stop = chosen(stop_list);
        return start >= 0 && stop > start;
    };
    const auto show_sample = [&] {
        if (!valid()) {
            view->setPlainText(QString::fromUtf8(NO_SAMPLE));
            return;
        }
        Json sample = Json::array();
        // The stop itself is left out: start 3 and stop 17 show blocks 3 to 16.
        for (int position = chosen(start_list); position < chosen(stop_list); ++position)
            sample.push_back(blocks[std::size_t(position)]);
        show_page(view, reading_html(sample, edition));
    };
    // A saved boundary that cannot be resolved falls back to the first opening with no stop. That
    // pair is not valid, so the author must pick a stop before anything can be confirmed.
    try {
        const auto [start, end] = sample_boundary(blocks, json_member(edition, "sampleBoundary", null_json()));
        select(start_list, start);
        select(stop_list, end);
    } catch (const std::exception&) {
        if (start_list->count() > 0) start_list->setCurrentRow(0);
        stop_list->setCurrentRow(-1);
    }
    // Drawn once by hand, then connected: connecting before the initial selection would render the
    // sample for each list that changes.
    show_sample();
    QObject::connect(start_list, &QListWidget::itemSelectionChanged, &dialog, show_sample);
    QObject::connect(stop_list, &QListWidget::itemSelectionChanged, &dialog, show_sample);
    bool chosen_boundary = false;
    QObject::connect(use, &QPushButton::clicked, &dialog, [&] {
        // The button stays enabled without a valid pair; a click then does nothing and the dialog
        // stays open.
        if (!valid()) return;
        // Starts from a copy of the edition so that its other fields survive the replacement of
        // the section.
        Json section = edition;
        // Ids are stored instead of positions, because positions shift when paragraphs are added
        // or removed before them.
        section["sampleBoundary"] = {{"startId", blocks[std::size_t(chosen(start_list))]["id"]},
                                     {"endId", blocks[std::size_t(chosen(stop_list))]["id"]},
                                     {"authorConfirmed", true}};
        wizard_state(window).sections["readEdition"] = std::move(section);
        chosen_boundary = true;
        dialog.accept();
    });
    // The handlers capture locals by reference, so this call has to last until the dialog is
    // closed. Closing it any other way leaves the flag false and the section untouched.
    shell::prompts_for(parent).run(dialog);
    return chosen_boundary;
}

}  // namespace evrelle::publish
