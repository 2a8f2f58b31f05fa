#!/usr/bin/python3
"""Starts the probe (argument 1, output to argument 2), reads its controls
through the accessibility bus (AT-SPI) and checks that every control on the
welcome, sign-in, sign-up and password-reset screens has a name, moving
between the first three by the buttons' own accessible actions."""
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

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
        controls, problems = screen_problems(app, screen, expected)
        if not problems or time.time() > deadline:
            break
        time.sleep(0.2)
    print(f"{screen}: {controls} controls read through AT-SPI")
    return problems


def main():
    probe_path, log_path = sys.argv[1], sys.argv[2]
    with open(log_path, "wb") as log:
        probe = subprocess.Popen([probe_path], stdin=subprocess.PIPE, stdout=log, stderr=subprocess.STDOUT)
        try:
            return check(probe)
        finally:
            probe.stdin.close()
            try:
                probe.wait(10)
            except subprocess.TimeoutExpired:
                probe.kill()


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
