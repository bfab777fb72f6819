# Links our Sonolux library itself, played on its null output.
if(TARGET sonolux)
    target_link_libraries(sonolux_close_bench PRIVATE sonolux sonolux_headers)
endif()
