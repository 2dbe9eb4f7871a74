# The Windows executable: the core over the real SHELL32, as a console
# program on the C runtime's own start-up.
configure_file(${PROJECT_SOURCE_DIR}/res/version.h.in ${PROJECT_BINARY_DIR}/res/version.h @ONLY)

add_executable(shopen src/main.cpp res/shopen.rc)
target_link_libraries(shopen PRIVATE shopen_core shell32)
target_include_directories(shopen PRIVATE ${PROJECT_BINARY_DIR}/res)

if(MINGW)
  target_sources(shopen PRIVATE src/win/no_wildcards.c)
  # Nothing beside the exe: no libgcc, libstdc++ or winpthread DLLs.
  target_link_options(shopen PRIVATE -static -s)
endif()

install(TARGETS shopen RUNTIME DESTINATION .)
install(FILES README.md DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME "shopen-${PROJECT_VERSION}-${SHOPEN_TARGET_NAME}")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
include(CPack)
