#!/usr/bin/python3
"""Waits, through the accessibility bus, for a state of a window of one process: a file
dialog, or the menu bar of the main window.

Usage: atspi_probe.py PID TITLE TIMEOUT_MS UNTIL [VALUE]
UNTIL is one of
  shown          a dialog titled TITLE is showing
  focused-text   a text field of the dialog has the keyboard focus
  all-selected   the focused text field's whole text is selected
  text VALUE     the focused text field holds VALUE, perhaps followed by the selected
                 inline completion of it
  gone           no dialog titled TITLE is showing
  menu VALUE     the menu bar of the window titled TITLE shows VALUE: the open menu's name,
                 then " > " and its selected item's name if one is ("File > Exit"); "" when
                 no menu is open
Prints the last state seen as JSON and ends 0 once it holds, 1 when the time ran out.
The caller's environment names the session bus (DBUS_SESSION_BUS_ADDRESS) and the display.
"""

import json
import sys
import time

import gi

gi.require_version('Atspi', '2.0')
from gi.repository import Atspi  # noqa: E402

POLL_SECONDS = 0.02


def has_state(node, state):
    try:
        return node.get_state_set().contains(state)
    except Exception:  # the node went away under the walk
        return False


def application_of(pid):
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(index)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def shown_window(app, title):
    for index in range(app.get_child_count()):
        window = app.get_child_at_index(index)
        try:
            if window is not None and window.get_name() == title and has_state(window, Atspi.StateType.SHOWING):
                return window
        except Exception:
            continue
    return None


# The first node below `node`, depth first and at most `depth_left` levels down, that
# `matches`; with `showing_only`, the search goes only into children on the screen.
def first_below(node, matches, depth_left, showing_only=False):
    if depth_left < 0:
        return None
    try:
        if matches(node):
            return node
        count = node.get_child_count()
    except Exception:
        return None
    for index in range(count):
        try:
            child = node.get_child_at_index(index)
        except Exception:
            continue
        if child is None or (showing_only and not has_state(child, Atspi.StateType.SHOWING)):
            continue
        found = first_below(child, matches, depth_left - 1, showing_only)
        if found is not None:
            return found
    return None


def focused_text(node):
    return first_below(node, lambda n: has_state(n, Atspi.StateType.FOCUSED) and n.get_text_iface() is not None, 40, True)


def menu_bar_of(node):
    return first_below(node, lambda n: n.get_role() == Atspi.Role.MENU_BAR, 8)


def children_of(node):
    try:
        return [child for child in (node.get_child_at_index(i) for i in range(node.get_child_count())) if child is not None]
    except Exception:
        return []


# A menu of the bar is open once it is selected and its items are on the screen; the bar
# alone selected (before the menu has popped up) counts as no menu open yet.
def shown_menu_path(bar):
    for menu in children_of(bar):
        items = children_of(menu)
        if not has_state(menu, Atspi.StateType.SELECTED) or not any(has_state(item, Atspi.StateType.SHOWING) for item in items):
            continue
        path = [menu.get_name()]
        path += [item.get_name() for item in items if has_state(item, Atspi.StateType.SELECTED)][:1]
        return ' > '.join(path)
    return ''


def menu_state_of(pid, title):
    app = application_of(pid)
    if app is None:
        return {'application': False, 'window': False}
    window = shown_window(app, title)
    if window is None:
        return {'application': True, 'window': False}
    bar = menu_bar_of(window)
    return {'application': True, 'window': True, 'menu': None if bar is None else shown_menu_path(bar)}


def state_of(pid, title):
    app = application_of(pid)
    if app is None:
        return {'application': False, 'dialog': False}
    dialog = shown_window(app, title)
    if dialog is None:
        return {'application': True, 'dialog': False}
    state = {'application': True, 'dialog': True, 'focused': None}
    field = focused_text(dialog)
    if field is not None:
        text = field.get_text_iface()
        length = text.get_character_count()
        selections = [text.get_selection(i) for i in range(text.get_n_selections())]
        state['focused'] = {
            'role': field.get_role_name(),
            'text': text.get_text(0, length),
            'selections': [[s.start_offset, s.end_offset] for s in selections],
        }
    return state


def holds(state, until, value):
    focused = state.get('focused')
    if until == 'menu':
        return state.get('menu') == value
    if until == 'gone':
        return state['application'] and not state['dialog']
    if until == 'shown':
        return state['dialog']
    if not focused:
        return False
    if until == 'focused-text':
        return True
    if until == 'all-selected':
        return len(focused['text']) > 0 and [0, len(focused['text'])] in focused['selections']
    if until == 'text':
        text = focused['text']
        completed = [len(value), len(text)] in focused['selections']
        return text == value or (text.startswith(value) and completed)
    raise SystemExit(f'unknown state {until}')


def main(argv):
    pid, title, timeout_ms, until = int(argv[1]), argv[2], int(argv[3]), argv[4]
    value = argv[5] if len(argv) > 5 else None
    deadline = time.monotonic() + timeout_ms / 1000
    state = {}
    while True:
        try:
            state = menu_state_of(pid, title) if until == 'menu' else state_of(pid, title)
        except Exception as error:  # the tree changed under the walk: read it again
            state = {'application': False, 'dialog': False, 'error': str(error)}
        if holds(state, until, value):
            print(json.dumps(state))
            return 0
        if time.monotonic() >= deadline:
            print(json.dumps(state))
            return 1
        time.sleep(POLL_SECONDS)


if __name__ == '__main__':
    sys.exit(main(sys.argv))
