#pragma once
// The hub's own pages (Settings, Account, the top bar, the Dashboard's welcome banner and the
// administrators' page) as page factories, with the host they reach the hub through.

namespace evrelle::author_hub {

struct AuthorHubPages;

// The Dashboard's administrator reset button: its object name and its texts.
inline constexpr const char* DEBUG_DELETE_ALL_BUTTON = "debugDeleteAllButton";
inline constexpr const char* DEBUG_DELETE_ALL_TEXT = "Delete all (Debug)";
inline constexpr const char* DEBUG_RESETTING_TEXT = "Resetting ecosystem…";

// Fills the factories of the Settings, Account and Admin pages, the top bar and the Dashboard
// stand-in with its banner, each only while no later subsystem has installed its own.
void install_own_pages(AuthorHubPages& pages);

}  // namespace evrelle::author_hub
