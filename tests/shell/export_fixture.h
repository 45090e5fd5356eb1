#pragma once

#include "shell_fixture.h"

#include "common/registry.h"
#include "fixtures/paragraph_records.h"
#include "shell/file_opener.h"

namespace evrelle::testing {

// Records what the window would have opened in the system's viewer.
class RecordingOpener : public shell::FileOpener {
public:
    QStringList opened;
    std::optional<QString> failure;  // what the viewer says when it cannot start
    std::optional<QString> open(const QString& path) override {
        opened << path;
        return failure;
    }
    bool opens = true;  // whether exports are handed to the viewer, as on Windows
    bool opens_exports() const override { return opens; }
    QList<QUrl> addresses;  // web addresses handed on; never opened for real
    std::optional<QString> open_url(const QUrl& url) override {
        addresses << url;
        return failure;
    }
};

// A window whose registry a test fills before making it, with a recording viewer.
class ExportTest : public ShellTest {
protected:
    shell::MainWindow& export_window() {
        windows.push_back(std::make_unique<shell::MainWindow>(
            data(), false, shell::WindowOptions{manual_timings(), prompts, &registry, opener}));
        return *windows.back();
    }

    // A manuscript of numbered paragraphs ("word{paragraph}x{n}"), footer "p{page}", installed
    // in the active pane.
    static void install(shell::MainWindow& window, int paragraphs, const Json& settings = Json::object(),
                        const QString& mode = QStringLiteral("book")) {
        model::ProjectRecord project = model::new_project(mode);
        project.manifest["title"] = "Harbour Lights";
        project.settings["footer"] = {"", "p{page}", ""};
        for (const auto& [key, value] : settings.items()) project.settings[key] = value;
        project.blocks.push_back(paragraph_block(QStringLiteral("An office of fluffy towels.")));
        for (int i = 0; i < paragraphs; ++i) project.blocks.push_back(paragraph_block(filler(i, 60)));
        ASSERT_TRUE(window.install_project(project, std::nullopt));
    }

    Registry registry;
    std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
};

}  // namespace evrelle::testing
