# Run by cpack on the files it is about to package: strips the programs as
# Debian's packaging tools do, dropping the .comment and .note sections too.
file(GLOB programs ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/bin/*)
foreach(program ${programs})
  execute_process(COMMAND ${CPACK_KOLVEX_STRIP} --remove-section=.comment --remove-section=.note
    ${program} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
