# The protocol database compiler's tests run the build-time tool itself.
if(TARGET taxode_compiler_test AND TARGET taxode_compiler)
    target_compile_definitions(taxode_compiler_test PRIVATE
        TAXODE_COMPILER="$<TARGET_FILE:taxode_compiler>")
    add_dependencies(taxode_compiler_test taxode_compiler)
endif()
