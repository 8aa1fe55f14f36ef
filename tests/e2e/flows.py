"""The flows of one application start, chained (see drive.py)."""

import fcntl
import glob
import json
import math
import os
import re
import subprocess
import time

from drive import Failed

# The package service flow installs MORVANE into the machine's own
# /usr/lib/vst3; the hand-off flow of another size, run at the same time,
# would find it there while its watch waits. The two take turns.
MORVANE_TURN = "/tmp/kimbet-e2e-morvane.lock"


def morvane_turn(flow):
    def run():
        with open(MORVANE_TURN, "a") as turn:
            fcntl.flock(turn, fcntl.LOCK_EX)
            return flow()
    return run


def has(text):
    return lambda value: value is not None and text in value


def title_like(widget, word):
    for key in ("text", "a11y", "name"):
        value = widget.get(key) or ""
        if value.strip().upper() == word.upper():
            return True
    return False


def wait_text(run, word, timeout=10, **more):
    found = None

    def probe():
        nonlocal found
        run.look()
        for w in run.widgets:
            if title_like(w, word) and run.find([w], **more):
                found = w
                return True
        return False
    run.wait_for(probe, timeout, "a control reading " + word)
    return found


def sample_list(run, timeout=15):
    return run.wait_widget("the sample list with rows", timeout, **{"class": "HubSampleListView"},
                           rows=lambda r: bool(r))


def whole_rows(listing, need=1):
    """The rows of a sample list seen whole (at least 40 px of them)."""
    rows = [row for row in listing["rows"] if row["seen"][3] >= min(40, row["rect"][3])]
    if len(rows) < need:
        raise Failed(f"{len(rows)} whole rows in the sample list, {need} needed")
    return rows


def menu_item(run, title, timeout=5):
    found = None

    def probe():
        nonlocal found
        run.look()
        for w in run.widgets:
            for item in w.get("items") or []:
                if item["title"] == title:
                    found = item
                    return True
        return False
    run.wait_for(probe, timeout, "the menu item " + title)
    return found


def sample_seconds(pack_id):
    """The length of every sound of a pack as the backend lists it: whole
    seconds, rounded half up, at least 1 (from the backend's fixture)."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "dev-backend", "fixtures",
                        "packs.json")
    with open(path, encoding="utf-8") as f:
        packs = json.load(f)["packs"]
    out = {}
    for pack in packs:
        if pack["directory"]["id"] != pack_id:
            continue
        for entry in pack.get("archive", []):
            if "sample" in entry and "sound" in entry:
                out[entry["sample"]["id"]] = max(1, math.floor(entry["sound"]["seconds"] + 0.5))
    return out


def library_folder(run, pack):
    return os.path.join(run.home, "Music", "Kimbet", "Sample Packs", pack)


def favourites(run):
    path = os.path.join(run.home, ".local", "share", "Kimbet Hub", "favourites.json")
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except OSError:
        return ""


def open_pack(run, pack_id, name):
    """Opens a pack on the samples page: the rail row, or the collapsed rail's
    pack menu once a pack is open; before that, its card under PACKS."""
    run.look()
    page = run.find(name="samples-screen")
    if page and not run.find(name="pack:" + pack_id) and not run.find(name="menu-pack") \
            and not run.find(**{"class": lambda c: c in ("HubBrowseTab", "HubBrowseMenuRow")}):
        # A page folded by the wheel: up again, as a reader would, to the
        # rows above the list.
        run.wheel(*run.centre(page["rect"]), False, 15)
        time.sleep(0.3)
        run.look()
    row = run.find(name="pack:" + pack_id)
    menu = run.find(name="menu-pack")
    if row:
        run.click(row)
    elif menu:
        run.click(menu)
        item = menu_item(run, name)
        run.click_at(*run.centre(item["rect"]))
    else:
        # The tab row of the narrow page, or the browse menu of the wide one.
        tab = run.wait_widget("the PACKS tab", 10, **{"class": lambda c: c in ("HubBrowseTab", "HubBrowseMenuRow")},
                              text="PACKS")
        run.click(tab)
        card = run.wait_widget("the card of " + name, 10, **{"class": "HubBrowsePackCard"}, text=name)
        run.click(card)
    run.wait_widget("the pack " + name + " open", 10, **{"class": "HubDisplayWord"},
                    a11y=lambda a: a is not None and a.upper() == name.upper())


def screen_watch(run, rect, seconds, name):
    """Reads `rect` of the X screen every 20 ms for `seconds` (the screen
    itself, not what the application painted); see screen_watch_result."""
    tool = os.path.join(run.build, "tests", "e2e", "kimbet-e2e-screenwatch")
    x, y, w, h = rect
    out = os.path.join(run.folder, name + ".png")
    proc = subprocess.Popen([tool, "watch", str(x), str(y), str(w), str(h), str(seconds), out], env=run.env,
                            stdout=subprocess.PIPE, text=True)
    time.sleep(0.3)
    return proc


def screen_watch_result(proc):
    """The largest share of pure black pixels the watch read (0...1)."""
    text = proc.communicate(timeout=120)[0]
    lines = [l for l in text.splitlines() if l.startswith("darkest ")]
    if not lines:
        raise Failed("the screen watch read nothing")
    return float(lines[-1].split()[1])


def pack_space(run):
    """A pack opened from its card under PACKS, then the space bar: the key
    plays the list's first sound, as on every page that shows the list; it
    never presses the pack's DOWNLOAD, where the focus could land when the
    card's page goes."""
    run.nav("SAMPLES")
    time.sleep(0.5)
    idle_close_dock(run)
    idle_tab(run, "PACKS")
    run.click(run.wait_widget("the card of LOW ORBIT", 10, **{"class": "HubBrowsePackCard"}, text="LOW ORBIT"))
    run.wait_widget("the pack LOW ORBIT open", 10, **{"class": "HubDisplayWord"},
                    a11y=lambda a: a is not None and a.upper() == "LOW ORBIT")
    sample_list(run)
    time.sleep(0.5)
    run.look()
    focused = [w for w in run.widgets if w.get("focused") and w["class"] != "HubMainWindow"]
    mark, answers = len(run.log_lines()), run.backend.mark()
    run.key("space")
    time.sleep(1.5)
    run.shot("pack-space")
    started = [l for l in run.log_lines()[mark:] if "[SamplePackDownload]" in l]
    if started or run.answers(answers, r"GET /api/downloadPack"):
        raise Failed("the space bar started the pack's download (focus on "
                     + repr([(w["class"], w.get("text")) for w in focused]) + "): " + repr(started[:2]))
    run.wait_widget("the player dock after the space bar", 10,
                    **{"class": lambda c: c is not None and "PlayerDock" in c})
    idle_close_dock(run)


def film_module_loaded(run):
    with open("/proc/%d/maps" % run.app.pid, encoding="utf-8", errors="replace") as f:
        return "kimbet-hub-film.so" in f.read()


def run(r):
    size = r.args.size

    def signin_card_placed():
        # The card stands below the top bar and whole inside the window.
        r.look()
        card = r.find(name="signInCard")
        bar = r.find(**{"class": "HubChromeBar"})
        if not card or not bar:
            raise Failed("no sign-in card or top bar")
        full = card.get("full") or card["rect"]
        top, bottom = full[1], full[1] + full[3]
        bar_bottom = bar["rect"][1] + bar["rect"][3]
        window_bottom = bar["rect"][1] + r.height
        if top < bar_bottom or bottom > window_bottom:
            raise Failed(f"the card spans {top}..{bottom}, the top bar ends at {bar_bottom}, the window at {window_bottom}")
    r.flow("sign-in card below the top bar", signin_card_placed)

    def sign_in():
        r.sign_in(first_time=True)
    if not r.flow("sign-in (wrong code, then right)", sign_in):
        return

    def library_download():
        r.nav("LIBRARY")
        time.sleep(0.5)
        quon = r.wait_widget("the rail row of QUON", 15, name="rail-row/quon")
        r.click(quon)
        time.sleep(0.3)
        r.shot("library-quon")
        mark = r.backend.mark()
        # QUON was downloaded before on this account (the backend's ledger)
        # and is not on this computer: the plate's word is the pack page's.
        button = wait_text(r, "RE-DOWNLOAD", 10)
        r.click(button)
        # The pack's address answers with a redirect to its archive.
        r.wait_answer(mark, r"GET /api/downloadPack -> (200|302)", 15)
        folder = library_folder(r, "quon")
        r.wait_for(lambda: glob.glob(os.path.join(folder, "*.zip")), 60, "the pack's archive in " + folder)
        r.wait_for(lambda: any("[Queue]" in l and "quon" in l for l in r.log_lines()), 5, "the queue's log line")
        r.shot("library-downloaded")
    r.flow("LIBRARY: select QUON and RE-DOWNLOAD it", library_download)

    r.flow("SAMPLES: a pack opened from its card, the space bar plays, no download", lambda: pack_space(r))

    state = {}

    def samples_wheel():
        r.nav("SAMPLES")
        time.sleep(0.5)
        open_pack(r, "quon", "QUON")
        listing = sample_list(r)
        before = ([row["row"] for row in listing["rows"]], listing["viewport"])
        x, y = r.centre(listing["viewport"])
        r.wheel(x, y, True, 8)
        time.sleep(0.4)
        listing = sample_list(r)
        after = ([row["row"] for row in listing["rows"]], listing["viewport"])
        r.shot("samples-wheel-down")
        if r.app.poll() is not None:
            raise Failed("the application ended under the wheel")
        # Down the wheel either scrolls the rows or folds the head (the list grows).
        if after == before:
            raise Failed("the list did not move under the wheel: rows " + repr(after[0]))
    r.flow("SAMPLES: scroll the list with the wheel", samples_wheel)

    def samples_sort():
        sort = r.wait_widget("the sort control", 10, name="sort-button")
        r.click(sort)
        item = menu_item(r, "LENGTH")
        r.shot("samples-sort-menu")
        r.click_at(*r.centre(item["rect"]))
        # A pack's own list keeps no sort on disk (only the SOUNDS and
        # FAVORITES views do): the order of its rows tells.
        seconds = sample_seconds("quon")

        def in_length_order():
            listing = sample_list(r)
            ids = [row["id"] for row in whole_rows(listing)]
            lengths = [seconds.get(i) for i in ids]
            return len(ids) >= 3 and None not in lengths and lengths == sorted(lengths) and \
                [row["row"] for row in listing["rows"]] != []
        r.wait_for(in_length_order, 5, "the rows in the order of their lengths " + repr(seconds))
        r.shot("samples-sorted-length")
    r.flow("SAMPLES: sort by LENGTH through the SORT menu", samples_sort)

    def samples_filter():
        listing = sample_list(r)
        before = len(listing["rows"])
        field = r.wait_widget("the search field", 5, **{"class": "QLineEdit"},
                              rect=lambda rect: rect is not None and rect[2] > 0)
        r.click(field)
        r.type_text("kick")
        time.sleep(0.5)
        listing = sample_list(r)
        titles = [row["title"] for row in listing["rows"]]
        r.shot("samples-filter-kick")
        if not titles or any("kick" not in t.lower() for t in titles) or len(titles) >= before:
            raise Failed("the filter shows " + repr(titles))
        r.key("ctrl+a")
        r.key("BackSpace")
        r.key("Escape")
        time.sleep(0.3)
    r.flow("SAMPLES: filter by typing", samples_filter)

    def samples_favourite():
        listing = sample_list(r)
        row = whole_rows(listing)[0]
        r.click_at(*r.centre(row["overflow"]))
        item = menu_item(r, "ADD TO FAVORITES")
        r.shot("samples-row-menu")
        r.click_at(*r.centre(item["rect"]))
        r.wait_for(lambda: row["id"] in favourites(r), 5, "the favourite on disk")
        listing = sample_list(r)
        row = next(x for x in listing["rows"] if x["id"] == row["id"])
        r.click_at(*r.centre(row["overflow"]))
        item = menu_item(r, "REMOVE FROM FAVORITES")
        r.click_at(*r.centre(item["rect"]))
        r.wait_for(lambda: row["id"] not in favourites(r), 5, "the favourite gone from disk")
        r.shot("samples-unfavourited")
    r.flow("SAMPLES: favourite and unfavourite through the row menu", samples_favourite)

    def one_sample():
        open_pack(r, "dust-tape", "DUST TAPE")
        listing = sample_list(r)
        row = whole_rows(listing)[0]
        state["single"] = row
        mark = r.backend.mark()
        r.click_at(*r.centre(row["status"]))
        folder = library_folder(r, "dust-tape")

        def arrived():
            # The pack holds WAV and AIFF sounds.
            return [p for p in glob.glob(os.path.join(folder, "**", "*"), recursive=True)
                    if p.lower().endswith((".wav", ".aif", ".aiff")) and os.path.getsize(p) > 44]
        r.wait_for(arrived, 30, "the single sample in " + folder)
        lines = r.answers(mark, r"GET /cdn/\S+ -> \d+")
        codes = sorted({line.rsplit(" ", 1)[-1] for line in lines})
        r.shot("single-sample")
        if not lines or codes != ["206"]:
            raise Failed("the archive was read with answers " + repr(codes) + ": " + repr(lines[:5]))
        if glob.glob(os.path.join(folder, "*.zip")):
            raise Failed("the whole archive was downloaded")
        state["single_file"] = arrived()[0]
    r.flow("SAMPLES: one sample of a pack not downloaded, by range reads", one_sample)

    def drag_out():
        listing = sample_list(r)
        row = whole_rows(listing)[0]
        target = (r.width + 40, 120, 260, 240) if r.width + 320 <= 1920 else (1640, 120, 260, 240)
        r.start_drop_target(target)
        mark = r.drops.mark()
        x, y = r.centre(row["nameRect"])
        r.xdo("mousemove", "--sync", x, y)
        r.xdo("mousedown", "1")
        tx, ty = target[0] + target[2] // 2, target[1] + target[3] // 2
        for i in range(1, 13):
            r.xdo("mousemove", "--sync", x + (tx - x) * i // 12, y + (ty - y) * i // 12)
            time.sleep(0.05)
        time.sleep(0.3)
        r.shot("drag-over-target")
        r.xdo("mouseup", "1")
        r.wait_for(lambda: any(l.startswith("file:") for l in r.drops.since(mark)), 15, "a file dropped")
        lines = r.drops.since(mark)
        kinds = next(l for l in lines if l.startswith("drop:"))
        file_line = next(l for l in lines if l.startswith("file:"))
        path, size_text = file_line[len("file: "):].rsplit(" ", 1)
        if "text/uri-list" not in kinds or int(size_text) <= 44:
            raise Failed("the drop carried " + kinds + " / " + file_line)
        with open(path, "rb") as f:
            head = f.read(12)
        if (head[:4], head[8:12]) not in ((b"RIFF", b"WAVE"), (b"FORM", b"AIFF")):
            raise Failed("the dropped file is no WAV or AIFF: " + repr(head))
        r.shot("dropped")
    r.flow("SAMPLES: drag a sample onto another program", drag_out)

    # The player dock last: on a narrow page it leaves the list little room.
    def samples_play():
        open_pack(r, "quon", "QUON")
        listing = sample_list(r)
        row = whole_rows(listing)[0]
        state["first"] = row["id"]
        r.click_at(*r.centre(row["glyph"]))
        r.wait_widget("the player dock", 10, **{"class": lambda c: c is not None and "PlayerDock" in c})
        r.shot("samples-playing")
    r.flow("SAMPLES: play a sound of QUON", samples_play)

    def samples_five_rows():
        # Rows to be seen: inside the list's visible part, below the page's
        # head and above the page's bottom margin.
        def seen_rows():
            r.look()
            listing = r.find(**{"class": "HubSampleListView"})
            page = r.find(name="samples-screen")
            head = r.find(**{"class": "HubCollapsingHeader"})
            if not listing or not page:
                return []
            vx, vy, vw, vh = listing["viewport"]
            top = max(vy, head["rect"][1] + head["rect"][3] if head else vy)
            bottom = min(vy + vh, page["rect"][1] + page["rect"][3] - 24)
            return [row for row in listing["rows"]
                    if row["rect"][1] >= top and row["rect"][1] + row["rect"][3] <= bottom]
        most = len(seen_rows())
        # Down the wheel over the page, as a reader would: the head folds
        # (on a one-column page the rows above the list lift away with it).
        r.look()
        listing = r.find(**{"class": "HubSampleListView"})
        over = listing["viewport"] if listing and listing["viewport"][3] > 40 else r.find(name="samples-screen")["rect"]
        # One notch of the wheel brings the list into view: five rows, three
        # on the smallest window.
        r.wheel(*r.centre(over), True, 1)
        time.sleep(0.4)
        first = len(seen_rows())
        r.shot("samples-first-notch")
        need = 3 if r.height < 680 else 5
        if first < need:
            raise Failed(f"only {first} whole rows to be seen after one notch with the dock open, {need} needed")
        r.wheel(*r.centre(over), True, 7)
        time.sleep(0.4)
        most = max(most, first, len(seen_rows()))
        r.shot("samples-five-rows")
        if most < 5:
            raise Failed(f"only {most} whole rows to be seen with the dock open")
    r.flow("SAMPLES: five rows with the dock open", samples_five_rows)

    def samples_side_panel():
        # The side panel of a wide page with the dock open: back at the top,
        # one notch of the wheel over the panel folds the head, and the
        # panel's filter chips are then seen whole above the dock.
        r.look()
        if not r.find(name="rail-card"):
            return  # a narrow page: the collapsed rail's menus stand in
        page = r.find(name="samples-screen")
        r.wheel(*r.centre(page["rect"]), False, 15)
        time.sleep(0.4)
        r.look()
        card = r.find(name="rail-card")
        r.wheel(*r.centre(card["rect"]), True, 1)
        time.sleep(0.4)
        r.shot("samples-side-panel")
        block = r.find(**{"class": "HubSampleFilterBlock"})
        dock = r.find(**{"class": lambda c: c is not None and "PlayerDock" in c})
        if not block or block["rect"] != block["full"]:
            raise Failed("the side panel's filter chips are cut after a notch of the wheel: "
                         + repr(block and (block["rect"], block["full"])))
        if dock and block["rect"][1] + block["rect"][3] > dock["rect"][1]:
            raise Failed("the side panel's filter chips reach under the dock")
    r.flow("SAMPLES: the side panel's filters with the dock open", samples_side_panel)

    def downloads():
        r.nav("LIBRARY")
        time.sleep(0.5)
        product = r.wait_widget("the rail row of MORVANE", 10, name="rail-row/morvane")
        r.click(product)
        mark = r.backend.mark()
        # The plate's actions arrive with the stage's change of product:
        # give a slow (sanitized, loaded) application time to draw them.
        button = None
        deadline = time.monotonic() + 10
        while not button and time.monotonic() < deadline:
            time.sleep(0.3)
            r.look()
            button = next((w for word in ("INSTALL", "DOWNLOAD", "GET") for w in r.widgets
                           if title_like(w, word) and w["enabled"]), None)
        if not button:
            raise Failed("no install action for the plug-in")
        log_mark = len(r.log_lines())
        r.click(button)
        # The backend names a transfer once its body is sent: while it runs,
        # the application's log and the dock tell of it.
        r.wait_for(lambda: any("[Queue] morvane starts" in l for l in r.log_lines()[log_mark:]), 10,
                   "the queue starts the plug-in's transfer")
        pause = r.wait_widget("the dock's PAUSE", 10, name="dock-toggle", text="PAUSE")
        r.shot("download-running")
        # Hold the press while progress arrives: at the backend's 50 ms
        # slices, 1.6 s is about 30 progress ticks.
        r.hold(pause, 1.6)
        r.wait_for(lambda: any("[Download] paused at bytes" in l for l in r.log_lines()[log_mark:]), 5,
                   "the transfer paused")
        r.shot("download-paused")
        resume = r.wait_widget("the dock's RESUME", 10, name="dock-toggle", text="RESUME")
        r.click(resume)
        r.wait_for(lambda: any("[Download] resum" in l for l in r.log_lines()[log_mark:]), 10,
                   "the transfer resumed")
        stop = r.wait_widget("the dock's CANCEL", 5, name="dock-cancel", text="CANCEL")
        stop_mark = len(r.log_lines())
        r.click(stop)
        r.wait_for(lambda: any("[Queue] morvane ended" in l for l in r.log_lines()[stop_mark:]), 10,
                   "the transfer ended")
        time.sleep(0.5)
        r.look()
        if r.find(name="dock-toggle") or any("[Install] morvane" in l for l in r.log_lines()[stop_mark:]):
            raise Failed("the transfer went on after CANCEL")
        r.shot("download-stopped")
    r.flow("DOWNLOADS: pause with a held press, resume, stop", downloads)

    # The plug-in's package installed and removed for real through PackageKit
    # on the system bus: one window size only (the package is the machine's,
    # the three runs share it), as root, and only where the package is not
    # installed already. The package is purged at the end whatever happened.
    def morvane_installed():
        status = subprocess.run(["dpkg-query", "-W", "-f=${Status}", "kimbet-morvane"], capture_output=True, text=True)
        return status.returncode == 0 and "installed" in status.stdout and "not-installed" not in status.stdout

    def package_service():
        mark = len(r.log_lines())
        try:
            r.nav("LIBRARY")
            time.sleep(0.5)
            r.click(r.wait_widget("the rail row of MORVANE", 10, name="rail-row/morvane"))
            button = None
            deadline = time.monotonic() + 10
            while not button and time.monotonic() < deadline:
                time.sleep(0.3)
                r.look()
                button = next((w for word in ("INSTALL", "DOWNLOAD", "GET") for w in r.widgets
                               if title_like(w, word) and w["enabled"]), None)
            if not button:
                raise Failed("no install action for the plug-in")
            r.click(button)
            r.wait_for(lambda: any("[Install] morvane: package service installs" in l for l in r.log_lines()[mark:]),
                       60, "the package handed to the package service")
            r.wait_for(lambda: any("[Install] morvane: package service succeeded" in l for l in r.log_lines()[mark:]),
                       120, "the package service installed it")
            r.wait_for(lambda: any("[Scan] morvane:" in l and "version=2.1.0" in l
                                   for l in r.log_lines()[mark:]), 10, "the rescan finds 2.1.0")
            if not morvane_installed():
                raise Failed("dpkg does not list kimbet-morvane as installed")
            wait_text(r, "INSTALLED", 15)
            r.shot("installed-through-service")
            uninstall = wait_text(r, "UNINSTALL", 10)
            r.click(uninstall)
            r.wait_for(lambda: any("[Uninstall] morvane: onay istendi" in l for l in r.log_lines()[mark:]), 10,
                       "the uninstall sheet opens")
            time.sleep(1)
            r.look()
            r.shot("uninstall-sheet-package")
            confirm = [w for w in r.find_all(text="UNINSTALL") if w["enabled"]]
            if not confirm:
                raise Failed("no UNINSTALL button on the sheet")
            r.click(confirm[-1])
            r.wait_for(lambda: any("[Uninstall] morvane: package service removes kimbet-morvane" in l
                                   for l in r.log_lines()[mark:]), 30, "the package service asked to remove it")
            r.wait_for(lambda: any("[Uninstall] morvane: bitti" in l for l in r.log_lines()[mark:]), 120,
                       "the uninstall ends")
            if morvane_installed():
                raise Failed("kimbet-morvane is still installed")
            r.wait_for(lambda: any("[Scan] morvane:" in l and "found=0" in l
                                   for l in r.log_lines()[mark:]), 10, "the rescan finds it gone")
            r.shot("uninstalled-through-service")
        finally:
            if morvane_installed():
                subprocess.run(["dpkg", "--purge", "kimbet-morvane"], capture_output=True)
    # Without the package service the package goes to the desktop's opener
    # (here one that installs nothing): the row says the package may not
    # have been installed and how to install it by hand.
    handed = {}

    def hand_off():
        mark = len(r.log_lines())
        r.nav("LIBRARY")
        time.sleep(0.5)
        r.click(r.wait_widget("the rail row of MORVANE", 10, name="rail-row/morvane"))
        button = None
        deadline = time.monotonic() + 10
        while not button and time.monotonic() < deadline:
            time.sleep(0.3)
            r.look()
            button = next((w for word in ("INSTALL", "DOWNLOAD", "GET") for w in r.widgets
                           if title_like(w, word) and w["enabled"]), None)
        if not button:
            raise Failed("no install action for the plug-in")
        r.click(button)
        r.wait_for(lambda: any("[State] install izlemesi kapandı" in l and "morvane kurulu=hayır" in l
                               for l in r.log_lines()[mark:]), 60, "the watch ends without the plug-in")
        if any("package service" in l for l in r.log_lines()[mark:]):
            raise Failed("the package service was used although there is none")
        opened = os.path.join(r.folder, "bin", "opened.txt")
        if not os.path.exists(opened) or "MORVANE-2.1.0.deb" not in open(opened).read():
            raise Failed("the package was not handed to the desktop's opener")
        wait_text(r, "READY TO INSTALL", 15)
        hint = "The package may not have been installed. To install it by hand: sudo apt install '"
        r.wait_for(lambda: any("[Install] morvane: not found after the hand-off: " + hint in l
                               for l in r.log_lines()[mark:]), 10, "the row's note and the command to install by hand")
        # The command names the checked copy in a folder only this user can
        # open, holding the bytes kept in Downloads; never Downloads itself.
        line = next(l for l in r.log_lines()[mark:] if "[Install] morvane: not found after the hand-off: " in l)
        named = line[line.index(hint) + len(hint):].rstrip().rstrip("'")
        kept = os.path.join(r.home, "Downloads", "MORVANE-2.1.0.deb")
        if not os.path.isfile(kept) or named == kept or not os.path.isfile(named):
            raise Failed(f"the command names {named!r}, not a checked copy beside {kept!r}")
        if os.stat(os.path.dirname(named)).st_mode & 0o077 or open(named, "rb").read() != open(kept, "rb").read():
            raise Failed(f"the command's file {named!r} is not a private copy of the package")
        handed["copy"] = named
        r.shot("hand-off-unconfirmed")
        # COPY beside the line puts the command on the clipboard whole, in
        # its own case, as a terminal pastes it.
        subprocess.run(["xclip", "-selection", "clipboard", "-i", "/dev/null"], env=r.env, timeout=10)
        r.click(r.wait_widget("COPY beside the command", 10, **{"class": "HubLinkWord"}, text="COPY"))
        command = "sudo apt install '" + named + "'"
        r.wait_for(lambda: r.clipboard() == command, 10, "the command on the clipboard")
        wait_text(r, "COPIED", 5)
        # The dock's ready line lies whole inside the window, and the banner
        # with the command stands flush under the top bar here and on SAMPLES.
        # Both slide in: judged once they have come to rest.
        seen = []

        def installers_inside():
            r.look()
            window = r.find(**{"class": "HubShellView"})["full"]
            buttons = r.find_all(**{"class": "HubPrimaryButton"}, text="OPEN INSTALLER")
            seen[:] = [window] + [w["full"] for w in buttons]
            return len(buttons) >= 2 and all(
                x >= window[0] and y >= window[1] and x + w <= window[0] + window[2] and y + h <= window[1] + window[3]
                for x, y, w, h in seen[1:])
        try:
            r.wait_for(installers_inside, 5, "the row's and the dock's OPEN INSTALLER")
        except Failed:
            raise Failed(f"OPEN INSTALLER at {seen[1:]} is not whole inside the window {seen[:1]}")

        def banner_flush():
            r.look()
            bar = r.find(**{"class": "HubChromeBar"})
            banner = r.find(**{"class": "HubGlobalBanner"})
            seen[:] = [bar and bar["full"], banner and banner["full"]]
            return bar and banner and banner["full"][1] == bar["full"][1] + bar["full"][3]
        for section in ("LIBRARY", "SAMPLES"):
            r.nav(section)
            try:
                r.wait_for(banner_flush, 5, "the banner under the top bar")
            except Failed:
                raise Failed(f"{section}: the banner at {seen[1]} is not flush under the top bar at {seen[0]}")
        r.shot("hand-off-banner-samples")
        r.nav("LIBRARY")
    # The user runs the offered command (dpkg -i on the file it names, as
    # apt does with a local file): MORVANE reads INSTALLED, and the line and
    # its copy go. Then UNINSTALL while dpkg answers slowly, as on a cold
    # disk (a dpkg-query first on PATH that takes 4 s): the sheet says it is
    # looking until dpkg answers, then names the package to remove, never a
    # command that deletes the package's files; the note is selected with
    # the pointer (a triple click) and copied with Ctrl+C.
    def by_hand_then_uninstall():
        named = handed.get("copy")
        if not named or not os.path.isfile(named):
            raise Failed(f"the command's file {named!r} is gone before the command was run")
        bundle = "/usr/lib/vst3/Kimbet MORVANE.vst3"
        slow = os.path.join(r.folder, "bin", "dpkg-query")
        try:
            done = subprocess.run(["dpkg", "-i", named], capture_output=True, text=True, timeout=300)
            if done.returncode != 0 or not morvane_installed():
                raise Failed("dpkg -i of the command's file failed: " + done.stderr.strip())
            # A change of section rescans the library.
            r.nav("SAMPLES")
            time.sleep(0.5)
            r.nav("LIBRARY")
            wait_text(r, "INSTALLED", 15)
            r.wait_for(lambda: not os.path.exists(named), 10, "the command's file removed once MORVANE is installed")

            def no_line():
                r.look()
                return r.find(**{"class": "HubGlobalBanner"}) is None
            r.wait_for(no_line, 5, "the by-hand line gone once MORVANE is installed")
            r.shot("by-hand-installed")

            with open(slow, "w") as f:
                f.write("#!/bin/sh\nsleep 4\nexec /usr/bin/dpkg-query \"$@\"\n")
            os.chmod(slow, 0o755)
            r.click(wait_text(r, "UNINSTALL", 10))
            note = r.wait_widget("the sheet's note", 10, **{"class": "UninstallPathText"}, name="note")
            if not note["text"].startswith("Looking up the package that installed it"):
                raise Failed(f"the sheet's note reads {note['text']!r} before dpkg answered")
            r.shot("uninstall-sheet-looking-up")
            command = "sudo apt remove 'kimbet-morvane'"
            seen = []

            def answered():
                r.look()
                found = r.find(**{"class": "UninstallPathText"}, name="note")
                seen[:] = [found and found["text"]]
                return found and not found["text"].startswith("Looking up")
            r.wait_for(answered, 20, "dpkg's answer on the sheet")
            note = r.find(**{"class": "UninstallPathText"}, name="note")
            if note["text"] != "Remove it with: " + command:
                raise Failed(f"the sheet's note reads {note['text']!r}")
            r.shot("uninstall-sheet-package")
            subprocess.run(["xclip", "-selection", "clipboard", "-i", "/dev/null"], env=r.env, timeout=10)
            x, y = r.centre(note["rect"])
            r.xdo("mousemove", x, y)
            r.xdo("click", "--repeat", "3", "--delay", "60", "1")
            r.key("ctrl+c")
            r.wait_for(lambda: r.clipboard() == "Remove it with: " + command, 10, "the note on the clipboard")
            r.click(wait_text(r, "KEEP IT", 5))
            if not os.path.isdir(bundle):
                raise Failed("KEEP IT left the bundle gone")
        finally:
            if os.path.exists(slow):
                os.remove(slow)
            if morvane_installed():
                subprocess.run(["dpkg", "--purge", "kimbet-morvane"], capture_output=True)

    if size == "820x620":
        # Both flows in one turn: the other run's package service flow
        # installs MORVANE, which would read as the command having been run.
        with open(MORVANE_TURN, "a") as turn:
            fcntl.flock(turn, fcntl.LOCK_EX)
            handed_off = r.flow("LIBRARY: INSTALL without a package service, the honest hand-off", hand_off)
            if os.geteuid() != 0:
                print(f"e2e {size}: SKIP the by-hand command flow (dpkg -i needs root)", flush=True)
            elif handed_off:
                r.flow("LIBRARY: the by-hand command run, the line goes; UNINSTALL while dpkg answers slowly",
                       by_hand_then_uninstall)
    elif size != "980x680":
        pass
    elif os.geteuid() != 0 or not os.path.exists("/run/dbus/system_bus_socket"):
        print(f"e2e {size}: SKIP the package service flow (needs root and a system bus)", flush=True)
    elif morvane_installed():
        print(f"e2e {size}: SKIP the package service flow (kimbet-morvane is installed on this machine)", flush=True)
    else:
        r.flow("LIBRARY: INSTALL through the package service, INSTALLED 2.1.0, UNINSTALL",
               morvane_turn(package_service))

    # A film: the web engine is a module the application loads with the
    # first film. Nothing reaches the internet here, so the film itself
    # cannot play; what is checked is that the module is not loaded before
    # the film is asked for, and is loaded into the application then, that
    # the web engine found what it needs set before the application object
    # was made, and that the frame says the film could not be loaded, as
    # every film frame does, within its bound (15 s after it opened), not a
    # black rectangle. The top bar is read from the X screen meanwhile: the
    # web engine turns the window to OpenGL composition, which must not
    # blank it.
    def orsel_film():
        r.nav("ORSEL")
        watch = wait_text(r, "WATCH HOW IT WORKS", 10)
        if film_module_loaded(r):
            raise Failed("the film module was loaded before any film")
        mark = len(r.log_lines())
        console = r.app_console.mark()
        bar = r.find(**{"class": "HubChromeBar"})
        screen = screen_watch(r, bar["rect"], 12, "film-top-bar-darkest")
        r.click(watch)
        # Loading the web engine takes a while on a loaded machine.
        r.wait_for(lambda: any("[Video] frame opened id=" in l for l in r.log_lines()[mark:]), 30,
                   "the frame opened line")
        r.wait_for(lambda: film_module_loaded(r), 30, "the film module in the application")
        # The frame's 15 s bound starts once the web engine is made, right
        # after the module is loaded: timed from here, not from the opened
        # line, whose lead grows with the machine's load.
        opened = time.monotonic()
        if any("film module cannot be loaded" in l for l in r.app_console.since(0)):
            raise Failed("the application could not load its film module")
        late = [l for l in r.app_console.since(console) if "must be set before QCoreApplication" in l]
        if late:
            raise Failed("set too late for the web engine: " + late[0])
        # The page scrolls to the film's frame, which says why it stays dark.
        frame = r.wait_widget("the film's frame saying it could not be loaded", 30, **{"class": "HubYouTubeFrame"},
                              a11y="THE FILM COULD NOT BE LOADED")
        took = time.monotonic() - opened
        if took > 20:
            raise Failed(f"the film's frame said it could not be loaded {took:.1f} s after it opened")
        if not any("[Video] film unreachable id=" in l for l in r.log_lines()[mark:]):
            raise Failed("no film unreachable line")
        r.shot("film-unreachable")
        film["darkest"] = screen_watch_result(screen)
    film = {}
    r.flow("ORSEL: the film's web frame, loaded when asked for, says when the film cannot be loaded",
           orsel_film)

    def film_keeps_the_window():
        if "darkest" not in film:
            raise Failed("the film flow did not watch the screen")
        if film["darkest"] > 0.5:
            raise Failed(f"the top bar went black while the film loaded ({film['darkest'] * 100:.0f} % of it "
                         "pure black)")
    # Still failing with Qt 6.4. Tried: marking the window's surface OpenGL
    # before the view enters skips the re-making, but the window's backing
    # store then has no GL flush (black, then a crash at the first flush);
    # composing with OpenGL from the start costs about 90 MB and 90 ms at
    # start; the film in a native window of its own, held by a window
    # container, keeps the bar lit, but the container makes the scrolling
    # page native, which then lies over the top bar and takes its clicks.
    r.flow("ORSEL: the window is not blanked while the first film loads", film_keeps_the_window,
           expected_failure="the web engine's view turns the window to OpenGL composition, which makes its native "
                            "window anew")

    def sign_out_and_in():
        r.nav("SYSTEM")
        time.sleep(0.5)
        word = wait_text(r, "SIGN OUT", 10)
        r.click(word)
        r.sign_in(first_time=False)
    r.flow("sign out and sign in again", sign_out_and_in)

    if size == IDLE_SIZE:
        r.flow("every screen at rest under %d %% of a core" % round(IDLE_LIMIT * 100), lambda: idle_screens(r))


# ---- a screen at rest costs nothing ----

# The size whose run also reads the application's CPU time on each screen
# left alone (one size is enough: a paint loop loops at every size).
IDLE_SIZE = "1600x1000"
# The share of one core above which a screen at rest fails.
IDLE_LIMIT = 0.02


def cpu_by_thread(pid):
    """The CPU time of each thread of a process so far, in seconds, by
    "id name": the scheduler's own count in nanoseconds (a tick of
    /proc/<pid>/stat is 10 ms, a sixth of what a screen may cost over the
    second and a half read). Empty where the kernel keeps no such count."""
    out = {}
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return out
    for task in tasks:
        try:
            with open("/proc/%d/task/%s/stat" % (pid, task), encoding="utf-8", errors="replace") as f:
                stat = f.read()
            with open("/proc/%d/task/%s/schedstat" % (pid, task), encoding="ascii") as f:
                spent = int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            continue  # a thread that ended meanwhile
        out[task + " " + stat[stat.find("(") + 1:stat.rfind(")")]] = spent / 1e9
    return out


def cpu_seconds(pid):
    """The CPU time of a process so far (user and system, all its threads)."""
    with open("/proc/%d/stat" % pid, encoding="ascii", errors="replace") as f:
        # The name may hold blanks and brackets: the fields follow its last ")".
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def idle_share(r, settle=0.8, seconds=1.5):
    """The share of a core the application takes while nothing happens, and
    the threads that took most: after `settle` seconds for fades and pictures
    to land, over `seconds` in which the driver neither looks nor moves."""
    time.sleep(settle)
    pid = r.app.pid
    threads, cpu, begun = cpu_by_thread(pid), cpu_seconds(pid), time.monotonic()
    time.sleep(seconds)
    after, cpu_after = cpu_by_thread(pid), cpu_seconds(pid)
    took = time.monotonic() - begun
    spent = {name: after[name] - threads[name] for name in after if name in threads}
    top = sorted(((share, name) for name, share in spent.items() if share > 0), reverse=True)[:3]
    busiest = ", ".join(f"{name} {share / took * 100:.1f} %" for share, name in top)
    total = sum(spent.values()) if spent else cpu_after - cpu
    return total / took, busiest


def idle_dock_buttons(r):
    """The player dock's back, play and stop buttons, left to right."""
    r.look()
    return sorted(r.find_all(**{"class": "HubTransportButton"}), key=lambda w: w["rect"][0])


def idle_close_dock(r):
    buttons = idle_dock_buttons(r)
    if len(buttons) >= 3:
        r.click(buttons[2])
        r.wait_for(lambda: not idle_dock_buttons(r), 10, "the player dock closed")


def idle_tab(r, word):
    """Shows a tab of the samples page: the menu row of the wide page or the
    tab of the narrow one, found again after a fold of the head."""
    want = {"class": lambda c: c in ("HubBrowseTab", "HubBrowseMenuRow"), "text": word}
    r.look()
    if not r.find(**want):
        page = r.find(name="samples-screen")
        if page:
            r.wheel(*r.centre(page["rect"]), False, 15)
            time.sleep(0.3)
    r.click(r.wait_widget("the " + word + " tab", 10, **want))


def idle_store_product(r, name):
    """Shows a product on the STORE: its rail row, its category opened first
    when shut. A click that lands while the rail still moves can meet the
    rail's search field instead: its blinking caret is something to see, so
    no text field is left with the focus."""
    row_of = {"class": "HubRailRow", "a11y": name}
    shown = {"class": "HubFittedDisplayWord", "a11y": name}
    focused = {"class": "QLineEdit", "focused": True}
    tried = set()
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        r.look()
        if r.find(**focused):
            r.key("Tab")
        elif r.find(**shown) and r.find(**row_of):
            return
        elif r.find(**row_of):
            r.click(r.find(**row_of))
        else:
            header = next((w for w in r.find_all(**{"class": "HubStoreCategoryHeader"})
                           if w.get("a11y") not in tried), None)
            if header is None:
                raise Failed("no rail row of " + name + " in the STORE")
            tried.add(header.get("a11y"))
            r.click(header)
        time.sleep(0.5)
    raise Failed("the STORE does not show " + name)


def idle_chip(r, word):
    """Shows a page of a section through its chip (DOWNLOADS, UPDATES, ...)."""
    r.click(wait_text(r, word, 10, enabled=True))


def idle_screens(r, limit=IDLE_LIMIT, shots=True):
    """Every screen left alone for a moment: the share of a core each takes.
    Fails when one takes more than `limit`; returns [(screen, share)]."""
    seen = []

    def measure(screen):
        # Work that ends (a list or a picture still arriving, waveforms
        # drawn for rows just shown) is not rest: a screen gets two more
        # readings before it counts as busy. A loop stays in all three.
        for _ in range(3):
            share, busiest = idle_share(r)
            if share <= limit:
                break
        seen.append((screen, share))
        print(f"e2e {r.args.size}: idle {share * 100:5.1f} % of a core: {screen} ({busiest})", flush=True)
        if shots:
            r.shot("idle-" + re.sub(r"[^a-z0-9]+", "-", screen.lower()).strip("-"))

    r.nav("LIBRARY")
    measure("LIBRARY")
    r.nav("STORE")
    r.wait_widget("the STORE", 15, name="store-screen")
    idle_store_product(r, "MORVANE")
    measure("STORE, a product with a film (MORVANE)")
    idle_store_product(r, "TESSEL")
    measure("STORE, a product without a film (TESSEL)")
    r.nav("SAMPLES")
    # A dock left open by an earlier flow: the screens above are measured
    # with it closed.
    idle_close_dock(r)
    for tab in ("BROWSE", "SOUNDS", "FAVORITES", "PACKS"):
        idle_tab(r, tab)
        measure("SAMPLES " + tab)
    # From its card on PACKS (open_pack would aim again at the PACKS row the
    # pointer rests on, and xdotool's synchronous move waits long for a
    # move that does not happen).
    r.click(r.wait_widget("the card of QUON", 10, **{"class": "HubBrowsePackCard"}, text="QUON"))
    r.wait_widget("the pack QUON open", 10, **{"class": "HubDisplayWord"},
                  a11y=lambda a: a is not None and a.upper() == "QUON")
    measure("SAMPLES, the pack QUON")

    # The player dock open: a short sound played to its end (a sound that
    # plays moves the waveform's head, which is something to see).
    lengths = sample_seconds("quon")
    row = min(whole_rows(sample_list(r)), key=lambda x: lengths.get(x["id"], 60))
    r.click_at(*r.centre(row["glyph"]))
    r.wait_widget("the player dock", 10, **{"class": "HubPlayerDock"})
    time.sleep(lengths.get(row["id"], 1) + 0.5)
    measure("SAMPLES, the pack QUON, the dock open")
    r.nav("LIBRARY")
    measure("LIBRARY, the dock open")
    r.nav("STORE")
    idle_store_product(r, "MORVANE")
    measure("STORE, a product with a film (MORVANE), the dock open")
    r.nav("SAMPLES")
    idle_close_dock(r)
    measure("SAMPLES, the pack QUON, the dock closed")

    r.nav("MANAGE")
    idle_chip(r, "DOWNLOADS")
    measure("MANAGE DOWNLOADS")
    idle_chip(r, "UPDATES")
    measure("MANAGE UPDATES")
    r.nav("SYSTEM")
    idle_chip(r, "SETTINGS")
    measure("SYSTEM SETTINGS")
    idle_chip(r, "SUPPORT")
    measure("SYSTEM SUPPORT")
    r.nav("ORSEL")
    wait_text(r, "WATCH HOW IT WORKS", 10)
    measure("ORSEL")

    busy = [f"{screen}: {share * 100:.1f} %" for screen, share in seen if share > limit]
    if busy:
        raise Failed(f"screens at rest above {limit * 100:.0f} % of a core: " + "; ".join(busy))
    return seen
