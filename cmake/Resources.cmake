# Resources from one resource script for both builds.
# On Windows windres compiles the script into the library; elsewhere the build turns the same script into an
# object that the Win32 stand-in serves through FindResourceW and friends.
#   osp_add_resources(TARGET script.rc)
function(osp_add_resources target script)
  get_filename_component(script ${script} ABSOLUTE)
  if(WIN32)
    target_sources(${target} PRIVATE ${script})
  else()
    message(FATAL_ERROR "osp_add_resources: not yet available on this system")
  endif()
endfunction()
