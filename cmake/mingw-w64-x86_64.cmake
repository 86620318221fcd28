# Cross build of the Windows program with Debian's mingw-w64 (posix threads).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(LARKSPAN_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${LARKSPAN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LARKSPAN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${LARKSPAN_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${LARKSPAN_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The wide Win32 API throughout, and wide entry points (wWinMain, wmain) for every
# executable. The compiler checks therefore stop at compiling: their probe has main.
# Each function and object in a section of its own, so that the linker drops what
# nothing calls (the program is a download: its size is a goal).
set(CMAKE_C_FLAGS_INIT "-municode -DUNICODE -D_UNICODE -ffunction-sections -fdata-sections")
set(CMAKE_CXX_FLAGS_INIT "-municode -DUNICODE -D_UNICODE -ffunction-sections -fdata-sections")
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
# libgcc, libstdc++ and winpthread go into each file, so that it runs alone.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-municode -static -static-libgcc -static-libstdc++ -Wl,--gc-sections")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# nlohmann-json is header-only and comes from the host's Debian package. Its CMake
# package would add -isystem /usr/include, which puts glibc's headers ahead of
# mingw's, so it is staged under the build tree as a prefix holding only its own
# headers and package files.
set(_larkspan_json_stage "${CMAKE_BINARY_DIR}/host-packages/nlohmann_json")
if(EXISTS /usr/include/nlohmann/json.hpp AND EXISTS /usr/share/cmake/nlohmann_json/nlohmann_jsonConfig.cmake)
  file(MAKE_DIRECTORY "${_larkspan_json_stage}/include" "${_larkspan_json_stage}/share/cmake/nlohmann_json")
  if(NOT EXISTS "${_larkspan_json_stage}/include/nlohmann")
    file(CREATE_LINK /usr/include/nlohmann "${_larkspan_json_stage}/include/nlohmann" SYMBOLIC)
  endif()
  file(GLOB _larkspan_json_package_files /usr/share/cmake/nlohmann_json/*.cmake)
  foreach(_file IN LISTS _larkspan_json_package_files)
    get_filename_component(_name "${_file}" NAME)
    if(NOT EXISTS "${_larkspan_json_stage}/share/cmake/nlohmann_json/${_name}")
      file(CREATE_LINK "${_file}" "${_larkspan_json_stage}/share/cmake/nlohmann_json/${_name}" SYMBOLIC)
    endif()
  endforeach()
  set(nlohmann_json_DIR "${_larkspan_json_stage}/share/cmake/nlohmann_json" CACHE PATH "nlohmann-json package staged for the cross build")
endif()
