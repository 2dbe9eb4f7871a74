# 64-bit Arm Linux against Debian 11's C library, for the Python wheel.
set(SHOPEN_LINUX_TRIPLE aarch64-linux-gnu)
set(SHOPEN_DEB_ARCH arm64)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/old-glibc.cmake)
