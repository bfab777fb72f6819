# The self-contained Linux build (the prebuilt add-ons): TinyXML from Debian's source
# (debian-sources.cmake), libsndfile with its codecs and SoundTouch as position-independent
# static libraries built from Debian's sources (tools/scripts/static-libs.sh, once per
# version set, in LESSON_SOURCE_CACHE), and the C++ runtime linked in. What is built then
# needs only the C library; ALSA is opened at run time in every Linux build. Built with
# cmake/debian11.cmake as the toolchain (the prebuild preset), the static libraries are
# built with it too, against the same C library.
set(LESSON_STATIC_LIBS_DIR "" CACHE PATH "Prefix of the static libraries (built when empty)")
set(lesson_static_dir "${LESSON_STATIC_LIBS_DIR}")
if(NOT lesson_static_dir)
    # Asked at every configure: the script answers at once when its folder is complete, and
    # a new recipe or source version gets a folder of its own.
    message(STATUS "Static libraries from Debian's sources (the first time takes minutes)")
    execute_process(
        COMMAND bash "${PROJECT_SOURCE_DIR}/tools/scripts/static-libs.sh" "${LESSON_SOURCE_CACHE}"
                "${CMAKE_SYSROOT}"
        OUTPUT_VARIABLE lesson_static_dir OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0 OR NOT EXISTS "${lesson_static_dir}/.complete")
        message(FATAL_ERROR "tools/scripts/static-libs.sh could not build the static libraries")
    endif()
endif()

# Each archive after those that use it.
set(lesson_sndfile_archives sndfile FLAC vorbisenc vorbis opus ogg mpg123 mp3lame)
set(lesson_archives "")
foreach(lib ${lesson_sndfile_archives})
    list(APPEND lesson_archives "${lesson_static_dir}/lib/lib${lib}.a")
endforeach()
add_library(PkgConfig::SNDFILE INTERFACE IMPORTED)
set_target_properties(PkgConfig::SNDFILE PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${lesson_static_dir}/include"
    INTERFACE_LINK_LIBRARIES "${lesson_archives};m")
add_library(PkgConfig::SOUNDTOUCH INTERFACE IMPORTED)
set_target_properties(PkgConfig::SOUNDTOUCH PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${lesson_static_dir}/include/soundtouch"
    INTERFACE_LINK_LIBRARIES "${lesson_static_dir}/lib/libSoundTouch.a")

# The C++ runtime inside each library (no GLIBCXX version asked of the machine); the
# libraries' --exclude-libs keeps its symbols from meeting the host's. Shipped files carry
# no symbol table (-s): a third smaller, the exported symbols stay.
add_link_options(-static-libstdc++ -static-libgcc -s)
# No path of the machine that built them in what ships (the names of source files that
# assertions and V8's and NAN's headers keep): two checkouts in different folders build
# the same bytes. The build folder is inside the checkout and is named first.
set(lesson_prefix_maps -ffile-prefix-map=${CMAKE_BINARY_DIR}/=build/
    -ffile-prefix-map=${PROJECT_SOURCE_DIR}/= -ffile-prefix-map=${LESSON_SOURCE_CACHE}/=)
add_compile_options(${lesson_prefix_maps})
target_compile_options(tinyxml PRIVATE ${lesson_prefix_maps})  # made before this file
