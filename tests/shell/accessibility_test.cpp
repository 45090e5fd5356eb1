// The calls the accessibility guard answers itself instead of Qt's bridge. The guard on a real bus
// is checked by scripts/check-accessibility.
#include "shell/accessibility_guard.h"

#include <gtest/gtest.h>

using namespace evrelle::shell;

TEST(AccessibilityGuard, RefusesCallsShortOfTheirArguments) {
    // The bridge describes an object as a run of interface elements, without a root element.
    AccessibilityCalls calls;
    calls.learn(QStringLiteral(R"xml(
  <interface name="org.a11y.atspi.Accessible">
    <property access="read" type="s" name="Name"/>
    <method name="GetChildAtIndex">
      <arg direction="in" type="i" name="index"/>
      <arg direction="out" type="(so)"/>
    </method>
    <method name="GetChildren"><arg direction="out" type="a(so)"/></method>
  </interface>
  <interface name="org.a11y.atspi.Component">
    <method name="GetAccessibleAtPoint">
      <arg direction="in" type="i" name="x"/><arg direction="in" type="i" name="y"/>
      <arg direction="in" type="u" name="coord_type"/><arg direction="out" type="(so)"/>
    </method>
  </interface>)xml"));
    // A whole introspection document reads the same.
    calls.learn(QStringLiteral(R"xml(<!DOCTYPE node PUBLIC "-//freedesktop//DTD D-BUS Object Introspection 1.0//EN"
"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd">
<node><interface name="org.a11y.atspi.Action">
  <method name="DoAction"><arg direction="in" type="i" name="index"/><arg direction="out" type="b"/></method>
</interface></node>)xml"));
    EXPECT_TRUE(calls.knows("org.a11y.atspi.Component"));
    EXPECT_FALSE(calls.knows("org.a11y.atspi.Text"));

    const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
    struct Case {
        QString interface;
        const char* member;
        qsizetype arguments;
        const char* refusal;  // null: handed to the bridge
    };
    const Case cases[] = {
        {properties, "GetAll", 1, "org.freedesktop.DBus.Error.NotSupported"},
        {properties, "GetAll", 0, "org.freedesktop.DBus.Error.NotSupported"},
        {properties, "Get", 2, nullptr},
        {properties, "Get", 1, "org.freedesktop.DBus.Error.InvalidArgs"},
        {properties, "Set", 3, nullptr},
        {properties, "Set", 2, "org.freedesktop.DBus.Error.InvalidArgs"},
        {"org.a11y.atspi.Accessible", "GetChildAtIndex", 1, nullptr},
        {"org.a11y.atspi.Accessible", "GetChildAtIndex", 0, "org.freedesktop.DBus.Error.InvalidArgs"},
        {"org.a11y.atspi.Accessible", "GetChildren", 0, nullptr},
        {"org.a11y.atspi.Component", "GetAccessibleAtPoint", 2, "org.freedesktop.DBus.Error.InvalidArgs"},
        {"org.a11y.atspi.Component", "GetAccessibleAtPoint", 3, nullptr},
        {"org.a11y.atspi.Component", "NotDescribed", 0, nullptr},
        {"org.a11y.atspi.Action", "DoAction", 0, "org.freedesktop.DBus.Error.InvalidArgs"},
        {"org.a11y.atspi.Text", "GetText", 0, nullptr},
    };
    for (const Case& c : cases) {
        const auto refusal = calls.refuse(c.interface, QString::fromLatin1(c.member), c.arguments);
        EXPECT_EQ(refusal ? refusal->name.toStdString() : std::string(), c.refusal ? c.refusal : "")
            << c.interface.toStdString() << "." << c.member << "/" << c.arguments;
    }
}
