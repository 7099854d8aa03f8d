# The window: the widget layer over Qt, the views and the application, with the embedded assets.
file(GLOB ORLUNE_UI_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/src/ui/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/app/*.cpp)

# Fonts and pictures are compiled into the program; the two-pass form keeps the 6 MB of fonts out
# of a generated C++ source.
qt_add_big_resources(ORLUNE_UI_RESOURCES ${CMAKE_CURRENT_SOURCE_DIR}/assets/assets.qrc OPTIONS -no-compress)

add_library(orlune_ui STATIC ${ORLUNE_UI_SOURCES} ${ORLUNE_UI_RESOURCES})
# The backdrop's resampling and blur run over whole rows of floats on the way to the first frame;
# at -O2 GCC vectorises only loops that need no remainder, so its full cost model is asked for.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/src/ui/backdrop.cpp PROPERTIES
    COMPILE_OPTIONS "-fvect-cost-model=dynamic")
endif()
if(NOT TARGET PkgConfig::WEBP)  # the Windows tree has it from the window's prefix
  pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp)  # the backdrop, decoded without a Qt plugin
endif()
target_link_libraries(orlune_ui PUBLIC orlune_core Qt6::Widgets PRIVATE PkgConfig::WEBP)

# The launcher itself.
add_executable(orlune-launcher ${CMAKE_CURRENT_SOURCE_DIR}/src/main.cpp)
target_link_libraries(orlune-launcher PRIVATE orlune_ui)
if(WIN32)
  # A window program without a console, with its manifest and the icon that Explorer and the
  # taskbar show.
  # main takes no arguments, so Qt's WinMain that hands it the command line is not needed.
  set_target_properties(orlune-launcher PROPERTIES WIN32_EXECUTABLE ON qt_no_entrypoint ON)
  target_sources(orlune-launcher PRIVATE ${CMAKE_CURRENT_LIST_DIR}/windows/launcher.rc)
  orlune_windows_qt_program(orlune-launcher)
  # The program as it ships, without debug sections: its line tables go to orlune-launcher.exe.debug
  # beside it, which the program names (a GNU debug link) for a backtrace to find.
  add_custom_command(TARGET orlune-launcher POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:orlune-launcher> $<TARGET_FILE:orlune-launcher>.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=$<TARGET_FILE:orlune-launcher>.debug
            $<TARGET_FILE:orlune-launcher>
    VERBATIM)
  if(ORLUNE_BUILD_TESTS)
    add_test(NAME launcher_program_form
             COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/windows/check_program.sh ${CMAKE_OBJDUMP} $<TARGET_FILE:orlune-launcher>)
  endif()
endif()
