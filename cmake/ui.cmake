# The window: the widget layer over Qt, the views and the application, with the embedded assets.
file(GLOB ORLUNE_UI_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/src/ui/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/app/*.cpp)

# Fonts and pictures are compiled into the program; the two-pass form keeps the 6 MB of fonts out
# of a generated C++ source.
qt_add_big_resources(ORLUNE_UI_RESOURCES ${CMAKE_CURRENT_SOURCE_DIR}/assets/assets.qrc OPTIONS -no-compress)

add_library(orlune_ui STATIC ${ORLUNE_UI_SOURCES} ${ORLUNE_UI_RESOURCES})
target_link_libraries(orlune_ui PUBLIC orlune_core Qt6::Widgets Qt6::Svg Qt6::SvgWidgets)

# Qt benches live under bench/ui/ so that the core bench glob does not pick them up.
file(GLOB ui_bench_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/ui/*.cpp)
foreach(bench_source IN LISTS ui_bench_sources)
  get_filename_component(bench_name ${bench_source} NAME_WE)
  add_executable(bench_${bench_name} ${bench_source})
  target_link_libraries(bench_${bench_name} PRIVATE orlune_ui)
endforeach()

# The launcher itself.
add_executable(orlune-launcher ${CMAKE_CURRENT_SOURCE_DIR}/src/main.cpp)
target_link_libraries(orlune-launcher PRIVATE orlune_ui)
