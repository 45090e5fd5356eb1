#pragma once

#include "common/json.h"

#include <QString>
#include <QStringList>
#include <stdexcept>

// accounttool's `call NAME [ARG…]`: one request of the account client, or one money or catalog
// rule, with each ARG one JSON value in the operation's parameter order.
namespace accounttool {

// Wrong arguments: the tool prints the text and its usage and exits 2.
struct UsageError {
    QString text;
};

// `root` replaces the installation root for the pricing catalog when it is not empty.
evrelle::OrderedJson call(const QString& root, const QString& name, const QStringList& arguments);

}  // namespace accounttool
