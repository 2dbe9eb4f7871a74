# macOS 11 and later on Apple silicon, with the pinned Zig.
set(SHOPEN_ZIG_TARGET aarch64-macos)
set(SHOPEN_MACHO_ARCH arm64)
include(${CMAKE_CURRENT_LIST_DIR}/zig-macos.cmake)
