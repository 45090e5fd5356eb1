#pragma once

#include <QSplashScreen>
#include <memory>

namespace evrelle::shell {

// The start-up splash screen, not yet shown: a 620 × 360 picture drawn at the screen's pixel ratio.
std::unique_ptr<QSplashScreen> create_splash();

}  // namespace evrelle::shell
