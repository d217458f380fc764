// A list of functions called in the order they were added, which a called
// function may change: one added while the list is being walked is first
// called at the next walk, one removed is not called again (not even later
// in the same walk), and the function being called stays alive until it
// returns, even when it removes itself.
#pragma once

#include <memory>
#include <utility>
#include <vector>

namespace rivnet {

template <class Fn>
class ObserverList {
public:
    int add(int id, Fn f) {
        list_.push_back({id, std::make_shared<Fn>(std::move(f))});
        return id;
    }
    bool remove(int id) {
        for (auto& e : list_)
            if (e.id == id && e.fn) {
                e.fn.reset();
                if (walking_ == 0) compact();
                return true;
            }
        return false;
    }
    bool empty() const { return list_.empty(); }
    template <class... A>
    void operator()(A&&... a) {
        ++walking_;
        struct Done {
            ObserverList& l;
            ~Done() {
                if (--l.walking_ == 0) l.compact();
            }
        } done{*this};
        const std::size_t n = list_.size();
        for (std::size_t i = 0; i < n; ++i) {
            std::shared_ptr<Fn> f = list_[i].fn;   // kept alive while it runs
            if (f) (*f)(a...);
        }
    }

private:
    void compact() {
        std::erase_if(list_, [](const Entry& e) { return !e.fn; });
    }
    struct Entry {
        int id;
        std::shared_ptr<Fn> fn;
    };
    std::vector<Entry> list_;
    int walking_ = 0;
};

}  // namespace rivnet
