#pragma once

#include <QHash>
#include <QString>
#include <optional>

namespace evrelle::shell {

// A D-Bus error answered in place of Qt's accessibility bridge.
struct AccessibilityRefusal {
    QString name;
    QString message;
};

// Which calls to the program's accessible objects must be answered with an error instead of
// reaching Qt's bridge. Qt 6.4's bridge reads a call's arguments without checking that they are
// there: "GetAll" (one argument, as screen readers and inspection tools send it, where the bridge
// reads a second), a short "Get" or "Set", or any method sent with fewer arguments than it takes
// crashes the program. Such calls are refused; each property stays readable with Get.
class AccessibilityCalls {
public:
    // Learns how many arguments each method takes from an introspection document of the bridge.
    void learn(const QString& introspection);
    // Records an interface as looked up, also when no introspection described it.
    void remember(const QString& interface) { arguments_[interface]; }
    bool knows(const QString& interface) const { return arguments_.contains(interface); }

    std::optional<AccessibilityRefusal> refuse(const QString& interface, const QString& member,
                                               qsizetype arguments) const;

private:
    // Interface, method, number of arguments it takes.
    QHash<QString, QHash<QString, qsizetype>> arguments_;
};

// Puts a guard in front of Qt's accessibility bridge on Linux whenever accessibility becomes
// active (now or later, when a screen reader starts), so that the calls above never reach it.
// Elsewhere it does nothing. Call once, after the application object exists.
void install_accessibility_guard();

}  // namespace evrelle::shell
