#pragma once

#include <QSharedDataPointer>
#include <QString>
#include <QtGlobal>

#include <chrono>
#include <optional>
#include <vector>

// Another tool's preset file is named by the preset inside it, so the library's
// scan opens every such file, at every rescan. What the files held is kept
// here from one scan to the next, one value per scan: a scan reads what the
// scan before it found and records everything it meets into a value of its
// own, which its owner keeps in place of the old one once it shows the scan.
// So the value holds only files that the last scan saw, however many the
// library held before.
//
// A file is known by its device and inode and trusted only while its size,
// modification time and status-change time are as they were when it was read.
// Copying tools put the modification time back (cp -p, rsync -t) and a file
// can be rewritten at its old size; no tool can set the status-change time,
// which every write, chmod and rename moves on.
//
// A value type, implicitly shared: a copy handed to a worker thread costs a
// reference, and either side may be read on any thread while the other is
// changed. Some sixty-five bytes a file at a thousand sets, its name included.
class foreign_names {
public:
    // A regular file as stat() finds it, links followed.
    struct stamp {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        // Nanoseconds since the epoch.
        qint64 modified = 0;
        qint64 changed = 0;

        bool operator==(const stamp& o) const
        {
            return device == o.device && inode == o.inode && size == o.size
                && modified == o.modified && changed == o.changed;
        }
        bool operator!=(const stamp& o) const { return !(*this == o); }
    };
    // What a file held: its preset's name, or nothing when it holds no preset.
    using held = std::optional<QString>;
    // The file system's clock moves on in ticks of some milliseconds: a file
    // whose status changed this shortly before it was read may be written
    // again within the same tick, its stamp unchanged. Such a file is not
    // kept, and the next scan reads it again.
    static constexpr std::chrono::milliseconds settling{100};

    foreign_names();
    // A moved-from value would hold no table: values are only copied.
    foreign_names(const foreign_names&);
    foreign_names& operator=(const foreign_names&);
    ~foreign_names();

    // What the file held when it was read with this very stamp; nothing
    // when it was not, or has changed since.
    std::optional<held> find(const stamp& file) const;
    // Records what `file` held, in place of what the same file held before.
    void keep(const stamp& file, const held& name);
    // Everything `newer` records, over what this records of the same files.
    void add(const foreign_names& newer);
    // Room for as many files and names as `like` holds: a rescan meets about
    // as many as the scan before it did.
    void reserve(const foreign_names& like);
    int size() const;

private:
    struct data;
    QSharedDataPointer<data> d;
};
