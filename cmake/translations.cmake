# The translation catalogues: strings are extracted from every library of the program (their
# sources and the forms beside them), compiled into the build folder and installed where
# start-up looks when its working directory holds none.

# The C++ sources and forms under src/ of `target` and of every project library it links,
# directly or not, so that a new library or form needs no change here.
function(torvex_program_sources target out)
  set(todo ${target})
  set(seen "")
  set(files "")
  list(LENGTH todo left)
  while(left GREATER 0)
    list(POP_FRONT todo t)
    list(LENGTH todo left)
    if(NOT TARGET "${t}" OR t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(imported ${t} IMPORTED)
    if(imported)
      continue()
    endif()
    get_target_property(dir ${t} SOURCE_DIR)
    get_target_property(sources ${t} SOURCES)
    file(GLOB forms CONFIGURE_DEPENDS ${dir}/*.ui)
    foreach(s IN LISTS sources forms)
      cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY ${dir} NORMALIZE)
      if(s MATCHES "\\.(cpp|h|ui)$" AND s MATCHES "^${CMAKE_SOURCE_DIR}/src/")
        list(APPEND files ${s})
      endif()
    endforeach()
    foreach(property IN ITEMS LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(libs ${t} ${property})
      if(libs)
        list(APPEND todo ${libs})
      endif()
    endforeach()
    list(LENGTH todo left)
  endwhile()
  list(REMOVE_DUPLICATES files)
  list(SORT files)
  set(${out} ${files} PARENT_SCOPE)
endfunction()

torvex_program_sources(torvex-upgrade torvex_i18n_sources)
set(TORVEX_TS_FILES
  ${CMAKE_SOURCE_DIR}/translations/tabedit_it_IT.ts
  ${CMAKE_SOURCE_DIR}/translations/tabedit_en.ts)
# `cmake --build build --target update_translations` merges new texts into the .ts files.
qt_add_translations(torvex-upgrade
  TS_FILES ${TORVEX_TS_FILES}
  SOURCES ${torvex_i18n_sources}
  QM_FILES_OUTPUT_VARIABLE torvex_qm_files
  LUPDATE_OPTIONS -no-obsolete -locations none)
install(FILES ${torvex_qm_files} DESTINATION ${TORVEX_CATALOGUE_DIR})

# What the catalogue test extracts the strings from.
list(JOIN torvex_i18n_sources "\n" torvex_i18n_list)
file(WRITE ${CMAKE_BINARY_DIR}/i18n-sources.lst "${torvex_i18n_list}\n")
