#!/usr/bin/python3
"""Reads the running tidora over AT-SPI, as a screen reader does, through a run
with one question answered Yes and one No. Keys are typed with xdotool; this
script only reads. Prints what it read and exits 1 at the first mismatch.
Usage: atspi_reader.py <work directory of the run>"""
import subprocess
import sys
import time

import pyatspi

work = sys.argv[1]
failures = []


def check(what, condition, seen):
    print(("ok   " if condition else "FAIL ") + what + ": " + repr(seen))
    if not condition:
        failures.append(what)


def fresh(acc):
    try:
        acc.clear_cache()
    except Exception:
        pass
    return acc


def walk(acc, depth=0):
    yield acc, depth
    for i in range(fresh(acc).childCount):
        child = acc.getChildAtIndex(i)
        if child is not None:
            yield from walk(child, depth + 1)


# Every wait is for a condition, with a time limit far above what an idle
# machine needs: on a loaded one each step of the program may take seconds.
PATIENCE = 60.0


def until(find, timeout=PATIENCE):
    end = time.time() + timeout
    while time.time() < end:
        try:
            found = find()
        except Exception:
            found = None
        if found:
            return found
        time.sleep(0.2)
    return None


def application():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == "tidora":
            return app
    return None


def window(app, name):
    for i in range(fresh(app).childCount):
        top = app.getChildAtIndex(i)
        if top is not None and top.name == name:
            return top
    return None


def first(root, role, name=None, predicate=None):
    for acc, _ in walk(root):
        if acc.getRoleName() != role:
            continue
        if name is not None and acc.name != name:
            continue
        if predicate is not None and not predicate(acc):
            continue
        return acc
    return None


def key(title, *keys):
    """Types keys into the X window with this exact title, once it is shown."""
    def shown():
        return subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                               "^%s$" % title.replace(".", "\\.")],
                              capture_output=True, text=True).stdout.split()
    ids = until(shown)
    if ids:
        subprocess.run(["xdotool", "windowfocus", "--sync", ids[0]], check=False)
    subprocess.run(["xdotool", "key", *keys], check=False)


def visible(title):
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title],
                          capture_output=True, text=True).stdout.split()


def description(acc):
    try:
        return acc.description
    except Exception:
        return ""


app = until(application)
if app is None:
    print("FAIL the program never showed up on the accessibility bus")
    sys.exit(1)
main = until(lambda: window(app, "Tidora 1.2"))
check("main window", main is not None, main and main.name)
if main is None:
    sys.exit(1)

# Names of the lists; directory items without indentation, with their level.
patterns = until(lambda: first(main, "list", "Filenames to delete"))
check("pattern list named after its group box", patterns is not None, patterns and patterns.name)
if patterns is not None:
    check("pattern list's entry", fresh(patterns).childCount == 1 and
          patterns.getChildAtIndex(0).name == "*.BAK",
          [patterns.getChildAtIndex(i).name for i in range(patterns.childCount)])
dirs = first(main, "list", "Drive / Directory")
check("directory list named after its group box", dirs is not None, dirs and dirs.name)
if dirs is not None:
    items = [(dirs.getChildAtIndex(i).name, description(dirs.getChildAtIndex(i)))
             for i in range(fresh(dirs).childCount)]
    check("directory items read without indentation", all(n == n.strip() for n, _ in items), items)
    check("directory items read with their level",
          all(d.startswith("Level ") for _, d in items) and items[-1][1] != items[0][1], items)
meter = first(main, "progress bar")
check("meter is a progress bar named after its box", meter is not None and meter.name == "Progress",
      meter and meter.name)

# The run: Alt+A, the start dialog answered Yes with Alt+Y.
key("Tidora 1.2", "alt+a")
start = until(lambda: window(app, "Tidora 1.2 - Startinformation"))
check("start dialog", start is not None, start and start.name)
key("Tidora 1.2 - Startinformation", "alt+y")

# Each question: its text, the status bar naming the same file, the meter's value.
answered = []
for answer in ("alt+y", "alt+n"):
    question = until(lambda: window(app, "Tidora - Confirmation"))
    check("question", question is not None, question and question.name)
    if question is None:
        break
    text = until(lambda: first(question, "label", predicate=lambda a: "delete the following" in a.name))
    asked = text.name.split("\n")[-1] if text else ""
    check("question names the file", asked.startswith(work), asked)
    # Set before the question was shown; its change may reach the bus after it.
    status = until(lambda: first(first(main, "status bar"), "label",
                                 predicate=lambda a: fresh(a).name == asked)) or \
        first(first(main, "status bar"), "label")
    check("status bar names the file asked about", status is not None and status.name == asked,
          status and status.name)
    bar = first(main, "status bar")
    check("status bar described in English", bar is not None and
          description(bar) == "The file being processed", bar and description(bar))
    if meter is not None:
        # The meter starts from an estimate of 2000 directories and shows
        # the real share once the background count is in, which may be
        # while the question is up.
        value = until(lambda: fresh(meter).queryValue().currentValue or None) or 0
        check("meter value during the run", 0 < value <= 100, value)
    # The log's line of one space, where the next line goes, is not read out.
    log = first(main, "list", "Log")
    if log is not None:
        lines = [log.getChildAtIndex(i).name for i in range(fresh(log).childCount)]
        check("log during the run ends in a line written", not lines or lines[-1] != " ", lines)
    answered.append((answer, asked))
    key("Tidora - Confirmation", answer)
    # Answered once this question is gone: the next one may already be up,
    # and must not be taken for this one still waiting.
    until(lambda: window(app, "Tidora - Confirmation") is None or
          not first(window(app, "Tidora - Confirmation"), "label",
                    predicate=lambda a: a.name.endswith("\n" + asked)))

totals = until(lambda: first(app, "label", predicate=lambda a: a.name.startswith("Files found")
                             and "Files deleted" in a.name))
check("totals box read with its numbers", totals is not None and "2" in totals.name
      and "1" in totals.name, totals and totals.name)
# The totals' box has the main window's title: Return goes to the newer of
# the two.
boxes = visible("^Tidora 1\\.2$")
if len(boxes) > 1:
    subprocess.run(["xdotool", "windowfocus", "--sync", boxes[-1]], check=False)
    subprocess.run(["xdotool", "key", "Return"], check=False)

# The log's lines, the result labels.
log = first(main, "list", "Log")
check("log is a list named Log", log is not None, log and log.name)
if log is not None:
    lines = [log.getChildAtIndex(i).name for i in range(fresh(log).childCount)]
    got = sorted(l for l in lines if l)
    check("log lines read as they are", len(got) == 2 and
          any(l.endswith("  :  LEAVED OUT") for l in got) and
          any(l.endswith(" Bytes )") and "  :  OK   ( " in l for l in got), lines)
    check("log row count", len(lines) == 3 and lines[-1] == "", len(lines))
names = [a.name for a, _ in walk(first(main, "panel", "Status of last Cleanup:"))
         if a.getRoleName() == "label"]
check("result labels read with their numbers",
      "Files found : 2" in names and "Files deleted : 1" in names and
      any(n.startswith("Bytes deleted : ") and n[-1].isdigit() for n in names), names)

# Help is a window of its own, not a filler. F1 once the totals' box is gone.
def help_shown():
    for i in range(fresh(app).childCount):
        top = app.getChildAtIndex(i)
        if top is not None and top.name.startswith("Tidora 1.2 - Help"):
            return top
    return None


until(lambda: len(visible("^Tidora 1\\.2$")) == 1)
key("Tidora 1.2", "F1")
help_window = until(help_shown)
check("help is a window", help_window is not None and
      help_window.getRoleName() in ("frame", "window"),
      help_window and help_window.getRoleName() or
      [app.getChildAtIndex(i).name for i in range(fresh(app).childCount)])

key("Tidora 1.2 - Help", "Escape")

# The filters' two boxes of units, each by its own name.
until(lambda: len(visible("^Tidora 1\\.2$")) == 1)
key("Tidora 1.2", "alt+s")
time.sleep(0.3)
subprocess.run(["xdotool", "key", "f"], check=False)
filters = until(lambda: window(app, "Tidora 1.2  -  filters"))
check("filters dialog", filters is not None, filters and filters.name)
if filters is not None:
    units = until(lambda: [a.name for a, _ in walk(filters) if a.getRoleName() == "combo box"] or None)
    check("unit boxes by their names", units == ["At least, unit: Bytes", "At most, unit: Bytes"],
          units)
    key("Tidora 1.2  -  filters", "Escape")

sys.exit(1 if failures else 0)
