# Third-party libraries for the Windows cross-build. ImGui, RtMidi, GLFW and oscpack are compiled here
# from Debian's source packages (scripts/fetch-windows-sources.sh puts them in
# GRIDLUME_WINDOWS_SOURCES); header-only libraries come from their Debian packages on this
# machine, reached through a folder of links so that /usr/include itself (Linux libc headers)
# never is on the cross compiler's path.
set(GRIDLUME_WINDOWS_SOURCES "" CACHE PATH "Unpacked Debian sources of imgui, rtmidi and glfw3")
file(GLOB IMGUI_SOURCE_DIR LIST_DIRECTORIES true "${GRIDLUME_WINDOWS_SOURCES}/imgui-*")
file(GLOB RTMIDI_SOURCE_DIR LIST_DIRECTORIES true "${GRIDLUME_WINDOWS_SOURCES}/rtmidi-*")
file(GLOB GLFW_SOURCE_DIR LIST_DIRECTORIES true "${GRIDLUME_WINDOWS_SOURCES}/glfw3-*")
file(GLOB OSCPACK_SOURCE_DIR LIST_DIRECTORIES true "${GRIDLUME_WINDOWS_SOURCES}/oscpack-*")
if(NOT IMGUI_SOURCE_DIR OR NOT RTMIDI_SOURCE_DIR OR NOT GLFW_SOURCE_DIR OR NOT OSCPACK_SOURCE_DIR)
  message(FATAL_ERROR "GRIDLUME_WINDOWS_SOURCES must hold the unpacked imgui, rtmidi, glfw3 and "
                      "oscpack source packages (scripts/fetch-windows-sources.sh)")
endif()

set(HOST_HEADERS ${CMAKE_BINARY_DIR}/host_headers)
file(MAKE_DIRECTORY ${HOST_HEADERS})
foreach(link nlohmann:/usr/include/nlohmann
             stb_image.h:/usr/include/stb/stb_image.h
             stb_image_write.h:/usr/include/stb/stb_image_write.h
             rtmidi:${RTMIDI_SOURCE_DIR}
             oscpack:${OSCPACK_SOURCE_DIR})
  string(REPLACE ":" ";" parts ${link})
  list(GET parts 0 name)
  list(GET parts 1 target)
  if(NOT EXISTS ${target})
    message(FATAL_ERROR "${target} is missing")
  endif()
  file(CREATE_LINK ${target} ${HOST_HEADERS}/${name} SYMBOLIC)
endforeach()

# Link everything statically: the program is one .exe that needs only system DLLs.
add_link_options(-static)

add_library(dep_json INTERFACE)
target_include_directories(dep_json SYSTEM INTERFACE ${HOST_HEADERS})

add_library(dep_rtmidi STATIC ${RTMIDI_SOURCE_DIR}/RtMidi.cpp)
target_compile_definitions(dep_rtmidi PUBLIC __WINDOWS_MM__)
target_include_directories(dep_rtmidi SYSTEM PUBLIC ${HOST_HEADERS})
target_compile_options(dep_rtmidi PRIVATE -w)
target_link_libraries(dep_rtmidi PUBLIC winmm)

# oscpack with its Winsock networking, included as <oscpack/osc/…> like Debian's package.
add_library(dep_oscpack STATIC
  ${OSCPACK_SOURCE_DIR}/osc/OscOutboundPacketStream.cpp
  ${OSCPACK_SOURCE_DIR}/osc/OscReceivedElements.cpp
  ${OSCPACK_SOURCE_DIR}/osc/OscTypes.cpp
  ${OSCPACK_SOURCE_DIR}/ip/IpEndpointName.cpp
  ${OSCPACK_SOURCE_DIR}/ip/win32/NetworkingUtils.cpp
  ${OSCPACK_SOURCE_DIR}/ip/win32/UdpSocket.cpp)
target_include_directories(dep_oscpack SYSTEM PUBLIC ${HOST_HEADERS} PRIVATE ${OSCPACK_SOURCE_DIR})
target_compile_options(dep_oscpack PRIVATE -w)
target_link_libraries(dep_oscpack PUBLIC ws2_32 winmm)

add_library(dep_imgui STATIC
  ${IMGUI_SOURCE_DIR}/imgui.cpp
  ${IMGUI_SOURCE_DIR}/imgui_draw.cpp
  ${IMGUI_SOURCE_DIR}/imgui_tables.cpp
  ${IMGUI_SOURCE_DIR}/imgui_widgets.cpp
  ${IMGUI_SOURCE_DIR}/misc/cpp/imgui_stdlib.cpp
  # Debian's Linux package carries stb_image's implementation in libstb; here it is ours.
  ${PROJECT_SOURCE_DIR}/cmake/stb_image_implementation.c)
target_include_directories(dep_imgui SYSTEM PUBLIC
  ${IMGUI_SOURCE_DIR} ${IMGUI_SOURCE_DIR}/misc/cpp ${HOST_HEADERS})
target_compile_options(dep_imgui PRIVATE -w)

add_library(dep_stb_image_write INTERFACE)
target_include_directories(dep_stb_image_write SYSTEM INTERFACE ${HOST_HEADERS})

set(GLFW_BUILD_EXAMPLES OFF CACHE BOOL "" FORCE)
set(GLFW_BUILD_TESTS OFF CACHE BOOL "" FORCE)
set(GLFW_BUILD_DOCS OFF CACHE BOOL "" FORCE)
set(GLFW_INSTALL OFF CACHE BOOL "" FORCE)
add_subdirectory(${GLFW_SOURCE_DIR} ${CMAKE_BINARY_DIR}/glfw EXCLUDE_FROM_ALL SYSTEM)
target_compile_options(glfw PRIVATE -w)

add_library(dep_imgui_backends STATIC
  ${IMGUI_SOURCE_DIR}/backends/imgui_impl_glfw.cpp
  ${IMGUI_SOURCE_DIR}/backends/imgui_impl_opengl3.cpp)
target_include_directories(dep_imgui_backends SYSTEM PUBLIC ${IMGUI_SOURCE_DIR}/backends)
target_compile_options(dep_imgui_backends PRIVATE -w)
target_link_libraries(dep_imgui_backends PUBLIC dep_imgui glfw opengl32)

add_library(dep_tray INTERFACE)
target_link_libraries(dep_tray INTERFACE shell32 user32 gdi32)

if(GRIDLUME_TESTS)
  # GoogleTest from Debian's googletest source package on this machine.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  target_compile_options(gtest PRIVATE -w)
  target_compile_options(gtest_main PRIVATE -w)
  # The package's CMake files name them GTest::gtest and GTest::gtest_main too.
endif()
