# Third-party libraries on Linux: Debian's -dev packages.
find_package(nlohmann_json 3.10 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(RTMIDI REQUIRED IMPORTED_TARGET rtmidi)
pkg_check_modules(JACK REQUIRED IMPORTED_TARGET jack)
pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET alsa)
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)  # with stb (stb_image's implementation)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
pkg_check_modules(FONTCONFIG REQUIRED fontconfig)
find_package(glfw3 REQUIRED)
find_package(OpenGL REQUIRED)

add_library(dep_json INTERFACE)
target_link_libraries(dep_json INTERFACE nlohmann_json::nlohmann_json)

add_library(dep_rtmidi INTERFACE)
target_link_libraries(dep_rtmidi INTERFACE PkgConfig::RTMIDI PkgConfig::JACK)

add_library(dep_jack INTERFACE)
target_link_libraries(dep_jack INTERFACE PkgConfig::JACK)

add_library(dep_alsa INTERFACE)
target_link_libraries(dep_alsa INTERFACE PkgConfig::ALSA)

add_library(dep_imgui INTERFACE)
target_link_libraries(dep_imgui INTERFACE PkgConfig::IMGUI)

add_library(dep_stb_image_write INTERFACE)
target_include_directories(dep_stb_image_write SYSTEM INTERFACE /usr/include/stb)

# The GLFW and OpenGL 3 backends ship as sources only.
set(IMGUI_BACKENDS /usr/share/doc/libimgui-dev/examples/backends CACHE PATH "ImGui backend sources")
add_library(dep_imgui_backends STATIC
  ${IMGUI_BACKENDS}/imgui_impl_glfw.cpp
  ${IMGUI_BACKENDS}/imgui_impl_opengl3.cpp)
target_include_directories(dep_imgui_backends SYSTEM PUBLIC /usr/include/imgui/backends)
target_compile_options(dep_imgui_backends PRIVATE -w)
# The OpenGL 3 backend takes its GL functions from GLFW (see opengl_loader.h): nothing links
# a GL library, which GLFW loads with the window and lets go with it.
target_compile_definitions(dep_imgui_backends PRIVATE IMGUI_IMPL_OPENGL_LOADER_CUSTOM)
set_source_files_properties(${IMGUI_BACKENDS}/imgui_impl_opengl3.cpp PROPERTIES
  COMPILE_OPTIONS "-include;${CMAKE_CURRENT_LIST_DIR}/opengl_loader.h")
target_link_libraries(dep_imgui_backends PUBLIC dep_imgui glfw ${CMAKE_DL_LIBS})

# oscpack's package has no pkg-config file.
find_library(OSCPACK_LIBRARY oscpack REQUIRED)
add_library(dep_oscpack INTERFACE)
target_link_libraries(dep_oscpack INTERFACE ${OSCPACK_LIBRARY})

# libcurl is loaded when the first HTTP request is made: only its headers are built against.
pkg_check_modules(CURL REQUIRED libcurl)
add_library(dep_curl INTERFACE)
target_include_directories(dep_curl SYSTEM INTERFACE ${CURL_INCLUDE_DIRS})
target_link_libraries(dep_curl INTERFACE ${CMAKE_DL_LIBS})

pkg_check_modules(XTST REQUIRED IMPORTED_TARGET xtst x11)
add_library(dep_xtest INTERFACE)
target_link_libraries(dep_xtest INTERFACE PkgConfig::XTST)

# fontconfig is loaded at the first lookup of a system font: only its headers are built against.
add_library(dep_fontconfig INTERFACE)
target_include_directories(dep_fontconfig SYSTEM INTERFACE ${FONTCONFIG_INCLUDE_DIRS})
target_link_libraries(dep_fontconfig INTERFACE ${CMAKE_DL_LIBS})

add_library(dep_tray INTERFACE)
target_link_libraries(dep_tray INTERFACE PkgConfig::GIO)

if(GRIDLUME_TESTS)
  find_package(GTest REQUIRED)
endif()
