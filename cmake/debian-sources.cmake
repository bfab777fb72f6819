# The Windows build's libraries, and the self-contained Linux build's TinyXML: TinyXML and
# JsonCpp compiled from Debian's own source packages (the versions and patches the Linux
# build links), GoogleTest from /usr/src/googletest. The sources are fetched once into a
# cache folder outside the build tree; after that configuring needs no network.
# LESSON_TINYXML_DIR and LESSON_JSONCPP_DIR name unpacked source folders to use instead (a
# Windows machine has no apt).
if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(lesson_cache_default "$ENV{XDG_CACHE_HOME}/mirelo-brisola")
else()
    set(lesson_cache_default "$ENV{HOME}/.cache/mirelo-brisola")
endif()
set(LESSON_SOURCE_CACHE "${lesson_cache_default}" CACHE PATH
    "Where Debian's source packages (and the libraries built from them) are kept")

function(lesson_debian_source package out)
    if(${out})
        return()
    endif()
    execute_process(
        COMMAND bash "${PROJECT_SOURCE_DIR}/tools/scripts/debian-source.sh" "${LESSON_SOURCE_CACHE}" ${package}
        OUTPUT_VARIABLE dir OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0 OR NOT IS_DIRECTORY "${dir}")
        message(FATAL_ERROR "could not fetch the Debian source package ${package}")
    endif()
    set(${out} "${dir}" PARENT_SCOPE)
endfunction()

# Third-party code is built as its authors wrote it: no warnings of ours.
set(LESSON_TINYXML_DIR "" CACHE PATH "TinyXML's unpacked sources (fetched when empty)")
set(LESSON_JSONCPP_DIR "" CACHE PATH "JsonCpp's unpacked sources (fetched when empty)")
if(MSVC)
    set(lesson_no_warnings /w)
else()
    set(lesson_no_warnings -w)
endif()

set(tinyxml_dir "${LESSON_TINYXML_DIR}")
lesson_debian_source(tinyxml tinyxml_dir)
add_library(tinyxml STATIC ${tinyxml_dir}/tinyxml.cpp ${tinyxml_dir}/tinyxmlparser.cpp
            ${tinyxml_dir}/tinyxmlerror.cpp ${tinyxml_dir}/tinystr.cpp)
target_include_directories(tinyxml SYSTEM PUBLIC ${tinyxml_dir})
target_compile_definitions(tinyxml PUBLIC TIXML_USE_STL)
target_compile_options(tinyxml PRIVATE ${lesson_no_warnings})
add_library(PkgConfig::TINYXML ALIAS tinyxml)

if(LESSON_BUILD_TESTS)
    set(jsoncpp_dir "${LESSON_JSONCPP_DIR}")
    lesson_debian_source(libjsoncpp jsoncpp_dir)
    add_library(jsoncpp STATIC ${jsoncpp_dir}/src/lib_json/json_reader.cpp
                ${jsoncpp_dir}/src/lib_json/json_value.cpp ${jsoncpp_dir}/src/lib_json/json_writer.cpp)
    target_include_directories(jsoncpp SYSTEM PUBLIC ${jsoncpp_dir}/include)
    target_compile_options(jsoncpp PRIVATE ${lesson_no_warnings})
    add_library(PkgConfig::JSONCPP ALIAS jsoncpp)

    set(LESSON_GOOGLETEST_DIR /usr/src/googletest CACHE PATH "GoogleTest's sources")
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(${LESSON_GOOGLETEST_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    foreach(lib gtest gtest_main gmock gmock_main)
        target_compile_options(${lib} PRIVATE ${lesson_no_warnings})
    endforeach()
endif()
