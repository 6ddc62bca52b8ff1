# Run by CPack on the package's staged files, after its own strip: the
# program loses the compiler's .comment and .note sections too, as Debian's
# packages are stripped.
find_program(OBJCOPY NAMES objcopy REQUIRED)
file(GLOB_RECURSE programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/torvex")
foreach(program ${programs})
  execute_process(COMMAND ${OBJCOPY} --remove-section=.comment --remove-section=.note "${program}"
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
if(NOT programs)
  message(FATAL_ERROR "package-strip: no program under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
