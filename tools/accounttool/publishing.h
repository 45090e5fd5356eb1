#pragma once

#include "common/json.h"

#include <QStringList>

namespace accounttool {

// `publishing ACTION …`: the Publish wizard's requests (url, fingerprint, load-draft, save-draft,
// load-cover, publish) and the failure texts (reason). Throws UsageError for wrong arguments.
evrelle::Json publishing(const QStringList& arguments);

}  // namespace accounttool
