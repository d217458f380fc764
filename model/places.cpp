// A model's generated cards named by the places in the model that gave
// them, and its internal junction and channel numbers by their IDs: what a
// refusal of the deck's readers and the check's findings say of a model.
#include <cctype>

#include "model/model.h"

namespace rivnet {

namespace {

// "FILE, line N" or "FILE, row N[, column C (KEY)]" as "FILE, line N" (a
// CSV's row N is its line N); "FILE" alone as it is.
std::string as_line(const std::string& where) {
    const std::size_t row = where.find(", row ");
    if (row == std::string::npos) return where;
    std::size_t e = row + 6;
    while (e < where.size() && std::isdigit(static_cast<unsigned char>(where[e]))) ++e;
    return where.substr(0, row) + ", line " + where.substr(row + 6, e - row - 6);
}

bool digits_at(const std::string& s, std::size_t p, std::size_t& end, int& v) {
    end = p;
    while (end < s.size() && std::isdigit(static_cast<unsigned char>(s[end]))) ++end;
    if (end == p || end - p > 9) return false;
    v = std::stoi(s.substr(p, end - p));
    return true;
}

}  // namespace

std::string model_message(const ModelRun& m, const std::string& msg) {
    const std::string key = m.path + ", line ";
    const std::size_t at = msg.find(key);
    if (at == std::string::npos) return msg;
    std::size_t q = 0;
    int line = 0;
    if (!digits_at(msg, at + key.size(), q, line) || line < 1 || line > static_cast<int>(m.card_fields.size())) return msg;
    int col = 0;
    std::size_t rest = q;
    if (msg.compare(q, 10, ", columns ") == 0) {
        std::size_t e = 0;
        if (digits_at(msg, q + 10, e, col)) {
            rest = msg.find(": ", e);
            if (rest == std::string::npos) return msg;
        }
    }
    if (msg.compare(rest, 2, ": ") != 0) return msg;
    if (at != 0) return msg;
    std::string file;
    int origin = 0;
    model_card_place(m, line, col, file, origin);
    return (origin > 0 ? file + ", line " + std::to_string(origin) : file) + msg.substr(rest);
}

bool model_card_place(const ModelRun& m, int line, int col, std::string& file, int& origin) {
    if (line < 1 || line > static_cast<int>(m.card_fields.size())) return false;
    const auto& fields = m.card_fields[static_cast<std::size_t>(line - 1)];
    std::string where;
    for (const auto& f : fields)
        if (col >= f.col1 && col <= f.col2) where = f.where;
    if (where.empty() && !fields.empty()) where = fields.front().where;
    if (where.empty()) where = m.path;   // a heading card: the model as a whole
    where = as_line(where);
    const std::size_t l = where.find(", line ");
    file = where.substr(0, l);
    origin = 0;
    std::size_t e = 0;
    if (l != std::string::npos) digits_at(where, l + 7, e, origin);
    return true;
}

std::string model_ids(const ModelRun& m, const std::string& text) {
    std::string out;
    std::size_t i = 0;
    auto word_at = [&](std::size_t p, const char* w) {
        const std::size_t n = std::char_traits<char>::length(w);
        if (p + n > text.size()) return std::size_t{0};
        for (std::size_t k = 0; k < n; ++k)
            if (std::tolower(static_cast<unsigned char>(text[p + k])) != w[k]) return std::size_t{0};
        if (p > 0 && std::isalpha(static_cast<unsigned char>(text[p - 1]))) return std::size_t{0};
        return n;
    };
    while (i < text.size()) {
        const bool junction = word_at(i, "junction") != 0;
        const std::size_t n = junction ? 8 : word_at(i, "channel");
        if (n == 0) {
            out += text[i++];
            continue;
        }
        const auto& ids = junction ? m.junction_id : m.channel_id;
        std::size_t p = i + n;
        const bool plural = p < text.size() && (text[p] == 's' || text[p] == 'S');
        if (plural) ++p;
        std::size_t sp = p;
        while (sp < text.size() && text[sp] == ' ') ++sp;
        std::size_t e = 0;
        int v = 0;
        if (sp == p || !digits_at(text, sp, e, v)) {
            out += text.substr(i, p - i);
            i = p;
            continue;
        }
        // The numbers: "3", or for the plural a list such as "1-4, 7 and 9".
        std::vector<int> nums;
        std::size_t last = e;
        auto quoted = [&](int k) {
            return k >= 1 && k < static_cast<int>(ids.size()) ? "\"" + ids[static_cast<std::size_t>(k)] + "\"" : std::to_string(k);
        };
        nums.push_back(v);
        while (plural) {
            int w = 0;
            std::size_t e2 = 0;
            if (last < text.size() && text[last] == '-' && digits_at(text, last + 1, e2, w) && w >= nums.back()) {
                for (int k = nums.back() + 1; k <= w; ++k) nums.push_back(k);
                last = e2;
            } else if (text.compare(last, 2, ", ") == 0 && digits_at(text, last + 2, e2, w)) {
                nums.push_back(w);
                last = e2;
            } else if (text.compare(last, 5, " and ") == 0 && digits_at(text, last + 5, e2, w)) {
                nums.push_back(w);
                last = e2;
            } else {
                break;
            }
        }
        out += text.substr(i, p - i) + " ";
        for (std::size_t k = 0; k < nums.size() && k < 12; ++k)
            out += (k == 0 ? "" : k + 1 == nums.size() ? " and " : ", ") + quoted(nums[k]);
        if (nums.size() > 12) out += " and " + std::to_string(nums.size() - 12) + " more";
        i = last;
    }
    return out;
}

}  // namespace rivnet
