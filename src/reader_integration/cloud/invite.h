#pragma once

#include "common/json.h"
#include "reader_integration/cloud/cloud_delivery.h"
#include "reader_integration/records.h"

#include <QString>
#include <exception>
#include <optional>
#include <vector>

namespace evrelle::reader {

class ReaderService;

// One reader to invite: the address and name as the author gave them, and the reader's existing
// cloud invitation when known.
struct InviteEntry {
    QString email;
    QString name;
    std::optional<QString> invitation_id;
};

// Saves each reader as a contact, makes them take part in the beta read of `project_id`, commits
// and enrolls one snapshot of `payload` per reader, then runs one forced cloud pass. One result
// per distinct address, in order of first appearance: `email`, then `readerId` and `queued`
// (with `error` when the pass failed and `invitationId` when the cloud journal knows it), or
// `error` alone. Throws Error, before any change, when the payload is of another manuscript, an
// entry is invalid, there is none, or nobody verified is signed in. Blocking; reader worker.
std::vector<OrderedJson> invite_and_deliver(const ReaderService& service, const ClientFactory& clients,
                                            const QString& project_id, const std::vector<InviteEntry>& readers,
                                            const PushPayload& payload);

// The author's text of a failed beta delivery: an account error's own sentence, else the
// general one.
QString delivery_error_message(const std::exception& error);

}  // namespace evrelle::reader
