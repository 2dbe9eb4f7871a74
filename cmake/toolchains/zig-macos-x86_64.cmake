# macOS 11 and later on Intel Macs, with the pinned Zig.
set(SHOPEN_ZIG_TARGET x86_64-macos)
set(SHOPEN_MACHO_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/zig-macos.cmake)
