# Linux against Debian 11's C library (glibc 2.31), with this machine's
# clang and lld: the library the Python wheels carry, which shares the
# interpreter's C library and so must ask for nothing newer than the
# oldest one they run on. Set SHOPEN_LINUX_TRIPLE, SHOPEN_DEB_ARCH and
# CMAKE_SYSTEM_PROCESSOR before including this file; tools/old_sysroot.py
# makes the sysroot once (Debian 11's packages, unpacked, none run).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER clang-19)
set(CMAKE_CXX_COMPILER clang++-19)
set(CMAKE_C_COMPILER_TARGET ${SHOPEN_LINUX_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${SHOPEN_LINUX_TRIPLE})
find_program(SHOPEN_SYSROOT_PYTHON python3 REQUIRED)
execute_process(
  COMMAND ${SHOPEN_SYSROOT_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/../../tools/old_sysroot.py
          ${SHOPEN_DEB_ARCH}
  OUTPUT_VARIABLE CMAKE_SYSROOT OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
# As Debian's gcc links: a library named but not used (the C++ runtime,
# which CMake names for the C++ objects) is not needed at run time.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -Wl,--as-needed")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-fuse-ld=lld -Wl,--as-needed")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-fuse-ld=lld -Wl,--as-needed")
# glibc 2.31 keeps pthread_sigmask and the thread calls in libpthread,
# which 2.34 merged into libc.
set(CMAKE_C_STANDARD_LIBRARIES_INIT -lpthread)
set(CMAKE_CXX_STANDARD_LIBRARIES_INIT -lpthread)
set(CMAKE_LINKER ld.lld-19)
set(CMAKE_OBJCOPY llvm-objcopy-19)
set(CMAKE_AR llvm-ar-19)
set(CMAKE_RANLIB llvm-ranlib-19)
set(CMAKE_FIND_ROOT_PATH ${CMAKE_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
