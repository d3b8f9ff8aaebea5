// The library's scan asks for hundreds of thousands of files by device and
// inode: one flat table of entries and a second of their positions, rather
// than a node of its own per file, keeps a rescan close to the cost of the
// stat() it needs anyway, and gives the allocator a few large blocks to hand
// back in place of a quarter of a million small ones scattered among the
// scan's own.
#include "sorvex_gui/foreign_names.h"

#include <algorithm>
#include <cstdint>
#include <utility>

struct foreign_names::data : QSharedData {
    struct entry {
        stamp file;
        held name;
    };

    static constexpr std::int32_t free_slot = -1;

    std::vector<entry> entries;
    // Positions in `entries`, each in the first free slot from where its
    // file's device and inode point (linear probing); at least half of them
    // free, their count a power of two.
    std::vector<std::int32_t> slots;

    std::size_t first_slot(const stamp& file) const
    {
        // Fibonacci hashing: inodes of one folder are often consecutive, and
        // the multiplication spreads them over the table.
        constexpr quint64 golden = 0x9E3779B97F4A7C15ull;
        const quint64 mixed = (file.inode ^ (file.device * golden)) * golden;
        return std::size_t(mixed >> 32) & (slots.size() - 1);
    }

    // The slot that holds the file's entry, or the free one where it would go.
    std::size_t slot_of(const stamp& file) const
    {
        for (std::size_t i = first_slot(file);; i = (i + 1) & (slots.size() - 1)) {
            const std::int32_t at = slots[i];
            if (at == free_slot)
                return i;
            const stamp& known = entries[std::size_t(at)].file;
            if (known.inode == file.inode && known.device == file.device)
                return i;
        }
    }

    void place_all(std::size_t slot_count)
    {
        slots.assign(slot_count, free_slot);
        for (std::size_t at = 0; at < entries.size(); ++at)
            slots[slot_of(entries[at].file)] = std::int32_t(at);
    }

    void make_room(std::size_t files)
    {
        std::size_t wanted = std::max<std::size_t>(16, slots.size());
        while (wanted < 2 * files)
            wanted *= 2;
        if (wanted != slots.size())
            place_all(wanted);
    }
};

foreign_names::foreign_names()
    : d(new data)
{
}
foreign_names::foreign_names(const foreign_names&) = default;
foreign_names& foreign_names::operator=(const foreign_names&) = default;
foreign_names::~foreign_names() = default;

const foreign_names::held* foreign_names::find(const stamp& file) const
{
    const data& known = *d;
    if (known.slots.empty())
        return nullptr;
    const std::int32_t at = known.slots[known.slot_of(file)];
    if (at == data::free_slot)
        return nullptr;
    const data::entry& found = known.entries[std::size_t(at)];
    return found.file == file ? &found.name : nullptr;
}

void foreign_names::keep(const stamp& file, held name)
{
    data& known = *d;
    known.make_room(known.entries.size() + 1);
    std::int32_t& slot = known.slots[known.slot_of(file)];
    if (slot != data::free_slot) {
        known.entries[std::size_t(slot)] = {file, std::move(name)};
        return;
    }
    slot = std::int32_t(known.entries.size());
    known.entries.push_back({file, std::move(name)});
}

void foreign_names::add(const foreign_names& newer)
{
    for (const data::entry& read : newer.d->entries)
        keep(read.file, read.name);
}

void foreign_names::reserve(int files)
{
    if (files <= 0)
        return;
    data& known = *d;
    known.entries.reserve(std::size_t(files));
    known.make_room(std::size_t(files));
}

int foreign_names::size() const
{
    return int(d->entries.size());
}
