// Numbered screen messages, looked up in the message file and shown in a
// box of asterisks centred on a freshly cleared 24-line screen.
#pragma once

#include <string>
#include <string_view>

#include "run/run.h"

namespace rivnet {

void GETMES(Run& r, int n);                               // show message n
void PRTSCR(Run& r, int count, const char (*lines)[50]);  // draw the box
void CLRSCR(Run& r);                                      // clear the screen

// The standard texts of RIVMES.DAT, built into the program; GETMES uses them
// when the run names no message file.
std::string_view builtin_message_text();
inline constexpr const char* BUILTIN_MESSAGES = "the built-in messages";

}  // namespace rivnet
