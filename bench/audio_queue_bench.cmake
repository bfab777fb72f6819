# The queue benchmark links brisola's plain C++ core; two bench-only add-ons compare the
# delivery of events to a JS function with a napi_threadsafe_function (audio_events.js).
target_link_libraries(audio_queue_bench PRIVATE audio_core)
if(LESSON_BUILD_ADDONS)
    add_node_addon(brisola_events_bench brisola_events_bench_addon.cpp
                   ${CMAKE_CURRENT_SOURCE_DIR}/../audio/event_delivery.cpp)
    target_link_libraries(brisola_events_bench PRIVATE audio_core)
    add_node_addon(tsfn_events_bench tsfn_events_bench_addon.cpp)
    set_target_properties(brisola_events_bench tsfn_events_bench PROPERTIES
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
