# libshopen: include/shopen.h's functions, as libshopen.a and as a shared
# library that exports those alone (libshopen.so.1, libshopen.1.dylib),
# with the header, a pkg-config file and a CMake package (shopen::shopen)
# installed beside them; and its helper program, shopen-request, which
# makes each request over the tool's shell layer in a process of its own
# and lies beside the library.

add_library(shopen_library_units OBJECT src/library.cpp src/shell_status.cpp
  src/posix/request_helper.cpp ${SHOPEN_LAUNCH_SOURCES} src/posix/status.cpp
  src/posix/executable_at.cpp)
target_include_directories(shopen_library_units PUBLIC src include)
set_target_properties(shopen_library_units PROPERTIES POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

# Where each library finds its helper: the shared one beside its own
# file; the static one beside the program's bin/, then where it is
# installed (this build's libdir, and Debian's multiarch folder).
set(SHOPEN_HELPER_INSTALLED "\"${CMAKE_INSTALL_FULL_LIBDIR}/shopen-request\"")
if(CMAKE_LIBRARY_ARCHITECTURE)
  string(APPEND SHOPEN_HELPER_INSTALLED
    ",\"/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/shopen-request\"")
endif()
foreach(kind shared static)
  add_library(shopen_helper_place_${kind} OBJECT src/posix/helper_place.cpp)
  target_include_directories(shopen_helper_place_${kind} PUBLIC src)
  set_target_properties(shopen_helper_place_${kind} PROPERTIES POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endforeach()
target_compile_definitions(shopen_helper_place_shared PRIVATE SHOPEN_HELPER_BESIDE_LIBRARY)
target_compile_definitions(shopen_helper_place_static PRIVATE
  "SHOPEN_HELPER_INSTALLED=${SHOPEN_HELPER_INSTALLED}")

set(SHOPEN_LIBRARY_OBJECTS $<TARGET_OBJECTS:shopen_library_units>)

add_executable(shopen-request src/posix/request_main.cpp src/shell_status.cpp)
target_link_libraries(shopen-request PRIVATE shopen_shell_layer)
find_package(Threads REQUIRED)
target_link_libraries(shopen-request PRIVATE Threads::Threads)
if(SHOPEN_STATIC)
  # Like the tool: it starts on any Linux of its architecture.
  if(SHOPEN_HAVE_STATIC_PIE)
    target_link_options(shopen-request PRIVATE -static-pie)
  else()
    target_link_options(shopen-request PRIVATE -static)
  endif()
  target_link_options(shopen-request PRIVATE -Wl,-z,relro -Wl,-z,now -s)
endif()

add_library(libshopen SHARED ${SHOPEN_LIBRARY_OBJECTS}
  $<TARGET_OBJECTS:shopen_helper_place_shared>)
add_library(libshopen_static STATIC ${SHOPEN_LIBRARY_OBJECTS}
  $<TARGET_OBJECTS:shopen_helper_place_static>)
# dladdr, in a C library of its own before glibc 2.34.
target_link_libraries(libshopen PRIVATE ${CMAKE_DL_LIBS})
# The helper goes wherever the library goes.
add_dependencies(libshopen shopen-request)
add_dependencies(libshopen_static shopen-request)
foreach(library libshopen libshopen_static)
  target_include_directories(${library} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  # Linked as C: nothing of the C++ runtime is used, and none is needed.
  set_target_properties(${library} PROPERTIES OUTPUT_NAME shopen LINKER_LANGUAGE C)
endforeach()
set_target_properties(libshopen PROPERTIES EXPORT_NAME shopen
  VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
  # Homebrew's kind of install name: the library's own installed path.
  INSTALL_NAME_DIR ${CMAKE_INSTALL_FULL_LIBDIR})
if(APPLE AND CMAKE_CROSSCOMPILING)
  # Nothing of a cross build runs where it is built, and the build may
  # have no install_name_tool: the name is written when it is linked.
  set_target_properties(libshopen PROPERTIES BUILD_WITH_INSTALL_NAME_DIR ON)
endif()
set_target_properties(libshopen_static PROPERTIES EXPORT_NAME shopen_static)

# The export list: the header's functions, nothing of the shell layer's.
if(APPLE)
  set(exports ${PROJECT_SOURCE_DIR}/src/libshopen.exports)
  set_property(TARGET libshopen APPEND PROPERTY LINK_DEPENDS ${exports})
  if(SHOPEN_MACHO_LINKER)
    # The macOS cross builds: ld64.lld itself, as the compiler would run
    # Apple's linker (cmake/toolchains/zig-macos.cmake says why).
    set(CMAKE_C_CREATE_SHARED_LIBRARY
      "${SHOPEN_MACHO_LINKER} -dylib -arch ${SHOPEN_MACHO_ARCH} -platform_version macos ${SHOPEN_MACOS_MINIMUM} ${SHOPEN_MACOS_MINIMUM} -headerpad_max_install_names <LINK_FLAGS> -o <TARGET> -install_name <TARGET_INSTALLNAME_DIR><TARGET_SONAME> <OBJECTS> <LINK_LIBRARIES> ${SHOPEN_MACOS_LIBSYSTEM}")
    target_link_options(libshopen PRIVATE -exported_symbols_list ${exports})
  else()
    # Apple's linker, through the compiler.
    target_link_options(libshopen PRIVATE -Wl,-exported_symbols_list,${exports})
  endif()
else()
  target_link_options(libshopen PRIVATE
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/src/libshopen.map
    -Wl,--no-undefined -Wl,-z,relro -Wl,-z,now)
  set_property(TARGET libshopen APPEND PROPERTY LINK_DEPENDS
    ${PROJECT_SOURCE_DIR}/src/libshopen.map)
  if(SHOPEN_STATIC)
    # The release's shared library, stripped as its tool is.
    target_link_options(libshopen PRIVATE -s)
  endif()
  # The archive's hidden names made local too (see localize_archive.cmake).
  add_custom_command(TARGET libshopen_static POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DARCHIVE=$<TARGET_FILE:libshopen_static>
            -DLINKER=${CMAKE_LINKER} -DOBJCOPY=${CMAKE_OBJCOPY} -DAR=${CMAKE_AR}
            -P ${PROJECT_SOURCE_DIR}/cmake/localize_archive.cmake
    VERBATIM)
endif()

include(CMakePackageConfigHelpers)
# shopen_install_library(LIBDIR PREFIX_TO_LIBDIR COMPONENT [EXCLUDE_FROM_ALL]):
# the library, its header, manual page, pkg-config file and CMake package,
# with the libraries in LIBDIR; each layout's own package files in
# BUILD/LAYOUT, since they name the libraries by their place.
function(shopen_install_library libdir layout component)
  set(exclude ${ARGN})
  set(files ${CMAKE_CURRENT_BINARY_DIR}/${layout})
  install(TARGETS shopen-request RUNTIME DESTINATION ${libdir} COMPONENT ${component} ${exclude})
  install(TARGETS libshopen libshopen_static EXPORT shopenTargets-${layout}
    LIBRARY DESTINATION ${libdir} COMPONENT ${component} ${exclude}
    ARCHIVE DESTINATION ${libdir} COMPONENT ${component} ${exclude}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component} ${exclude}
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(FILES include/shopen.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
    COMPONENT ${component} ${exclude})
  install(FILES src/shopen.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3
    COMPONENT ${component} ${exclude})

  set(package_dir ${libdir}/cmake/shopen)
  install(EXPORT shopenTargets-${layout} NAMESPACE shopen:: FILE shopenTargets.cmake
    DESTINATION ${package_dir} COMPONENT ${component} ${exclude})
  configure_package_config_file(cmake/shopenConfig.cmake.in ${files}/shopenConfig.cmake
    INSTALL_DESTINATION ${package_dir})
  write_basic_package_version_file(${files}/shopenConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
  install(FILES ${files}/shopenConfig.cmake ${files}/shopenConfigVersion.cmake
    DESTINATION ${package_dir} COMPONENT ${component} ${exclude})

  # pkg-config finds the prefix from the file's own place, so that a prefix
  # given at install time (cmake --install --prefix) is the one it names;
  # Debian's packages install under /usr alone, and say so plainly.
  if(layout STREQUAL "debian")
    set(SHOPEN_PC_PREFIX /usr)
  else()
    file(RELATIVE_PATH to_prefix ${CMAKE_INSTALL_PREFIX}/${libdir}/pkgconfig
         ${CMAKE_INSTALL_PREFIX})
    string(REGEX REPLACE "/$" "" to_prefix "${to_prefix}")
    set(SHOPEN_PC_PREFIX "\${pcfiledir}/${to_prefix}")
  endif()
  set(SHOPEN_PC_LIBDIR ${libdir})
  configure_file(cmake/shopen.pc.in ${files}/shopen.pc @ONLY)
  install(FILES ${files}/shopen.pc DESTINATION ${libdir}/pkgconfig
    COMPONENT ${component} ${exclude})
endfunction()

shopen_install_library(${CMAKE_INSTALL_LIBDIR} default Unspecified)
# The Debian packages' layout (tools/debian_package.py): the libraries in
# the multiarch folder of the static builds' triplet, installed only when
# asked for: cmake --install BUILD --component debian --prefix STAGING/usr.
if(SHOPEN_STATIC AND CMAKE_LIBRARY_ARCHITECTURE)
  shopen_install_library(lib/${CMAKE_LIBRARY_ARCHITECTURE} debian debian EXCLUDE_FROM_ALL)
endif()
