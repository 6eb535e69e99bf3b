# The Debian package made from this build, installed into the machine and purged again (root
# only; tools/package.sh --from this build, so it builds nothing).
if(TARGET tracelet-capture AND TARGET tracelet)
    add_test(NAME package_live_test
        COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/package_live_test.sh ${CMAKE_SOURCE_DIR}
                ${CMAKE_BINARY_DIR})
    set_tests_properties(package_live_test PROPERTIES
        LABELS live SKIP_RETURN_CODE 77 TIMEOUT 600 RESOURCE_LOCK system)
endif()
