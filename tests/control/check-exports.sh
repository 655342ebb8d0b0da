#!/bin/sh
# check-exports.sh OBJDUMP FILE: FILE exports the four COM server entry points undecorated.
objdump=$1
file=$2
table=$("$objdump" -p "$file" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p') || exit 1
status=0
for name in DllRegisterServer DllUnregisterServer DllGetClassObject DllCanUnloadNow; do
  if ! printf '%s\n' "$table" | grep -Eq "\] $name\$"; then
    echo "missing export: $name" >&2
    status=1
  fi
done
[ $status -eq 0 ] && echo "exports ok: $file"
exit $status
