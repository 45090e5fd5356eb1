#pragma once
// How the hub gets the pages other subsystems build (Dashboard, My Books, Beta Reading, Account,
// Settings, Insights, Admin, the top bar, the service notice and the per-book workspace): factories
// installed in the program's registry. Each page is built once, with the hub, and the hub talks
// to it only through the operations listed here; any of them may be empty.

#include "author_hub/records.h"
#include "common/json.h"

#include <QString>
#include <functional>

class QWidget;

namespace evrelle::author_hub {

class AuthorHub;

struct HubPage {
    QWidget* widget = nullptr;
    // Dashboard and My Books, at every render.
    std::function<void(const Projects& projects, const Json& account)> refresh_content;
    // My Books and Beta Reading when shown; Beta Reading at every render; Insights re-lists its books.
    std::function<void()> rebuild;
    // Insights: drop test data at every reload.
    std::function<void()> clear_test;
    // Admin: forget everything shown whenever the role is withdrawn and at every reload.
    std::function<void()> clear;
    // Settings and the top bar: the hub account summary to show.
    std::function<void(const Json& account)> set_account;
    // Settings: the summary it holds.
    std::function<Json()> account;
    // Insights: its current payload, null before the first load.
    std::function<Json()> data;
    // Insights: the check state of its "Show manuscript navigation in Insights" (`overlay`).
    std::function<void(bool checked)> set_overlay;
};

// The library notice above the pages.
struct ServiceNotice {
    QWidget* widget = nullptr;
    std::function<void(const QString& message)> set_text;
    std::function<void()> clear;
    std::function<QString()> main_message;
    std::function<void(bool compact)> set_compact;
};

using PageFactory = std::function<HubPage(AuthorHub& hub)>;

struct AuthorHubPages {
    PageFactory dashboard;
    PageFactory books;
    PageFactory betas;
    PageFactory account;
    // Holds the hub account summary and passes it on to the account page, the top bar and the
    // Dashboard's banner.
    PageFactory settings;
    PageFactory insights;
    // The administrators' control centre; `role_granted` answers whether the administrator role
    // is granted now.
    std::function<HubPage(AuthorHub& hub, std::function<bool()> role_granted)> admin;
    PageFactory top_bar;
    std::function<ServiceNotice(AuthorHub& hub)> service_notice;
    // The per-book workspace of one author work (the book, beta and publication records of one
    // manuscript).
    std::function<QWidget*(AuthorHub& hub, const Projects& work)> work_view;
};

// The page shown until its subsystem installs one: the shared header of its title and a plain
// notice.
QWidget* placeholder_page(const QString& title, QWidget* parent = nullptr);

}  // namespace evrelle::author_hub
