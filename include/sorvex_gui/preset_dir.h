#pragma once

#include "preset.pb.h"

#include <QString>
#include <QStringView>

#include <array>
#include <vector>

// Reads preset folders: a bank set folder into four preset lists, and any
// folder's entries as the computer library lists them.
class preset_dir {
public:
    preset_dir() = delete;

    using four_vectors = std::array<std::vector<proto::Preset>, 4>;

    // Never fails: a missing folder, unreadable files or files that hold no
    // preset give empty or shorter lists. Sub-folders after the fourth (in
    // name order, case ignored) are not read.
    static four_vectors folder_to_preset_list(QString path);

    // A folder's visible regular files and folders, symbolic links left out,
    // in name order (code unit by code unit, case counts): what
    // QDir::entryInfoList(Files | Dirs | NoSymLinks | NoDotAndDotDot, Name)
    // gives, at a fraction of its cost. A folder that cannot be read lists
    // nothing. Safe on any thread.
    struct listing {
        struct entry {
            // Where its name lies in `names`.
            int offset = 0;
            int size = 0;
            bool is_folder = false;
        };
        std::vector<entry> entries;
        // The names of the entries, one after the other: one string for a
        // whole folder rather than one per name.
        QString names;
        // Some visible entry exists, listed or not (a link, a special file).
        bool has_visible_entries = false;

        QStringView name(const entry& e) const
        {
            return QStringView(names.constData() + e.offset, e.size);
        }
    };
    static listing list_folder(const QString& folder);
    // The same through QDir: what list_folder() does where hidden entries
    // are more than names beginning with a dot (macOS, Windows).
    static listing list_folder_portably(const QString& folder);
};
