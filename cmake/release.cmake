# The release's documents and the Debian package. The version is the
# project's; the release date is that of the changelog's top entry, which
# must name the same version.

file(STRINGS ${CMAKE_SOURCE_DIR}/CHANGELOG.md KORVAL_CHANGELOG_TOP REGEX "^## \\[[0-9]" LIMIT_COUNT 1)
if(NOT KORVAL_CHANGELOG_TOP MATCHES "^## \\[([^]]+)\\] - ([0-9]+-[0-9]+-[0-9]+)$")
  message(FATAL_ERROR "CHANGELOG.md: the top entry is not \"## [VERSION] - YYYY-MM-DD\": ${KORVAL_CHANGELOG_TOP}")
endif()
set(KORVAL_RELEASE_DATE ${CMAKE_MATCH_2})
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(WARNING "CHANGELOG.md's top entry is ${CMAKE_MATCH_1}, the project is ${PROJECT_VERSION}")
endif()

set(KORVAL_DOC_DIR ${CMAKE_BINARY_DIR}/doc)
set(KORVAL_PACKAGE_MAINTAINER "The KORVAL developers <korval@example.org>" CACHE STRING
  "The Debian package's Maintainer field and the signature of its changelog")
configure_file(${CMAKE_SOURCE_DIR}/doc/korval.1 ${KORVAL_DOC_DIR}/korval.1 @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/doc/korval.metainfo.xml ${KORVAL_DOC_DIR}/korval.metainfo.xml @ONLY)

# Debian's copyright file in its machine-readable form, with our licence.
file(READ ${CMAKE_SOURCE_DIR}/LICENSE KORVAL_LICENSE_TEXT)
string(REGEX REPLACE "^MIT License\n\n" "" KORVAL_LICENSE_TEXT "${KORVAL_LICENSE_TEXT}")
string(REGEX REPLACE "\n+$" "" KORVAL_LICENSE_TEXT "${KORVAL_LICENSE_TEXT}")
string(REGEX REPLACE "\n\n" "\n.\n" KORVAL_LICENSE_TEXT "${KORVAL_LICENSE_TEXT}")
string(REGEX REPLACE "\n" "\n " KORVAL_LICENSE_TEXT "${KORVAL_LICENSE_TEXT}")
file(WRITE ${KORVAL_DOC_DIR}/copyright.new
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: KORVAL

Files: *
Copyright: 2026 The KORVAL developers
License: Expat
 ${KORVAL_LICENSE_TEXT}
")
configure_file(${KORVAL_DOC_DIR}/copyright.new ${KORVAL_DOC_DIR}/copyright COPYONLY)

# The man page and the changelog compressed as Debian keeps them; -n leaves
# out the time and name, so the same sources give the same files. The
# changelog is in Debian's form (cmake/debian_changelog.awk), which is what
# a native package's changelog.gz must be.
set(KORVAL_COMPRESSED ${KORVAL_DOC_DIR}/korval.1.gz ${KORVAL_DOC_DIR}/changelog.gz)
add_custom_command(OUTPUT ${KORVAL_DOC_DIR}/korval.1.gz
  COMMAND gzip -9nc ${KORVAL_DOC_DIR}/korval.1 > ${KORVAL_DOC_DIR}/korval.1.gz
  DEPENDS ${KORVAL_DOC_DIR}/korval.1)
add_custom_command(OUTPUT ${KORVAL_DOC_DIR}/changelog.gz
  COMMAND awk -v "maintainer=${KORVAL_PACKAGE_MAINTAINER}" -f ${CMAKE_SOURCE_DIR}/cmake/debian_changelog.awk
          ${CMAKE_SOURCE_DIR}/CHANGELOG.md | gzip -9nc > ${KORVAL_DOC_DIR}/changelog.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/CHANGELOG.md ${CMAKE_SOURCE_DIR}/cmake/debian_changelog.awk
  VERBATIM)
add_custom_target(korval_docs ALL DEPENDS ${KORVAL_COMPRESSED})

install(FILES ${KORVAL_DOC_DIR}/korval.1.gz DESTINATION share/man/man1)
install(FILES ${KORVAL_DOC_DIR}/korval.metainfo.xml DESTINATION share/metainfo)
install(FILES ${KORVAL_DOC_DIR}/copyright ${KORVAL_DOC_DIR}/changelog.gz DESTINATION share/doc/korval)

# ./setup.sh package: korval_VERSION_ARCH.deb, installing into /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korval)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "real-time audio visualiser on a model of a 1990s PC")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KORVAL_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# CPack puts the summary first, as the synopsis.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "KORVAL records sound block by block and draws every block live: an
oscilloscope, a bar spectrum analyser, a 3D spectrum, a 3D spectrograph and
a main view with both, over a GIF picture, with colour cycling. It is a DOS
program for a PC with a Sound Blaster card and a VGA, run on a model of that
PC, in a window in real time or headless on a virtual clock whose runs are
exact and repeatable. It shows what the machine plays, a recording device,
an audio file or a stream of raw samples, and renders runs to video files.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
