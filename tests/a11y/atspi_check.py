"""Reads the Corvalt window through AT-SPI and operates it as a screen-reader
user would: roles and names of every control, choices toggled through their
AT-SPI action, the run button pressed. Waits are generous: CI machines are
slow and loaded.

Usage: atspi_check.py CORVALT_BINARY LOG_FILE. The window is started here,
after the listeners are registered, as it is for a user whose screen reader
runs before the program: the window then learns of them from the registry's
list when it joins the bus, instead of from a notice that can reach it late
on a busy bus."""
import atexit
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

WAIT = 60.0


# Events the window sends (a changed description is how a status line is
# announced) arrive through the GLib main loop; the waits below run it.
announced = []


def on_description(event):
    # Qt sends the object itself as the event's data. Its description is read
    # when the test looks, not here: on a loaded machine a call back into the
    # window from inside the handler can time out, and the event would be lost.
    if event.source is not None:
        announced.append(event.source)


pyatspi.Registry.registerEventListener(on_description,
                                       "object:property-change:accessible-description")

with open(sys.argv[2], "wb") as log:
    corvalt = subprocess.Popen([sys.argv[1]], stdout=log, stderr=subprocess.STDOUT)


def end_corvalt():
    corvalt.terminate()
    try:
        corvalt.wait(10)
    except subprocess.TimeoutExpired:
        corvalt.kill()


atexit.register(end_corvalt)


def pump():
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


def wait_for(what, check, timeout=WAIT):
    end = time.time() + timeout
    while time.time() < end:
        pump()
        try:
            value = check()
        except Exception:  # the tree changes under us while the window builds
            value = None
        if value:
            return value
        time.sleep(0.2)
    raise SystemExit("timed out waiting for " + what)


def walk(node):
    yield node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


def find_window():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is None:
            continue
        for i in range(app.childCount):
            w = app.getChildAtIndex(i)
            if w is not None and w.name == "Corvalt":
                return w
    return None


def nodes(window):
    return list(walk(window))


def by(window, role, name):
    for n in nodes(window):
        if n.getRoleName() == role and n.name == name:
            return n
    return None


def states(node):
    return node.getState()


def showing(node):
    return node is not None and states(node).contains(pyatspi.STATE_SHOWING)


def checked(node):
    return states(node).contains(pyatspi.STATE_CHECKED)


def do(node, action_name):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) == action_name:
            action.doAction(i)
            return
    raise SystemExit("%s %r has no action %r" % (node.getRoleName(), node.name, action_name))


failures = []


def expect(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


window = wait_for("the Corvalt window on the accessibility bus", find_window)
wait_for("the run button", lambda: by(window, "push button", "Start"))

# Roles and names of every control.
expected = [
    ("push button", "Start"),
    ("radio button", "Mouse Click"),
    ("radio button", "Key(s) Press"),
    ("radio button", "Mouse Wiggle"),
    ("radio button", "Macro"),
    ("combo box", "Button:"),
    ("text", "Interval"),
    ("push button", "Increase interval"),
    ("push button", "Decrease interval"),
    ("combo box", "Interval unit"),
    ("radio button", "Infinite"),
    ("radio button", "Fixed"),
    ("radio button", "Timed"),
    ("text", "Repeat count"),
    ("text", "Duration"),
    ("combo box", "Duration unit"),
    ("push button", "Change hotkey"),
    ("push button", "Help"),
    ("push button", "Macros"),
    ("push button", "Theme"),
    ("push button", "Options"),
]
seen = {(n.getRoleName(), n.name) for n in nodes(window)}
for role, name in expected:
    expect((role, name) in seen, "a %s named %r" % (role, name))
# Each card is a grouping named by its title (Qt gives a grouping the
# AT-SPI role "panel"), never an unnamed filler.
groups = {n.name for n in nodes(window) if n.getRoleName() in ("grouping", "panel") and n.name}
for card in ("Action", "Interval", "Repeat", "Start / Stop Hotkey"):
    expect(card in groups, "a grouping named %r (have %r)" % (card, sorted(groups)))
    expect(not any(n.name == card and n.getRoleName() == "filler" for n in nodes(window)),
           "the %r card is no filler" % card)
expect(any(n.name == "Corvalt" and n.getRoleName() in ("image", "label") for n in nodes(window)),
       "the logo named 'Corvalt'")
# The radio buttons stand in their card's grouping.
click = by(window, "radio button", "Mouse Click")
parent, inside = click.parent, False
while parent is not None:
    if parent.name == "Action":
        inside = True
        break
    parent = parent.parent
expect(inside, "'Mouse Click' inside the 'Action' grouping")

# Toggling choices through AT-SPI runs the window's own handlers. The other
# actions' sub-panels are built when first chosen, and reach the bus then.
wiggle = by(window, "radio button", "Mouse Wiggle")
do(wiggle, "Toggle")
wait_for("the wiggle sub-panel", lambda: showing(by(window, "combo box", "Shape:")), 20)
key = by(window, "radio button", "Key(s) Press")
do(key, "Toggle")
wait_for("the key sub-panel", lambda: showing(by(window, "push button", "Change key")), 20)
expect(checked(key) and not checked(click), "'Key(s) Press' alone checked in the action group")
expect(not showing(by(window, "combo box", "Button:")), "the mouse sub-panel hidden")
timed = by(window, "radio button", "Timed")
do(timed, "Toggle")
wait_for("the timed sub-panel", lambda: showing(by(window, "text", "Duration")), 20)
infinite = by(window, "radio button", "Infinite")
expect(checked(timed) and not checked(infinite), "'Timed' alone checked in the repeat group")

# The options overlay of the chosen action opens and closes through AT-SPI.
do(by(window, "push button", "Options"), "Press")
wait_for("the options overlay", lambda: by(window, "check box", "Stop when I move the mouse"), 20)
expect(by(window, "text", "Random offset, plus or minus milliseconds") is not None,
       "the key action's random offset field")
expect(by(window, "combo box", "Click type") is None, "no click options for a key run")
do(by(window, "push button", "Close"), "Press")
wait_for("the options overlay closed",
         lambda: by(window, "check box", "Stop when I move the mouse") is None, 20)

# The run button: a key run starts and stops.
start = by(window, "push button", "Start")
do(start, "Press")
wait_for("the running look", lambda: by(window, "push button", "Stop"), 20)
stop = by(window, "push button", "Stop")
do(stop, "Press")
wait_for("the stopped look", lambda: by(window, "push button", "Start"), 20)
expect(checked(key), "the key action still chosen after the run")

# The macro panel's status line: its changes are announced through its
# description, which holds the whole text.
macro = by(window, "radio button", "Macro")
do(macro, "Toggle")
wait_for("the macro panel", lambda: showing(by(window, "push button", "Record New")), 20)
status = wait_for("the macro status line", lambda: by(window, "label", "No macro recorded"), 20)
expect(status.description == "No macro recorded", "the status line's description is its text")
del announced[:]
do(by(window, "push button", "Record New"), "Press")
prompt = "Press hotkey or Start to begin recording"
wait_for("the new status", lambda: by(window, "label", prompt), 20)
expect(by(window, "label", prompt).description == prompt, "the new status as description")
expect(wait_for("the new status announced",
                lambda: any(source.description == prompt for source in announced), 20),
       "the new status announced")

if failures:
    print("%d check(s) failed" % len(failures))
    sys.exit(1)
print("AT-SPI: all checks passed")
