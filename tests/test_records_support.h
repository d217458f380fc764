// The record statements the layout interpreter's tests write and read: items
// of a statement, the bytes a statement leaves in a file or on the screen,
// and a deck file of given records.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "records/layout.h"
#include "records/units.h"
#include "tests/harness.h"

namespace rivnet::test::rec {

namespace fs = std::filesystem;
using test::fresh_dir;
using test::read_file;
using test::write_file;

// Items of a record statement in a test: integers, reals or character items.
struct Item {
    enum { I, R, A } kind;
    int i = 0;
    float r = 0;
    std::string a;
    Item(int v) : kind(I), i(v) {}
    Item(float v) : kind(R), r(v) {}
    Item(const char* v) : kind(A), a(v) {}
};

inline void send(Writer& w, const std::vector<Item>& items) {
    for (const Item& it : items) {
        if (it.kind == Item::I) w << it.i;
        else if (it.kind == Item::R) w << it.r;
        else w << std::string_view(it.a);
    }
}

// The bytes one write statement leaves in a fresh text file.
inline std::string file_bytes(const std::string& layout, const std::vector<Item>& items) {
    Layout L(layout);
    fs::path p = fresh_dir("rec") / "OUT.TXT";
    Units io;
    io.open(20, p.string(), Status::Unknown, Form::Text);
    {
        Writer w = io.write(20, L);
        send(w, items);
        w.done();
    }
    io.close(20);
    return read_file(p);
}

// The bytes written on the screen by a sequence of (layout, item) statements.
inline std::string screen_bytes(const std::vector<std::pair<std::string, std::vector<Item>>>& statements,
                         bool quiet = false) {
    std::FILE* scr = std::tmpfile();
    std::string out;
    {
        Units io;
        io.set_screen(scr);
        io.set_quiet(quiet);
        for (const auto& [layout, items] : statements) {
            Layout L(layout);
            Writer w = io.write(6, L);
            send(w, items);
            w.done();
        }
        io.close_all(true);
    }
    std::rewind(scr);
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, scr)) > 0) out.append(buf, n);
    std::fclose(scr);
    return out;
}


// A text file holding `records`, each ended by CR LF.
inline fs::path deck_file(const std::vector<std::string>& records, const std::string& name = "IN.DAT") {
    fs::path p = fresh_dir("in") / name;
    std::string text;
    for (const auto& r : records) text += r + "\r\n";
    write_file(p, text);
    return p;
}

}  // namespace rivnet::test::rec
