/*
 * Fills a tree with the presets of a bank set as a backup receives them, one name at a time. A
 * hidden skeleton is built first: a set item over banks over slots. Each call to next names the
 * following slot and shows it, and at a bank's first slot also names that bank, with a path under
 * the set's folder. list_fill walks the skeleton in pre-order with a tree iterator that starts at
 * its set item. list_fill_subtree rebuilds the skeleton under an existing folder item and finds
 * each place by child index, looking the folder up again on every call.
 */
#include "sorvex_gui/lists/list_fill.h"

#include "sorvex_gui/connect/transfer_limits.h"
#include "sorvex_gui/lists/list_helper.h"
#include "sorvex_gui/preset_helper.h"

#include <QDebug>
#include <QTreeWidget>

namespace lists {

namespace {

using item_type = list_helper::item_type;

constexpr std::uint32_t presets_per_bank = transfer_limits::presets_per_bank;
constexpr std::uint32_t slot_count = transfer_limits::slot_count;

// A single space: banks and slots that are not yet named show blank text.
const QString blank = QStringLiteral(" ");

// Four hidden banks of 64 hidden slots under `parent`, which must already be
// in its tree (only items in a tree can be hidden). Unnamed items stand for
// nothing yet.
void build_skeleton(QTreeWidgetItem& parent)
{
    // One bank for each presets_per_bank slots, so slot_count / presets_per_bank banks.
    for (std::uint32_t b = 0; b < slot_count / presets_per_bank; ++b) {
        auto* bank = new QTreeWidgetItem;
        bank->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
        bank->setText(0, blank);
        list_helper::set_meta(*bank, {item_type::ignored, QString()});
        QList<QTreeWidgetItem*> bank_slots;
        for (std::uint32_t i = 0; i < presets_per_bank; ++i) {
            auto* slot = new QTreeWidgetItem;
            slot->setText(0, blank);
            list_helper::set_meta(*slot, {item_type::ignored, QString()});
            bank_slots.append(slot);
        }
        // The slots go under the bank before the bank enters the tree, so each bank is a single
        // insertion; hiding has to wait until then.
        bank->addChildren(bank_slots);
        parent.addChild(bank);
        bank->setHidden(true);
        for (QTreeWidgetItem* slot : bank_slots)
            slot->setHidden(true);
    }
}

// Shows an item as a named container, with an expand indicator only once it has children.
void name_folder_item(
    QTreeWidgetItem& item, const QString& text, item_type type, const QString& path)
{
    item.setText(0, text);
    list_helper::set_meta(item, {type, path});
    item.setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    item.setHidden(false);
}

QString name_slot(
    QTreeWidgetItem& slot, const QString& folder, std::uint32_t id, const std::string& name)
{
    // The path is built exactly as the backup names the file it writes; the
    // text stays the name as it arrived.
    const QString path = preset_helper::file_path(folder, id, name);
    slot.setText(0, QString::fromStdString(name));
    // A slot appears only once its preset has arrived.
    slot.setHidden(false);
    list_helper::set_meta(slot, {item_type::preset, path});
    return path;
}

char letter_of(std::uint32_t bank)
{
    // Every bank past the fourth reads 'E'. For example, bank 2 gives 'C' and bank 7 gives 'E'.
    return bank < 4 ? static_cast<char>('A' + bank) : 'E';
}

QString bank_text(char letter)
{
    return QStringLiteral("BANK ") + QLatin1Char(letter);
}

} // namespace

// ---------------------------------------------------------------------------

list_fill::list_fill(QTreeWidget& tree)
    : it_(&tree)
{
    auto* set_item = new QTreeWidgetItem;
    list_helper::set_meta(*set_item, {item_type::ignored, QString()});
    // The set item joins the tree before its skeleton is built, so that its banks and slots can be
    // hidden.
    tree.addTopLevelItem(set_item);
    set_item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
    set_item->setHidden(true);
    set_item->setText(0, blank);
    build_skeleton(*set_item);
    // The iterator made before the set item existed is replaced, so it starts at the set item.
    it_ = QTreeWidgetItemIterator(&tree);
}

char list_fill::bank_to_char() const
{
    return letter_of(cur_bank);
}

void list_fill::reset(QString path, const QTreeWidgetItemIterator& it)
{
    cur_preset = 0;
    cur_bank = 0;
    path_ = std::move(path);
    it_ = it;
    if (QTreeWidgetItem* set_item = *it_) {
        set_item->setText(0, QStringLiteral("BANK SET"));
        // Not a bank set until the backup has received its last preset.
        list_helper::set_meta(*set_item, {item_type::mega_file, path_});
        // Every item after the set item, to the end of the tree, becomes a hidden, blank preset
        // with no path, banks included; next renames each bank when it reaches it.
        for (++it_; *it_; ++it_) {
            QTreeWidgetItem& item = **it_;
            item.setText(0, blank);
            item.setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
            list_helper::set_meta(item, {item_type::preset, QString()});
            item.setHidden(true);
        }
    }
    // Back at the set item, ready for the first name.
    it_ = it;
}

void list_fill::next(const std::string& name)
{
    // Names past the last slot are dropped.
    if (cur_preset >= slot_count)
        return;
    // The first name also shows the set item and steps past it.
    if (cur_preset == 0) {
        if (!*it_)
            return;
        name_folder_item(**it_, QStringLiteral("BANK SET"), item_type::mega_file, path_);
        ++it_;
    }
    // In pre-order each bank comes just before its slots, so at a bank's first slot the iterator
    // stands on the bank. For example, the name for preset 64 first names "BANK B", then the slot
    // below it.
    if (cur_preset % presets_per_bank == 0) {
        if (!*it_)
            return;
        const char letter = bank_to_char();
        name_folder_item(**it_, bank_text(letter), item_type::bank,
            path_ + QLatin1Char('/') + bank_text(letter));
        ++cur_bank;
        ++it_;
    }
    // If the tree has run out, the preset is not counted.
    if (!*it_)
        return;
    const QString path = name_slot(**it_, path_, cur_preset, name);
    qDebug().noquote() << "filler named it" << path;
    ++cur_preset;
    ++it_;
}

// ---------------------------------------------------------------------------

list_fill_subtree::list_fill_subtree(QTreeWidget& tr)
    : tree_(&tr)
{
}

char list_fill_subtree::bank_to_char() const
{
    return letter_of(cur_bank);
}

void list_fill_subtree::reset(QTreeWidgetItem* parent, QTreeWidget& tree)
{
    tree_ = &tree;
    // The folder is kept as a model index and turned back into an item on each call, so it is
    // found only while its place in the tree stays the same.
    parent_ = list_helper::index_of(tree, *parent);
    list_helper::meta_data meta = list_helper::get_meta(*parent);
    path_ = meta.filePath;
    // The old children are deleted at once, before the new skeleton is built.
    qDeleteAll(parent->takeChildren());
    // Emptied and refilled: not a bank set until the backup has completed.
    meta.type = item_type::mega_file;
    list_helper::set_meta(*parent, meta);
    build_skeleton(*parent);
    cur_preset = 0;
    cur_bank = 0;
}

QTreeWidgetItem* list_fill_subtree::folder_item() const
{
    return list_helper::item_at(*tree_, parent_);
}

void list_fill_subtree::next(const std::string& name)
{
    QTreeWidgetItem* parent = folder_item();
    // A folder that can no longer be found takes no names.
    if (!parent)
        return;
    parent->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    actual_next(*parent, name);
}

void list_fill_subtree::actual_next(QTreeWidgetItem& parent, const std::string& name)
{
    if (cur_preset >= slot_count)
        return;
    // The skeleton's places, found afresh each time: bank b is child b of the
    // folder item, slot i child i % 64 of its bank.
    QTreeWidgetItem* bank = parent.child(int(cur_preset / presets_per_bank));
    if (!bank)
        return;
    if (cur_preset % presets_per_bank == 0) {
        const char letter = bank_to_char();
        name_folder_item(*bank, bank_text(letter), item_type::bank,
            path_ + QLatin1Char('/') + bank_text(letter));
        ++cur_bank;
    }
    QTreeWidgetItem* slot = bank->child(int(cur_preset % presets_per_bank));
    if (!slot)
        return;
    name_slot(*slot, path_, cur_preset, name);
    ++cur_preset;
}

} // namespace lists
