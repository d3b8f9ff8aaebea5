#pragma once

#include <QPersistentModelIndex>
#include <QString>
#include <QTreeWidgetItemIterator>

#include <cstdint>
#include <string>

class QTreeWidget;
class QTreeWidgetItem;

namespace lists {

// Names the device list's items while an editor-page backup receives presets,
// one call of next() per preset in slot order. The device list holds a hidden
// skeleton (a bank set item, four banks, 256 slots) built once by the
// constructor; each named item carries the kind and the path of the file or
// folder the backup writes for it.
//
// The bank set item stays a mega_file for the whole fill, so an interrupted
// backup can never be dropped onto the working directory as a bank set; the
// backup workflow makes it a `folder` once the last preset has arrived.
//
// GUI thread only.
class list_fill {
public:
    // Builds the skeleton in `tree` (the device list, empty at that time).
    explicit list_fill(QTreeWidget& tree);

    // Starts a fill for the backup folder `path`; `it` stands at the bank set
    // item. Every slot is blanked and hidden again.
    void reset(QString path, const QTreeWidgetItemIterator& it);
    // Names the next slot (and the bank set and bank items before it) after a
    // preset has arrived. Calls beyond 256 presets change nothing.
    void next(const std::string& name);

protected:
    std::uint32_t cur_preset = 0;
    std::uint32_t cur_bank = 0;
    QTreeWidgetItemIterator it_;

private:
    char bank_to_char() const;

    QString path_;
};

// Names the items of one computer-library folder item, the item of the backup
// folder, as the presets of an editor-page backup arrive. Each reset rebuilds
// the hidden skeleton under that item.
//
// The library is rebuilt whole by every rescan. The filler therefore keeps
// neither a pointer to its folder item nor an iterator over the tree (either
// would outlive the items it refers to): it follows the item through a
// persistent model index, and once the item has left the tree it names
// nothing until the next reset.
//
// GUI thread only.
class list_fill_subtree {
public:
    explicit list_fill_subtree(QTreeWidget& tr);

    // Starts a fill under `parent` (never null), an item of `tree`. Its
    // children are deleted and replaced by the skeleton; the item itself
    // becomes a mega_file until the backup has completed.
    void reset(QTreeWidgetItem* parent, QTreeWidget& tree);
    // Names the next slot under the folder item. Does nothing before the first
    // reset, after 256 presets and once the item has left the tree.
    void next(const std::string& name);
    // The folder item being filled; null before the first reset and once it
    // has left the tree.
    QTreeWidgetItem* folder_item() const;

private:
    void actual_next(QTreeWidgetItem& parent, const std::string& name);
    char bank_to_char() const;

    QTreeWidget* tree_;
    QPersistentModelIndex parent_;
    std::uint32_t cur_preset = 0;
    std::uint32_t cur_bank = 0;
    QString path_;
};

} // namespace lists
