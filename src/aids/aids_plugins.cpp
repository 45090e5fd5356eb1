/*
 * Connects the shell's and editor's extension points to the writing aids. The lambdas put into the
 * registry build nothing here; each runs later, when its caller passes the editor or text it is to
 * work on.
 */
#include "aids/aids_plugins.h"

#include "aids/analysis_overlays.h"
#include "aids/author_tools.h"
#include "aids/crutch_assistant.h"
#include "aids/engine/analysis.h"
#include "aids/overlay_layers.h"
#include "aids/publishing_review.h"
#include "aids/spellchecker.h"
#include "editor/attachments.h"
#include "shell/self_check.h"
#include "shell/session_analysis.h"
#include "shell/spell_hooks.h"

namespace evrelle::aids {

void install(Registry& registry) {
    install_author_tools(registry);
    install_publishing_review(registry);
    registry.edit<editor::Attachments>().overlays = [](editor::PagedEditor& editor) {
        return new OverlayLayers(editor);
    };
    // This factory hands its result over as a unique_ptr, while the spell checker and the analysis
    // overlays come back as plain pointers.
    registry.install(shell::CrutchHooks{[](editor::PagedEditor& editor) -> std::unique_ptr<shell::CrutchHighlighter> {
        return std::make_unique<CrutchAssistant>(editor);
    }});
    registry.install(shell::SpellHooks{[](editor::PagedEditor& editor, const QString& location) -> editor::Spellchecker* {
        return new Spellchecker(editor, location);
    }});
    registry.install(shell::AnalysisHooks{
        [](editor::PagedEditor& editor) -> shell::SessionAnalysis* { return new AnalysisOverlays(editor); }});
    // The whole text counts as one paragraph at position 0 and is analysed during the call,
    // without a worker. Each layer is listed once, in the order of its first hit.
    registry.edit<shell::SelfCheckHooks>().analysis_layers = [](const QString& text, const QStringList& names) {
        QSet<QString> enabled(names.begin(), names.end());
        QStringList layers;
        for (const AnalysisHit& hit : analyze({ParagraphSample{0, text}}, enabled))
            if (!layers.contains(hit.layer)) layers << hit.layer;
        return layers;
    };
}

}  // namespace evrelle::aids
