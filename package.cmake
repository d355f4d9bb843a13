# What is installed beside the programs (manual pages, documents, examples),
# and the Debian package of it all: cpack -G DEB in the build folder.
#
# Debian wants the manual pages and the changelog compressed with gzip, a
# copyright file beside the documents and the programs stripped.

set(PACKAGE_DIR ${CMAKE_CURRENT_BINARY_DIR}/package)
file(MAKE_DIRECTORY ${PACKAGE_DIR})

# gzip -n leaves out the name and time, so that the same sources give the
# same package.
set(compressed_files "")
foreach(source man/repl-q.1 man/repl-p.1 man/repl-lang.7 packaging/changelog)
  get_filename_component(name ${source} NAME)
  set(output ${PACKAGE_DIR}/${name}.gz)
  add_custom_command(OUTPUT ${output}
                     COMMAND gzip -9n -c ${CMAKE_CURRENT_SOURCE_DIR}/${source} > ${output}
                     DEPENDS ${source} VERBATIM)
  list(APPEND compressed_files ${output})
endforeach()
add_custom_target(compressed_files ALL DEPENDS ${compressed_files})

install(FILES ${PACKAGE_DIR}/repl-q.1.gz ${PACKAGE_DIR}/repl-p.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PACKAGE_DIR}/repl-lang.7.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man7)
install(FILES README.md packaging/copyright ${PACKAGE_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR} FILES_MATCHING PATTERN "*.md")
install(DIRECTORY examples DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME repl)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "repl developers <repl@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "interactive interpreters of a small Lisp, in two dialects")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "repl-q and repl-p read Lisp forms one at a time, echo each form, evaluate\n\
it in one global environment and print the result. Values are 32-bit\n\
numbers, strings, symbols and lists; functions are lambda forms defined with\n\
dynamic or static scope. The two programs differ only in their dialect:\n\
the names of the type predicates and of assignment, the prompt, and a\n\
closing line that repl-p writes after each form.")
set(CPACK_DEBIAN_PACKAGE_SECTION interpreters)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libedit is loaded only to edit a terminal; without it a terminal is read
# line by line.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS libedit2)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
include(CPack)
