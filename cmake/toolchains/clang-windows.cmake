# Debian's clang and lld for Windows targets that Debian has no C runtime
# start-up or import libraries for. The project brings its own: a console
# entry on the Universal C Runtime (src/win/ucrt_start.cpp) and import
# libraries made with llvm-dlltool from short .def files (src/win/imports/).
#
# Set SHOPEN_TRIPLE and SHOPEN_DLLTOOL_MACHINE before including this file.
set(CMAKE_SYSTEM_NAME Windows)
set(SHOPEN_OWN_START ON)

set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET ${SHOPEN_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${SHOPEN_TRIPLE})
set(CMAKE_RC_COMPILER llvm-windres-14)

find_program(SHOPEN_DLLTOOL NAMES llvm-dlltool-14 llvm-dlltool REQUIRED)

# Debian's mingw-w64 headers serve every Windows target; _UCRT selects
# their declarations for the Universal C Runtime.
set(SHOPEN_WINDOWS_HEADERS /usr/share/mingw-w64/include)
set(CMAKE_C_FLAGS_INIT "-D_UCRT -isystem ${SHOPEN_WINDOWS_HEADERS}")
set(CMAKE_CXX_FLAGS_INIT "-D_UCRT -isystem ${SHOPEN_WINDOWS_HEADERS}")
set(CMAKE_RC_FLAGS_INIT "--target=${SHOPEN_TRIPLE} -I ${SHOPEN_WINDOWS_HEADERS}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -nostdlib")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-fuse-ld=lld -nostdlib")

# Nothing can be linked before the project's own start-up exists.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# Only the project's own import libraries: none of the toolchain defaults.
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "Libraries linked into every C program")
set(CMAKE_CXX_STANDARD_LIBRARIES "" CACHE STRING "Libraries linked into every C++ program")
