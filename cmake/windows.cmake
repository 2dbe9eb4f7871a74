# The Windows executable: the core over the real SHELL32, as a console
# program on the C runtime's own start-up.
configure_file(${PROJECT_SOURCE_DIR}/res/version.h.in ${PROJECT_BINARY_DIR}/res/version.h @ONLY)

add_executable(shopen src/win/start_launcher.cpp res/shopen.rc)
# The resource script takes the manifest in whole.
set_source_files_properties(res/shopen.rc PROPERTIES
  OBJECT_DEPENDS ${PROJECT_SOURCE_DIR}/res/shopen.manifest)
target_include_directories(shopen PRIVATE ${PROJECT_BINARY_DIR}/res ${PROJECT_SOURCE_DIR}/res)

if(SHOPEN_OWN_START)
  # shopen_import_library(NAME DEF): an import library made from DEF, for
  # the platform DLLs the toolchain has none for.
  function(shopen_import_library name def)
    set(library ${CMAKE_CURRENT_BINARY_DIR}/imports/lib${name}.a)
    add_custom_command(OUTPUT ${library}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/imports
      COMMAND ${SHOPEN_DLLTOOL} -m ${SHOPEN_DLLTOOL_MACHINE} -d ${def} -l ${library}
      DEPENDS ${def} VERBATIM)
    add_custom_target(${name}-import-library DEPENDS ${library})
    add_library(${name} INTERFACE)
    add_dependencies(${name} ${name}-import-library)
    target_link_libraries(${name} INTERFACE ${library})
  endfunction()

  shopen_import_library(shopen-ucrtbase ${PROJECT_SOURCE_DIR}/src/win/imports/ucrtbase.def)
  shopen_import_library(shopen-shell32 ${PROJECT_SOURCE_DIR}/src/win/imports/shell32.def)
  shopen_import_library(shopen-kernel32 ${PROJECT_SOURCE_DIR}/src/win/imports/kernel32.def)
  target_sources(shopen PRIVATE src/win/ucrt_start.cpp)
  target_link_libraries(shopen PRIVATE shopen_core shopen-shell32 shopen-kernel32 shopen-ucrtbase)
  target_link_options(shopen PRIVATE -Wl,--entry=mainCRTStartup -Wl,--subsystem=console -s)
else()
  target_sources(shopen PRIVATE src/win/main.cpp)
  target_link_libraries(shopen PRIVATE shopen_core shell32)
  if(MINGW)
    target_sources(shopen PRIVATE src/win/no_wildcards.c)
    # Nothing beside the exe: no libgcc, libstdc++ or winpthread DLLs.
    target_link_options(shopen PRIVATE -static -s)
  endif()
endif()

# The PE time stamp is the only thing that would differ between two builds:
# SOURCE_DATE_EPOCH when it is set at configure time, else 0.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(SHOPEN_TIMESTAMP $ENV{SOURCE_DATE_EPOCH})
else()
  set(SHOPEN_TIMESTAMP 0)
endif()
if(SHOPEN_TIMESTAMP EQUAL 0)
  target_link_options(shopen PRIVATE -Wl,--no-insert-timestamp)
elseif(SHOPEN_OWN_START)
  target_link_options(shopen PRIVATE -Wl,-Xlink=-timestamp:${SHOPEN_TIMESTAMP})
else()
  # GNU ld takes the time stamp from SOURCE_DATE_EPOCH when it links.
  target_link_options(shopen PRIVATE -Wl,--insert-timestamp)
  set_property(TARGET shopen PROPERTY RULE_LAUNCH_LINK
               "${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${SHOPEN_TIMESTAMP}")
endif()

install(TARGETS shopen RUNTIME DESTINATION .)
install(FILES README.md LICENSE DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME "shopen-${PROJECT_VERSION}-${SHOPEN_TARGET_NAME}")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
include(CPack)
