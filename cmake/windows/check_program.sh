#!/bin/sh
# Checks the form of the Windows program as players get it: a window program (no console), linked
# statically (it imports system DLLs only), carrying its manifest and its icon, without debug
# sections (they lie in PROGRAM.exe.debug beside it, which its debug link names).
#   check_program.sh OBJDUMP PROGRAM.exe
set -eu
objdump=$1
program=$2
headers=$("$objdump" -p "$program")
fail() {
  echo "check_program: $program: $*" >&2
  exit 1
}
echo "$headers" | grep -Eq '^Subsystem[[:space:]]+0+2[[:space:]]' || fail "not a window program (subsystem 2)"
# The DLLs that every Windows 10 has; anything else would have to ship beside the program.
dlls=$(echo "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
[ -n "$dlls" ] || fail "no imported DLLs found"
for dll in $dlls; do
  case $dll in
    advapi32.dll | bcrypt.dll | comdlg32.dll | crypt32.dll | d3d9.dll | d3d11.dll | dwmapi.dll | dxgi.dll | \
      gdi32.dll | imm32.dll | kernel32.dll | msvcrt.dll | netapi32.dll | ole32.dll | oleaut32.dll | \
      secur32.dll | setupapi.dll | shcore.dll | shell32.dll | shlwapi.dll | user32.dll | userenv.dll | uuid.dll | \
      uxtheme.dll | version.dll | winmm.dll | ws2_32.dll | wtsapi32.dll | authz.dll | normaliz.dll | \
      wldap32.dll | iphlpapi.dll | dwrite.dll | d2d1.dll | dcomp.dll | mpr.dll | winhttp.dll | api-ms-win-*.dll) ;;
    *) fail "imports $dll, which is not part of Windows" ;;
  esac
done
# The resource types at the top of the resource directory: a manifest (24) and an icon group (14).
types=$(echo "$headers" | sed -n 's/^[0-9a-f]*   Entry: ID: 0x\([0-9a-f]*\),.*/\1/p')
echo "$types" | grep -qx '0*18' || fail "no manifest resource"
echo "$types" | grep -qx '0*e' || fail "no icon resource"
grep -aq 'activeCodePage' "$program" || fail "the manifest does not set the UTF-8 code page"
sections=$("$objdump" -h "$program")
if echo "$sections" | grep -q '[[:space:]]\.debug_'; then fail "carries debug sections"; fi
echo "$sections" | grep -q '[[:space:]]\.gnu_debuglink[[:space:]]' || fail "names no file of line tables"
echo "$sections" | grep -q '[[:space:]]\.reloc[[:space:]]' || fail "lost its relocations"
[ -s "$program.debug" ] || fail "no $program.debug beside it"
echo "check_program: $program is a static window program with its manifest and icon, its line tables beside it"
