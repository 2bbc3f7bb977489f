#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Drives and reads Brelisko through AT-SPI alone, as a screen reader does.

Signs in and searches through accessibility actions, walks the main window
and fails when a control that takes the focus or can be pressed has no
name, presses the play button and checks that the demo site served the
selected row's MP3, reads and sets the sliders' values, and ticks and
unticks every result row through the results' context menu, opened by
Shift+F10 and by the Menu key.

usage: atspi-walk.py --port PORT --folder DIR
"""

import argparse
import json
import subprocess
import sys
import time
import urllib.request

import pyatspi
from gi.repository import GLib

PRESS_NAMES = {"press", "Press", "click", "activate"}
LISTS = {pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_TREE, pyatspi.ROLE_LIST}


def wait_for(what, find, seconds=30):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            found = find()
        except Exception:  # an object that went away while looked at
            found = None
        if found:
            return found
        time.sleep(0.2)
    sys.exit(f"FAIL: {what} did not come within {seconds} s")


def children(acc):
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is not None:
            yield child


def walk(acc, depth=0):
    """The accessible and its descendants, lists' rows and cells left out."""
    yield acc
    if depth > 25 or acc.getRole() in LISTS:
        return
    for child in children(acc):
        yield from walk(child, depth + 1)


def application():
    for app in children(pyatspi.Registry.getDesktop(0)):
        if app.name and "brelisko" in app.name.lower():
            return app
    return None


def find(root, role=None, name=None):
    for acc in walk(root):
        if (role is None or acc.getRole() == role) and (name is None or acc.name == name):
            return acc
    return None


def press_action(acc):
    try:
        action = acc.queryAction()
    except NotImplementedError:
        return None
    for i in range(action.nActions):
        if action.getName(i) in PRESS_NAMES:
            return i
    return None


def press(acc):
    index = press_action(acc)
    if index is None:
        sys.exit(f"FAIL: '{acc.name}' ({acc.getRoleName()}) has no press action")
    acc.queryAction().doAction(index)


class FocusWatch:
    """What takes the focus, as a screen reader hears of it: a popup menu
    is no child of the application, and is found by its items' focus."""

    def __init__(self):
        self.focused = []
        pyatspi.Registry.registerEventListener(self.heard, "object:state-changed:focused")

    def heard(self, event):
        if event.detail1:
            self.focused.append(event.source)

    def last(self, found, seconds):
        """The last accessible to take the focus once `found` holds for it
        (within `seconds`), else None."""
        context = GLib.MainContext.default()
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            while context.iteration(False):
                pass
            if self.focused:
                try:
                    if found(self.focused[-1]):
                        return self.focused[-1]
                except Exception:  # an object that went away while looked at
                    pass
            time.sleep(0.05)
        return None

    def wait(self, what, found, seconds=5):
        acc = self.last(found, seconds)
        if acc is None:
            sys.exit(f"FAIL: {what} did not take the focus within {seconds} s")
        return acc


def key(*keys):
    """Keys from the keyboard as the X server has it."""
    subprocess.run(["xdotool", "key", *keys], check=True)


def ticked(table):
    return sum(1 for row in range(table.nRows)
               if table.getAccessibleAt(row, 0).getState().contains(pyatspi.STATE_CHECKED))


def site_log(port):
    with urllib.request.urlopen(f"http://localhost:{port}/__log", timeout=10) as answer:
        return json.load(answer)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", required=True)
    parser.add_argument("--folder", required=True)
    args = parser.parse_args()

    app = wait_for("the program on the accessibility bus", application, 60)

    # The sign-in window: its fields carry their labels, its button its caption.
    email = wait_for("the e-mail field", lambda: find(app, pyatspi.ROLE_TEXT, "E-Mail:"))
    password = wait_for("the password field", lambda: find(app, pyatspi.ROLE_PASSWORD_TEXT, "Password:"))
    email.queryEditableText().setTextContents("demo@brelisko.test")
    password.queryEditableText().setTextContents("demo")
    press(wait_for("the sign-in button", lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Вход в систему")))
    ok = wait_for("the sign-in's message", lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "OK"))
    press(ok)

    search = wait_for("the search box", lambda: find(app, pyatspi.ROLE_TEXT, "Поиск"))
    main_window = search
    while main_window.parent is not None and main_window.parent.getRole() != pyatspi.ROLE_APPLICATION:
        main_window = main_window.parent

    # Every control that takes the focus or can be pressed has a name.
    unnamed = []
    seen = 0
    for acc in walk(main_window):
        seen += 1
        focusable = acc.getState().contains(pyatspi.STATE_FOCUSABLE)
        if (focusable or press_action(acc) is not None) and not acc.name.strip():
            unnamed.append(f"{acc.getRoleName()} under '{acc.parent.name}' ({acc.parent.getRoleName()})")
    print(f"walked {seen} objects of the main window")
    if unnamed:
        sys.exit("FAIL: controls without a name: " + "; ".join(unnamed))
    for name, role in [("Результаты поиска", pyatspi.ROLE_TREE), ("Загрузки", pyatspi.ROLE_TREE),
                       ("Группы", pyatspi.ROLE_TREE), ("Друзья", pyatspi.ROLE_TREE),
                       ("Воспроизвести", pyatspi.ROLE_PUSH_BUTTON), ("Позиция", pyatspi.ROLE_SLIDER),
                       ("Громкость", pyatspi.ROLE_SLIDER), ("Папка для загрузки", None)]:
        acc = find(main_window, role, name)
        if acc is None:
            sys.exit(f"FAIL: no control named '{name}'")
        print(f"{name}: {acc.getRoleName()}")

    # A search by the search box's text and the Enter key.
    # A search: the box's text set through its editable text, then the
    # user's Enter key (from the keyboard as the X server has it: AT-SPI's
    # own key synthesis does not reach Qt's windows).
    search.queryEditableText().setTextContents("a")
    search.queryComponent().grabFocus()
    time.sleep(0.3)
    subprocess.run(["xdotool", "key", "Return"], check=True)
    results = find(main_window, pyatspi.ROLE_TREE, "Результаты поиска")
    table = wait_for("the search's rows", lambda: results.queryTable() if results.queryTable().nRows > 10 else None)
    print(f"{table.nRows} rows")

    # The volume slider reads and takes a value.
    volume = find(main_window, pyatspi.ROLE_SLIDER, "Громкость").queryValue()
    print(f"volume {volume.currentValue} of {volume.maximumValue}")
    if volume.maximumValue != 100 or not 0 <= volume.currentValue <= 100:
        sys.exit(f"FAIL: the volume reads {volume.currentValue} of {volume.maximumValue}")
    volume.currentValue = 40
    wait_for("the volume of 40", lambda: volume.currentValue == 40, 5)

    # The play button plays the selected row.
    table.addRowSelection(0)
    urllib.request.urlopen(urllib.request.Request(f"http://localhost:{args.port}/__log", method="DELETE"))
    press(find(main_window, pyatspi.ROLE_PUSH_BUTTON, "Воспроизвести"))
    wait_for("the MP3's request", lambda: any(e["path"].endswith(".mp3") for e in site_log(args.port)))
    position = find(main_window, pyatspi.ROLE_SLIDER, "Позиция").queryValue()
    wait_for("the track's length on the position slider", lambda: position.maximumValue > 0, 10)
    print(f"position {position.currentValue} of {position.maximumValue} s")
    pause = wait_for("the pause button", lambda: find(main_window, pyatspi.ROLE_PUSH_BUTTON, "Пауза"), 5)
    print(f"then '{pause.name}'")

    # The results' context menu. Qt's bridge cannot hand an item view the
    # focus (its GrabFocus answers no), so Tab takes it there from the
    # search box; Shift+F10 opens the menu and Down reaches its first item.
    watch = FocusWatch()
    # Without a window manager on the X server the window is never made
    # active, and Qt tells of no focus change in it: the test gives it the
    # X focus, as a window manager would.
    subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^V Kontakte", "windowfocus", "--sync"],
                   check=True, timeout=10)
    search.queryComponent().grabFocus()
    def in_results(acc):
        return acc.name == "Результаты поиска" or acc.parent.name == "Результаты поиска"
    for _ in range(12):
        key("Tab")
        if watch.last(in_results, 0.5) is not None:
            break
    else:
        sys.exit("FAIL: Tab did not reach the results; the focus went to "
                 + ", ".join(f"'{acc.name}' ({acc.getRoleName()})" for acc in watch.focused))
    key("shift+F10")
    key("Down")
    item = watch.wait("the menu's first item", lambda acc: acc.getRole() == pyatspi.ROLE_MENU_ITEM)
    menu = item.parent
    items = list(children(menu))
    names = [child.name for child in items]
    print(f"context menu '{menu.name}' ({menu.getRoleName()}): {names}")
    if names != ["Отметить все", "Снять отметки"] or item.name != names[0]:
        sys.exit(f"FAIL: the context menu holds {names}, and Down went to '{item.name}'")
    for child, keys in zip(items, ["Ctrl+A", "Ctrl+Shift+A"]):
        index = press_action(child)
        if child.getRole() != pyatspi.ROLE_MENU_ITEM or index is None:
            sys.exit(f"FAIL: '{child.name}' is no menu item that can be pressed")
        binding = child.queryAction().getKeyBinding(index)
        print(f"{child.name}: {binding}")
        if binding != keys:
            sys.exit(f"FAIL: '{child.name}' names the keys '{binding}', not '{keys}'")

    # A press on "Отметить все" ticks every row; Escape closes the menu.
    press(items[0])
    wait_for("every row ticked", lambda: ticked(table) == table.nRows, 5)
    print(f"{ticked(table)} of {table.nRows} rows ticked")
    key("Escape")
    wait_for("the menu to close", lambda: not menu.getState().contains(pyatspi.STATE_SHOWING), 5)

    # The Menu key opens it again; Down, Down, Enter choose "Снять отметки".
    watch.wait("the results, again", in_results)
    key("Menu")
    key("Down", "Down")
    watch.wait("the menu's second item", lambda acc: acc.name == "Снять отметки")
    key("Return")
    wait_for("every row unticked", lambda: ticked(table) == 0, 5)
    wait_for("the menu to close", lambda: not menu.getState().contains(pyatspi.STATE_SHOWING), 5)
    print("every row unticked")

    # The settings window, from the main window's "Настройки": every field
    # is there by its name, and nothing that takes the focus goes unnamed.
    press(find(main_window, pyatspi.ROLE_PUSH_BUTTON, "Настройки"))
    settings = wait_for("the settings window", lambda: next(
        (window for window in children(app)
         if window.name == " Настройки" and window.getState().contains(pyatspi.STATE_SHOWING)), None))
    fields = [(pyatspi.ROLE_TEXT, name) for name in [
        "Основной хост", "Хост входа", "Домен хранилища", "Папка для загрузки", "Загрузок одновременно",
        "Имя файла", "Переподключение, с", "Соединение с хостом, с", "Запрос без данных, с",
        "Запрос целиком, с", "Размер страницы, МиБ", "Скорость загрузок, КиБ/с"]]
    fields += [(pyatspi.ROLE_CHECK_BOX, name) for name in [
        "Возобновлять загрузки при запуске", "Пропускать уже сохранённые треки",
        "Записывать исполнителя и название в тег", "Играть следующий трек"]]
    fields += [(pyatspi.ROLE_PUSH_BUTTON, name) for name in ["Выбрать папку", "OK", "Отмена"]]
    for role, name in fields:
        acc = wait_for(f"the settings field '{name}'", lambda: find(settings, role, name), 5)
        print(f"settings: {name}: {acc.getRoleName()}")
    unnamed = [f"{acc.getRoleName()} under '{acc.parent.name}'" for acc in walk(settings)
               if (acc.getState().contains(pyatspi.STATE_FOCUSABLE) or press_action(acc) is not None)
               and not acc.name.strip()]
    if unnamed:
        sys.exit("FAIL: settings controls without a name: " + "; ".join(unnamed))
    press(find(settings, pyatspi.ROLE_PUSH_BUTTON, "Отмена"))
    wait_for("the settings window to close", lambda: not settings.getState().contains(pyatspi.STATE_SHOWING), 5)
    print("OK")


if __name__ == "__main__":
    main()
