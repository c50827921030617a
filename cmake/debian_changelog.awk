# CHANGELOG.md in Debian's changelog form, which is what a native package's
# changelog.gz must be: one entry per release, its sections as lines of
# their own and its items as the entry's items.
#
#   awk -v maintainer="NAME <ADDRESS>" -f debian_changelog.awk CHANGELOG.md

function weekday(y, m, d,    t) {
  # Sakamoto's method: 0 is Sunday.
  split("0 3 2 5 0 3 5 1 4 6 2 4", t, " ")
  if (m < 3) y--
  return (y + int(y / 4) - int(y / 100) + int(y / 400) + t[m] + d) % 7
}


# Releases of one day: Debian wants each entry later than the one below
# it, so the oldest of the day is at noon and each later one a minute on.
BEGIN {
  split("Sun Mon Tue Wed Thu Fri Sat", weekdays, " ")
  split("Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec", months, " ")
  while ((getline line < ARGV[1]) > 0)
    if (line ~ /^## \[[^]]+\] - [0-9]+-[0-9]+-[0-9]+$/) {
      split(line, field, " ")
      releases_on[field[4]]++
    }
  close(ARGV[1])
}

/^## \[[^]]+\] - [0-9]+-[0-9]+-[0-9]+$/ {
  if (entry_end != "") print "\n" entry_end "\n"
  version = $2
  gsub(/[][]/, "", version)
  split($4, date, "-")
  y = date[1] + 0; m = date[2] + 0; d = date[3] + 0
  minute = releases_on[$4] - (++seen_on[$4])
  print "korval (" version ") unstable; urgency=medium"
  entry_end = sprintf(" -- %s  %s, %02d %s %d 12:%02d:00 +0000", maintainer,
                      weekdays[weekday(y, m, d) + 1], d, months[m], y, minute)
  next
}
entry_end == "" { next }  # the introduction, before the first release
/^### / { sub(/^### /, ""); print "\n  " $0 ":"; next }
/^- / { sub(/^- /, ""); print "  * " $0; next }
/^  +[^ ]/ { sub(/^ +/, ""); print "    " $0; next }
END { if (entry_end != "") print "\n" entry_end }
