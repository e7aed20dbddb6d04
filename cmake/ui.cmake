# Screens: the icon font and the application icon built into the library, the Qt Quick
# tests of the screens, and the start-up smoke test's path to the executable.

set(VELMORA_ICON_FONT
    /usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf)
set_source_files_properties(${VELMORA_ICON_FONT} PROPERTIES
  QT_RESOURCE_ALIAS fonts/MaterialIcons-Regular.ttf)
set_source_files_properties(${CMAKE_SOURCE_DIR}/assets/icon/velmora.png PROPERTIES
  QT_RESOURCE_ALIAS icon/velmora.png)
set_source_files_properties(${CMAKE_SOURCE_DIR}/assets/icon/velmora.svg PROPERTIES
  QT_RESOURCE_ALIAS icon/velmora.svg)
qt_add_resources(velmora_core velmora_ui_assets
  PREFIX "/"
  FILES ${VELMORA_ICON_FONT}
        ${CMAKE_SOURCE_DIR}/assets/icon/velmora.png
        ${CMAKE_SOURCE_DIR}/assets/icon/velmora.svg)

# Runs once the whole tree is declared: the test targets exist only then.
function(velmora_ui_tests)
  if(NOT VELMORA_BUILD_TESTS OR NOT EXISTS ${CMAKE_SOURCE_DIR}/tests/qml/qml_tests_main.cpp)
    return()
  endif()
  qt_add_executable(tst_qml_screens ${CMAKE_SOURCE_DIR}/tests/qml/qml_tests_main.cpp)
  target_link_libraries(tst_qml_screens PRIVATE velmora_core velmora_coreplugin Qt6::QuickTest)
  target_include_directories(tst_qml_screens PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(tst_qml_screens PRIVATE ${VELMORA_WARNINGS})
  target_compile_definitions(tst_qml_screens PRIVATE
    QUICK_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}/tests/qml")
  add_test(NAME tst_qml_screens COMMAND tst_qml_screens)
  set_tests_properties(tst_qml_screens PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VELMORA_THEME=light" TIMEOUT 300)

  # Journeys drive the real window in their own process: they need the screens' module.
  file(GLOB VELMORA_JOURNEY_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/journeys/tst_*.cpp)
  foreach(journey_source IN LISTS VELMORA_JOURNEY_SOURCES)
    get_filename_component(journey ${journey_source} NAME_WE)
    target_link_libraries(${journey} PRIVATE velmora_coreplugin)
  endforeach()
  # Each journey once more with the keyboard alone: every click becomes Tab (arrows in a
  # menu or a list of options) and Space.
  foreach(journey IN ITEMS tst_journey_records tst_journey_bien_ban tst_journey_rental
                           tst_journey_stats tst_journey_backup tst_journey_phone)
    add_test(NAME ${journey}_keyboard COMMAND ${journey})
    set_tests_properties(${journey}_keyboard PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VELMORA_JOURNEY_KEYBOARD_ONLY=1")
  endforeach()

  # Tests that start the real executable.
  foreach(app_test IN ITEMS tst_startup_smoke tst_single_instance tst_admin_recovery
                           tst_quit_while_working)
    if(TARGET ${app_test})
      target_compile_definitions(${app_test} PRIVATE VELMORA_EXECUTABLE="$<TARGET_FILE:velmora>")
      add_dependencies(${app_test} velmora)
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL velmora_ui_tests)
