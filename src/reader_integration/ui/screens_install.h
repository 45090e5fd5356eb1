#pragma once
// Installs the reader's feedback screens in the program's registry: what the reader controller
// opens (Send Manuscript, Reader Sync, the inbox, the account notifications window, the popups)
// and keeps current.

namespace evrelle {
class Registry;
}

namespace evrelle::reader {

void install_screens(Registry& registry);

}  // namespace evrelle::reader
