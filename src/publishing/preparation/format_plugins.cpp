/*
 * Stores the function check as format_check in the registry's self-check hooks, without calling
 * it.
 */
#include "publishing/preparation/format_plugins.h"

#include "publishing/print/format_check.h"
#include "shell/self_check.h"

namespace evrelle::publishing {

void install(Registry& registry) { registry.edit<shell::SelfCheckHooks>().format_check = check; }

}  // namespace evrelle::publishing
