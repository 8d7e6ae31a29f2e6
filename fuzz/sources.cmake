# For each fuzz target: the sources of its entry logic and of the parser it feeds, the function
# of targets.h that runs one input, and the Qt libraries it needs. Read by fuzz/CMakeLists.txt
# (sanitized libFuzzer targets) and by the corpus replay test (plain build); both come after
# src/ in the build, so the project's library targets exist here.
set(_fuzz_dir ${CMAKE_CURRENT_LIST_DIR})
get_filename_component(_src_dir ${CMAKE_CURRENT_LIST_DIR}/../src ABSOLUTE)

# The updater core's parsers share its helpers: its targets take the whole (small) library.
get_target_property(_core_sources torvex_updater_core SOURCES)
get_target_property(_core_dir torvex_updater_core SOURCE_DIR)
set(_core)
foreach(_s IN LISTS _core_sources)
  if(_s MATCHES "\\.cpp$")
    if(NOT IS_ABSOLUTE ${_s})
      set(_s ${_core_dir}/${_s})
    endif()
    list(APPEND _core ${_s})
  endif()
endforeach()
# The helpers of src/common it uses: reading the fixed /tmp files safely, and the program's own
# cache folder (with the settings that name it) for what it keeps of the indexes it accepted.
list(APPEND _core ${_src_dir}/common/tmpfiles.cpp ${_src_dir}/common/cachedir.cpp
  ${_src_dir}/common/installsettings.cpp)

set(TORVEX_FUZZ_TARGETS ini updatelist releasenotes installer_output serveraddress networkfiles)

set(TORVEX_FUZZ_ini_SOURCES ${_fuzz_dir}/target_ini.cpp ${_src_dir}/startup/inifile.cpp)
set(TORVEX_FUZZ_ini_ENTRY fuzzing::iniFile)
set(TORVEX_FUZZ_ini_LIBS Qt6::Core)

set(TORVEX_FUZZ_updatelist_SOURCES ${_fuzz_dir}/target_updatelist.cpp ${_core})
set(TORVEX_FUZZ_updatelist_ENTRY fuzzing::updateList)
set(TORVEX_FUZZ_updatelist_LIBS Qt6::Core)

set(TORVEX_FUZZ_releasenotes_SOURCES ${_fuzz_dir}/target_releasenotes.cpp ${_core})
set(TORVEX_FUZZ_releasenotes_ENTRY fuzzing::releaseNotes)
set(TORVEX_FUZZ_releasenotes_LIBS Qt6::Gui)
set(TORVEX_FUZZ_releasenotes_GUI ON)

set(TORVEX_FUZZ_installer_output_SOURCES ${_fuzz_dir}/target_installer_output.cpp
  ${_src_dir}/transfer/installer.cpp)
set(TORVEX_FUZZ_installer_output_ENTRY fuzzing::installerOutput)
set(TORVEX_FUZZ_installer_output_LIBS Qt6::Core)

set(TORVEX_FUZZ_serveraddress_SOURCES ${_fuzz_dir}/target_serveraddress.cpp ${_core})
set(TORVEX_FUZZ_serveraddress_ENTRY fuzzing::serverAddress)
set(TORVEX_FUZZ_serveraddress_LIBS Qt6::Core)

set(TORVEX_FUZZ_networkfiles_SOURCES ${_fuzz_dir}/target_networkfiles.cpp
  ${_src_dir}/setup/networkplan.cpp)
set(TORVEX_FUZZ_networkfiles_ENTRY fuzzing::networkFiles)
set(TORVEX_FUZZ_networkfiles_LIBS Qt6::Core)
