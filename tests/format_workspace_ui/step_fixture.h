/*
 * Supplies the step tests with a window that counts preview requests, builders for paragraphs,
 * sections and small books, and a fixture that opens such windows. StepTest::open() installs a
 * project in a main window's session and wraps that session in a StepWindow, whose book the test
 * then sets itself. The builders nest: small_book() calls section(), which makes its heading with
 * paragraph().
 */
#pragma once
// The Design and Book Matter screens over the Review step's fake window, with a small book made
// in the test: what they ask of the window is recorded or done plainly.
#include "common/json.h"
#include "format_workspace/ui/live_preview.h"
#include "format_workspace/ui/step_links.h"
#include "publishing/book.h"
#include "publishing/print/stepper.h"
#include "support/review_host/review_window.h"
#include "support/window/window_test.h"

#include <QSplitter>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace evrelle::format_workspace {

class StepWindow : public test_support::FakeWindow {
public:
    using FakeWindow::FakeWindow;
    // Counts the request and calls the hook, if one is set, without drawing a preview. Tests can
    // thus check how often a change asks for one.
    void schedule_live_preview() override {
        ++schedules;
        if (on_schedule) on_schedule();
    }

    StepLinks links;
    std::function<void()> on_schedule;
    std::unique_ptr<publishing::Stepper> builder;
    int schedules = 0;
};

// Builds the live panel beside a stand-in page on the window, as the window's splitter holds it.
inline void place_live(StepWindow& window, LivePreview& live) {
    // The window owns the splitter as its parent, and the splitter takes over the blank page, so
    // nothing here needs deleting. The page goes in before live_screen() runs and so has the first
    // position.
    auto* splitter = new QSplitter(&window);
    splitter->addWidget(new QWidget);
    live.live_screen(splitter);
}

// The text is kept twice, as the element's text and as its single run. The run gets a font key
// when a font is given, and otherwise has none.
inline publishing::Element paragraph(const QString& id, const QString& text, const QString& kind = QStringLiteral("BodyParagraph"),
                                     const QString& font = {}) {
    publishing::Element element;
    element.id = id;
    element.kind = kind;
    element.text = text;
    Json run = {{"text", to_std(text)}};
    if (!font.isEmpty()) run["font"] = to_std(font);
    element.runs = Json::array({run});
    return element;
}

inline publishing::Section section(const QString& id, const QString& kind, const QString& region, const QString& title,
                                   std::vector<publishing::Element> elements = {}) {
    publishing::Section made;
    made.id = id;
    made.kind = kind;
    made.region = region;
    // Heading and source ids derive from the section id: "section:c1" gives "section:c1:heading"
    // and "section:c1:block".
    made.heading = paragraph(id + QStringLiteral(":heading"), title, QStringLiteral("ChapterHeading"));
    made.heading.source = publishing::SourceReference{id + QStringLiteral(":block"), {}, {}, {}};
    made.elements = std::move(elements);
    return made;
}

// Chapters of two paragraphs each, each opening a new page.
inline publishing::Book small_book(int chapters = 2) {
    publishing::Book book;
    book.source_revision = QStringLiteral("rev");
    for (int number = 1; number <= chapters; ++number) {
        // Ids count from 1, such as "section:c1" with paragraphs "section:c1:p1" and
        // "section:c1:p2". Editor tests name these ids and split the first sentence by character
        // count, so changing either affects them. A count of zero gives a book without sections.
        const QString id = QStringLiteral("section:c%1").arg(number);
        book.sections.push_back(section(id, QStringLiteral("Chapter"), QStringLiteral("body"),
                                        QStringLiteral("Chapter %1").arg(number),
                                        {paragraph(id + QStringLiteral(":p1"), QStringLiteral("It began on a grey morning."),
                                                   QStringLiteral("ChapterOpeningParagraph")),
                                         paragraph(id + QStringLiteral(":p2"), QStringLiteral("Nobody came to the door."))}));
    }
    return book;
}

class StepTest : public test_support::WindowTest<> {
protected:
    // The reference stays good until TearDown, even when further windows are opened, because the
    // vector holds pointers and not the windows themselves.
    StepWindow& open(const model::ProjectRecord& project = model::new_project()) {
        shell::MainWindow& main = make_window();
        main.active_session()->install_project(project, std::nullopt);
        windows_.push_back(std::make_unique<StepWindow>(*main.active_session()));
        return *windows_.back();
    }
    // The step windows work on sessions of the main windows, so they are destroyed before the base
    // class tears down.
    void TearDown() override {
        windows_.clear();
        WindowTest::TearDown();
    }
private:
    std::vector<std::unique_ptr<StepWindow>> windows_;
};

}  // namespace evrelle::format_workspace
