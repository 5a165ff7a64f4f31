# Makes the shipped setup: cmake -DINSTALLER=... -DVIEWER=... -DUNINSTALLER=... -DLOGBOOK=...
# -DDEMO=<picture;...> -DSTAGE=<folder> -DOUT=<setup file> -P MakeSetup.cmake
#
# The package is a zip of the viewer "Morvantis", its demo pictures under "Demo/", the
# uninstaller "Vacatrix.exe" and "LogBook.log". It is appended to the Installer program, and
# "zip -A" then moves its offsets so that they count from the start of the setup file, which is
# where the setup's zip reader looks for them.
find_program(ZIP zip REQUIRED)
find_program(CAT cat REQUIRED)

file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE}/Demo)
file(COPY_FILE ${VIEWER} ${STAGE}/Morvantis)
file(COPY_FILE ${UNINSTALLER} ${STAGE}/Vacatrix.exe)
file(COPY_FILE ${LOGBOOK} ${STAGE}/LogBook.log)
foreach(picture IN LISTS DEMO)
  get_filename_component(name ${picture} NAME)
  file(COPY_FILE ${picture} ${STAGE}/Demo/${name})
endforeach()

set(package ${STAGE}.zip)
file(REMOVE ${package})
execute_process(COMMAND ${ZIP} -q -r -X ${package} Morvantis Demo Vacatrix.exe LogBook.log
                WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "zip of the setup package failed (${rc})")
endif()

execute_process(COMMAND ${CAT} ${INSTALLER} ${package} OUTPUT_FILE ${OUT}.tmp RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "joining the setup failed (${rc})")
endif()
execute_process(COMMAND ${ZIP} -q -A ${OUT}.tmp RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "zip -A of the setup failed (${rc})")
endif()
file(CHMOD ${OUT}.tmp PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
     WORLD_READ WORLD_EXECUTE)
file(RENAME ${OUT}.tmp ${OUT})
file(REMOVE_RECURSE ${STAGE})
