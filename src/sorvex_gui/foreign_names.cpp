// The library's scan asks for hundreds of thousands of files by device and
// inode. One flat table of entries, one of their positions and one string of
// all the names, rather than a node and a string of its own per file, keep a
// rescan close to the cost of the stat() it needs anyway. They also leave the
// allocator three large blocks: a quarter of a million small ones, kept from
// one scan to the next among the blocks each scan frees, made every later
// scan in the process, of the program's own names too, a third to a half
// slower.
#include "sorvex_gui/foreign_names.h"

#include <algorithm>
#include <cstdint>

struct foreign_names::data : QSharedData {
    struct entry {
        stamp file;
        // Where the name lies in `names`; a negative size for no preset.
        std::int32_t offset = 0;
        std::int32_t size = 0;
    };

    static constexpr std::int32_t free_slot = -1;

    std::vector<entry> entries;
    // Positions in `entries`, each in the first free slot from where its
    // file's device and inode point (linear probing); at least half of them
    // free, their count a power of two.
    std::vector<std::int32_t> slots;
    // The names, one after the other.
    QString names;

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

    held name_of(const entry& e) const
    {
        if (e.size < 0)
            return std::nullopt;
        return QString(names.constData() + e.offset, e.size);
    }
};

foreign_names::foreign_names()
    : d(new data)
{
}
foreign_names::foreign_names(const foreign_names&) = default;
foreign_names& foreign_names::operator=(const foreign_names&) = default;
foreign_names::~foreign_names() = default;

std::optional<foreign_names::held> foreign_names::find(const stamp& file) const
{
    const data& known = *d;
    if (known.slots.empty())
        return std::nullopt;
    const std::int32_t at = known.slots[known.slot_of(file)];
    if (at == data::free_slot)
        return std::nullopt;
    const data::entry& found = known.entries[std::size_t(at)];
    if (found.file != file)
        return std::nullopt;
    return known.name_of(found);
}

void foreign_names::keep(const stamp& file, const held& name)
{
    data& known = *d;
    known.make_room(known.entries.size() + 1);
    data::entry read{file, std::int32_t(known.names.size()), -1};
    if (name) {
        read.size = std::int32_t(name->size());
        known.names += *name;
    }
    std::int32_t& slot = known.slots[known.slot_of(file)];
    if (slot != data::free_slot) {
        // The name it replaces stays in `names`, unused, until the next scan
        // starts afresh.
        known.entries[std::size_t(slot)] = read;
        return;
    }
    slot = std::int32_t(known.entries.size());
    known.entries.push_back(read);
}

void foreign_names::add(const foreign_names& newer)
{
    for (const data::entry& read : newer.d->entries)
        keep(read.file, newer.d->name_of(read));
}

void foreign_names::reserve(const foreign_names& like)
{
    const data& model = *like.d;
    if (model.entries.empty())
        return;
    data& known = *d;
    known.entries.reserve(model.entries.size());
    known.names.reserve(model.names.size());
    known.make_room(model.entries.size());
}

int foreign_names::size() const
{
    return int(d->entries.size());
}
