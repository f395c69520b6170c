# What `cmake --install` puts in place, made at build time from the programs themselves: the
# completion scripts from `tallybrook completion SHELL`, the manual pages from the help of every
# command (tallybrook-mangen walks the same command tree) and from `tallybrook-devserver --help`.
# Two components: the client (`tallybrook`) and the development server (`devserver`).
include(GNUInstallDirs)

# The pages' date: the day of configuring, or SOURCE_DATE_EPOCH for a reproducible build.
string(TIMESTAMP TB_MAN_DATE "%Y-%m-%d" UTC)

set(tb_gen ${CMAKE_BINARY_DIR}/generated/install)
# In a sanitizer build these generators run instrumented: leaks at their exit are not the build's
# concern (the tests check the program), so they do not fail it.
set(tb_run ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0)
set(tb_completions ${tb_gen}/tallybrook.bash ${tb_gen}/_tallybrook ${tb_gen}/tallybrook.fish)
add_custom_command(
  OUTPUT ${tb_completions}
  COMMAND ${tb_run} sh -c "'$<TARGET_FILE:tallybrook>' completion bash >'${tb_gen}/tallybrook.bash'"
  COMMAND ${tb_run} sh -c "'$<TARGET_FILE:tallybrook>' completion zsh >'${tb_gen}/_tallybrook'"
  COMMAND ${tb_run} sh -c "'$<TARGET_FILE:tallybrook>' completion fish >'${tb_gen}/tallybrook.fish'"
  DEPENDS tallybrook
  COMMENT "Writing the shell completion scripts"
  VERBATIM)

# One page per command; the folder is emptied first, so a removed command leaves no page.
set(tb_man ${tb_gen}/man1)
add_custom_command(
  OUTPUT ${tb_gen}/man1.stamp
  COMMAND ${tb_run} $<TARGET_FILE:tallybrook-mangen> commands ${TB_MAN_DATE} ${tb_man}
  COMMAND sh -c "gzip -9nf '${tb_man}'/*.1"
  COMMAND ${CMAKE_COMMAND} -E touch ${tb_gen}/man1.stamp
  DEPENDS tallybrook-mangen
  COMMENT "Writing the manual pages of the commands"
  VERBATIM)

set(tb_devserver_man ${tb_gen}/devserver/tallybrook-devserver.1)
add_custom_command(
  OUTPUT ${tb_devserver_man}.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${tb_gen}/devserver
  COMMAND ${tb_run} sh -c "'$<TARGET_FILE:tallybrook-devserver>' --help | '$<TARGET_FILE:tallybrook-mangen>' help ${TB_MAN_DATE} tallybrook-devserver '${tb_devserver_man}' tallybrook"
  COMMAND gzip -9nf ${tb_devserver_man}
  DEPENDS tallybrook-devserver tallybrook-mangen
  COMMENT "Writing the manual page of tallybrook-devserver"
  VERBATIM)

# Everything installed, built by `all` and by `make install` / `make deb` on their own.
add_custom_target(tallybrook-dist ALL
  DEPENDS ${tb_completions} ${tb_gen}/man1.stamp ${tb_devserver_man}.gz)
add_dependencies(tallybrook-dist tallybrook tallybrook-devserver)

install(TARGETS tallybrook RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tallybrook)
install(FILES ${tb_gen}/tallybrook.bash RENAME tallybrook
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT tallybrook)
# zsh reads packages' completions from vendor-completions under /usr (Debian's zsh) and from
# site-functions elsewhere (/usr/local/share/zsh/site-functions); both are on its default fpath.
install(CODE [[
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(TB_ZSH_FOLDER vendor-completions)
  else()
    set(TB_ZSH_FOLDER site-functions)
  endif()
]] COMPONENT tallybrook)
install(FILES ${tb_gen}/_tallybrook DESTINATION "${CMAKE_INSTALL_DATADIR}/zsh/\${TB_ZSH_FOLDER}"
        COMPONENT tallybrook)
install(FILES ${tb_gen}/tallybrook.fish
        DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d COMPONENT tallybrook)
install(DIRECTORY ${tb_man}/ DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tallybrook
        FILES_MATCHING PATTERN "*.1.gz")
# Debian keeps the licence as doc/PACKAGE/copyright; the same name serves every prefix.
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/tallybrook COMPONENT tallybrook)
install(FILES LICENSE RENAME copyright DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/tallybrook
        COMPONENT tallybrook)

install(TARGETS tallybrook-devserver RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT devserver)
install(FILES ${tb_devserver_man}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT devserver)
install(FILES LICENSE RENAME copyright
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/tallybrook-devserver COMPONENT devserver)
