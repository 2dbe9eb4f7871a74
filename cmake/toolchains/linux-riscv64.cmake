# 64-bit RISC-V Linux (RISC-V boards and servers that run Debian).
set(SHOPEN_LINUX_TRIPLE riscv64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
