# SPDX-License-Identifier: MIT
# Run after each link of the helper: writes every build-tree marker listed
# in MARKER_LIST (lines of "MARKER|HELPER", HELPER relative to the marker's
# folder) back to the build tree's own helper.
file(STRINGS "${MARKER_LIST}" entries)
foreach(entry IN LISTS entries)
  string(FIND "${entry}" "|" bar)
  string(SUBSTRING "${entry}" 0 ${bar} marker)
  math(EXPR helper_at "${bar} + 1")
  string(SUBSTRING "${entry}" ${helper_at} -1 helper)
  file(WRITE "${marker}" "${helper}\n")
endforeach()
