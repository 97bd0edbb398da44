# Installs the project into a scratch prefix and runs the freedesktop validators over the
# desktop entry and the AppStream file found there.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
  RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
if(NOT EXISTS ${PREFIX}/bin/lumivane)
  message(FATAL_ERROR "the program named by the launcher entry was not installed")
endif()
foreach(size 32 128 256)
  if(NOT EXISTS ${PREFIX}/share/icons/hicolor/${size}x${size}/apps/com.lumivane.desktop.png)
    message(FATAL_ERROR "icon ${size}x${size} was not installed")
  endif()
endforeach()
execute_process(COMMAND desktop-file-validate ${PREFIX}/share/applications/com.lumivane.desktop.desktop
  RESULT_VARIABLE desktop_ok)
execute_process(COMMAND appstreamcli validate --no-net ${PREFIX}/share/metainfo/com.lumivane.desktop.metainfo.xml
  RESULT_VARIABLE metainfo_ok)
if(NOT desktop_ok EQUAL 0 OR NOT metainfo_ok EQUAL 0)
  message(FATAL_ERROR "validation failed")
endif()
