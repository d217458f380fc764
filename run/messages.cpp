// Numbered screen messages. The texts live in the message file, one line of
// up to 50 characters per record with the message number in front; a
// message is every record that carries its number, in file order. It is
// shown in a box of asterisks centred on a freshly cleared 24-line screen.
#include "run/messages.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace rivnet {
namespace {

constexpr int MAX_LINES = 24;   // lines kept of one message
constexpr int LINE_LEN = 50;    // characters of one message line
constexpr int ROW_LEN = 54;     // characters of one box row, asterisks included

}  // namespace

// Looks message n up (the whole file is read on every call) and shows it;
// without a message file, in the built-in texts.
// A message longer than the screen keeps its first 24 lines; a number that
// no record carries leaves the screen as it was.
void GETMES(Run& r, int n) {
    if (r.opt.quiet) return;
    static const Layout L_MESSAGE("(I5,1X,A50)");
    if (r.opt.message_file.empty())
        r.io.open_text(U_MESSAGES, BUILTIN_MESSAGES, std::string(builtin_message_text()));
    else
        r.io.open(U_MESSAGES, r.opt.message_file, Status::Old, Form::Text);

    char lines[MAX_LINES][LINE_LEN];
    int count = 0;
    for (;;) {
        std::int16_t number = 0;
        char text[LINE_LEN];
        Reader rd = r.io.read(U_MESSAGES, L_MESSAGE, true);
        rd >> number >> std::span<char>(text, LINE_LEN);
        rd.done();
        if (rd.at_end()) break;
        if (static_cast<int>(number) != n) continue;
        if (count < MAX_LINES) std::memcpy(lines[count], text, LINE_LEN);
        ++count;
    }
    if (count < 1) return;   // unit 19 stays open; the next open starts it afresh
    r.io.close(U_MESSAGES);
    PRTSCR(r, std::min(count, MAX_LINES), lines);
}

// Clears the screen and draws the box of `count` lines, each centred.
void PRTSCR(Run& r, int count, const char (*lines)[50]) {
    if (r.opt.quiet) return;
    static const Layout L_EMPTY("(1X,' ')");
    static const Layout L_BORDER("(12X,54('*'))");
    static const Layout L_ROW("(12X,A54,F5.2)");
    const int c = std::clamp(count, 0, MAX_LINES);
    const int k = (24 - c) / 2;

    CLRSCR(r);
    for (int i = 1; i <= k - 1; ++i) { Writer w = r.io.write(U_SCREEN, L_EMPTY); w.done(); }
    { Writer w = r.io.write(U_SCREEN, L_BORDER); w.done(); }
    for (int i = 0; i < c; ++i) {
        const char* line = lines[i];
        int len = LINE_LEN;
        while (len > 0 && line[len - 1] == ' ') --len;
        const int start = (51 - len) / 2 + 3;   // 1-based position of the line's first character
        char row[ROW_LEN];
        std::memset(row, ' ', ROW_LEN);
        row[0] = '*';
        row[ROW_LEN - 1] = '*';
        for (int p = 0; p < LINE_LEN && start - 1 + p <= ROW_LEN - 2; ++p) row[start - 1 + p] = line[p];
        Writer w = r.io.write(U_SCREEN, L_ROW);
        w << std::string_view(row, ROW_LEN);
        w.done();
    }
    { Writer w = r.io.write(U_SCREEN, L_BORDER); w.done(); }
    for (int i = 1; i <= k - 1; ++i) { Writer w = r.io.write(U_SCREEN, L_EMPTY); w.done(); }
}

// Escape "[2J": clears the screen and puts the cursor home.
void CLRSCR(Run& r) {
    if (r.opt.quiet || !r.opt.clear_screen) return;
    static const Layout L_CLEAR("(1X,A4)");
    Writer w = r.io.write(U_SCREEN, L_CLEAR);
    w << std::string_view("\x1b[2J", 4);
    w.done();
}

}  // namespace rivnet
