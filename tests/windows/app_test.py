#!/usr/bin/env python3
"""The Windows installer and the installed program under wine, on a virtual display.

In a throw-away wine prefix: the installer runs silently and puts the files and the installed-programs entry
in place; the console program prints its version and help; headless, it answers a master on a
pseudo-terminal that wine maps as a COM port, plain and redirect, while its HTTP interface answers on the
loopback, and Ctrl-C ends it the orderly way; the window opens, opens the traffic window, speaks English
with --lang en, and File -> Izlaz writes the settings and Log/ into the documents folder; the silent
uninstaller removes the program and leaves the user's files.

Run as: app_test.py SETUP.EXE [--screenshots DOCS_FOLDER]
"""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.request

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wine_line_test import (ETX, EOT, answer, com_port_on_pty, read_frame, release_com_port,  # noqa: E402
                            request, wait_for_line)

PORT = "COM7"
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\qvs-sim"
FOLDER_IN_DOCUMENTS = os.path.join("QVS Sim Project", "QVS Simulator")
# What the installer must put in place, beside the program and its uninstaller.
EXPECTED_FILES = [
    "qvs-sim.exe", "qvs-sim.com", "qvs-master.exe", "uninstall.exe",
    "Qt6Core.dll", "Qt6Gui.dll", "Qt6Widgets.dll", "Qt6Network.dll",
    "platforms/qwindows.dll", "libgcc_s_seh-1.dll", "libstdc++-6.dll", "libwinpthread-1.dll",
    "README.md", "THIRD-PARTY.txt", "licenses/LGPL-3.txt",
]

failures = []


def check(ok, what):
    print(("ok      " if ok else "FAILED  ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


def run(args, timeout=180, **kw):
    return subprocess.run(args, capture_output=True, text=True, errors="replace", timeout=timeout, **kw)


def unix_path(windows_path):
    return run(["winepath", "-u", windows_path]).stdout.strip()


def wait_until(predicate, timeout, step=0.5):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(step)
    return predicate()


def install(setup):
    result = run(["wine", setup, "/S"], timeout=300)
    check(result.returncode == 0, f"the silent installer ends with 0 (got {result.returncode})")
    query = run(["wine", "reg", "query", UNINSTALL_KEY, "/v", "InstallLocation"])
    location = ""
    for line in query.stdout.splitlines():
        if "InstallLocation" in line:
            location = line.split("REG_SZ", 1)[1].strip()
    check(bool(location), "the installed-programs entry names the installation folder")
    for value in ("DisplayName", "UninstallString", "QuietUninstallString", "DisplayVersion"):
        check(value in run(["wine", "reg", "query", UNINSTALL_KEY, "/v", value]).stdout,
              f"the installed-programs entry has {value}")
    folder = unix_path(location) if location else ""
    check("AppData" in location and "Programs" in location,
          f"installed for the current user, under AppData\\Local\\Programs ({location})")
    for name in EXPECTED_FILES:
        check(os.path.isfile(os.path.join(folder, name)), f"installed: {name}")
    menu = unix_path(r"C:\users\%s\AppData\Roaming\Microsoft\Windows\Start Menu\Programs" % os.environ["USER"])
    check(os.path.isfile(os.path.join(menu, "QVS Simulator.lnk")), "a Start-menu entry")
    return folder, menu


def console_calls(folder):
    program = os.path.join(folder, "qvs-sim.com")
    version = run(["wine", program, "--version"])
    check(version.returncode == 0 and "(qvs-sim)" in version.stdout,
          f"--version prints and exits 0 ({version.returncode}: {version.stdout.strip()!r})")
    usage = run(["wine", program, "--help"])
    check(usage.returncode == 0 and "--headless" in usage.stdout, f"--help prints and exits 0 ({usage.returncode})")
    virtual = run(["wine", program, "--virtual-port", "x"])
    check(virtual.returncode == 2 and "null-modem" in virtual.stderr,
          f"--virtual-port is refused with exit 2 ({virtual.returncode})")


def free_port():
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def headless(folder, mode):
    redirect = mode == "redirect"
    master, slave, link = com_port_on_pty(PORT)
    # A settings file at an absolute Windows path: wine refuses parity on a pseudo-terminal.
    settings_dir = os.path.join(os.environ["WINEPREFIX"], "drive_c", "qvs-test")
    os.makedirs(settings_dir, exist_ok=True)
    with open(os.path.join(settings_dir, f"{mode}.cli"), "w", newline="") as f:
        f.write(f"[Comm]\r\nCOMPort={PORT}\r\nParity=NONE\r\nTimeOut=100\r\nEnableRedirect={int(redirect)}\r\n"
                "[Config]\r\nTipQVS=5\r\nDodaci=0\r\n")
    api = free_port()
    proc = subprocess.Popen(["wine", os.path.join(folder, "qvs-sim.com"), "--headless",
                             "-c", f"C:\\qvs-test\\{mode}.cli", "--api", f"127.0.0.1:{api}"],
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        ready = ""
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline and not ready.startswith("Listening on"):
            ready = wait_for_line(proc.stdout, deadline - time.monotonic())
            if not ready and proc.poll() is not None:
                break
        if not check(ready.startswith(f"Listening on {PORT}"), f"{mode}: headless opens {PORT} ({ready!r})"):
            return
        end = EOT if redirect else ETX
        for req, ans in (([0x52, 120, 0x12, 0x34], [0x52, 120, 0x12, 0x34]), ([0x51, 120], [0x51, 120, 0x12, 0x34])):
            os.write(master, request(req, redirect))
            got = read_frame(master, end, 10)
            want = answer(ans, redirect)
            check(got == want, f"{mode}: answer to {bytes(req).hex(' ')} byte for byte (got {got.hex(' ')})")
        try:
            with urllib.request.urlopen(f"http://127.0.0.1:{api}/api/v1/status", timeout=10) as reply:
                status = json.load(reply)
            check(reply.status == 200 and isinstance(status, dict), f"{mode}: GET /api/v1/status answers")
        except Exception as e:  # noqa: BLE001
            check(False, f"{mode}: GET /api/v1/status answers ({e})")
        # Ctrl-C: wine hands the console's interrupt to the program's handler.
        proc.send_signal(signal.SIGINT)
        try:
            code = proc.wait(timeout=60)
            check(code == 0, f"{mode}: Ctrl-C ends the run with 0 (got {code})")
        except subprocess.TimeoutExpired:
            check(False, f"{mode}: Ctrl-C ends the run")
        log_dir = os.path.join(settings_dir, "Log")
        check(os.path.isdir(log_dir) and bool(os.listdir(log_dir)), f"{mode}: the run log is written on Ctrl-C")
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        err = proc.stderr.read().decode(errors="replace").strip()
        if err:
            print(f"{mode}: stderr: {err}")
        release_com_port(master, slave, link)


def windows_named(title):
    out = run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"]).stdout.split()
    return out


def wait_window(title, timeout=90):
    found = []

    def seen():
        found[:] = windows_named(title)
        return bool(found)

    wait_until(seen, timeout)
    return found[0] if found else None


def keys(*names):
    for name in names:
        run(["xdotool", "key", name])
        time.sleep(0.4)


def open_file_menu(main):
    # A click on the menu bar's first menu; with a menu open, the keys move through the menus. (Without a
    # window manager, wine's windows take no keyboard focus before a click.)
    run(["xdotool", "mousemove", "--window", main, "12", "7", "click", "1"])
    time.sleep(0.5)


def screenshot(window, path):
    from PIL import ImageGrab
    geometry = run(["xdotool", "getwindowgeometry", "--shell", window]).stdout
    g = dict(line.split("=", 1) for line in geometry.split())
    x, y, w, h = (int(g[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
    # Without a window manager a window may start partly off the screen; only the screen is photographed.
    ImageGrab.grab(bbox=(max(x, 0), max(y, 0), x + w, y + h), xdisplay=os.environ["DISPLAY"]).save(path)
    print(f"screenshot: {path}")


def open_traffic(main):
    # "Pomoć" is the menu before the last ("Jezik / Language"), "Promet" its fourth item.
    open_file_menu(main)
    keys("Left", "Left", "Down", "Down", "Down", "Return")


def exit_by_menu(main):
    # File is the first menu and Izlaz its last item.
    open_file_menu(main)
    keys("Up", "Return")


def start_window(program, *args):
    proc = subprocess.Popen(["wine", program, *args], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return proc, wait_window("QVS")


def stop(proc):
    if proc.poll() is None:
        proc.kill()
        proc.wait()


def window_runs(folder, shots):
    documents = unix_path(r"C:\users\%s\Documents" % os.environ["USER"])
    working = os.path.join(documents, FOLDER_IN_DOCUMENTS)
    program = os.path.join(folder, "qvs-sim.exe")

    # The traffic window opens over the main window, so each run does one thing with the menus.
    proc, main = start_window(program)
    try:
        if not check(main is not None, 'the main window opens titled "QVS"'):
            return working
        time.sleep(8)  # the readings are drawn once the start-up has loaded them
        if shots:
            screenshot(main, os.path.join(shots, "windows-main-window.png"))
        open_traffic(main)
        traffic = wait_window("Promet", 30)
        check(traffic is not None, 'the traffic window opens ("Promet")')
        if traffic and shots:
            time.sleep(2)
            screenshot(traffic, os.path.join(shots, "windows-traffic-window.png"))
    finally:
        stop(proc)

    proc, main = start_window(program)
    try:
        settings = os.path.join(working, "QVS Simulator.cli")
        if main is not None:
            time.sleep(2)
            before = os.path.getmtime(settings) if os.path.exists(settings) else 0
            time.sleep(1.1)
            exit_by_menu(main)
            try:
                code = proc.wait(timeout=60)
                check(code == 0, f"File -> Izlaz ends the program with 0 (got {code})")
            except subprocess.TimeoutExpired:
                check(False, "File -> Izlaz ends the program")
            check(os.path.isfile(settings) and os.path.getmtime(settings) > before,
                  f"File -> Izlaz writes the settings file in the documents folder ({working})")
        check(os.path.isdir(os.path.join(working, "Log")), "Log/ is in the documents folder")
    finally:
        stop(proc)

    proc, main = start_window(program, "--lang", "en")
    try:
        if check(main is not None, "the main window opens with --lang en"):
            time.sleep(2)
            open_traffic(main)
            check(wait_window("Traffic", 30) is not None, 'with --lang en the traffic window is titled "Traffic"')
    finally:
        stop(proc)
    return working


def uninstall(folder, menu, working):
    result = run([os.path.join("wine"), os.path.join(folder, "uninstall.exe"), "/S"], timeout=300)
    check(result.returncode == 0, f"the silent uninstaller ends with 0 (got {result.returncode})")
    # The uninstaller runs from a copy in the temporary folder, so the files go a moment later.
    gone = wait_until(lambda: not os.path.exists(os.path.join(folder, "qvs-sim.exe")), 60)
    check(gone and not os.path.exists(folder), f"the silent uninstaller removes the program folder ({folder})")
    check(not os.path.exists(os.path.join(menu, "QVS Simulator.lnk")), "the Start-menu entry is gone")
    check(run(["wine", "reg", "query", UNINSTALL_KEY]).returncode != 0, "the installed-programs entry is gone")
    if working:
        check(os.path.isfile(os.path.join(working, "QVS Simulator.cli")) and os.path.isdir(os.path.join(working, "Log")),
              "the user's settings and logs stay")


def start_display():
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1280x900x24", "-nolisten", "tcp"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    number = xvfb.stdout.readline().decode().strip()
    os.environ["DISPLAY"] = f":{number}"
    return xvfb


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("setup")
    parser.add_argument("--screenshots", help="folder to save the window pictures in")
    args = parser.parse_args()
    if args.screenshots:
        os.makedirs(args.screenshots, exist_ok=True)
    for tool in ("wine", "Xvfb", "xdotool", "winepath"):
        if shutil.which(tool) is None:
            print(f"{tool} is missing (scripts/install-deps windows)", file=sys.stderr)
            return 2

    root = tempfile.mkdtemp(prefix="qvs-wine-app-")
    # A home of its own: wine would otherwise link the prefix's documents folder to the user's.
    os.makedirs(os.path.join(root, "home"))
    os.environ.update(WINEPREFIX=os.path.join(root, "prefix"), HOME=os.path.join(root, "home"), WINEDEBUG="-all",
                      WINEDLLOVERRIDES="mscoree,mshtml=", USER=os.environ.get("USER") or "qvs")
    os.environ.pop("WAYLAND_DISPLAY", None)
    xvfb = start_display()
    try:
        run(["wineboot", "--init"], timeout=300)
        folder, menu = install(os.path.abspath(args.setup))
        if folder and os.path.isdir(folder):
            console_calls(folder)
            headless(folder, "plain")
            headless(folder, "redirect")
            working = window_runs(folder, args.screenshots)
            uninstall(folder, menu, working)
    finally:
        run(["wineserver", "--kill"])
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(root, ignore_errors=True)
    print(f"{len(failures)} failed" if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
