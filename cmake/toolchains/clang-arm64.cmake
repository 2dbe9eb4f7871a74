# 64-bit Arm Windows (ARM64).
set(SHOPEN_TRIPLE aarch64-w64-windows-gnu)
set(SHOPEN_DLLTOOL_MACHINE arm64)
set(CMAKE_SYSTEM_PROCESSOR ARM64)
include(${CMAKE_CURRENT_LIST_DIR}/clang-windows.cmake)
