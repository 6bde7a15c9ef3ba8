# Sourced by the scripts that run the Windows program under Wine, with WINEPREFIX set.
# Wine has no Windows fonts. "Segoe UI" is a copy of Noto Sans and "Segoe UI Emoji" a copy of
# Symbola (outlines: Wine cannot load the bitmap-only Noto Color Emoji), each renamed to the
# Windows family, so that lookups and the toolkit's fallbacks find real fonts of those names
# (a mere name replacement left the emoji's fallback to chance). Qt 6.4's default GDI font engine
# fails on colour emoji fonts under Wine, so the program is started with DirectWrite, as it
# starts itself on Windows.
#
# Wine also offers every font of this machine, and the toolkit's fallback for a sign that the
# text font lacks then tried them in an order that changes from run to run (and, for the emoji
# beyond the Basic Multilingual Plane, mostly ended at a font without it). hide_machine_fonts,
# called before the prefix is made (Wine keeps the fonts it first found), leaves the Windows
# programs only the fonts below and the two families behind Windows' own fallbacks.
hide_machine_fonts() {
  mkdir -p "$WINEPREFIX"
  cat >"$WINEPREFIX/fonts.conf" <<CONF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts/truetype/ancient-scripts</dir>
  <dir>/usr/share/fonts/truetype/dejavu</dir>
  <cachedir>$WINEPREFIX/fontconfig-cache</cachedir>
</fontconfig>
CONF
  export FONTCONFIG_FILE="$WINEPREFIX/fonts.conf"
}

install_windows_fonts() {
  local fonts="$WINEPREFIX/drive_c/windows/Fonts"
  /usr/bin/python3 - "$fonts" <<'PY'
import sys
from fontTools.ttLib import TTFont

fonts = sys.argv[1]
copies = [
    ("/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf", "segoeui.ttf", "Segoe UI"),
    ("/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf", "segoeuib.ttf", "Segoe UI"),
    ("/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf", "seguiemj.ttf", "Segoe UI Emoji"),
]
for source, name, family in copies:
    font = TTFont(source)
    table = font["name"]
    style = table.getDebugName(2) or "Regular"
    # The typographic family names would win over the renamed one.
    for name_id in (16, 17, 21, 22):
        table.removeNames(nameID=name_id)
    full = family if style == "Regular" else f"{family} {style}"
    for record in table.names:
        text = {1: family, 3: full, 4: full, 6: f"{family}-{style}".replace(" ", "")}.get(record.nameID)
        if text is not None:
            record.string = text
    font.save(f"{fonts}/{name}")
PY
  # Installed as Windows installs a font: DirectWrite's system collection is what the registry
  # lists, not what the folder holds.
  local key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\Fonts'
  wine reg add "$key" /v 'Segoe UI (TrueType)' /t REG_SZ /d segoeui.ttf /f >/dev/null
  wine reg add "$key" /v 'Segoe UI Bold (TrueType)' /t REG_SZ /d segoeuib.ttf /f >/dev/null
  wine reg add "$key" /v 'Segoe UI Emoji (TrueType)' /t REG_SZ /d seguiemj.ttf /f >/dev/null
}
