#pragma once

#include "common/json.h"

#include <QString>
#include <QStringList>

namespace evrelle::reader {

class CloudBetaTransport;
class ReaderStore;

// Applies one author reset the service listed: the account's catalog entries, publish drafts,
// cloud routes and reader-journal rows of the reset documents are forgotten, and the reset's key
// is written with the last deletions. Nothing for another account or an applied reset; a
// malformed purge fails before anything is deleted.
void apply_purge(CloudBetaTransport& transport, const Json& purge);

// The key that marks a reset applied in the reader journal's metadata.
QString reset_key(const QString& account_id, const QString& request_id);

// The local reset of the author's reader workflows, under the sync lock: every cloud row of the
// account and the journal rows of its documents (those `listed` for the reset, those its cloud
// journal routed and its beta manuscripts) are deleted, and, when a request id is given, the
// reset's key is written so the listed reset is then skipped. `location` is the application data
// folder that holds "reader". Takes the lock only when it is free: false, with nothing done,
// while a sync holds it.
bool reset_reader_workflows(const QString& location, const QString& account_id, const QString& request_id,
                            const QStringList& listed = {});

}  // namespace evrelle::reader
