// The tables of the network state: 1-based, as the deck numbers junctions
// and channels, with a length chosen when the run is set up.
//
// `Table<T, Tag>` holds elements 0..last() in one allocation (element 0 is
// unused); `s.HEAD[j]` reads and writes element j, and the table converts
// to a plain pointer to element 0, so `p[j]` is element j as well. The tag
// (any type of its own) tells the compiler that two tables never overlap,
// so the step keeps values in registers across stores to other tables, as
// it did when the tables were arrays of one struct. `Rows<T, W>` holds rows
// 0..last() of W elements each, one row after the other (`s.JCHAN[j][k]`);
// `Grid<T, R>` holds R rows whose length is chosen at set-up
// (`s.QVFJ[k][j]`). Copies are deep and exact.
//
// Indexes are checked only in builds without NDEBUG (the sanitizer build);
// each table is an allocation of its own, so the address sanitizer also
// sees any access past a table's end.
//
// Every table starts on a 64-byte boundary, so that the step's vector
// loops meet the same alignment whatever else the process allocated
// before (a few per cent of a run's time otherwise moved with the size of
// unrelated objects).
#pragma once

#include <cassert>
#include <cstddef>
#include <new>
#include <vector>

namespace rivnet {

// The allocator of the tables: storage on a 64-byte boundary.
template <class T>
struct TableAllocator {
    using value_type = T;
    static constexpr std::align_val_t ALIGN{64};
    TableAllocator() = default;
    template <class U>
    TableAllocator(const TableAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), ALIGN)); }
    void deallocate(T* p, std::size_t) noexcept { ::operator delete(p, ALIGN); }
    template <class U>
    bool operator==(const TableAllocator<U>&) const noexcept { return true; }
};

template <class T>
using TableVector = std::vector<T, TableAllocator<T>>;

template <class T, class Tag = void>
class Table {
    // Each element is held in a struct of the table's own type, so that the
    // compiler knows that two tables with different tags never overlap: a
    // value read from one stays in a register across a store to another, as
    // it would for two arrays of one struct.
    struct Element {
        T v;
    };
    static_assert(sizeof(Element) == sizeof(T));

public:
    Table() = default;

    // Holds elements 0..last; elements kept keep their values, new ones get `fill`.
    void resize(int last, T fill = T{}) { v_.resize(static_cast<std::size_t>(last) + 1, Element{fill}); }
    int last() const noexcept { return static_cast<int>(v_.size()) - 1; }

    T& operator[](int i) noexcept {
        assert(i >= 0 && static_cast<std::size_t>(i) < v_.size());
        return v_.data()[i].v;
    }
    const T& operator[](int i) const noexcept {
        assert(i >= 0 && static_cast<std::size_t>(i) < v_.size());
        return v_.data()[i].v;
    }
    T* data() noexcept { return v_.empty() ? nullptr : &v_.data()->v; }
    const T* data() const noexcept { return v_.empty() ? nullptr : &v_.data()->v; }
    operator T*() noexcept { return data(); }
    operator const T*() const noexcept { return data(); }

private:
    TableVector<Element> v_;
};

template <class T, int W>
class Rows {
public:
    Rows() = default;
    explicit Rows(int last) : v_((static_cast<std::size_t>(last) + 1) * W, T{}) {}

    void resize(int last) { v_.resize((static_cast<std::size_t>(last) + 1) * W, T{}); }
    int last() const noexcept { return static_cast<int>(v_.size() / W) - 1; }

    // Row i: element [i][k] for k = 0..W-1.
    T* operator[](int i) noexcept {
        assert(i >= 0 && static_cast<std::size_t>(i) < v_.size() / W);
        return v_.data() + static_cast<std::size_t>(i) * W;
    }
    const T* operator[](int i) const noexcept {
        assert(i >= 0 && static_cast<std::size_t>(i) < v_.size() / W);
        return v_.data() + static_cast<std::size_t>(i) * W;
    }

private:
    TableVector<T> v_;
};

template <class T, int R>
class Grid {
public:
    Grid() = default;

    // Rows of elements 0..last; elements kept keep their values, new ones are 0.
    void resize_rows(int last) {
        const std::size_t cols = static_cast<std::size_t>(last) + 1;
        if (cols == cols_) return;
        TableVector<T> v(R * cols, T{});
        const std::size_t keep = cols < cols_ ? cols : cols_;
        for (std::size_t i = 0; i < R; ++i)
            for (std::size_t k = 0; k < keep; ++k) v[i * cols + k] = v_[i * cols_ + k];
        v_.swap(v);
        cols_ = cols;
    }
    int last() const noexcept { return static_cast<int>(cols_) - 1; }

    // Row i (0..R-1): element [i][k] for k = 0..last().
    T* operator[](int i) noexcept {
        assert(i >= 0 && i < R);
        return v_.data() + static_cast<std::size_t>(i) * cols_;
    }
    const T* operator[](int i) const noexcept {
        assert(i >= 0 && i < R);
        return v_.data() + static_cast<std::size_t>(i) * cols_;
    }

private:
    std::size_t cols_ = 0;
    TableVector<T> v_;
};

}  // namespace rivnet
