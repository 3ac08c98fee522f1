# Writes OUTPUT: the definition TEMPLATE with @PORTRAIT_BLOCK_BASE64@ replaced by the text of
# BLOCK (the picture block in base64, one line).
file(READ "${TEMPLATE}" definition)
file(READ "${BLOCK}" block)
string(STRIP "${block}" block)
string(REPLACE "@PORTRAIT_BLOCK_BASE64@" "${block}" definition "${definition}")
file(WRITE "${OUTPUT}" "${definition}")
