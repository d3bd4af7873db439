# Runs headless Chromium (found on PATH, or named by TAGSTAMP_CHROMIUM) on a
# local page, with a profile of its own that it throws away, and nothing
# fetched from the network: the tools beside this file share it.
import os
import shutil
import subprocess
import sys
import tempfile


def chromium():
    named = os.environ.get("TAGSTAMP_CHROMIUM")
    if named:
        return named
    for name in ("chromium", "chromium-browser", "google-chrome"):
        found = shutil.which(name)
        if found:
            return found
    sys.exit("no chromium on PATH (or in TAGSTAMP_CHROMIUM)")


def run(page, *options):
    """Chromium's standard output for `page` with `options` (bytes)."""
    with tempfile.TemporaryDirectory() as profile:
        command = [
            chromium(), "--headless", "--disable-gpu", "--disable-quic",
            "--no-first-run", "--disable-background-networking",
            "--disable-component-update", "--disable-sync",
            f"--user-data-dir={profile}", *options,
            "file://" + os.path.abspath(page),
        ]
        # Chromium will not start as root without its sandbox turned off;
        # the users of these tools are not root.
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            command.insert(1, "--no-sandbox")
        return subprocess.run(command, check=True, capture_output=True,
                              timeout=120).stdout
