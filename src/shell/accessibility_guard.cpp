#include "shell/accessibility_guard.h"

#include <QXmlStreamReader>

#ifdef EVRELLE_ATSPI
#include <QAccessible>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QPointer>
#endif

namespace evrelle::shell {

namespace {
const QString PROPERTIES = QStringLiteral("org.freedesktop.DBus.Properties");
}  // namespace

void AccessibilityCalls::learn(const QString& introspection) {
    // The bridge describes an object as a run of interface elements without a root element.
    const bool document = introspection.contains(QLatin1String("<node"));
    QXmlStreamReader xml(document ? introspection : QStringLiteral("<node>") + introspection + QStringLiteral("</node>"));
    QString interface;
    QString method;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const auto name = xml.name();
            if (name == QLatin1String("interface")) {
                interface = xml.attributes().value(QLatin1String("name")).toString();
                arguments_[interface];
            } else if (name == QLatin1String("method") && !interface.isEmpty()) {
                method = xml.attributes().value(QLatin1String("name")).toString();
                arguments_[interface][method] = 0;
            } else if (name == QLatin1String("arg") && !method.isEmpty() &&
                       xml.attributes().value(QLatin1String("direction")) != QLatin1String("out")) {
                ++arguments_[interface][method];
            }
        } else if (xml.isEndElement()) {
            if (xml.name() == QLatin1String("method")) method.clear();
            if (xml.name() == QLatin1String("interface")) interface.clear();
        }
    }
}

std::optional<AccessibilityRefusal> AccessibilityCalls::refuse(const QString& interface, const QString& member,
                                                               qsizetype arguments) const {
    const auto too_few = [] {
        return AccessibilityRefusal{QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                    QStringLiteral("This call needs more arguments.")};
    };
    if (interface == PROPERTIES) {
        if (member == QLatin1String("GetAll"))
            return AccessibilityRefusal{QStringLiteral("org.freedesktop.DBus.Error.NotSupported"),
                                        QStringLiteral("Ask for each property with Get.")};
        if (arguments < (member == QLatin1String("Set") ? 3 : 2)) return too_few();
        return std::nullopt;
    }
    const auto methods = arguments_.constFind(interface);
    if (methods == arguments_.cend()) return std::nullopt;
    const auto needed = methods->constFind(member);
    if (needed != methods->cend() && arguments < *needed) return too_few();
    return std::nullopt;
}

#ifdef EVRELLE_ATSPI

namespace {

// Where Qt's bridge serves every accessible object of the program, on its own connection to the
// accessibility bus.
const QString BRIDGE_CONNECTION = QStringLiteral("a11y");
const QString BRIDGE_PATH = QStringLiteral("/org/a11y/atspi/accessible");

// Stands at the bridge's place on the bus: refuses what the bridge cannot take, hands it the rest.
class BridgeGuard : public QDBusVirtualObject {
public:
    explicit BridgeGuard(QDBusVirtualObject* bridge) : QDBusVirtualObject(bridge), bridge_(bridge) {}

    QString introspect(const QString& path) const override { return bridge_ ? bridge_->introspect(path) : QString(); }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (!bridge_) return false;
        if (!calls_.knows(message.interface())) {
            learn_about(message.path());
            calls_.remember(message.interface());
        }
        if (const auto refusal = calls_.refuse(message.interface(), message.member(), message.arguments().size())) {
            connection.send(message.createErrorReply(refusal->name, refusal->message));
            return true;
        }
        return bridge_->handleMessage(message, connection);
    }

private:
    void learn_about(const QString& path) {
        QString introspection = bridge_->introspect(path);
        // The bridge describes no interface of the application object itself; its first child
        // (a window) shares the accessible object's methods.
        if (introspection.isEmpty()) {
            QAccessibleInterface* application = QAccessible::queryAccessibleInterface(QCoreApplication::instance());
            QAccessibleInterface* child = application && application->childCount() > 0 ? application->child(0) : nullptr;
            if (child) introspection = bridge_->introspect(BRIDGE_PATH + u'/' + QString::number(QAccessible::uniqueId(child)));
        }
        calls_.learn(introspection);
    }

    QPointer<QDBusVirtualObject> bridge_;
    AccessibilityCalls calls_;
};

void guard_bridge() {
    QDBusConnection bus(BRIDGE_CONNECTION);
    if (!bus.isConnected()) return;
    auto* bridge = qobject_cast<QDBusVirtualObject*>(bus.objectRegisteredAt(BRIDGE_PATH));
    if (!bridge || dynamic_cast<BridgeGuard*>(bridge)) return;
    bus.unregisterObject(BRIDGE_PATH);
    auto* guard = new BridgeGuard(bridge);
    if (!bus.registerVirtualObject(BRIDGE_PATH, guard, QDBusConnection::SubPath)) {
        // Never leave the program without its accessible objects.
        delete guard;
        bus.registerVirtualObject(BRIDGE_PATH, bridge, QDBusConnection::SubPath);
    }
}

// Qt tells observers that accessibility is on just before its bridge registers its objects; the
// guard takes their place on the next turn of the event loop, before a client can have found them.
class ActivationWatch : public QAccessible::ActivationObserver {
public:
    void accessibilityActiveChanged(bool active) override {
        if (active) QMetaObject::invokeMethod(QCoreApplication::instance(), &guard_bridge, Qt::QueuedConnection);
    }
};

}  // namespace

void install_accessibility_guard() {
    static ActivationWatch watch;
    QAccessible::installActivationObserver(&watch);
    if (QAccessible::isActive()) watch.accessibilityActiveChanged(true);
}

#else

void install_accessibility_guard() {}

#endif

}  // namespace evrelle::shell
