# Makes libshopen.a one relocatable object whose hidden symbols are local,
# so that a program linking it statically sees the two functions of
# shopen.h alone and none of the shell layer's names can clash with its own.
#
#   cmake -DARCHIVE=... -DLINKER=ld -DOBJCOPY=objcopy -DAR=ar -P localize_archive.cmake
cmake_minimum_required(VERSION 3.25)
get_filename_component(work "${ARCHIVE}.parts" ABSOLUTE)
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")
execute_process(COMMAND "${AR}" x "${ARCHIVE}" WORKING_DIRECTORY "${work}"
                COMMAND_ERROR_IS_FATAL ANY)
file(GLOB members RELATIVE "${work}" "${work}/*.o")
list(SORT members)
execute_process(COMMAND "${LINKER}" -r -o shopen.o ${members} WORKING_DIRECTORY "${work}"
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${OBJCOPY}" --localize-hidden shopen.o WORKING_DIRECTORY "${work}"
                COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE "${ARCHIVE}")
execute_process(COMMAND "${AR}" rcsD "${ARCHIVE}" shopen.o WORKING_DIRECTORY "${work}"
                COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE_RECURSE "${work}")
