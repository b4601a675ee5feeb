// Names as text for people. A file name may hold any byte but "/" and NUL:
// shown raw, a line break or an escape sequence in a name could forge a log
// line or repaint a terminal. Deletions always use the real bytes.
#pragma once

#include <string>
#include <string_view>

namespace tidora {

// The text with control characters written out: "\n", "\r", "\t", other
// C0 controls, DEL and the C1 controls as "\xNN" (a C1 control by the bytes
// of its UTF-8 form), and every byte that is not part of valid UTF-8 as
// "\xNN". The characters that break a line or turn the direction of the
// text around them (U+2028, U+2029, the bidirectional marks, embeddings,
// overrides and isolates) are written "\uNNNN". Everything else, backslashes
// included, stays as it is, so a Windows path reads as it always did and
// escaping twice changes nothing. Every name the user is shown (log lines,
// status bar, questions, messages) goes through here.
std::string EscapeForDisplay(std::string_view text);
// The same, appended to out (for texts put together without temporaries).
void AppendEscapedForDisplay(std::string& out, std::string_view text);

}  // namespace tidora
