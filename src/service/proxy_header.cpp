/*
 * Decodes the header a proxy sends ahead of the client's bytes, and matches addresses against
 * lists of subnets. The reader keeps nothing between calls: it is given all bytes from the start
 * of the connection again until the state is no longer Incomplete, and length then tells where the
 * client's own bytes begin. The first byte chooses between the binary and the text form, and input
 * that can no longer become a header is refused without waiting for more.
 */
#include "service/proxy_header.h"

#include <QStringList>
#include <cstring>

namespace evrelle::service {

namespace {

// Contains a zero byte, so it is compared by its length of 12 and not as a C string, which would
// end after four bytes.
constexpr char V2_SIGNATURE[] = "\r\n\r\n\0\r\nQUIT\n";
constexpr qsizetype V2_SIGNATURE_BYTES = 12;
// The signature, one byte of version and command, one of address family and two of length.
constexpr qsizetype V2_FIXED_BYTES = 16;
constexpr qsizetype V1_MAX_BYTES = 107;

ProxyHeader invalid() { return ProxyHeader{ProxyHeader::State::Invalid, 0, {}}; }

ProxyHeader complete(qsizetype length, const QHostAddress& client = {}) {
    return ProxyHeader{ProxyHeader::State::Complete, length, client};
}

// Five digits at most, so toUInt cannot overflow; 65535 passes and 65536 does not.
bool is_port(const QByteArray& text) {
    if (text.isEmpty() || text.size() > 5) return false;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return text.toUInt() <= 65535;
}

// "PROXY TCP4 SOURCE DESTINATION SPORT DPORT\r\n", or "PROXY UNKNOWN …\r\n".
ProxyHeader read_v1(const QByteArray& start) {
    const qsizetype end = start.indexOf('\n');
    // Without a newline the line may still grow, up to 107 bytes; from there on it is refused, so
    // a peer cannot keep the reader waiting with an endless line.
    if (end < 0) return start.size() >= V1_MAX_BYTES ? invalid() : ProxyHeader{};
    if (end + 1 > V1_MAX_BYTES || end == 0 || start[end - 1] != '\r') return invalid();
    const QByteArray line = start.left(end - 1);
    // Each single space separates, so a doubled space yields an empty part and the count is no
    // longer 6.
    const QList<QByteArray> parts = line.split(' ');
    // Whatever follows UNKNOWN is skipped unread, and the client stays null.
    if (parts.size() >= 2 && parts[1] == "UNKNOWN") return complete(end + 1);
    if (parts.size() != 6 || (parts[1] != "TCP4" && parts[1] != "TCP6")) return invalid();
    const auto protocol = parts[1] == "TCP4" ? QAbstractSocket::IPv4Protocol : QAbstractSocket::IPv6Protocol;
    QHostAddress source;
    QHostAddress destination;
    if (!source.setAddress(QString::fromLatin1(parts[2])) || source.protocol() != protocol ||
        !destination.setAddress(QString::fromLatin1(parts[3])) || destination.protocol() != protocol ||
        !is_port(parts[4]) || !is_port(parts[5])) {
        return invalid();
    }
    // Only the dotted form: Qt would also read "10.1" or "012.0.0.1", which a proxy never writes.
    if (protocol == QAbstractSocket::IPv4Protocol && source.toString().toLatin1() != parts[2]) return invalid();
    return complete(end + 1, source);
}

ProxyHeader read_v2(const QByteArray& start) {
    // Compares only the bytes that have arrived, so a wrong byte is refused at once and a matching
    // beginning waits for the rest.
    if (std::memcmp(start.constData(), V2_SIGNATURE, size_t(qMin(start.size(), V2_SIGNATURE_BYTES))) != 0) return invalid();
    if (start.size() < V2_FIXED_BYTES) return {};
    const auto version_command = uchar(start[12]);
    const auto family = uchar(start[13]);
    // Big-endian, and counts only what follows the 16 fixed bytes: 0x00 0x0c is 12, a header of 28
    // bytes in all.
    const qsizetype length = (qsizetype(uchar(start[14])) << 8) | uchar(start[15]);
    const int command = version_command & 0x0f;
    // The size is judged from the announced length, before those bytes arrive: more than 520 after
    // the fixed part is refused.
    if ((version_command >> 4) != 2 || command > 1 || V2_FIXED_BYTES + length > MAX_PROXY_HEADER_BYTES) return invalid();
    if (start.size() < V2_FIXED_BYTES + length) return {};
    const qsizetype total = V2_FIXED_BYTES + length;
    // LOCAL: the proxy's own connection, such as its health check; what follows is ignored.
    if (command == 0) return complete(total);
    const auto* body = reinterpret_cast<const quint8*>(start.constData() + V2_FIXED_BYTES);
    switch (family) {
    case 0x00: return complete(total);  // unspecified: the proxy could not tell
    case 0x11:                          // TCP over IPv4
        // Two addresses of 4 bytes and two ports of 2 make 12. More is allowed: extensions after
        // them are skipped, as total covers them.
        if (length < 12) return invalid();
        return complete(total, QHostAddress(quint32(body[0]) << 24 | quint32(body[1]) << 16 | quint32(body[2]) << 8 | body[3]));
    case 0x21:                          // TCP over IPv6
        // Two addresses of 16 bytes and two ports of 2 make 36; the source address comes first and
        // is the only part used.
        if (length < 36) return invalid();
        return complete(total, QHostAddress(body));
    default: return invalid();
    }
}

}  // namespace

ProxyHeader read_proxy_header(const QByteArray& start) {
    if (start.isEmpty()) return {};
    if (start[0] == V2_SIGNATURE[0]) return read_v2(start);
    static const QByteArray v1 = QByteArrayLiteral("PROXY ");
    // Tests whether what arrived is a beginning of "PROXY ": "PRO" waits for more, "GET" is
    // refused at once.
    if (!v1.startsWith(start.left(v1.size()))) return invalid();
    return start.size() < v1.size() ? ProxyHeader{} : read_v1(start);
}

// One bad entry refuses the whole list. An empty list or a trailing comma gives an empty entry,
// which is refused as well.
std::optional<QList<Subnet>> parse_subnets(const QString& list, QString* wrong) {
    QList<Subnet> subnets;
    for (const QString& item : list.split(QLatin1Char(','))) {
        const QString entry = item.trimmed();
        Subnet subnet{QHostAddress(), -1};
        if (entry.contains(QLatin1Char('/'))) {
            subnet = QHostAddress::parseSubnet(entry);
        } else if (subnet.first.setAddress(entry)) {
            // A plain address becomes a subnet of just itself, with all 32 or 128 bits fixed.
            subnet.second = subnet.first.protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128;
        }
        if (subnet.first.isNull() || subnet.second < 0) {
            if (wrong) *wrong = entry;
            return std::nullopt;
        }
        subnets.append(subnet);
    }
    return subnets;
}

bool in_subnets(const QHostAddress& address, const QList<Subnet>& subnets) {
    bool mapped = false;
    const quint32 ipv4 = address.toIPv4Address(&mapped);
    const QHostAddress plain = mapped ? QHostAddress(ipv4) : address;
    for (const Subnet& subnet : subnets) {
        if (plain.isInSubnet(subnet.first, subnet.second)) return true;
    }
    return false;
}

}  // namespace evrelle::service
