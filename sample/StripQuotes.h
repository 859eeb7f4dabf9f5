// Command-line clean-up for the sample player: the whole command-line tail is one file name,
// and quote characters around (or inside) it are not part of the name.
#pragma once

// Returns a new zero-terminated copy of text without any double quote (") or single quote (')
// character, wherever they stand. The caller owns the copy and frees it with free().
// Returns null when the copy cannot be allocated, or when text is null.
char* StripQuotes(const char* text);
