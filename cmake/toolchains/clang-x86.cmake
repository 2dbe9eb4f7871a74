# 32-bit x86 Windows.
set(SHOPEN_TRIPLE i686-w64-windows-gnu)
set(SHOPEN_DLLTOOL_MACHINE i386)
set(CMAKE_SYSTEM_PROCESSOR X86)
include(${CMAKE_CURRENT_LIST_DIR}/clang-windows.cmake)
