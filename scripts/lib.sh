# shellcheck shell=bash
# The steps that the project's scripts share, each in one small function: sourced by them.
#
#   lumvaro_wineserver_start   starts the wineserver of the prefix that the environment names
#                              ($WINEPREFIX, or ~/.wine), persistent: no program's own server
#                              ends between two programs
#   lumvaro_wineserver_stop    ends it and every program in the prefix

lumvaro_wineserver_start() {
  /usr/lib/wine/wineserver -p
}

lumvaro_wineserver_stop() {
  /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
}
