# Tests of the headless command's own parts (sources under src/headless).
if(TARGET tracelet_headless)
    tracelet_add_test(headless_tests LABELS core
        SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/headless_options_tests.cpp
                ${CMAKE_CURRENT_SOURCE_DIR}/sample_trace_tests.cpp
        LIBS tracelet_headless)
endif()
