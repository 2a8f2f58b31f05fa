#!/usr/bin/python3
"""Starts the probe (argument 1, output to argument 2), reads its controls
through the accessibility bus (AT-SPI) and checks that every control on the
welcome, sign-in, sign-up and password-reset screens has a name, moving
between the first three by the buttons' own accessible actions, and that a
password typed into the sign-in screen never reaches the bus (neither the
field's text nor its text-change events carry it). Then starts it again
signed in on an agent's chat, checks that screen's names, and sends a
message through the bus alone: the field focused through its component, the
text typed, Send pressed through its action, the bubbles read back. Last, on
the first-run wizard, the API key field opened by "Use this" has the focus
and keeps a typed key off the bus the same way."""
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


# A deadline, not a speed check: under a loaded sanitizer run one walk of the
# tree over the bus takes seconds, and the focus once took more than ten.
def wait_for(app, predicate, what, timeout=30, explain=None):
    deadline = time.time() + timeout
    while time.time() < deadline:
        for node, _ in walk(app):
            if predicate(node):
                return node
        time.sleep(0.2)
    raise SystemExit(f"FAIL: {what} did not show" + (f" ({explain()})" if explain else ""))


def focus_report(app):
    """Where the keyboard is instead: the focused nodes and the active windows."""
    focused_nodes, active = [], []
    for node, path in walk(app):
        states = node.get_state_set()
        if states.contains(Atspi.StateType.FOCUSED):
            focused_nodes.append(path)
        if node.get_role() in (R.FRAME, R.WINDOW) and states.contains(Atspi.StateType.ACTIVE):
            active.append(path or role_name(node))
    return f"focused: {focused_nodes or 'nothing'}; active windows: {active or 'none'}"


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
    """The warnings of the app's own QML in the probe's output (on a real
    window system the scene graph is a hardware one, which builds effects the
    offscreen tests never load), and a component Qt could not make."""
    with open(log_path, "rb") as log:
        lines = log.read().decode("utf-8", "replace").splitlines()
    return [line for line in lines
            if "qrc:/qt/qml/Corvanell/" in line or "QQmlComponent: Component is not ready" in line]


def main():
    probe_path, log_path = sys.argv[1], sys.argv[2]
    # A press waits for the app's reply, which runs the click's handler first;
    # AT-SPI's default 0.8 s is shorter than a loaded CI machine may take.
    Atspi.set_timeout(15000, 30000)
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


def pump(seconds):
    """Lets the bus deliver its events for a while."""
    context = GLib.MainContext.default()
    deadline = time.time() + seconds
    while time.time() < deadline:
        while context.iteration(False):
            pass
        time.sleep(0.05)


def type_text(node, text):
    """Types `text` as a keyboard would, into the focused field `node`."""
    # Without a window manager the keyboard follows the pointer: bring it over the field.
    box = Atspi.Component.get_extents(node, Atspi.CoordType.SCREEN)
    Atspi.generate_mouse_event(box.x + box.width // 2, box.y + box.height // 2, "abs")
    Atspi.generate_keyboard_event(0, text, Atspi.KeySynthType.STRING)


def focused(node):
    return node.get_state_set().contains(Atspi.StateType.FOCUSED)


def secret_stays_hidden(app, screen, name, secret, focus=True):
    """Types `secret` into the password field `name` and checks what the bus
    shows of it: the field keeps its role and name, its text is as long as
    what was typed but holds none of its characters, and no text-change event
    carries any of them."""
    problems = []
    field = wait_for(app, named(name, R.PASSWORD_TEXT), f"{screen}: the password field {name!r}")
    changes = []
    listener = Atspi.EventListener.new(lambda event: changes.append(str(event.any_data)))
    listener.register("object:text-changed")
    try:
        if focus and not Atspi.Component.grab_focus(field):
            return [f"{screen}: the field {name!r} cannot take the focus"]
        deadline = time.time() + 10
        while not focused(field) and time.time() < deadline:
            pump(0.1)
        if not focused(field):
            return [f"{screen}: the field {name!r} has no focus"]
        type_text(field, secret)
        deadline = time.time() + 10
        while Atspi.Text.get_character_count(field) < len(secret) and time.time() < deadline:
            pump(0.1)
        pump(0.5)
        shown = field_text(field)
        if len(shown) != len(secret):
            problems.append(f"{screen}: the field {name!r} shows {len(shown)} characters for {len(secret)} typed")
        if set(shown) & set(secret):
            problems.append(f"{screen}: the field {name!r} gives its typed text to the bus: {shown!r}")
        leaked = [c for c in changes if set(c) & set(secret)]
        if leaked:
            problems.append(f"{screen}: text-change events of {name!r} carry the typed text: {leaked!r}")
        if field.get_name() != name or field.get_role() != R.PASSWORD_TEXT:
            problems.append(f"{screen}: the field became {role_name(field)} {field.get_name()!r}")
        print(f"{screen}: {len(secret)} characters typed into {name!r}, the bus read {shown!r}")
    finally:
        listener.deregister("object:text-changed")
    return problems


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
        wait_for(app, named("You: Hello Nova"), "the user's bubble")
        # The offline mock thinks for a moment, then its reply streams in.
        wait_for(app, lambda n: (n.get_name() or "").startswith("Nova: "), "the agent's reply", 30)
        print("chat: a message sent and its reply read through AT-SPI")

    # The first-run wizard (not finished for this account): the key field
    # that "Use this" opens has the keyboard at once.
    probe.stdin.write(b"/onboarding\n")
    probe.stdin.flush()
    press(app, "Get Started")
    name_field = wait_for(app, lambda n: n.get_name() == "Enter your name" and n.get_role() in EDITABLE,
                          "the wizard's name field")
    wait_for(app, lambda n: n is name_field and focused(n), "the focus on the name field",
             explain=lambda: focus_report(app))
    type_text(name_field, "Ada")
    wait_for(app, lambda n: n.get_role() in EDITABLE and field_text(n) == "Ada", "the typed name")
    press(app, "Next")
    press(app, "Use Anthropic (Claude)")
    problems += secret_stays_hidden(app, "wizard", "Paste API key", "skant4711", focus=False)
    for p in problems:
        print("FAIL:", p)
    return 1 if problems else 0


def check(probe):
    app = find_app(30)
    if app is None:
        print("FAIL: the probe never appeared on the accessibility bus")
        return 1
    problems = []
    wait_for(app, named("Get started", R.PUSH_BUTTON), "the welcome screen")
    problems += check_screen(app, "welcome", [(R.PUSH_BUTTON, "Get started"), (R.PUSH_BUTTON, "Sign in")])

    press(app, "Sign in")
    wait_for(app, named("Welcome back"), "the sign-in screen")
    problems += check_screen(app, "sign-in", [(EDITABLE, "Email"), (R.PASSWORD_TEXT, "Password"),
                                              (R.PUSH_BUTTON, "Show password")])
    problems += secret_stays_hidden(app, "sign-in", "Password", "Sesame42")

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
