#!/usr/bin/env python3
"""Reads the running program through AT-SPI, as screen readers and inspection tools do.

Started by scripts/check-accessibility inside a private D-Bus session. Each scenario starts the
program on its own virtual screen with a fresh data folder and accessibility on:
  getall    GetAll on the accessible objects, and calls short of their arguments; the program
            must answer and live
  chrome    menu names and shortcuts, status texts, tool tips and the window title
  open      Ctrl+O shows the "Open document" dialog; Cancel closes it
  recovery  typed text autosaved, the program killed with SIGKILL, the next start offers the copy
Prints what it checked; exits 1 when any check failed.
"""
import os
import signal
import subprocess
import sys
import tempfile
import time

import dbus
import pyatspi

PROGRAM = sys.argv[1]
failures = []


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what)
    if not condition:
        failures.append(what)
    return condition


def wait_for(find, seconds=20.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            found = find()
        except Exception:  # the accessible tree changes while it is read
            found = None
        if found:
            return found
        time.sleep(0.2)
    return None


class Screen:
    """An Xvfb server on a free display, told to us through -displayfd."""

    def __enter__(self):
        read, write = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as pipe:
            self.display = ":" + pipe.readline().strip()
        return self

    def __exit__(self, *_):
        self.server.terminate()
        self.server.wait()

    def xdotool(self, *arguments):
        subprocess.run(["xdotool", *arguments], env=dict(os.environ, DISPLAY=self.display), check=True)


class Program:
    def __init__(self, screen, home):
        env = dict(os.environ, DISPLAY=screen.display, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
                   XDG_CONFIG_HOME=os.path.join(home, "config"), QT_QPA_PLATFORM="xcb",
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        self.process = subprocess.Popen([PROGRAM], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.app = wait_for(self.find_app)
        if not self.app:
            raise RuntimeError("the program never appeared on the accessibility bus")

    def find_app(self):
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.get_process_id() == self.process.pid:
                return app
        return None

    def alive(self):
        return self.process.poll() is None

    def stop(self, sig=signal.SIGTERM):
        if self.alive():
            self.process.send_signal(sig)
        self.process.wait()

    def window(self, name):
        return wait_for(lambda: next((child for child in self.app if child is not None and child.name == name), None))


def descendants(node, depth=12):
    if node is None or depth < 0:
        return
    yield node
    for index in range(node.childCount):
        yield from descendants(node.getChildAtIndex(index), depth - 1)


def find(node, role, name=None):
    for candidate in descendants(node):
        if candidate.getRoleName() == role and (name is None or candidate.name == name):
            return candidate
    return None


def key_binding(node):
    try:
        action = node.queryAction()
        return action.getKeyBinding(0) if action.nActions else ""
    except NotImplementedError:
        return ""


def press(node):
    action = node.queryAction()
    for index in range(action.nActions):
        if action.getName(index) in ("Press", "press", "click"):
            return action.doAction(index)
    return action.doAction(0)


def enabled(node):
    return node.getState().contains(pyatspi.STATE_ENABLED)


def accessibility_bus():
    session = dbus.SessionBus()
    address = session.call_blocking("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", "", [])
    return dbus.bus.BusConnection(str(address))


def scenario_getall(screen, home):
    program = Program(screen, home)
    bus = accessibility_bus()
    driver = bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")
    names = [str(name) for name in driver.ListNames(dbus_interface="org.freedesktop.DBus") if name.startswith(":")]
    owner = next(name for name in names if int(driver.GetConnectionUnixProcessID(
        name, dbus_interface="org.freedesktop.DBus")) == program.process.pid)
    root = "/org/a11y/atspi/accessible/root"
    children = bus.call_blocking(owner, root, "org.a11y.atspi.Accessible", "GetChildren", "", [])
    paths = [root] + [str(path) for _, path in children]
    properties = "org.freedesktop.DBus.Properties"
    calls = [(path, properties, "GetAll", "s", ["org.a11y.atspi.Accessible"]) for path in paths]
    calls += [(root, properties, "GetAll", "s", ["org.a11y.atspi.Application"]),
              (root, properties, "Get", "s", ["org.a11y.atspi.Accessible"])]
    # Calls short of their arguments, which the bridge reads without looking.
    calls += [(path, "org.a11y.atspi.Accessible", "GetChildAtIndex", "", []) for path in (root, paths[-1])]
    calls += [(paths[-1], "org.a11y.atspi.Component", "GetAccessibleAtPoint", "ii", [1, 1])]
    for path, interface, member, signature, arguments in calls:
        try:
            bus.call_blocking(owner, path, interface, member, signature, arguments, timeout=10)
            answer = "a reply"
        except dbus.DBusException as error:
            answer = error.get_dbus_name()
        alive = program.alive()
        check(answer != "org.freedesktop.DBus.Error.NoReply" and alive,
              f"{member}{tuple(arguments)} on {path}: {answer}; program {'alive' if alive else 'gone'}")
    name = bus.call_blocking(owner, root, "org.freedesktop.DBus.Properties", "Get", "ss",
                             ["org.a11y.atspi.Accessible", "Name"])
    check(str(name) == "Pagora", f"Get Name on the root still answers: {name!r}")
    time.sleep(1)
    check(program.alive(), "the program is still running after the calls")
    program.stop()


def scenario_chrome(screen, home):
    program = Program(screen, home)
    frame = program.window("Untitled — Evrelle")
    check(frame is not None, "window title 'Untitled — Evrelle'")
    bar = find(frame, "menu bar")
    titles = [item.name for item in bar] if bar else []
    check(titles == ["File", "Edit", "Format", "Page", "Insert", "Table", "Author Tools", "View", "Help"],
          f"menu bar {titles}")
    items = {}
    for node in descendants(bar):
        if node.getRoleName() == "menu item" and node.name not in items:
            items[node.name] = key_binding(node)
    expected = {"New Document": "Ctrl+N", "New Book": "Ctrl+Shift+N", "Open…": "Ctrl+O", "Save": "Ctrl+S",
                "Save As…": "Ctrl+Shift+S", "Export PDF…": "Ctrl+Shift+E", "Undo": "Ctrl+Z", "Redo": "Ctrl+Y",
                "Page Break": "Ctrl+Return", "Optional hyphen": "Ctrl+Alt+-", "Focus Mode": "F11",
                "Zoom in": "Ctrl++", "Zoom out": "Ctrl+-", "Bulk Import & Merge…": "", "Recovery copies…": ""}
    for name, binding in expected.items():
        check(items.get(name) == binding, f"menu item {name!r} with shortcut {binding!r} (found {items.get(name)!r})")
    check(not items.get("Exit", "").startswith("Ctrl"), f"'Exit' has no shortcut ({items.get('Exit')!r})")
    check("Show Formatting Marks" in items and "Show editing markers" not in items, "'Show Formatting Marks' shown")
    status = find(frame, "status bar")
    labels = [node.name for node in descendants(status) if node.getRoleName() == "label"]
    check("  0 words · Page 1 of 1" in labels, f"status texts {labels}")
    page = find(status, "push button", "Page size")
    check(page is not None and page.description == "Page size: 8.5 × 11 inches\nClick to open Page Setup",
          "page-size tool tip")
    margins = find(status, "push button", "Page margins")
    check(margins is not None and margins.description.startswith("Page margins\nTop: 1 in"), "margin tool tip")
    # The command rows: the format row's buttons carry their command's name and "name · keys" tips,
    # the file row the two mode buttons.
    toolbar = find(frame, "tool bar", "Formatting")
    tips = {node.name: node.description for node in descendants(toolbar)}
    check(tips.get("Bold") == "Bold · Ctrl+B" and tips.get("Underline") == "Underline · Ctrl+U",
          f"format row tool tips ({tips.get('Bold')!r}, {tips.get('Underline')!r})")
    # On Linux the toolkit names a combo box by its current text; its tool tip says what it is.
    pickers = [n for n in descendants(frame) if n.getRoleName() == "combo box" and n.description == "Reusable paragraph style"]
    check(len(pickers) == 1, "the paragraph-style picker on a command row")
    file_row = find(frame, "tool bar", "File and editing")
    names = {node.name for node in descendants(file_row)}
    check({"Rudiz tools", "Styles tools"} <= names, "mode buttons 'Rudiz tools' and 'Styles tools'")
    program.stop()


def scenario_open(screen, home):
    program = Program(screen, home)
    frame = program.window("Untitled — Evrelle")
    extents = find(frame, "filler", "Manuscript").queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    screen.xdotool("mousemove", str(extents.x + extents.width // 2), str(extents.y + extents.height // 2), "click", "1")
    screen.xdotool("key", "ctrl+o")
    dialog = program.window("Open document")
    check(dialog is not None, "Ctrl+O shows the 'Open document' dialog")
    if dialog:
        press(find(dialog, "push button", "Cancel"))
        check(wait_for(lambda: program.find_app() and all(child is None or child.name != "Open document"
                                                         or not child.getState().contains(pyatspi.STATE_VISIBLE)
                                                         for child in program.app), 10) is not None,
              "Cancel closes it")
    check(program.alive(), "the program is still running")
    program.stop()


def scenario_recovery(screen, home):
    program = Program(screen, home)
    frame = program.window("Untitled — Evrelle")
    extents = find(frame, "filler", "Manuscript").queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    screen.xdotool("mousemove", str(extents.x + extents.width // 2), str(extents.y + 200), "click", "1")
    screen.xdotool("type", "--delay", "30", "Lost at sea")
    saved = wait_for(lambda: next((node.name for node in descendants(find(frame, "status bar"))
                                   if node.name.startswith("Unsaved changes · Recovery copy saved")), None), 20)
    check(saved is not None, f"autosaved after typing: {saved!r}")
    program.stop(signal.SIGKILL)

    program = Program(screen, home)
    dialog = program.window("Recovery copies")
    check(dialog is not None, "the next start offers 'Recovery copies'")
    if dialog:
        rows = [node.name for node in descendants(dialog) if node.getRoleName() == "list item"]
        check(len(rows) == 1 and rows[0].startswith("Untitled\nAutosaved: ")
              and rows[0].endswith("\nManual file: Never manually saved"), f"one row: {rows}")
        recover = find(dialog, "push button", "Recover selected autosave")
        manual = find(dialog, "push button", "Open selected manual copy")
        check(recover is not None and enabled(recover), "'Recover selected autosave' enabled")
        check(manual is not None and not enabled(manual), "'Open selected manual copy' disabled (never saved)")
        press(recover)
        frame = program.window("● Untitled — Evrelle")
        check(frame is not None, "recovered: the title marks unsaved changes")
        status = [node.name for node in descendants(find(frame, "status bar"))] if frame else []
        check("Unsaved changes · Recovered version · save to keep" in status, f"recovered status {status}")
    program.stop()


def main():
    scenarios = [scenario_getall, scenario_chrome, scenario_open, scenario_recovery]
    for scenario in scenarios:
        print(f"== {scenario.__name__[len('scenario_'):]}")
        with Screen() as screen, tempfile.TemporaryDirectory() as home:
            try:
                scenario(screen, home)
            except Exception as error:  # a scenario that cannot go on is one failure, not the end
                check(False, f"{scenario.__name__} stopped: {error!r}")
    print(f"{len(failures)} failed" if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
