# 32-bit Arm Windows (ARMNT), the tool's original target.
set(SHOPEN_TRIPLE armv7-w64-windows-gnu)
set(SHOPEN_DLLTOOL_MACHINE arm)
set(CMAKE_SYSTEM_PROCESSOR ARM)
include(${CMAKE_CURRENT_LIST_DIR}/clang-windows.cmake)
