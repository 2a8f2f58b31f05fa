#!/usr/bin/python3
"""Starts the probe (argument 1, output to argument 2), reads its controls
through the accessibility bus (AT-SPI) and checks that every control on the
welcome, sign-in, sign-up and password-reset screens has a name, moving
between the first three by the buttons' own accessible actions. Then starts
it again signed in on an agent's chat, checks that screen's names, and sends
a message through the bus alone: the text set through the field's editable
text, Send pressed through its action, the bubbles read back."""
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

APP_NAME = "corvanell-a11y-probe"
R = Atspi.Role
CONTROLS = {
    R.PUSH_BUTTON, R.TOGGLE_BUTTON, R.CHECK_BOX, R.RADIO_BUTTON, R.ENTRY,
    R.PASSWORD_TEXT, R.PAGE_TAB, R.LINK, R.COMBO_BOX, R.SLIDER, R.SPIN_BUTTON,
    R.MENU_ITEM, R.TEXT,
}
EDITABLE = (R.TEXT, R.ENTRY)


def role_name(node):
    try:
        return node.get_role_name()
    except Exception:  # noqa: BLE001
        return "?"


def showing(node):
    try:
        states = node.get_state_set()
        return states.contains(Atspi.StateType.SHOWING) and states.contains(Atspi.StateType.VISIBLE)
    except Exception:  # noqa: BLE001
        return False


def walk(node, path="", depth=0):
    """Every showing node below `node` (itself included), with its path."""
    if node is None or depth > 60:
        return
    if depth == 0:
        # The library caches what it read; the screens change under it.
        node.clear_cache()
    yield node, path
    try:
        count = node.get_child_count()
    except Exception:  # noqa: BLE001
        return
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except Exception:  # noqa: BLE001
            continue
        if child is None or not showing(child):
            continue
        yield from walk(child, f"{path}/{role_name(child)}[{child.get_name() or ''}]", depth + 1)


def find_app(timeout):
    deadline = time.time() + timeout
    while time.time() < deadline:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_name() == APP_NAME:
                return app
        time.sleep(0.2)
    return None


def wait_for(app, predicate, what, timeout=10):
    deadline = time.time() + timeout
    while time.time() < deadline:
        for node, _ in walk(app):
            if predicate(node):
                return node
        time.sleep(0.2)
    raise SystemExit(f"FAIL: {what} did not show")


def named(name, role=None):
    return lambda n: n.get_name() == name and (role is None or n.get_role() == role)


def press(app, name):
    node = wait_for(app, named(name, R.PUSH_BUTTON), f"button {name!r}")
    if Atspi.Action.get_n_actions(node) == 0:
        raise SystemExit(f"FAIL: button {name!r} has no action")
    Atspi.Action.do_action(node, 0)


def screen_problems(app, screen, expected):
    problems = []
    found = set()
    controls = 0
    for node, path in walk(app):
        role = node.get_role()
        name = node.get_name() or ""
        if role in CONTROLS:
            controls += 1
            if not name.strip():
                problems.append(f"{screen}: {role_name(node)} without a name at {path}")
        found.add((role, name))
    for roles, name in expected:
        roles = roles if isinstance(roles, tuple) else (roles,)
        if not any((role, name) in found for role in roles):
            problems.append(f"{screen}: no {Atspi.role_get_name(roles[0])} named {name!r}")
    return controls, problems


def check_screen(app, screen, expected, timeout=5):
    """Every showing control has a name; `expected` (role, name) pairs exist.
    Read again until that holds or the time is up (a page transition may
    still be under way)."""
    deadline = time.time() + timeout
    while True:
        try:
            controls, problems = screen_problems(app, screen, expected)
        except GLib.GError as error:
            # An object of the page being replaced went away while it was read.
            controls, problems = 0, [f"{screen}: the tree changed while it was read ({error.message})"]
        if not problems or time.time() > deadline:
            break
        time.sleep(0.2)
    print(f"{screen}: {controls} controls read through AT-SPI")
    return problems


def run_probe(probe_path, log_path, args, checker):
    with open(log_path, "ab") as log:
        probe = subprocess.Popen([probe_path, *args], stdin=subprocess.PIPE, stdout=log, stderr=subprocess.STDOUT)
        try:
            return checker(probe)
        finally:
            probe.stdin.close()
            try:
                probe.wait(10)
            except subprocess.TimeoutExpired:
                probe.kill()


def qml_warnings(log_path):
    """The warnings of the app's own QML in the probe's output: on a real
    window system the scene graph is a hardware one, which builds effects the
    offscreen tests never load."""
    with open(log_path, "rb") as log:
        lines = log.read().decode("utf-8", "replace").splitlines()
    return [line for line in lines if "qrc:/qt/qml/Corvanell/" in line]


def main():
    probe_path, log_path = sys.argv[1], sys.argv[2]
    status = run_probe(probe_path, log_path, [], check)
    status = run_probe(probe_path, log_path, ["--chat"], check_chat) or status
    for line in qml_warnings(log_path):
        print("FAIL: QML warning:", line)
        status = 1
    return status


def field_text(node):
    try:
        return Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node))
    except Exception:  # noqa: BLE001 (not a text)
        return ""


def check_chat(probe):
    app = find_app(60)
    if app is None:
        print("FAIL: the signed-in probe never appeared on the accessibility bus")
        return 1
    field = wait_for(app, lambda n: n.get_name() == "Type a message..." and n.get_role() in EDITABLE,
                     "the chat screen's message field", 40)
    problems = check_screen(app, "chat", [(EDITABLE, "Type a message..."), (R.PUSH_BUTTON, "Send"),
                                          (R.PUSH_BUTTON, "Attach"), (R.PUSH_BUTTON, "More"),
                                          (R.PUSH_BUTTON, "Voice input")])
    wait_for(app, named("Start a conversation with Nova"), "the empty chat's greeting")
    # Qt's fields offer no editable text over the bus: focus the field
    # through its component and type into it as a keyboard would.
    if not Atspi.Component.grab_focus(field):
        problems.append("chat: the message field cannot take the focus")
    else:
        wait_for(app, lambda n: n is field and n.get_state_set().contains(Atspi.StateType.FOCUSED),
                 "the focus on the message field")
        # Without a window manager the keyboard follows the pointer: bring it over the field.
        box = Atspi.Component.get_extents(field, Atspi.CoordType.SCREEN)
        Atspi.generate_mouse_event(box.x + box.width // 2, box.y + box.height // 2, "abs")
        Atspi.generate_keyboard_event(0, "Hello Nova", Atspi.KeySynthType.STRING)
        wait_for(app, lambda n: n.get_role() in EDITABLE and field_text(n) == "Hello Nova", "the typed text")
        press(app, "Send")
        wait_for(app, named("You: Hello Nova"), "the user's bubble", 15)
        # The offline mock thinks for a moment, then its reply streams in.
        wait_for(app, lambda n: (n.get_name() or "").startswith("Nova: "), "the agent's reply", 30)
        print("chat: a message sent and its reply read through AT-SPI")
    for p in problems:
        print("FAIL:", p)
    return 1 if problems else 0


def check(probe):
    app = find_app(30)
    if app is None:
        print("FAIL: the probe never appeared on the accessibility bus")
        return 1
    problems = []
    wait_for(app, named("Get started", R.PUSH_BUTTON), "the welcome screen", 20)
    problems += check_screen(app, "welcome", [(R.PUSH_BUTTON, "Get started"), (R.PUSH_BUTTON, "Sign in")])

    press(app, "Sign in")
    wait_for(app, named("Welcome back"), "the sign-in screen")
    problems += check_screen(app, "sign-in", [(EDITABLE, "Email"), (R.PASSWORD_TEXT, "Password"),
                                              (R.PUSH_BUTTON, "Show password")])

    press(app, "New here? Create account")
    wait_for(app, named("Create your account"), "the sign-up screen")
    problems += check_screen(app, "sign-up", [(EDITABLE, "Email"), (R.PASSWORD_TEXT, "Password"),
                                              (R.PUSH_BUTTON, "Create account")])
    # No button leads to the reset screen while signed out: the probe goes.
    probe.stdin.write(b"/reset-password\n")
    probe.stdin.flush()
    wait_for(app, named("Set a new password", R.HEADING), "the password-reset screen")
    problems += check_screen(app, "reset", [(R.PASSWORD_TEXT, "New password"), (R.PASSWORD_TEXT, "Confirm new password"),
                                            (R.PUSH_BUTTON, "Show password"), (R.PUSH_BUTTON, "Save and sign in"),
                                            (R.PUSH_BUTTON, "Cancel and sign out")])
    for p in problems:
        print("FAIL:", p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
