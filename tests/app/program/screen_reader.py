#!/usr/bin/python3
"""Reads and drives the windows of a running Vantrel as a screen reader does, through the
accessibility bus (AT-SPI): it finds widgets by their role and accessible name, presses
buttons, types into fields, selects table rows and moves sliders, and prints what the
windows show.

    screen_reader.py STEPS.json

STEPS.json holds a list of steps, each a list: ["read"], ["press", NAME],
["set", NAME, TEXT], ["select", TABLE, ROW], ["value", NAME, NUMBER]; a NAME that ends
in "*" names the first widget whose name starts with what comes before. The steps run in
order; the answer, one JSON object on standard output, holds "ok", "error" (the step that
failed and why) and, for each "read", under "reads", every showing window of the program:
its name and its widgets (role, name, description, text, enabled, checked, value) and
its tables as rows of cell texts. Needs python3-pyatspi and DBUS_SESSION_BUS_ADDRESS
naming the session bus the program reports to.
"""

import json
import sys

import pyatspi

PROGRAM = "vantrel"
# Roles of widgets a step may act on, by step.
ACTIONABLE = {"push button", "check box", "toggle button", "radio button"}


def program():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == PROGRAM:
            return app
    raise LookupError("no application named %r on the accessibility bus" % PROGRAM)


def showing(node):
    states = node.getState()
    return states.contains(pyatspi.STATE_SHOWING) or states.contains(pyatspi.STATE_VISIBLE)


def walk(node):
    """Every node under `node`, depth first, skipping table cells (read through the
    table) and nodes that do not show."""
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is None:
            continue
        role = child.getRoleName()
        if role in ("table cell", "table row header", "table column header"):
            continue
        yield child
        if role != "table":
            yield from walk(child)


def text_of(node):
    try:
        text = node.queryText()
    except NotImplementedError:
        return None
    return text.getText(0, -1)


def table_rows(node):
    table = node.queryTable()
    rows = []
    for row in range(table.nRows):
        cells = []
        for column in range(table.nColumns):
            cell = table.getAccessibleAt(row, column)
            cells.append(cell.name if cell is not None else "")
        rows.append(cells)
    return rows


def describe(node):
    states = node.getState()
    entry = {
        "role": node.getRoleName(),
        "name": node.name,
        "description": node.description,
        "enabled": states.contains(pyatspi.STATE_ENABLED),
        "checked": states.contains(pyatspi.STATE_CHECKED),
    }
    text = text_of(node)
    if text is not None:
        entry["text"] = text
    try:
        entry["value"] = node.queryValue().currentValue
    except NotImplementedError:
        pass
    return entry


def read():
    windows = []
    app = program()
    for i in range(app.childCount):
        window = app.getChildAtIndex(i)
        if window is None or not showing(window):
            continue
        widgets, tables = [], {}
        for node in walk(window):
            if not showing(node):
                continue
            widgets.append(describe(node))
            if node.getRoleName() == "table":
                tables[node.name] = table_rows(node)
        windows.append({"name": window.name, "widgets": widgets, "tables": tables})
    return windows


def named(node, name):
    """Whether the node is called `name`; a name ending in "*" is a prefix."""
    if name.endswith("*"):
        return node.name.startswith(name[:-1])
    return node.name == name


def find(name, roles=None):
    """The showing widget called `name` (of one of `roles`), in the window shown last:
    a dialog opened over a window comes after it."""
    app = program()
    for i in reversed(range(app.childCount)):
        window = app.getChildAtIndex(i)
        if window is None or not showing(window):
            continue
        for node in walk(window):
            if named(node, name) and showing(node) and (
                roles is None or node.getRoleName() in roles
            ):
                return node
    raise LookupError("no showing widget named %r" % name)


def press(name):
    node = find(name, ACTIONABLE)
    if not node.getState().contains(pyatspi.STATE_ENABLED):
        raise RuntimeError("%r is not enabled" % name)
    action = node.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    for wanted in ("Press", "Toggle", "press", "toggle", "click"):
        if wanted in names:
            action.doAction(names.index(wanted))
            return
    raise RuntimeError("%r has no press action (it has %r)" % (name, names))


def set_text(name, text):
    node = find(name)
    if not node.queryEditableText().setTextContents(text):
        raise RuntimeError("%r did not take the text" % name)


def select(table_name, row):
    table = find(table_name, {"table"}).queryTable()
    for selected in table.getSelectedRows():
        table.removeRowSelection(selected)
    if not table.addRowSelection(int(row)):
        raise RuntimeError("row %r of %r cannot be selected" % (row, table_name))


def set_value(name, number):
    find(name).queryValue().currentValue = float(number)


def main():
    with open(sys.argv[1], encoding="utf-8") as steps_file:
        steps = json.load(steps_file)
    answer = {"ok": True, "error": "", "reads": []}
    for step in steps:
        try:
            kind = step[0]
            if kind == "read":
                answer["reads"].append(read())
            elif kind == "press":
                press(step[1])
            elif kind == "set":
                set_text(step[1], step[2])
            elif kind == "select":
                select(step[1], step[2])
            elif kind == "value":
                set_value(step[1], step[2])
            else:
                raise ValueError("unknown step %r" % kind)
        except Exception as error:  # pylint: disable=broad-except
            answer["ok"] = False
            answer["error"] = "%s: %s" % (json.dumps(step, ensure_ascii=False), error)
            break
    json.dump(answer, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
