/*
 * Binds both check steps to their keys in the screen table and sets hooks that open the same
 * screens, so either route ends in the same function. It also edits ContentCheckSource, which the
 * content step reads back through the registry when it needs its scanner.
 */
#include "publish/check_steps/check_steps_plugins.h"

#include "publish/check_steps/content_declaration_step.h"
#include "publish/check_steps/quality_check_step.h"
#include "publish/publish_hooks.h"
#include "publish/wizard_steps.h"

namespace evrelle::publish {

void install_check_steps(Registry& registry) {
    auto& screens = registry.edit<PublishStepScreens>().screens;
    screens["content_declaration"] = [](shell::MainWindow& window, const Json& account) {
        show_content_declaration(window, account);
    };
    screens["quality_check"] = [](shell::MainWindow& window, const Json& account) { show_quality_check(window, account); };
    PublishHooks& hooks = registry.edit<PublishHooks>();
    // The hook's bool argument is ignored; the step opens the same way for true and false.
    hooks.show_content_declaration = [](shell::MainWindow& window, const Json& account, bool) {
        show_content_declaration(window, account);
    };
    hooks.show_quality_check = [](shell::MainWindow& window, const Json& account) { show_quality_check(window, account); };
    registry.edit<ContentCheckSource>();
}

}  // namespace evrelle::publish
