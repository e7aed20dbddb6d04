# Command-line tools built with the application: the demo-data seeder.

qt_add_executable(velmora_demo ${CMAKE_SOURCE_DIR}/tools/velmora_demo.cpp)
target_link_libraries(velmora_demo PRIVATE velmora_core)
target_compile_options(velmora_demo PRIVATE ${VELMORA_WARNINGS})

# Runs once the whole tree is declared: the test targets exist only then.
function(velmora_tool_tests)
  if(TARGET tst_demo_data)
    target_compile_definitions(tst_demo_data PRIVATE
      VELMORA_DEMO_EXECUTABLE="$<TARGET_FILE:velmora_demo>")
    add_dependencies(tst_demo_data velmora_demo)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL velmora_tool_tests)
