# Desktop integration and packages: the icon, the Linux desktop entry and AppStream metainfo,
# the Windows resource, and CPack's Debian package (Linux) or portable ZIP and NSIS installer
# (Windows). The version text comes from the top-level CMakeLists.txt.
include(GNUInstallDirs)

# The desktop entry's and the AppStream component's name, and where the screenshots of docs/
# are published for software centres (AppStream takes only web addresses there).
set(PREKLADY_APP_ID "cz.vortana.preklady")
set(PREKLADY_SCREENSHOT_URL "https://vortana.cz/preklady/docs" CACHE STRING
    "Web address of the published docs/ folder, for the AppStream screenshots")
set(PREKLADY_DATA_DIR "${PROJECT_SOURCE_DIR}/data")
set(PREKLADY_GENERATED_DIR "${PROJECT_BINARY_DIR}/generated")

# The Windows resource (icon and version information). The application links it on Windows; the
# mingw build of the core links it into a test of its own, so the cross build proves it compiles.
if(WIN32)
  string(REPLACE "." "," PREKLADY_VERSION_COMMAS "${PROJECT_VERSION}")
  set(PREKLADY_ICON_ICO "${PREKLADY_DATA_DIR}/icons/preklady-vortana.ico")
  configure_file("${PREKLADY_DATA_DIR}/windows/preklady-vortana.rc.in"
                 "${PREKLADY_GENERATED_DIR}/preklady-vortana.rc" @ONLY)
  set(PREKLADY_WINDOWS_RC "${PREKLADY_GENERATED_DIR}/preklady-vortana.rc")
endif()

if(PREKLADY_CORE_ONLY)
  return()
endif()

set(PREKLADY_DESKTOP_FILE "${PREKLADY_DATA_DIR}/linux/${PREKLADY_APP_ID}.desktop")
set(PREKLADY_METAINFO_FILE "${PREKLADY_GENERATED_DIR}/${PREKLADY_APP_ID}.metainfo.xml")
configure_file("${PREKLADY_DATA_DIR}/linux/${PREKLADY_APP_ID}.metainfo.xml.in" "${PREKLADY_METAINFO_FILE}" @ONLY)

set(CPACK_PACKAGE_NAME "preklady-vortana")
set(CPACK_PACKAGE_VENDOR "VORTANA")
set(CPACK_PACKAGE_VERSION "${PREKLADY_VERSION_TEXT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Češtiny pro hry na Steamu, instalované jedním kliknutím")
set(CPACK_PACKAGE_CONTACT "VORTANA <preklady.vortana@gmail.com>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://www.youtube.com/@vortana")
set(CPACK_PACKAGE_EXECUTABLES "preklady-vortana" "Překlady od VORTANA")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  # What cmake --install puts in the prefix: the program, beside it the Qt libraries, plugins,
  # translations and runtime DLLs (cmake/WindowsDeploy.cmake).
  set(CPACK_GENERATOR "ZIP;NSIS")
  set(CPACK_PACKAGE_FILE_NAME "PrekladyVortana-${PREKLADY_VERSION_TEXT}-win64")
  set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/CPackWindowsNames.cmake")
  set(CPACK_PACKAGE_INSTALL_DIRECTORY "Preklady od VORTANA")
  set(CPACK_NSIS_PACKAGE_NAME "Překlady od VORTANA")
  set(CPACK_NSIS_DISPLAY_NAME "Překlady od VORTANA")
  set(CPACK_NSIS_MUI_ICON "${PREKLADY_DATA_DIR}/icons/preklady-vortana.ico")
  set(CPACK_NSIS_MUI_UNIICON "${PREKLADY_DATA_DIR}/icons/preklady-vortana.ico")
  set(CPACK_NSIS_INSTALLED_ICON_NAME "preklady-vortana.exe")
  set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
  set(CPACK_NSIS_EXECUTABLES_DIRECTORY ".")
  set(CPACK_NSIS_MUI_FINISHPAGE_RUN "preklady-vortana.exe")
  set(CPACK_NSIS_URL_INFO_ABOUT "${CPACK_PACKAGE_HOMEPAGE_URL}")
  set(CPACK_NSIS_CONTACT "preklady.vortana@gmail.com")
  # A 64-bit installer for the 64-bit program; its Unicode strings carry the Czech letters of the
  # names above (NSIS's default stub is 32-bit and ANSI).
  set(CPACK_NSIS_DEFINES "Target amd64-unicode\n!include FileFunc.nsh")
  # The script lines below hold quotes, "$" and "\": written to CPack's configuration as they are.
  set(CPACK_VERBATIM_VARIABLES ON)
  # For the current user by default, into the user's programs folder (cmake/NSIS.template.in): an
  # update then needs no administrator. "/ALLUSERS" installs into Program Files for all users.
  set(CPACK_NSIS_INSTALL_ROOT "$LOCALAPPDATA\\Programs")
  # The program's own update runs this setup with /S /UPDATE [/ALLUSERS] /D=<its folder> and
  # ends; /ALLUSERS (an install for all users, which the user cannot write) runs elevated.
  # Before any file is replaced or removed (here, and in the uninstaller that the setup runs
  # first) the setup waits for the program to end: a running program's file cannot be opened for
  # writing. It gives up waiting after 30 s, and the replacement then fails as it would have.
  set(_preklady_wait_for_program
      "StrCpy $R9 0\n"
      "preklady_wait:\n"
      "  IfFileExists \"$INSTDIR\\preklady-vortana.exe\" 0 preklady_ended\n"
      "  ClearErrors\n"
      "  FileOpen $R8 \"$INSTDIR\\preklady-vortana.exe\" a\n"
      "  IfErrors 0 preklady_free\n"
      "  IntOp $R9 $R9 + 1\n"
      "  IntCmp $R9 300 preklady_ended\n"
      "  Sleep 100\n"
      "  Goto preklady_wait\n"
      "preklady_free:\n"
      "  FileClose $R8\n"
      "preklady_ended:\n")
  string(JOIN "" CPACK_NSIS_EXTRA_PREINSTALL_COMMANDS ${_preklady_wait_for_program})
  string(JOIN "" CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS ${_preklady_wait_for_program})
  # After an update the new program starts as the player. A setup for this user runs as the player
  # and starts it itself; an elevated one (/ALLUSERS) never does: it hands the start to the
  # player's shell (explorer.exe of the elevated process passes the request to the running shell
  # and ends), so the program does not get the administrator's rights.
  string(JOIN "" CPACK_NSIS_EXTRA_INSTALL_COMMANDS
      "\${GetParameters} $R7\n"
      "ClearErrors\n"
      "\${GetOptions} $R7 \"/UPDATE\" $R6\n"
      "IfErrors preklady_no_restart\n"
      "ClearErrors\n"
      "\${GetOptions} $R7 \"/ALLUSERS\" $R6\n"
      "IfErrors 0 preklady_through_shell\n"
      "  Exec '\"$INSTDIR\\preklady-vortana.exe\"'\n"
      "  Goto preklady_no_restart\n"
      "preklady_through_shell:\n"
      "  Exec '\"$WINDIR\\explorer.exe\" \"$INSTDIR\\preklady-vortana.exe\"'\n"
      "preklady_no_restart:\n")
elseif(UNIX AND NOT APPLE)
  set(CPACK_GENERATOR "DEB")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION "games")
  set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
  # The libraries' packages come from dpkg-shlibdeps; what the program loads at run time or only
  # reads is named here: Qt's own Czech texts, the fonts the theme falls back to, and the
  # system's certificate authorities for the file host's TLS.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, fonts-noto-core, fonts-noto-color-emoji, ca-certificates")
  # CPack puts the summary above as the first line.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "Instaluje a odinstalovává české překlady (češtiny) pro 39 her ze Steamu. Hry najde\n"
      "podle záznamů Steamu, soubory překladu stáhne přes HTTPS, každý nahrazený soubor hry\n"
      "zálohuje a při odinstalaci ho vrátí. Funguje i se Steamem z Flatpaku a Snapu a na Steam\n"
      "Decku.")
  string(JOIN "" CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})

  install(FILES "${PREKLADY_DESKTOP_FILE}" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
  install(FILES "${PREKLADY_METAINFO_FILE}" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
  install(DIRECTORY "${PREKLADY_DATA_DIR}/icons/hicolor" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons")
endif()

include(CPack)
