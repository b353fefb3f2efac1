# What make install puts under PREFIX, and so what the Debian package holds
# (make deb): the tools, their manual pages (compressed), HAKOBU.COM and
# WAIT.COM (cmake/dos.cmake), the samples beside them, and README, the
# design notes, the copyright and the changelog under share/doc/hakobu.
include(GNUInstallDirs)
install(TARGETS ${TOOLS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(HAKOBU_MAINTAINER "HAKOBU developers <hakobu@example.org>" CACHE STRING
  "who the Debian package and its changelog name as its maintainer")
# The changelog entry's date: the version's release day.
set(HAKOBU_RELEASE_DATE "Mon, 04 Jan 2027 00:00:00 +0000")

# The manual pages and the changelog carry the version; each is written to
# build/docs/ with it and compressed there as Debian wants (-n: no name or
# time inside, so the same sources give the same bytes).
find_program(GZIP gzip REQUIRED)
set(DOCS_DIR ${CMAKE_BINARY_DIR}/docs)
set(COMPRESSED_DOCS)
function(compressed_doc source name)
  configure_file(${source} ${DOCS_DIR}/${name} @ONLY)
  add_custom_command(OUTPUT ${DOCS_DIR}/${name}.gz
    COMMAND ${GZIP} -9nkf ${DOCS_DIR}/${name}
    DEPENDS ${DOCS_DIR}/${name} VERBATIM)
  set(COMPRESSED_DOCS ${COMPRESSED_DOCS} ${DOCS_DIR}/${name}.gz PARENT_SCOPE)
endfunction()
foreach(tool ${TOOLS})
  compressed_doc(${CMAKE_SOURCE_DIR}/man/${tool}.1 ${tool}.1)
  install(FILES ${DOCS_DIR}/${tool}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
compressed_doc(${CMAKE_SOURCE_DIR}/cmake/debian/changelog.in changelog)
add_custom_target(docs ALL DEPENDS ${COMPRESSED_DOCS})

install(FILES ${DOCS_DIR}/changelog.gz ${CMAKE_SOURCE_DIR}/cmake/debian/copyright ${CMAKE_SOURCE_DIR}/README.md
  ${CMAKE_SOURCE_DIR}/doc/design.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
file(GLOB SAMPLES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/samples/*.QDK ${CMAKE_SOURCE_DIR}/samples/*.TXT
  ${CMAKE_SOURCE_DIR}/samples/*.ADD)
install(FILES ${SAMPLES} DESTINATION ${CMAKE_INSTALL_DATADIR}/hakobu/samples)
