# shellcheck shell=bash
# Sourced by the scripts that run the program with Calc.

# Prints the UNO pipes (sockets in /tmp or /var/tmp named OSL_PIPE_…) that the
# processes "$@" hold open, one path a line: the kernel's table of Unix
# sockets, matched by the inodes in each process's open files.
held_pipe_sockets() {
  local pid fd target inodes=""
  for pid in "$@"; do
    for fd in /proc/"$pid"/fd/*; do
      target="$(readlink "$fd" 2>/dev/null)" || continue
      [[ "$target" == socket:\[*\] ]] && inodes+=" ${target//[^0-9]/}"
    done
  done
  awk -v inodes="$inodes" '
    BEGIN { n = split(inodes, list, " "); for (i = 1; i <= n; i++) held[list[i]] = 1 }
    NR > 1 && ($7 in held) && $8 ~ /^\/(var\/)?tmp\/OSL_PIPE_/ { print $8 }' /proc/net/unix |
    sort -u
}

# Prints those of the sockets named in $1, one a line, that are still there.
sockets_left() {
  local path
  while read -r path; do
    [[ -n "$path" && -e "$path" ]] && echo "$path"
  done <<<"$1"
  return 0
}
