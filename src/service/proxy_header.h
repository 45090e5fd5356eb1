#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace evrelle::service {

// The PROXY protocol header (version 1 text or version 2 binary) that a proxy in front of the
// service sends before the client's own bytes, naming the client it connects for.
struct ProxyHeader {
    enum class State { Incomplete, Complete, Invalid };
    State state = State::Incomplete;
    // The header's length in bytes once complete; while incomplete, every byte given belongs to it.
    qsizetype length = 0;
    // The client the proxy connects for; null when the proxy speaks for itself (a health check,
    // "UNKNOWN"), and the connection then counts as the proxy's own.
    QHostAddress client;
};

// Longest header read: a version 1 line is at most 107 bytes; a version 2 header this long holds
// the addresses and more extensions than a proxy sends.
inline constexpr qsizetype MAX_PROXY_HEADER_BYTES = 536;

// Reads the header from the first bytes of a connection, given as far as they have arrived.
ProxyHeader read_proxy_header(const QByteArray& start);

// An address or prefix such as "10.0.0.0/8", "::1" or "2001:db8::/32".
using Subnet = QPair<QHostAddress, int>;

// A comma-separated list of addresses and prefixes; nullopt names no entry when one is not valid.
std::optional<QList<Subnet>> parse_subnets(const QString& list, QString* wrong = nullptr);

// Whether the address lies in one of the subnets; an IPv4 address mapped into IPv6 counts as IPv4.
bool in_subnets(const QHostAddress& address, const QList<Subnet>& subnets);

}  // namespace evrelle::service
