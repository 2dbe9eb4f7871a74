# 64-bit x64 Windows.
set(SHOPEN_TRIPLE x86_64-w64-windows-gnu)
set(SHOPEN_DLLTOOL_MACHINE i386:x86-64)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
include(${CMAKE_CURRENT_LIST_DIR}/clang-windows.cmake)
