# Cross-building for 64-bit ARM Linux with Debian's cross toolchain (g++-aarch64-linux-gnu) and
# the arm64 packages of the libraries installed beside the host's (multiarch). Qt's code
# generators (moc, rcc, uic) are the host's. Test programs run under qemu-user.
#
#   cmake --preset arm64 -DLUMIVUE_UNPACKED=$PWD/build-arm64/unpacked   (as make test-arm64 does)
#
# LUMIVUE_UNPACKED names a folder where arm64 development packages that cannot be installed
# beside the host's were unpacked (make test-arm64 does that); its pkg-config files are used.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# The libraries and headers are the target's, the programs run while building the host's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# pkg-config reads the arm64 package files only. (Checks that compile a test program read this
# file again: they keep the folder too, else they would reset the search path.)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LUMIVUE_UNPACKED)
set(pkgconfig_dirs /usr/lib/aarch64-linux-gnu/pkgconfig /usr/share/pkgconfig)
if(LUMIVUE_UNPACKED)
  list(PREPEND pkgconfig_dirs ${LUMIVUE_UNPACKED}/usr/lib/aarch64-linux-gnu/pkgconfig)
endif()
string(REPLACE ";" ":" pkgconfig_dirs "${pkgconfig_dirs}")
set(ENV{PKG_CONFIG_LIBDIR} "${pkgconfig_dirs}")
set(ENV{PKG_CONFIG_PATH} "")

set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)

find_program(LUMIVUE_QEMU NAMES qemu-aarch64-static qemu-aarch64)
if(LUMIVUE_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${LUMIVUE_QEMU})
endif()
