# The node add-ons' targets: the headers of each node they are built against, and
# add_node_addon, which makes an add-on for the build's node and, for the add-ons that ship,
# one more for each node of LESSON_NODES, all on the same node-independent libraries.
# Included by the top-level CMakeLists.txt once NODE_INCLUDE_DIR and NAN_INCLUDE_DIR are known.

set(LESSON_NODES "" CACHE STRING
    "More nodes to build mirelo, brisola and the bench floor for (versions or majors of tools/scripts/node-versions.sh, or all), each into <build>/abi<interface>")

# The add-on interface (NODE_MODULE_VERSION) of the headers in `include_dir` (include/node).
function(lesson_node_interface include_dir interface_var)
    if(NOT EXISTS "${include_dir}/node.h")
        message(FATAL_ERROR "node.h not found under ${include_dir}")
    endif()
    file(STRINGS "${include_dir}/node_version.h" line REGEX "^#define NODE_MODULE_VERSION [0-9]+")
    string(REGEX MATCH "[0-9]+" interface "${line}")
    set(${interface_var} ${interface} PARENT_SCOPE)
endfunction()

# An interface target `target` for the headers in `include_dir`.
function(lesson_node_headers target include_dir)
    add_library(${target} INTERFACE)
    target_include_directories(${target} SYSTEM INTERFACE ${include_dir} ${NAN_INCLUDE_DIR})
    target_compile_definitions(${target} INTERFACE NODE_GYP_MODULE_NAME=addon BUILDING_NODE_EXTENSION)
    # The V8 of newer nodes stops on C++17 (its v8config.h says so). Only the frames use
    # these headers, so the cores stay C++17.
    file(STRINGS "${include_dir}/v8config.h" needs_cxx20 REGEX "C\\+\\+20 or later required")
    if(needs_cxx20)
        target_compile_features(${target} INTERFACE cxx_std_20)
    endif()
endfunction()

lesson_node_headers(node_headers "${NODE_INCLUDE_DIR}")

# The nodes of LESSON_NODES, from the registry into the cache folder (tools/scripts/node-home.sh).
set(LESSON_NODE_INTERFACES "")
set(lesson_nodes "${LESSON_NODES}")
if(lesson_nodes STREQUAL "all")
    execute_process(COMMAND bash ${CMAKE_SOURCE_DIR}/tools/scripts/node-versions.sh
                    OUTPUT_VARIABLE lines RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "tools/scripts/node-versions.sh did not list the nodes")
    endif()
    string(REGEX REPLACE " [0-9]+\n" ";" lesson_nodes "${lines}")
endif()
foreach(version IN LISTS lesson_nodes)
    if(version STREQUAL "")
        continue()
    endif()
    execute_process(COMMAND bash ${CMAKE_SOURCE_DIR}/tools/scripts/node-home.sh ${version}
                    OUTPUT_VARIABLE home OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "tools/scripts/node-home.sh could not install node ${version}")
    endif()
    lesson_node_interface("${home}/include/node" interface)
    if(TARGET node_headers_abi${interface})
        message(FATAL_ERROR "LESSON_NODES names add-on interface ${interface} twice")
    endif()
    lesson_node_headers(node_headers_abi${interface} "${home}/include/node")
    list(APPEND LESSON_NODE_INTERFACES ${interface})
    message(STATUS "Add-ons also for node ${version} (interface ${interface}) into abi${interface}/")
endforeach()

# add_node_addon(name [EVERY_NODE] sources...): the add-on `name` for the build's node, into
# <build>/Release; with EVERY_NODE also `name`_abi<N> for each interface N of LESSON_NODES,
# into <build>/abi<N> under the same file name. Sets `name`_ADDON_TARGETS to them all, for
# what the caller links into each. Add-ons resolve node's symbols from the host process at
# load time.
function(add_node_addon name)
    set(sources ${ARGN})
    set(targets ${name})
    if(ARGV1 STREQUAL "EVERY_NODE")
        list(REMOVE_AT sources 0)
        foreach(interface IN LISTS LESSON_NODE_INTERFACES)
            list(APPEND targets ${name}_abi${interface})
        endforeach()
    endif()
    foreach(target IN LISTS targets)
        add_library(${target} MODULE ${sources})
        set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".node" OUTPUT_NAME ${name}
            CXX_VISIBILITY_PRESET hidden)
        if(target STREQUAL "${name}")
            set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/Release)
            target_link_libraries(${target} PRIVATE node_headers)
        else()
            string(REGEX MATCH "[0-9]+$" interface "${target}")
            set_target_properties(${target} PROPERTIES
                LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/abi${interface})
            target_link_libraries(${target} PRIVATE node_headers_abi${interface})
        endif()
        # What the frames share to become a node module.
        target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/addon_support)
        if(WIN32)
            target_link_libraries(${target} PRIVATE ${NODE_LIBRARY})
        endif()
    endforeach()
    set(${name}_ADDON_TARGETS ${targets} PARENT_SCOPE)
endfunction()
