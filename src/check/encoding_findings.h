// What tolvex-check says about a script's bytes: the encoding a run reads it in,
// bytes that encoding cannot carry to the driver, and a character set the
// script sets for its client.
#pragma once

#include <string>

#include "platform/cstring.h"
#include "script/script_encoding.h"

// The note that says which encoding a run reads the script in, and why.
CString EncodingNote(const CScriptEncoding& found);
// For a statement line of a script read in `encoding`: the error of its first
// byte that is no character of it (the Windows builds refuse the statement);
// empty when every byte is one.
CString ForeignByteError(const std::string& line, TextEncoding encoding);
// The warning for a statement that sets the client's character set to `characterSet`.
CString CharacterSetWarning(const CString& characterSet);
