#pragma once

#include "common/json.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace evrelle::service::db {
class Connection;
}

namespace evrelle::service {

// One administrative event: an applied account action or an announcement.
struct AdminEvent {
    std::int64_t seq = 0;
    QString timestamp;
    QString action;             // "status", "roles", "note" or "announcement"
    QString target_account_id;  // empty for an announcement
    QString admin_account_id;
    QString note;
    Json details = Json::array();  // changes, each {"previous": {...}, "next": {...}}
};

struct Announcement {
    std::int64_t seq = 0;
    QString id;
    QString title;
    QString message;
    QString audience;
    QStringList recipients;
    QString created_at;
    QString expires_at;  // empty when none
    QString source_user_id;
};

// Which events a page of the activity log holds; empty members select everything.
struct ActivityQuery {
    QStringList actions;
    QString role;  // a role key the target account holds now
    QString account;
    QString start;  // ISO texts: events at or after `start`, before `end`
    QString end;
    std::optional<std::int64_t> before;  // events older than this sequence number
    int limit = 50;
};

// The administrators' records beside the accounts: the activity log, the request ids already
// applied (so that a repeated request changes nothing) and the announcements.
namespace admin_store {

void insert_event(db::Connection& database, const AdminEvent& event);
QList<AdminEvent> events(db::Connection& database, const ActivityQuery& query);

// The canonical payload stored for a request id, or nullopt when the id is new.
std::optional<QString> request_payload(db::Connection& database, const QString& request_id);
void remember_request(db::Connection& database, const QString& request_id, const QString& payload);

void insert_announcement(db::Connection& database, const Announcement& announcement);
std::optional<Announcement> announcement(db::Connection& database, const QString& id);
// Newest first; only those older than `before` when given.
QList<Announcement> announcements(db::Connection& database, std::optional<std::int64_t> before, int limit);

}  // namespace admin_store

}  // namespace evrelle::service
