# Sourced by the scripts that run the Windows program under Wine, with WINEPREFIX set.
# Wine has no Windows fonts: "Segoe UI" is Noto Sans installed into the prefix, and "Segoe UI
# Emoji" is Symbola (outlines: Wine cannot load the bitmap-only Noto Color Emoji). Qt 6.4's
# default GDI font engine fails on colour emoji fonts under Wine, so the program is started with
# DirectWrite, as it starts itself on Windows.
install_windows_fonts() {
  cp /usr/share/fonts/truetype/noto/NotoSans-Regular.ttf /usr/share/fonts/truetype/noto/NotoSans-Bold.ttf \
    /usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
  wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Segoe UI' /t REG_SZ /d 'Noto Sans' /f >/dev/null
  wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Segoe UI Emoji' /t REG_SZ /d 'Symbola' /f >/dev/null
}
