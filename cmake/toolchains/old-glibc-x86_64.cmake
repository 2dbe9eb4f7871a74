# x86_64 Linux against Debian 11's C library, for the Python wheel.
set(SHOPEN_LINUX_TRIPLE x86_64-linux-gnu)
set(SHOPEN_DEB_ARCH amd64)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/old-glibc.cmake)
