# Each layer is one library made of every .cpp file below its directory, so a
# new file needs no edit here. Files named *_main.cpp are programs, not library code.
function(tolvane_sources out dir)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  list(FILTER files EXCLUDE REGEX "_main\\.cpp$")
  set(${out} ${files} PARENT_SCOPE)
endfunction()
