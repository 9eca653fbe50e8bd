# The layers may include only what lies beneath them:
#
#   platform/  itself
#   builtin/   platform/
#   games/     builtin/, platform/
#   engine/    platform/
#   bot/       platform/
#   server/, tests/, bench/, fuzz/   everything (they wire the layers together)
#
# Sources write includes from the project root ("platform/host.h"). Instead of
# the root, each layer's target gets an include directory of its own in the
# build tree that holds a link to its own folder only; linking a layer's
# library brings the directories of the layers it may use. An include across
# the rule then finds no file and the build stops there. tools/check-layers.sh
# says the same from the sources alone (it runs in `make test`).
function(tolvane_layer target folder)
  set(root ${CMAKE_BINARY_DIR}/layers/${folder})
  if(NOT EXISTS ${root}/${folder})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${root})
endfunction()
