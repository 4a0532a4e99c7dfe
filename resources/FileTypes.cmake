# The file types Ombrel decodes, one line each: "TYPE|GLOBS|MAGIC|NAME".
# They make the desktop entry's MimeType line, the shared MIME database's
# package file (ombrel.xml) and the AppStream data's media types. A type
# with no NAME is one the shared database already describes: Ombrel only
# adds its globs. MAGIC is how such a file starts, for a file found without
# its extension. ".xxe" is the name Ombrel gives its framed Base64, so it
# has a type of its own, not xxencode's (xxencoded texts decode whatever
# their name).
set(OMBREL_FILE_TYPES
  "text/x-uuencode|*.uue *.uu||"
  "text/x-ombrel-base64|*.xxe|begin-base64 |Base64-encoded file"
  "text/x-yenc|*.yenc *.ntx|=ybegin |yEnc-encoded file"
)

# The desktop entry's list: "text/x-uuencode;text/x-ombrel-base64;".
set(OMBREL_MIME_TYPES "")
foreach(line IN LISTS OMBREL_FILE_TYPES)
  string(REPLACE "|" ";" fields "${line}")
  list(GET fields 0 type)
  string(APPEND OMBREL_MIME_TYPES "${type};")
endforeach()
