# Release builds: the same commit gives the same bytes in any folder and at any hour, so
# that anyone can rebuild a download and compare it with what was shipped.
option(LARKSPAN_REPRODUCIBLE "map build folders out of the binaries and leave out time stamps (release presets)" OFF)

if(LARKSPAN_REPRODUCIBLE)
  # __FILE__ and any debug information name sources relative to the tree. The build
  # folder comes last: GCC tries the maps from the last one given, and the build folder
  # may lie inside the source tree. windres takes no such option.
  add_compile_options(
    "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=>"
    "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_BINARY_DIR}/=build/>")
  if(WIN32)
    # No link time in the PE header. The program is linked without its symbol table,
    # since strip(1) run afterwards would write the time of the strip there instead.
    add_link_options(LINKER:--no-insert-timestamp LINKER:--strip-all)
  endif()
endif()
