# shellcheck shell=bash
# The steps that the project's scripts share, each in one small function: sourced by them. Only
# what a bare Debian root has (the apt variant: bash, coreutils, dpkg, apt, grep, sed, mawk), so
# that the main job and the set-up can use them before anything is installed. (python3 is not in
# the apt variant; the apt entries are parsed with awk, which is.)
#
# Privileges
#   lumvaro_is_root                  this process runs as root
#   lumvaro_as_root COMMAND...       runs the program COMMAND as root: itself when root, through
#                                    sudo otherwise
#   lumvaro_become_root ARGS...      runs the calling script again through sudo, with ARGS, unless
#                                    it runs as root (call it with "$@" before anything else)
# Packages
#   lumvaro_missing_packages PKG...  prints those of the packages that are not installed, one a
#                                    line (one query: the test command's check stays quick);
#                                    PKG:ARCH for another architecture's
#   lumvaro_installed PKG...         all of them are installed
#   lumvaro_apt_install PKG...       apt-get update, then installs them without recommends
# Apt entries: the machine's own, parsed in one place, one record a line, tab-separated:
#   SUITE  URI  COMPONENTS  SIGNED-BY  OPTIONS
# (SIGNED-BY a keyring's path or empty, OPTIONS the entry's other options in the one-line form,
# key=value separated by spaces). Twins of an entry are written in the layout the machine keeps:
# deb822 in /etc/apt/sources.list.d/debian.sources (a machine image) or one-line in
# /etc/apt/sources.list (a bare root).
#   lumvaro_apt_debian_file          the file that holds the machine's Debian entries
#   lumvaro_apt_entries [FILE...]    the records of the deb entries in FILE (default: every apt
#                                    source file of the machine); disabled ones left out
#   lumvaro_apt_lines TYPE           the records on standard input as one-line entries of TYPE
#                                    (deb or deb-src)
#   lumvaro_apt_file NAME            the path of the apt source file NAME in the machine's layout
#   lumvaro_apt_write TYPE NAME      writes the records on standard input as entries of TYPE to
#                                    that file, as root; fails, writing nothing, when there are none
# binfmt_misc
#   lumvaro_binfmt                   its folder
#   lumvaro_binfmt_mount             mounts it where it is not (as root), as systemd does at boot
#   lumvaro_binfmt_enabled NAME      the handler NAME is registered and enabled
#   lumvaro_binfmt_register NAME OFFSET MAGIC MASK INTERPRETER FLAGS
#                                    registers a handler by magic (MAGIC and MASK in hex digits,
#                                    as the handler's entry shows them)
# Wine
#   lumvaro_wineserver_start [SECONDS]   starts the wineserver of the prefix that the environment
#                                    names ($WINEPREFIX, or ~/.wine), persistent (for SECONDS after
#                                    its last program, given): no program's own server ends
#                                    between two programs
#   lumvaro_wineserver_wait          waits until it has ended (after a prefix is made)
#   lumvaro_wineserver_stop          ends it and every program in the prefix

lumvaro_is_root() {
  [ "$(id -u)" -eq 0 ]
}

lumvaro_as_root() {
  if lumvaro_is_root; then
    "$@"
  else
    sudo "$@"
  fi
}

lumvaro_become_root() {
  lumvaro_is_root || exec sudo "$0" "$@"
}

lumvaro_missing_packages() {
  local installed package
  # ${binary:Package} carries the architecture of a foreign or Multi-Arch: same package.
  installed=$( (dpkg-query -W -f='${Package} ${binary:Package} ${Status}\n' "$@" 2>/dev/null || true) |
    awk '/ install ok installed$/ { print $1; print $2 }')
  for package in "$@"; do
    grep -qxF -- "$package" <<<"$installed" || echo "$package"
  done
}

lumvaro_installed() {
  [ -z "$(lumvaro_missing_packages "$@")" ]
}

lumvaro_apt_install() {
  lumvaro_as_root apt-get update -q
  lumvaro_as_root env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -q --no-install-recommends "$@"
}

lumvaro_apt_debian_file() {
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    echo /etc/apt/sources.list.d/debian.sources
  else
    echo /etc/apt/sources.list
  fi
}

lumvaro_apt_entries() {
  local file
  [ $# -gt 0 ] || set -- /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
    /etc/apt/sources.list.d/*.sources
  for file in "$@"; do
    [ -f "$file" ] || continue
    case "$file" in
    *.sources) awk -v OFS='\t' '
      BEGIN { RS = "" }
      {
        types = uris = suites = comps = signed = options = ""; enabled = 1
        n = split($0, lines, "\n")
        for (k = 1; k <= n; k++) {
          line = lines[k]
          if (line ~ /^#/ || line ~ /^[ \t]/) continue # comments, and the lines of an inline key
          key = tolower(line); sub(/:.*/, "", key)
          value = line; sub(/^[^:]*:[ \t]*/, "", value)
          if (key == "types") types = value
          else if (key == "uris") uris = value
          else if (key == "suites") suites = value
          else if (key == "components") comps = value
          else if (key == "signed-by") signed = value
          else if (key == "enabled") enabled = tolower(value) != "no"
          else if (key ~ /^(architectures|languages|targets|trusted|check-valid-until|by-hash|pdiffs|allow-insecure)$/) {
            if (key == "architectures") key = "arch"
            else if (key == "languages") key = "lang"
            else if (key == "targets") key = "target"
            gsub(/[ \t]+/, ",", value)
            options = options (options == "" ? "" : " ") key "=" value
          }
        }
        if (!enabled || (" " types " ") !~ / deb /) next
        if (signed !~ /^\//) signed = ""
        split(uris, u, " "); ns = split(suites, s, " ")
        for (k = 1; k <= ns; k++) print s[k], u[1], comps, signed, options
      }' "$file" ;;
    *) awk -v OFS='\t' '
      $1 == "deb" {
        signed = options = ""; i = 2
        if ($2 ~ /^\[/) {
          # [key=value ...], the brackets possibly apart from the options
          for (; i <= NF; i++) {
            option = $i; sub(/^\[/, "", option); last = option ~ /\]$/; sub(/\]$/, "", option)
            if (option ~ /^signed-by=/) { signed = option; sub(/^signed-by=/, "", signed) }
            else if (option != "") options = options (options == "" ? "" : " ") option
            if (last) { i++; break }
          }
        }
        comps = ""
        for (j = i + 2; j <= NF; j++) comps = comps (comps == "" ? "" : " ") $j
        print $(i + 1), $i, comps, signed, options
      }' "$file" ;;
    esac
  done
}

lumvaro_apt_lines() {
  awk -F'\t' -v type="$1" '{
    options = $4 == "" ? $5 : "signed-by=" $4 ($5 == "" ? "" : " " $5)
    print type " " (options == "" ? "" : "[" options "] ") $2 " " $1 " " $3
  }'
}

# The deb822 form: a stanza an entry.
lumvaro_apt_stanzas() {
  awk -F'\t' -v type="$1" '{
    print "Types: " type; print "URIs: " $2; print "Suites: " $1; print "Components: " $3
    if ($4 != "") print "Signed-By: " $4
    n = split($5, options, " ")
    for (k = 1; k <= n; k++) {
      key = options[k]; sub(/=.*/, "", key); value = options[k]; sub(/^[^=]*=/, "", value)
      if (key == "arch") key = "architectures"
      else if (key == "lang") key = "languages"
      else if (key == "target") key = "targets"
      gsub(/,/, " ", value)
      # Capitalized by its dash-separated words, as deb822 writes it: check-valid-until, Check-Valid-Until
      words = split(key, word, "-"); key = ""
      for (w = 1; w <= words; w++) key = key (w > 1 ? "-" : "") toupper(substr(word[w], 1, 1)) substr(word[w], 2)
      print key ": " value
    }
    print ""
  }'
}

lumvaro_apt_file() {
  if [ "$(lumvaro_apt_debian_file)" = /etc/apt/sources.list ]; then
    echo "/etc/apt/sources.list.d/$1.list"
  else
    echo "/etc/apt/sources.list.d/$1.sources"
  fi
}

lumvaro_apt_write() {
  local records file
  records=$(cat)
  [ -n "$records" ] || return 1
  file=$(lumvaro_apt_file "$2")
  if [[ "$file" == *.list ]]; then
    lumvaro_apt_lines "$1" <<<"$records"
  else
    lumvaro_apt_stanzas "$1" <<<"$records"
  fi | lumvaro_as_root tee "$file" >/dev/null
}

lumvaro_binfmt=/proc/sys/fs/binfmt_misc

lumvaro_binfmt_mount() {
  [ -f "$lumvaro_binfmt/register" ] ||
    lumvaro_as_root mount -t binfmt_misc binfmt_misc "$lumvaro_binfmt"
}

lumvaro_binfmt_enabled() {
  [ -f "$lumvaro_binfmt/$1" ] && head -n1 "$lumvaro_binfmt/$1" | grep -qx enabled
}

lumvaro_binfmt_register() {
  local magic mask
  magic=$(sed 's/../\\x&/g' <<<"$3")
  mask=$(sed 's/../\\x&/g' <<<"$4")
  printf ':%s:M:%s:%s:%s:%s:%s' "$1" "$2" "$magic" "$mask" "$5" "$6" >"$lumvaro_binfmt/register"
}

lumvaro_wineserver_start() {
  /usr/lib/wine/wineserver "-p${1:-}"
}

lumvaro_wineserver_wait() {
  /usr/lib/wine/wineserver -w
}

lumvaro_wineserver_stop() {
  /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
}
