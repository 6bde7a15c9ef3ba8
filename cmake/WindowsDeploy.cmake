# What a Windows machine needs beside preklady-vortana.exe, put together by `cmake --install`:
# the Qt libraries and the mingw-w64 runtime the program and its plugins load (found by reading
# their import tables, so nothing is kept by hand), the platform and TLS plugins, Qt's Czech
# texts and a qt.conf that tells Qt to look for all of them beside the program. Qt 6.4 has no
# deploy tool for a cross build, so its deploy script cannot be used here.
function(preklady_install_windows_runtime target)
  set(_plugins
    Qt6::QWindowsIntegrationPlugin platforms
    Qt6::QSchannelBackendPlugin tls)
  set(_plugin_files)
  while(_plugins)
    list(POP_FRONT _plugins _plugin _folder)
    install(FILES $<TARGET_FILE:${_plugin}> DESTINATION ${_folder})
    list(APPEND _plugin_files "$<TARGET_FILE:${_plugin}>")
  endwhile()

  find_file(PREKLADY_QTBASE_CS_QM qtbase_cs.qm
    PATHS /usr/share/qt6/translations NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  install(FILES ${PREKLADY_QTBASE_CS_QM} DESTINATION translations)
  file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/qt.conf
    CONTENT "[Paths]\nPrefix = .\nPlugins = .\nTranslations = translations\n")
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/qt.conf DESTINATION .)

  # Where the libraries may come from: Qt's bin folder and the cross compiler's runtime.
  get_target_property(_qt_core Qt6::Core IMPORTED_LOCATION_RELEASE)
  get_filename_component(_qt_bin ${_qt_core} DIRECTORY)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
    OUTPUT_VARIABLE _libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(_gcc_dir ${_libstdcxx} DIRECTORY)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libwinpthread-1.dll
    OUTPUT_VARIABLE _winpthread OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(_mingw_lib_dir ${_winpthread} DIRECTORY)

  # CMake reads the import tables' names in lower case, as Windows compares them, while the
  # files keep their own case here ("Qt6Core.dll"): the search goes through lower-case links.
  set(_aliases ${CMAKE_CURRENT_BINARY_DIR}/dll-aliases)
  install(CODE "
    file(REMOVE_RECURSE \"${_aliases}\")
    file(MAKE_DIRECTORY \"${_aliases}\")
    foreach(_dir \"${_qt_bin}\" \"${_gcc_dir}\" \"${_mingw_lib_dir}\")
      file(GLOB _dlls \"\${_dir}/*.dll\")
      foreach(_dll IN LISTS _dlls)
        get_filename_component(_name \${_dll} NAME)
        string(TOLOWER \${_name} _name)
        if(NOT EXISTS \"${_aliases}/\${_name}\")
          file(CREATE_LINK \${_dll} \"${_aliases}/\${_name}\" SYMBOLIC)
        endif()
      endforeach()
    endforeach()
    set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM windows+pe)
    set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL objdump)
    set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND \"${CMAKE_OBJDUMP}\")
    file(GET_RUNTIME_DEPENDENCIES
      EXECUTABLES \"$<TARGET_FILE:${target}>\"
      MODULES ${_plugin_files}
      DIRECTORIES \"${_aliases}\"
      RESOLVED_DEPENDENCIES_VAR _resolved
      UNRESOLVED_DEPENDENCIES_VAR _unresolved)
    # What stays unresolved must be Windows' own.
    foreach(_name IN LISTS _unresolved)
      if(_name MATCHES \"^(qt6|lib|zlib)\")
        message(FATAL_ERROR \"\${_name} is needed but was not found\")
      endif()
    endforeach()
    foreach(_link IN LISTS _resolved)
      file(REAL_PATH \${_link} _file)
      file(INSTALL \${_file} DESTINATION \"\${CMAKE_INSTALL_PREFIX}\")
      # Debian's mingw-w64 runtime DLLs carry their debugging symbols (libstdc++ 23 MB of 24).
      if(CMAKE_INSTALL_DO_STRIP)
        get_filename_component(_name \${_file} NAME)
        execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \"\${CMAKE_INSTALL_PREFIX}/\${_name}\")
      endif()
    endforeach()
  ")
endfunction()
