# 32-bit Arm Linux with hardware floating point against Debian 11's C
# library, for the Python wheel: Debian's armhf baseline (ARMv7, VFPv3-D16,
# Thumb-2), as its gcc builds by default.
set(SHOPEN_LINUX_TRIPLE arm-linux-gnueabihf)
set(SHOPEN_DEB_ARCH armhf)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(CMAKE_C_FLAGS_INIT "-march=armv7-a -mfpu=vfpv3-d16 -mfloat-abi=hard -mthumb")
set(CMAKE_CXX_FLAGS_INIT "-march=armv7-a -mfpu=vfpv3-d16 -mfloat-abi=hard -mthumb")
include(${CMAKE_CURRENT_LIST_DIR}/old-glibc.cmake)
