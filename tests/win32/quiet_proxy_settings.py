#!/usr/bin/env python3
"""Sets the Wine prefix's Internet settings to "direct, no automatic detection" for the Windows tests, and
puts them back after:

    quiet_proxy_settings.py setup|cleanup STATE_DIR

A fresh prefix has no settings, and WinHTTP then detects a proxy over DHCP and DNS (wpad.DOMAIN) for each
run: the tests would ask the machine's network for a proxy, and take one where it has one. The tests that
need settings write their own over these and put these back. setup keeps the settings as they were in
STATE_DIR (once: a setup that ran without its cleanup does not keep its own); cleanup restores them.
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from windows_proxy_run_test import DIRECT, USER_CONNECTIONS, SavedKey, user_settings, wine_reg  # noqa: E402


def main():
    mode, state = sys.argv[1], os.path.abspath(sys.argv[2])
    os.makedirs(state, exist_ok=True)
    export, marker = os.path.join(state, "user-connections.reg"), os.path.join(state, "kept")
    if mode == "setup":
        if not os.path.exists(marker):
            existed = SavedKey(USER_CONNECTIONS, export).existed
            with open(marker, "w") as f:
                f.write("existed\n" if existed else "absent\n")
        wine_reg("add", USER_CONNECTIONS, "/v", "DefaultConnectionSettings", "/t", "REG_BINARY",
                 "/d", user_settings(DIRECT).hex(), "/f")
    elif os.path.exists(marker):
        with open(marker) as f:
            existed = f.read().strip() == "existed"
        wine_reg("delete", USER_CONNECTIONS, "/f", check=False)
        if existed:
            wine_reg("import", export)
        os.remove(marker)
    return 0


if __name__ == "__main__":
    sys.exit(main())
