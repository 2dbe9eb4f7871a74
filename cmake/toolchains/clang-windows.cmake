# Debian's clang and lld for the released Windows targets: 19, whose
# driver both compiles and links Control Flow Guard for MinGW targets.
# Debian has no C runtime start-up or import libraries for them, so the
# project brings its own: a console entry on the Universal C Runtime
# (src/win/ucrt_start.cpp) and import libraries made with llvm-dlltool
# from short .def files (src/win/imports/).
#
# Set SHOPEN_TRIPLE and SHOPEN_DLLTOOL_MACHINE before including this file.
set(CMAKE_SYSTEM_NAME Windows)
set(SHOPEN_OWN_START ON)

set(CMAKE_C_COMPILER clang-19)
set(CMAKE_CXX_COMPILER clang++-19)
set(CMAKE_C_COMPILER_TARGET ${SHOPEN_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${SHOPEN_TRIPLE})
set(CMAKE_RC_COMPILER llvm-windres-19)

find_program(SHOPEN_DLLTOOL NAMES llvm-dlltool-19 REQUIRED)

# Debian's mingw-w64 headers serve every Windows target; _UCRT selects
# their declarations for the Universal C Runtime.
set(SHOPEN_WINDOWS_HEADERS /usr/share/mingw-w64/include)
set(CMAKE_C_FLAGS_INIT "-D_UCRT -isystem ${SHOPEN_WINDOWS_HEADERS}")
set(CMAKE_CXX_FLAGS_INIT "-D_UCRT -isystem ${SHOPEN_WINDOWS_HEADERS}")
set(CMAKE_RC_FLAGS_INIT "--target=${SHOPEN_TRIPLE} -I ${SHOPEN_WINDOWS_HEADERS}")
# lld of the same release: Debian's /usr/bin/ld.lld may be an older one.
find_program(SHOPEN_LLD ld.lld PATHS /usr/lib/llvm-19/bin NO_DEFAULT_PATH REQUIRED)
set(CMAKE_EXE_LINKER_FLAGS_INIT "--ld-path=${SHOPEN_LLD} -nostdlib")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "--ld-path=${SHOPEN_LLD} -nostdlib")

# Nothing can be linked before the project's own start-up exists.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# Only the project's own import libraries: none of the toolchain defaults.
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "Libraries linked into every C program")
set(CMAKE_CXX_STANDARD_LIBRARIES "" CACHE STRING "Libraries linked into every C++ program")
