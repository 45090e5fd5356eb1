#pragma once
// The library load the window's hub asks for, installed by the author library; until it is, the
// hub lists the window's local records as they stand.

#include "author_hub/records.h"

#include <functional>

namespace evrelle::shell {
class MainWindow;
}

namespace evrelle::author_hub {

struct LibraryHooks {
    // Starts a load of the window's local records (captured on the interface thread) and returns
    // at once.
    std::function<ProjectsLoad(shell::MainWindow& window, const Projects& local_projects)> load_projects;
};

}  // namespace evrelle::author_hub
