# The Debian packages (`make deb`, or `cpack` in the build folder): `tallybrook`, the client,
# and `tallybrook-devserver`, the local stand-in server for development. Their library
# dependencies come from dpkg-shlibdeps; what the client loads at run time is named here.
set(TB_PACKAGE_MAINTAINER "Tallybrook <support@tallybrook.io>"
    CACHE STRING "Maintainer field of the Debian packages")

# The packages are native (versioned as the project): Debian wants their changelog as
# doc/PACKAGE/changelog.gz. One entry, for this version, dated like the manual pages.
string(TIMESTAMP tb_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(tb_changelog ${CMAKE_BINARY_DIR}/generated/install/changelog)
file(WRITE ${tb_changelog}.in
     "tallybrook (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
     "  * Release ${PROJECT_VERSION}.\n\n"
     " -- ${TB_PACKAGE_MAINTAINER}  ${tb_changelog_date}\n")
configure_file(${tb_changelog}.in ${tb_changelog} COPYONLY)
add_custom_command(
  OUTPUT ${tb_changelog}.gz
  COMMAND sh -c "gzip -9nc '${tb_changelog}' >'${tb_changelog}.gz'"
  DEPENDS ${tb_changelog}
  VERBATIM)
add_custom_target(tallybrook-changelog DEPENDS ${tb_changelog}.gz)
add_dependencies(tallybrook-dist tallybrook-changelog)
install(FILES ${tb_changelog}.gz DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/tallybrook
        COMPONENT tallybrook)
install(FILES ${tb_changelog}.gz DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/tallybrook-devserver
        COMPONENT devserver)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tallybrook)
set(CPACK_PACKAGE_VENDOR Tallybrook)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${TB_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL tallybrook devserver)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

set(CPACK_DEBIAN_TALLYBROOK_PACKAGE_NAME tallybrook)
set(CPACK_DEBIAN_TALLYBROOK_PACKAGE_SECTION utils)
# libcurl is loaded with dlopen on the first request (either build of it); the system keyring
# through libsecret the same way, and without it tokens stay in the config file; libjq only
# by --jq.
set(CPACK_DEBIAN_TALLYBROOK_PACKAGE_DEPENDS "libcurl4 | libcurl3-gnutls")
set(CPACK_DEBIAN_TALLYBROOK_PACKAGE_RECOMMENDS "libsecret-1-0, libjq1")
set(CPACK_DEBIAN_TALLYBROOK_PACKAGE_SUGGESTS "wl-clipboard | xclip | xsel, xdg-utils")
set(CPACK_COMPONENT_TALLYBROOK_DESCRIPTION
"terminal client of the Tallybrook licence-management service
tallybrook signs in to Tallybrook, the hosted licence-management service for
software vendors, and manages products, policies, licences and API keys from
the terminal: one-shot commands that print styled text or the service's
records as JSON for scripts and CI, or a full-screen interactive app.

Several accounts can be saved side by side. Shell completion for bash, zsh
and fish and manual pages for every command are included.")

set(CPACK_DEBIAN_DEVSERVER_PACKAGE_NAME tallybrook-devserver)
set(CPACK_DEBIAN_DEVSERVER_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_DEVSERVER_PACKAGE_SUGGESTS tallybrook)
set(CPACK_COMPONENT_DEVSERVER_DESCRIPTION
"local stand-in for the Tallybrook API, for development and tests
tallybrook-devserver answers every endpoint the tallybrook client calls from
memory, on 127.0.0.1 only, optionally seeded with a demo organization and
generated licences. It is meant for trying the client, for end-to-end tests
and for benchmarks; it is not a production server.")

include(CPack)
