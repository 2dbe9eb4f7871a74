# 32-bit Arm Linux with hardware floating point (Raspberry Pi OS, armhf).
set(SHOPEN_LINUX_TRIPLE arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
