# Resources from one resource script for both builds.
# On Windows windres compiles the script into the library; elsewhere the build tool rcembed (Tools/rcembed) turns
# the same script into a source that places the resource table into the library's resource section, which the
# Win32 stand-in serves through FindResourceW and friends.
#   osp_add_resources(TARGET script.rc)
function(osp_add_resources target script)
  get_filename_component(script ${script} ABSOLUTE)
  if(WIN32)
    target_sources(${target} PRIVATE ${script})
  else()
    get_filename_component(stem ${script} NAME_WE)
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}.resources)
    set(out ${dir}/${stem}.rc.cpp)
    file(MAKE_DIRECTORY ${dir})
    # rcembed is defined later in the configure run than some of its users; the generator expression and the
    # target dependency are resolved once every target is known.
    add_custom_command(
      OUTPUT ${out}
      COMMAND $<TARGET_FILE:rcembed> ${script} -o ${out} --depfile ${out}.d
      DEPENDS rcembed ${script}
      DEPFILE ${out}.d
      COMMENT "Embedding resources of ${stem}.rc into ${target}"
      VERBATIM)
    target_sources(${target} PRIVATE ${out})
  endif()
endfunction()
