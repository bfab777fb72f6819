# Toolchain of the prebuilt add-ons: clang 16 and LLVM's C++ runtime (libc++, linked in by
# cmake/self-contained.cmake) against the C library of a Debian 11 root made by
# tools/scripts/debian11-root.sh, so that what is built asks for no glibc symbol newer than
# Debian 11's (2.31). GCC's own static runtime is not used: Debian 12's asks for glibc 2.35
# and 2.36, and Debian 11's GCC 10 has no <source_location>, which node 26's V8 includes.
set(LESSON_DEBIAN11_SYSROOT "$ENV{LESSON_DEBIAN11_SYSROOT}")
if(NOT LESSON_DEBIAN11_SYSROOT)
    execute_process(COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/../tools/scripts/debian11-root.sh" sysroot
                    OUTPUT_VARIABLE LESSON_DEBIAN11_SYSROOT OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE lesson_sysroot_rc)
    if(NOT lesson_sysroot_rc EQUAL 0 OR NOT EXISTS "${LESSON_DEBIAN11_SYSROOT}/.complete")
        message(FATAL_ERROR "tools/scripts/debian11-root.sh could not make the Debian 11 root")
    endif()
endif()
# The checks cmake compiles on the way see the same root without asking again.
set(ENV{LESSON_DEBIAN11_SYSROOT} "${LESSON_DEBIAN11_SYSROOT}")

set(CMAKE_SYSROOT "${LESSON_DEBIAN11_SYSROOT}")
find_program(LESSON_CLANG16 clang-16 REQUIRED)
find_program(LESSON_CLANGXX16 clang++-16 REQUIRED)
set(CMAKE_C_COMPILER "${LESSON_CLANG16}")
set(CMAKE_CXX_COMPILER "${LESSON_CLANGXX16}")
set(CMAKE_CXX_FLAGS_INIT "-stdlib=libc++")
# libc++.a (with its ABI library inside) lives with clang, not in the root; Debian 12's
# shared libc++ asks for glibc 2.34, so even cmake's checks link it statically.
foreach(kind EXE SHARED MODULE)
    set(CMAKE_${kind}_LINKER_FLAGS_INIT "-stdlib=libc++ -L/usr/lib/llvm-16/lib -static-libstdc++ -static-libgcc")
endforeach()

# Headers and libraries from the root only; programs (node, pkg-config) from this machine.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${LESSON_DEBIAN11_SYSROOT}")
set(ENV{PKG_CONFIG_LIBDIR}
    "${LESSON_DEBIAN11_SYSROOT}/usr/lib/x86_64-linux-gnu/pkgconfig:${LESSON_DEBIAN11_SYSROOT}/usr/share/pkgconfig")
