#include "sorvex_gui/lists/list_helper.h"

#include "sorvex_gui/connect/transfer_limits.h"
#include "sorvex_gui/lists/library_update.h"
#include "sorvex_gui/paths.h"
#include "sorvex_gui/preset_dir.h"

#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringBuilder>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVector>

#include <algorithm>
#include <utility>

namespace lists {

namespace {

using item_type = list_helper::item_type;
using meta_data = list_helper::meta_data;
using scanned_entry = list_helper::scanned_entry;

// 37: what loading gives bank sets, presets and draggable folders.
const Qt::ItemFlags draggable = Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsEnabled;
// 33: a library folder before any of its entries has been listed.
const Qt::ItemFlags undraggable = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
// 45: a bank of the working directory.
const Qt::ItemFlags droppable_bank = draggable | Qt::ItemIsDropEnabled;
// 47: a preset copied into the working directory.
const Qt::ItemFlags droppable_editable = droppable_bank | Qt::ItemIsEditable;

const QSize item_size(30, 12);

constexpr int bank_capacity = transfer_limits::presets_per_bank;

QString child_path(const QString& folder, QStringView name)
{
    return folder % QLatin1Char('/') % name;
}

QFileInfoList listing(const QString& folder, QDir::Filters filters)
{
    // Plain code-unit name order, case-sensitive: preset files begin with their
    // zero-padded slot, so this is slot order.
    return QDir(folder).entryInfoList(filters | QDir::NoDotAndDotDot, QDir::Name);
}

// What other tools' files gave the scan before, and what they give this one.
struct foreign_files {
    const foreign_names& known;
    foreign_names& met;
};

scanned_entry scan_entry(QString path, QStringView name, bool is_folder, foreign_files& foreign);

void scan_folder(scanned_entry& folder, const preset_dir::listing& listed, foreign_files& foreign)
{
    list_helper::inferer inferer;
    folder.children.reserve(listed.entries.size());
    for (const preset_dir::listing::entry& found : listed.entries) {
        const QStringView name = listed.name(found);
        scanned_entry entry
            = scan_entry(child_path(folder.path, name), name, found.is_folder, foreign);
        folder.type = inferer.sync(entry.reported());
        folder.preset_count += entry.preset_count;
        if (entry.what != scanned_entry::shape::nothing)
            folder.children.push_back(std::move(entry));
    }
    folder.listed_any = !listed.entries.empty();
    // Nothing listed: an unreadable folder, or one that holds only links and
    // special files. The latter still gets an item (it is not empty), and,
    // being no bank, counts against a bank set around it.
    if (!folder.listed_any)
        folder.type = item_type::mega_file;
    if (listed.has_visible_entries)
        folder.what = scanned_entry::shape::folder;
}

scanned_entry scan_entry(QString path, QStringView name, bool is_folder, foreign_files& foreign)
{
    scanned_entry entry;
    entry.path = std::move(path);
    if (is_folder) {
        entry.text = name.toString();
        scan_folder(entry, preset_dir::list_folder(entry.path), foreign);
    } else if (auto preset_name
        = preset_helper::shown_name(entry.path, name, foreign.known, foreign.met)) {
        entry.what = scanned_entry::shape::preset_file;
        entry.text = std::move(*preset_name);
        entry.type = item_type::preset;
        entry.preset_count = 1;
    }
    return entry;
}

QTreeWidgetItem* new_preset_item(const QString& text, const QString& path, Qt::ItemFlags flags)
{
    auto* item = new QTreeWidgetItem;
    item->setText(0, text);
    list_helper::set_meta(*item, {item_type::preset, path});
    item->setFlags(flags);
    item->setSizeHint(0, item_size);
    return item;
}

template <typename Visit> QTreeWidgetItem* first_in_pre_order(QTreeWidget& tree, Visit matches)
{
    for (QTreeWidgetItemIterator it(&tree); *it; ++it) {
        if (matches(**it))
            return *it;
    }
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// Kinds and metadata

std::size_t list_helper::first_init = 0;

list_helper::list_helper()
{
    if (first_init != 0)
        return;
    first_init = 1;
    qRegisterMetaTypeStreamOperators<meta_data>("meta_data");
    qRegisterMetaType<QVector<int>>("QVector<int>");
}

item_type list_helper::scanned_entry::reported() const
{
    return what == shape::nothing ? item_type::ignored : type;
}

item_type list_helper::inferer::sync(item_type child_type)
{
    validate(child_type);
    current_inferred_type = infer();
    return current_inferred_type;
}

void list_helper::inferer::validate(item_type child_type)
{
    switch (child_type) {
    case item_type::preset:
        ++preset_count;
        break;
    case item_type::presets_list:
        has_presets_list = true;
        break;
    case item_type::bank:
        ++bank_count;
        break;
    case item_type::folder:
        has_folder = true;
        break;
    case item_type::mega_file:
        has_mega_file = true;
        break;
    case item_type::ignored:
        break;
    }
}

item_type list_helper::inferer::infer() const
{
    const bool only_presets_and_banks = !has_folder && !has_mega_file && !has_presets_list;
    if (only_presets_and_banks) {
        if (preset_count != 0 && preset_count != bank_capacity && bank_count == 0)
            return item_type::presets_list;
        if (preset_count == bank_capacity && bank_count == 0)
            return item_type::bank;
        if (preset_count == 0 && bank_count == transfer_limits::bank_count)
            return item_type::folder;
    }
    return item_type::mega_file;
}

list_helper::meta_data list_helper::get_meta(const QTreeWidgetItem& item)
{
    return item.data(0, Qt::UserRole).value<meta_data>();
}

void list_helper::set_meta(QTreeWidgetItem& item, const meta_data& meta)
{
    item.setData(0, Qt::UserRole, QVariant::fromValue(meta));
}

item_type list_helper::get_type(const QTreeWidgetItem& item)
{
    return get_meta(item).type;
}

bool list_helper::is_renamed(const QTreeWidgetItem& item)
{
    return item.data(0, renamed_role).toBool();
}

QColor list_helper::normal_text_colour()
{
    return QColor(45, 204, 211, 255);
}

void list_helper::highlight_type(QTreeWidget& tree, item_type type, QColor c)
{
    const QBrush brush(c);
    for (QTreeWidgetItemIterator it(&tree); *it; ++it) {
        if (get_type(**it) == type)
            (*it)->setForeground(0, brush);
    }
}

void list_helper::bluen(QTreeWidget& tree)
{
    const QBrush brush(normal_text_colour());
    for (QTreeWidgetItemIterator it(&tree); *it; ++it)
        (*it)->setForeground(0, brush);
}

bool operator==(const list_helper::meta_data& a, const list_helper::meta_data& b)
{
    return a.type == b.type && a.filePath == b.filePath;
}

bool operator!=(const list_helper::meta_data& a, const list_helper::meta_data& b)
{
    return !(a == b);
}

QDataStream& operator<<(QDataStream& out, const list_helper::meta_data& meta)
{
    out << static_cast<quint8>(meta.type) << meta.filePath;
    return out;
}

QDataStream& operator>>(QDataStream& in, list_helper::meta_data& meta)
{
    quint8 type = 0;
    QString path;
    in >> type >> path;
    // A byte from outside the known kinds reads as a kind no rule accepts.
    meta.type = type <= static_cast<quint8>(item_type::ignored) ? static_cast<item_type>(type)
                                                                : item_type::ignored;
    meta.filePath = path;
    return in;
}

// ---------------------------------------------------------------------------
// Loading folders

enums::dir_outcomes list_helper::is_valid_dir(const QString& dir_name)
{
    // An empty name would be the current directory to QDir.
    if (dir_name.isEmpty() || !QFileInfo(dir_name).isDir())
        return enums::dir_outcomes::not_4;
    const QDir dir(dir_name);
    if (dir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort).size()
        != 4)
        return enums::dir_outcomes::not_4;
    const QStringList named = dir.entryList(
        QDir::AllEntries | QDir::System | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QString& name : named) {
        if (!name.contains(QLatin1String("BANK")))
            return enums::dir_outcomes::names_bad;
    }
    return enums::dir_outcomes::ok;
}

enums::dir_outcomes list_helper::insert_known_dir(
    QTreeWidget& my_tree, const QString& dir_name, bool is_editable)
{
    qDebug().noquote() << dir_name;
    enums::dir_outcomes outcome = is_valid_dir(dir_name);
    if (outcome != enums::dir_outcomes::ok)
        return outcome;
    qDebug().noquote() << "Dir name:" << dir_name;

    // Built detached and added at once: one insertion for the view.
    auto* set_item = new QTreeWidgetItem;
    set_item->setText(0, QDir(dir_name).dirName());
    set_meta(*set_item, {item_type::folder, dir_name});
    set_item->setFlags(draggable);
    set_item->setSizeHint(0, item_size);

    const Qt::ItemFlags preset_flags = is_editable ? draggable | Qt::ItemIsEditable : draggable;
    unsigned presets = 0;
    for (const QFileInfo& bank_info : listing(dir_name, QDir::Dirs | QDir::NoSymLinks)) {
        const QString bank_path = child_path(dir_name, bank_info.fileName());
        auto* bank_item = new QTreeWidgetItem;
        bank_item->setText(0, bank_info.fileName());
        set_meta(*bank_item, {item_type::bank, bank_path});
        bank_item->setFlags(droppable_bank);
        bank_item->setSizeHint(0, item_size);
        QList<QTreeWidgetItem*> preset_items;
        for (const QFileInfo& file : listing(bank_path, QDir::Files | QDir::NoSymLinks)) {
            const QString path = child_path(bank_path, file.fileName());
            const auto name = preset_helper::shown_name(path, file.fileName());
            if (!name) {
                outcome = enums::dir_outcomes::preset_broken;
                continue;
            }
            preset_items.append(new_preset_item(*name, path, preset_flags));
            ++presets;
        }
        bank_item->addChildren(preset_items);
        set_item->addChild(bank_item);
    }
    if (presets != 256)
        outcome = enums::dir_outcomes::less_than_256;
    my_tree.addTopLevelItem(set_item);
    return outcome;
}

void list_helper::rename_top_level(QTreeWidget& tree, const QString& name, std::size_t index)
{
    if (index >= static_cast<std::size_t>(tree.topLevelItemCount())) {
        qDebug().noquote() << "ERROR null index" << index << "tried to rename with" << name;
        return;
    }
    tree.topLevelItem(static_cast<int>(index))->setText(0, name);
}

list_helper::path_scan list_helper::scan_path(const QString& path, const foreign_names& known)
{
    return scan_path(path, known, known);
}

list_helper::path_scan list_helper::scan_path(
    const QString& path, const foreign_names& known, const foreign_names& room_for)
{
    path_scan scan;
    scan.path = path;
    if (path.isEmpty())
        return scan;
    const QFileInfo info(path);
    scan.exists = info.exists();
    scan.is_dir = info.isDir();
    scan.names.reserve(room_for);
    foreign_files foreign{known, scan.names};
    if (scan.is_dir || info.isFile())
        scan.entry = scan_entry(path, info.fileName(), scan.is_dir, foreign);
    else
        scan.entry.path = path;
    return scan;
}

QTreeWidgetItem* list_helper::add_child_on_recurse(const scanned_entry& folder)
{
    auto* item = new QTreeWidgetItem;
    item->setText(0, folder.text);
    item->setSizeHint(0, item_size);
    item->setFlags(undraggable);
    set_meta(*item, {item_type::mega_file, folder.path});
    return item;
}

void list_helper::store_inferred_kind(QTreeWidgetItem& item, const scanned_entry& folder)
{
    if (!folder.listed_any)
        return;
    item.setFlags(item.flags() | Qt::ItemIsDragEnabled);
    set_meta(item, {folder.type, folder.path});
}

QTreeWidgetItem* list_helper::make_item(const scanned_entry& entry)
{
    switch (entry.what) {
    case scanned_entry::shape::preset_file:
        return new_preset_item(entry.text, entry.path, draggable);
    case scanned_entry::shape::folder: {
        QTreeWidgetItem* item = add_child_on_recurse(entry);
        store_inferred_kind(*item, entry);
        return item;
    }
    case scanned_entry::shape::nothing:
        break;
    }
    return nullptr;
}

unsigned list_helper::apply_on_root(QTreeWidget& tree, const path_scan& scan)
{
    qDebug().noquote() << "before inserting all on root" << scan.path;
    if (!scan.is_dir)
        return 0;
    QTreeWidgetItem& root = *tree.invisibleRootItem();
    root.addChildren(
        library_update::make_items(scan.entry.children.data(), scan.entry.children.size()));
    store_inferred_kind(root, scan.entry);
    return scan.entry.preset_count;
}

unsigned list_helper::insert_all_on_root(QTreeWidget& tree, const QString& dir_name)
{
    return apply_on_root(tree, scan_path(dir_name));
}

std::tuple<item_type, unsigned> list_helper::insert_generic_file(
    QTreeWidgetItem& parent, const QString& dir_name)
{
    const path_scan scan = scan_path(dir_name);
    parent.addChildren(library_update::make_items(&scan.entry, 1));
    return {scan.entry.reported(), scan.entry.preset_count};
}

void list_helper::on_delete_change_parents(QTreeWidgetItem* it)
{
    qDebug().noquote() << "decaying test" << it->text(0);
    QTreeWidgetItem* parent = it->parent();
    if (!parent)
        return;
    meta_data meta = get_meta(*parent);
    if (meta.type == item_type::bank) {
        meta.type = item_type::presets_list;
        set_meta(*parent, meta);
        qDebug() << "decay";
        on_delete_change_parents(parent);
    } else if (meta.type == item_type::folder) {
        meta.type = item_type::mega_file;
        set_meta(*parent, meta);
        qDebug() << "decay";
    }
}

void list_helper::remove_item(QTreeWidget&, QTreeWidgetItem* it)
{
    if (!it)
        return;
    if (it->parent())
        on_delete_change_parents(it);
    // Deleting an item takes it out of its parent or the tree first.
    delete it;
}

QTreeWidgetItem* list_helper::find(const QString& path, QTreeWidget& tree)
{
    const int meta_type = qMetaTypeId<meta_data>();
    return first_in_pre_order(tree, [&](const QTreeWidgetItem& item) {
        // Read in place: a rescan looks the documents folder up among every
        // item of the library before it replaces them.
        const QVariant meta = item.data(0, Qt::UserRole);
        return meta.userType() == meta_type
            && static_cast<const meta_data*>(meta.constData())->filePath == path;
    });
}

QModelIndex list_helper::index_of(QTreeWidget& tree, QTreeWidgetItem& item)
{
    QTreeWidgetItem* parent = item.parent();
    if (!parent)
        return tree.model()->index(tree.indexOfTopLevelItem(&item), 0);
    return tree.model()->index(parent->indexOfChild(&item), 0, index_of(tree, *parent));
}

QTreeWidgetItem* list_helper::item_at(QTreeWidget& tree, const QModelIndex& index)
{
    if (!index.isValid() || index.model() != tree.model())
        return nullptr;
    QTreeWidgetItem* parent = item_at(tree, index.parent());
    return parent ? parent->child(index.row()) : tree.topLevelItem(index.row());
}

bool list_helper::remove_by_path(QTreeWidget& tree, const QString& path)
{
    QTreeWidgetItem* item = find(path, tree);
    delete item;
    return item != nullptr;
}

QTreeWidgetItem* list_helper::insert(
    const QString& name, const QString& path, const QString& dest_name, QTreeWidget& tree)
{
    QTreeWidgetItem* dest = first_in_pre_order(
        tree, [&](const QTreeWidgetItem& item) { return item.text(0) == dest_name; });
    if (!dest)
        return nullptr;
    auto* item = new QTreeWidgetItem;
    item->setText(0, name);
    item->setFlags(draggable);
    set_meta(*item, {item_type::mega_file, path});
    dest->addChild(item);
    return item;
}

void list_helper::apply_update(QTreeWidget& tree, const path_scan& scan)
{
    library_update::apply_now(tree, scan);
}

void list_helper::update_path(QTreeWidget& tree, const QString& path)
{
    apply_update(tree, scan_path(path));
}

list_helper::entry_scan list_helper::scan_entry_of(
    const QString& folder, const QString& name, const foreign_names& known)
{
    entry_scan written;
    written.folder = folder;
    written.name = name;
    // One entry meets few of the files the library's scan met.
    written.scan = scan_path(child_path(folder, name), known, {});
    // Listed after the entry was read: an entry that the listing holds
    // existed at least until then.
    written.listed = preset_dir::list_folder(folder);
    return written;
}

bool list_helper::apply_entry(QTreeWidget& tree, const entry_scan& written)
{
    qDebug().noquote() << written.scan.path;
    // A pending update shows other items soon, from a scan that may have
    // missed the entry.
    if (library_update::pending(tree))
        return false;
    const preset_dir::listing& listed = written.listed;
    const auto named = [&](const preset_dir::listing::entry& entry) {
        return listed.name(entry) == QStringView(written.name);
    };
    if (std::none_of(listed.entries.cbegin(), listed.entries.cend(), named))
        return false;

    // The tree must show what a scan of the folder would show, the entry
    // aside: an item for each entry that makes one, in the listing's order,
    // and nothing else. Then the entry's item goes where the order puts it.
    // Whether an entry the tree does not show makes no item is seen from its
    // name, or, for a folder, from whether it holds anything: rarely needed.
    const auto makes_no_item = [&](const preset_dir::listing::entry& entry) {
        const QStringView name = listed.name(entry);
        if (name == QStringView(written.name))
            return true;
        if (!entry.is_folder)
            return !preset_helper::name_in_file_name(name);
        return !preset_dir::list_folder(child_path(written.folder, name)).has_visible_entries;
    };
    QTreeWidgetItem& root = *tree.invisibleRootItem();
    const int count = root.childCount();
    const QString prefix = written.folder + QLatin1Char('/');
    auto next = listed.entries.cbegin();
    int place = count;
    int replaced = -1;
    inferer kinds;
    // A folder whose entries make no item at all.
    item_type kind = item_type::mega_file;
    for (int row = 0; row < count; ++row) {
        const meta_data meta = get_meta(*root.child(row));
        if (!meta.filePath.startsWith(prefix))
            return false;
        const QStringView name = QStringView(meta.filePath).mid(prefix.size());
        for (; next != listed.entries.cend() && listed.name(*next) != name; ++next) {
            if (!makes_no_item(*next))
                return false;
        }
        if (next == listed.entries.cend())
            return false;
        ++next;
        const int order = name.compare(QStringView(written.name));
        if (order == 0) {
            replaced = row;
            continue;
        }
        if (order > 0 && place == count)
            place = row;
        kind = kinds.sync(meta.type);
    }
    if (!std::all_of(next, listed.entries.cend(), makes_no_item))
        return false;

    QList<QTreeWidgetItem*> made = library_update::make_items(&written.scan.entry, 1);
    if (replaced >= 0) {
        place = replaced;
        delete root.takeChild(replaced);
    }
    if (!made.isEmpty()) {
        root.insertChild(place, made.first());
        kind = kinds.sync(written.scan.entry.reported());
    }
    // As a scan of the folder stores its kind on the root item.
    scanned_entry folder;
    folder.path = written.folder;
    folder.type = kind;
    folder.listed_any = true;
    store_inferred_kind(root, folder);
    return true;
}

// ---------------------------------------------------------------------------
// The batch and the repairs

list_helper::batch_result list_helper::make_batch(QTreeWidget& tree)
{
    const auto missing = [](unsigned position) {
        return batch_failure{position, QString(), preset_helper::err::cant_open};
    };

    batch_result result{std::in_place_index<0>};
    batch& presets = std::get<batch>(result);

    QTreeWidgetItemIterator it(&tree);
    if (!*it)
        return missing(1);
    ++it; // the bank set item
    for (unsigned i = 0; i < presets.size(); ++i) {
        // Exactly one item is stepped over between banks. A position the tree
        // does not have (the end, or a bank that is followed by another bank
        // instead of presets) is a missing preset, never the next bank's path.
        if (*it && get_type(**it) != item_type::preset)
            ++it;
        if (!*it || get_type(**it) != item_type::preset)
            return missing(i + 1);

        const QTreeWidgetItem& item = **it;
        const QString path = get_meta(item).filePath;
        qDebug().noquote() << "filepath whille making batch" << path;
        if (path.isEmpty())
            return missing(i + 1);
        QFile file(path);
        auto read = preset_helper::preset_from_text_w_diagnostics(file);
        if (auto* error = std::get_if<preset_helper::err>(&read))
            return batch_failure{i + 1, path, *error};
        proto::Preset& preset = std::get<proto::Preset>(read);
        // An item loaded from one of the program's own files shows the
        // name's file-name form, which may have lost characters ("/" or "?"
        // made "_", a long name cut), and one pointed at a kept copy still
        // shows what it showed before: only the user's rename replaces the
        // name the preset holds, even one to that very form ("WHY?" to
        // "WHY_").
        if (is_renamed(item))
            preset.set_name(item.text(0).toStdString());
        preset.set_id(i);
        presets[i] = std::move(preset);
        ++it;
    }
    return result;
}

QString list_helper::placeholder_path()
{
    // Shipped with the program, as the factory set is: a program started
    // from a menu or another folder finds it too.
    return sorvex_paths::shipped_resources() + QStringLiteral("/INITIAL.sorvexpr");
}

QString list_helper::placeholder_text()
{
    return QStringLiteral("INITIAL");
}

void list_helper::fix_preset(QTreeWidgetItem& item)
{
    item.setFlags(droppable_editable);
}

void list_helper::fix_bank(QTreeWidgetItem& item)
{
    const QString placeholder = placeholder_path();
    for (int i = 0; i < item.childCount(); ++i) {
        QTreeWidgetItem& child = *item.child(i);
        child.setFlags(droppable_editable);
        if (get_meta(child).filePath.isEmpty()) {
            set_meta(child, {item_type::preset, placeholder});
            child.setText(0, placeholder_text());
        }
    }
    QList<QTreeWidgetItem*> padding;
    for (int i = item.childCount(); i < bank_capacity; ++i)
        padding.append(new_preset_item(placeholder_text(), placeholder, droppable_editable));
    item.addChildren(padding);
}

void list_helper::fix(QTreeWidgetItem& item)
{
    switch (get_type(item)) {
    case item_type::folder:
        for (int i = 0; i < item.childCount(); ++i)
            fix_bank(*item.child(i));
        break;
    case item_type::bank:
        fix_bank(item);
        break;
    default:
        break;
    }
}

void list_helper::drop_bank(const QTreeWidgetItem& src_item, QTreeWidgetItem& destination)
{
    const int count = std::min({src_item.childCount(), bank_capacity, destination.childCount()});
    for (int i = 0; i < count; ++i) {
        const QTreeWidgetItem& source = *src_item.child(i);
        const meta_data meta = get_meta(source);
        if (meta.type != item_type::preset || meta.filePath.isEmpty())
            continue;
        QTreeWidgetItem& target = *destination.child(i);
        target.setText(0, source.text(0));
        target.setData(0, Qt::UserRole, source.data(0, Qt::UserRole));
        target.setData(0, renamed_role, source.data(0, renamed_role));
    }
}

} // namespace lists
