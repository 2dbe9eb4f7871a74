# 64-bit Arm Linux (arm64 servers and laptops, 64-bit Raspberry Pi OS).
set(SHOPEN_LINUX_TRIPLE aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
